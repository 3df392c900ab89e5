#include "engine/source_processing.h"

#include "imaging/loaders.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/errors.h"
#include "toolkit/file_io.h"
#include "toolkit/paths.h"
#include "toolkit/picture.h"

namespace velumbra {

std::unique_ptr<Graphic> loadSourceGraphic(const std::string& path) {
  using BitmapLoader = void (*)(const std::string&, Bitmap&);
  const std::string extension = extensionOf(path);
  BitmapLoader loader = nullptr;
  if (extension == ".gif") {
    loader = loadGifBitmap;
  } else if (extension == ".png") {
    loader = loadPngBitmap;
  } else if (extension == ".ico") {
    loader = loadIcoBitmap;
  }
  if (loader) {
    auto bitmap = std::make_unique<Bitmap>();
    loader(path, *bitmap);
    return bitmap;
  }
  Picture picture;
  picture.loadFromFile(path);
  return picture.releaseGraphic();
}

std::string outputPathFor(const std::string& outputFolder,
                          const std::string& sourcePath) {
  return withTrailingSeparator(outputFolder) + baseNameOf(sourcePath) + ".bmp";
}

void saveResultAsBmp(Bitmap& result, const std::string& outputPath) {
  result.setPixelFormat(PixelFormat::pf24bit);
  writeBmpFile(result, outputPath);
}

void refuseToReplaceSource(const std::string& output,
                           const std::string& source) {
  if (isSameFile(output, source)) {
    throw FileError("The result would overwrite its own source \"" + source +
                    "\" (the output \"" + output +
                    "\" is that file); choose another output folder.");
  }
}

std::string processSourceFile(const std::string& sourcePath,
                              const std::string& outputFolder,
                              const TransparencyParams& params,
                              TransparencyHost& host, const RandomInt& random,
                              const SourceFileHooks& hooks) {
  std::unique_ptr<Graphic> source = loadSourceGraphic(sourcePath);
  Bitmap result;
  if (hooks.loaded) {
    // Our own reference: the caller may drop its copy while the pipeline
    // shows a notice.
    const std::shared_ptr<const Graphic> shared = std::move(source);
    hooks.loaded(shared);
    result = makeTransparent(*shared, params, host, random);
  } else {
    // The pipeline takes the source over: it works in the source's memory.
    result = makeTransparent(std::move(source), params, host, random);
  }
  const std::string output = outputPathFor(
      hooks.outputFolder ? hooks.outputFolder() : outputFolder, sourcePath);
  refuseToReplaceSource(output, sourcePath);
  saveResultAsBmp(result, output);
  return output;
}

}  // namespace velumbra
