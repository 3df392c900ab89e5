#include "engine/source_processing.h"

#include <optional>
#include <span>
#include <vector>

#include "engine/streamed_keying.h"
#include "imaging/gdip_bitmap.h"
#include "imaging/image_decoder.h"
#include "imaging/jpeg_codec.h"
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

std::optional<HalfSizePage> halfSizeJpegPage(const std::string& path) {
  if (!loadsAsDecodedBitmap(path)) return std::nullopt;
  const std::vector<uint8_t> bytes = readFile(path);
  if (sniffImageFormat(bytes) != ImageFormat::Jpeg) return std::nullopt;
  std::shared_ptr<RowSource> rows = openRowSource(path);
  if (!rows) return std::nullopt;  // progressive or CMYK
  HalfSizePage page;
  const JpegSize size = decodeJpegScaled(
      bytes, path, 2, [&page](int width, int height, int* wordsPerRow) {
        page.half = checkedPix(pixCreateNoInit(width, height, 32),
                               "allocating the half-size page");
        *wordsPerRow = pixGetWpl(page.half.get());
        return pixGetData(page.half.get());
      });
  page.width = size.width;
  page.height = size.height;
  page.readRows = [rows, next = 0](std::span<const int> wanted,
                                   const RowUser& use) mutable {
    std::vector<uint8_t> buffer(static_cast<size_t>(rows->width()) * 3);
    uint8_t* row = buffer.data();
    for (const int y : wanted) {
      if (y < next) {
        rows->restart();
        next = 0;
      }
      if (y > next) rows->skipRows(y - next);
      rows->readRows(&row, 1);
      next = y + 1;
      if (!use(y, row)) return;
    }
  };
  return page;
}

PageAnalysis analyseSourceFile(const std::string& path) {
  try {
    if (const std::optional<HalfSizePage> page = halfSizeJpegPage(path)) {
      return analysePage(*page);
    }
  } catch (const Error&) {
    // Damaged data, or a file that changed under us: the whole load below
    // says what is wrong in the words it always does.
  }
  return analysePage(workingBitmap(loadSourceGraphic(path), false));
}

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
