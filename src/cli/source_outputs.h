// The command line's per-source file steps: load, key (with the automatic
// clean-up when asked, engine/page_cleanup.h), and write the files the run
// asks for: the 24-bit BMP the pipeline always writes, its transparent PNG
// or GIF form (the very files `png` / `gif` make from that BMP), or with
// alpha an RGBA PNG. Here rather than in the engine because the PNG and GIF
// writers live in the export layer, which the engine does not see.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "engine/page_cleanup.h"

namespace velumbra::cli {

// Which files a source gives.
struct OutputKinds {
  bool bmp = true;
  bool png = false;  // the BMP's transparent PNG (bottom-left colour)
  bool gif = false;  // the BMP's transparent GIF (white)
  bool alphaPng = false;  // --alpha: NAME.png with alpha, nothing else
};

// --format, --png, --gif and --alpha as the files they ask for.
OutputKinds outputKindsOf(const ProcessOptions& options);

// The files of a source in the output folder: NAME.bmp / NAME.png /
// NAME.gif. The first is the main one: --format's, or --alpha's PNG.
std::vector<std::string> outputPathsFor(const std::string& outputFolder,
                                        const std::string& sourcePath,
                                        const OutputKinds& kinds);

struct WrittenSource {
  std::string output;  // the main file
  int width = 0;       // of the image written
  int height = 0;
};

// Load, key, write every file of `kinds`, each replacing an old one only
// when complete. An output that is the source itself is refused before
// anything is written.
WrittenSource writeSourceOutputs(const std::string& sourcePath,
                                 const std::string& outputFolder,
                                 const TransparencyParams& params,
                                 const CleanupParams& cleanup,
                                 const OutputKinds& kinds,
                                 TransparencyHost& host,
                                 const RandomInt& random = RandomInt());

// True when every output exists and was last modified after the source.
// Outputs appear only complete (written beside and renamed), so such a
// source is done.
bool outputsAreCurrent(const std::string& sourcePath,
                       const std::vector<std::string>& outputs);

}  // namespace velumbra::cli
