/*
 * Reads an image file, decodes it by its content and draws it over white into the caller's bitmap,
 * which is assigned only after decoding succeeds, so a failure leaves it untouched. The PNG and
 * ICO loaders share loadOverWhite, which turns decode and memory failures into GdiplusLoadError;
 * the GIF loader keeps ImageDecodeError and wraps only OutOfMemoryError.
 */
#include "imaging/loaders.h"

#include <new>

#include "imaging/gif_codec.h"
#include "imaging/image_decoder.h"

namespace velumbra {
namespace {

void loadOverWhite(const std::string& path, Bitmap& bitmap) {
  try {
    const std::vector<uint8_t> bytes = readImageFile(path);
    Bitmap result = composeOverWhite(decodeImage(bytes, path));
    bitmap = std::move(result);
  } catch (const ImageDecodeError& e) {
    throw GdiplusLoadError(e.status(), path, e.what());
  } catch (const OutOfMemoryError& e) {
    throw GdiplusLoadError(GpStatus::OutOfMemory, path,
                            "Cannot load \"" + path + "\": " + e.what());
  } catch (const std::bad_alloc&) {
    throw GdiplusLoadError(GpStatus::OutOfMemory, path,
                            "Cannot load \"" + path + "\": not enough memory.");
  }
}

}  // namespace

void loadGifBitmap(const std::string& path, Bitmap& bitmap) {
  // Outside the try, so read failures propagate as raised.
  const std::vector<uint8_t> bytes = readImageFile(path);
  Bitmap result;
  try {
    if (sniffImageFormat(bytes) == ImageFormat::Gif) {
      result = decodeGifOnWhite(bytes, path);
    } else {
      result = composeOverWhite(decodeImage(bytes, path));
      // Non-GIF content takes the device format so both branches yield the same format.
      result.setPixelFormat(PixelFormat::pfDevice);
    }
  } catch (const OutOfMemoryError& e) {
    throw ImageDecodeError(GpStatus::OutOfMemory,
                           "Cannot load \"" + path + "\": " + e.what());
  }
  bitmap = std::move(result);
}

void loadPngBitmap(const std::string& path, Bitmap& bitmap) {
  loadOverWhite(path, bitmap);
}

void loadIcoBitmap(const std::string& path, Bitmap& bitmap) {
  loadOverWhite(path, bitmap);
}

}  // namespace velumbra
