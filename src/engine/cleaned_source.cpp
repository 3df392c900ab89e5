/*
 * Loads one source file, cleans it with cleanPage, and saves the result either through the
 * caller's alpha writer or as a BMP, returning the path written. cleanedOutputPathFor picks the
 * file name from the alpha setting. cleanSourceFile checks that name against the source before
 * either writer runs.
 */
#include "engine/cleaned_source.h"

#include <memory>

#include "toolkit/paths.h"

namespace velumbra {

std::string cleanedOutputPathFor(const std::string& outputFolder,
                                 const std::string& sourcePath,
                                 const CleanupParams& cleanup) {
  // Without alpha the name is outputPathFor's; with it, the folder, a separator, the source's base
  // name and ".png".
  if (!cleanup.alpha) return outputPathFor(outputFolder, sourcePath);
  return withTrailingSeparator(outputFolder) + baseNameOf(sourcePath) + ".png";
}

std::string cleanSourceFile(const std::string& sourcePath,
                            const std::string& outputFolder,
                            const TransparencyParams& params,
                            const CleanupParams& cleanup,
                            TransparencyHost& host,
                            const AlphaFileWriter& writeAlpha,
                            const RandomInt& random,
                            const SourceFileHooks& hooks,
                            CleanedPage* cleaned) {
  std::unique_ptr<Graphic> source = loadSourceGraphic(sourcePath);
  CleanedPage page;
  if (hooks.loaded) {
    // Our own reference: the caller may drop its copy while a notice shows.
    const std::shared_ptr<const Graphic> shared = std::move(source);
    hooks.loaded(shared);
    // Here cleanPage takes the graphic by reference, so `shared` keeps it alive for the whole
    // call; without the hook, ownership moves into cleanPage.
    page = cleanPage(*shared, params, cleanup, host, random);
  } else {
    page = cleanPage(std::move(source), params, cleanup, host, random);
  }
  const std::string output = cleanedOutputPathFor(
      hooks.outputFolder ? hooks.outputFolder() : outputFolder, sourcePath,
      cleanup);
  // Runs after the folder hook has chosen the path and before anything is written, so a clash
  // throws with the source untouched.
  refuseToReplaceSource(output, sourcePath);
  if (cleanup.alpha) {
    writeAlpha(page.image, output);
  } else {
    saveResultAsBmp(page.image, output);
  }
  if (cleaned) {
    // Callers get the page's other results without its pixels.
    page.image.clear();
    *cleaned = std::move(page);
  }
  return output;
}

}  // namespace velumbra
