// Names the build tree's metafile drawing helper to the imaging layer,
// which looks for it beside the running program otherwise.
extern "C" const char* velumbraBuiltMetafileHelper() {
  return VELUMBRA_METAFILE_HELPER;
}
