#include "engine/source_processing.h"

#include "imaging/loaders.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/paths.h"
#include "toolkit/picture.h"

namespace velumbra {

std::unique_ptr<Graphic> loadSourceGraphic(const std::string& path) {
  using BitmapLoader = void (*)(const std::string&, Bitmap&);
  const std::string extension = extensionOf(path);
  BitmapLoader loader = nullptr;
  if (extension == ".gif") {
    loader = LoadGifBitmap;
  } else if (extension == ".png") {
    loader = LoadPngBitmap;
  } else if (extension == ".ico") {
    loader = LoadIcoBitmap;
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

std::string processSourceFile(const std::string& sourcePath,
                              const std::string& outputFolder,
                              const TransparencyParams& params,
                              TransparencyHost& host,
                              const RandomInt& random) {
  // The pipeline takes the source over: it works in the source's memory.
  Bitmap result =
      MakeTransparent(loadSourceGraphic(sourcePath), params, host, random);
  const std::string output = outputPathFor(outputFolder, sourcePath);
  saveResultAsBmp(result, output);
  return output;
}

}  // namespace velumbra
