#include "engine/source_processing.h"

#include "engine/streamed_keying.h"
#include "imaging/gdip_bitmap.h"
#include "imaging/loaders.h"
#include "imaging/row_source.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/errors.h"
#include "toolkit/file_io.h"
#include "toolkit/paths.h"
#include "toolkit/picture.h"

namespace velumbra {

namespace {

using BitmapLoader = void (*)(const std::string&, Bitmap&);

BitmapLoader ownLoaderOf(const std::string& extension) {
  if (extension == ".gif") return loadGifBitmap;
  if (extension == ".png") return loadPngBitmap;
  if (extension == ".ico") return loadIcoBitmap;
  return nullptr;
}

// Files the general loader decodes into a bitmap by their content, as the
// row readers do; other classes (metafiles, icons) draw their own way.
bool loadsAsDecodedBitmap(const std::string& path) {
  if (ownLoaderOf(extensionOf(path)) != nullptr) return false;
  PictureFormat format;
  if (!PictureFormats::find(pictureExtension(path), &format)) return false;
  const std::unique_ptr<Graphic> empty = format.create();
  return dynamic_cast<const GdipBitmap*>(empty.get()) != nullptr;
}

}  // namespace

std::unique_ptr<Graphic> loadSourceGraphic(const std::string& path) {
  if (BitmapLoader loader = ownLoaderOf(extensionOf(path))) {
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
  // A file that can be read by rows is keyed band by band straight into its
  // output. Not so when a front end wants the loaded picture or names the
  // folder late (the window), nor for other loaders or formats without a
  // row reader: those take the whole page.
  if (!hooks.loaded && !hooks.outputFolder && loadsAsDecodedBitmap(sourcePath)) {
    if (std::unique_ptr<RowSource> rows = openRowSource(sourcePath)) {
      const std::string output = outputPathFor(outputFolder, sourcePath);
      refuseToReplaceSource(output, sourcePath);
      keyRowsIntoBmp(*rows, params, host, random, output);
      if (hooks.written) hooks.written(rows->width(), rows->height());
      return output;
    }
  }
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
  if (hooks.written) hooks.written(result.width(), result.height());
  return output;
}

}  // namespace velumbra
