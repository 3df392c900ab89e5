/*
 * Names and writes the cleaned output of one source; cleanSourceFile takes its path from
 * cleanedOutputPathFor, so the path checked against the source is the one the chosen format then
 * writes.
 */
#include "cli/cleaned_output.h"

#include "engine/source_processing.h"
#include "export/png_writer.h"
#include "toolkit/paths.h"

namespace velumbra::cli {

std::string cleanedOutputPathFor(const std::string& outputFolder,
                                 const std::string& sourcePath,
                                 const CleanupParams& cleanup) {
  // With alpha, the folder gets a separator if it lacks one and the source's base name takes .png.
  if (!cleanup.alpha) return outputPathFor(outputFolder, sourcePath);
  return withTrailingSeparator(outputFolder) + baseNameOf(sourcePath) + ".png";
}

std::string cleanSourceFile(const std::string& sourcePath,
                            const std::string& outputFolder,
                            const TransparencyParams& params,
                            const CleanupParams& cleanup,
                            TransparencyHost& host, const RandomInt& random,
                            CleanedPage* cleaned) {
  CleanedPage page =
      cleanPage(loadSourceGraphic(sourcePath), params, cleanup, host, random);
  const std::string output =
      cleanedOutputPathFor(outputFolder, sourcePath, cleanup);
  refuseToReplaceSource(output, sourcePath);
  if (cleanup.alpha) {
    saveRgbaPng(page.image, output);
  } else {
    saveResultAsBmp(page.image, output);
  }
  // The pixels are dropped only after the save and before the move, so the caller's page holds the
  // other results alone.
  if (cleaned) {
    page.image.clear();
    *cleaned = std::move(page);
  }
  return output;
}

}  // namespace velumbra::cli
