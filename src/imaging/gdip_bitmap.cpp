#include "imaging/gdip_bitmap.h"

#include <new>

#include "imaging/gif_codec.h"
#include "imaging/image_decoder.h"
#include "imaging/jpeg_codec.h"
#include "imaging/png_codec.h"
#include "imaging/tiff_codec.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/file_io.h"
#include "toolkit/paths.h"
#include "toolkit/picture.h"

namespace velumbra {
namespace {

// The platform's encoder class ids {557CF40n-1A04-11D3-9A73-0000F81EF32E}
// in memory order.
constexpr ClassId encoderId(uint8_t n) {
  return {n,    0xF4, 0x7C, 0x55, 0x04, 0x1A, 0xD3, 0x11,
          0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E};
}

std::vector<uint8_t> encodeJpeg75(const Bitmap& bitmap) {
  return encodeJpeg(bitmap, 75);
}

PixelFormat formatForBits(int bits) {
  switch (bits) {
    case 1:
      return PixelFormat::pf1bit;
    case 4:
      return PixelFormat::pf4bit;
    case 8:
      return PixelFormat::pf8bit;
    case 16:
      return PixelFormat::pf16bit;
    case 24:
      return PixelFormat::pf24bit;
    case 32:
      return PixelFormat::pf32bit;
    default:
      return PixelFormat::pfCustom;
  }
}

}  // namespace

const std::vector<ImageEncoder>& imageEncoders() {
  static const std::vector<ImageEncoder> encoders = {
      {encoderId(0x00), "image/bmp", encodeBmp},
      {encoderId(0x01), "image/jpeg", encodeJpeg75},
      {encoderId(0x06), "image/png", encodeBitmapAsPng},
      {encoderId(0x02), "image/gif", encodeBitmapAsGif},
      {encoderId(0x05), "image/tiff", encodeTiff},
  };
  return encoders;
}

std::string mimeTypeForFile(const std::string& fileName) {
  const std::string name = fileNamePart(fileName);
  std::string word = "bmp";
  if (name.find('.') != std::string::npos) {
    word = pictureExtension(name);
    if (equalIgnoringAsciiCase(word, "jpg")) word = "jpeg";
    if (equalIgnoringAsciiCase(word, "tif")) word = "tiff";
  }
  return "image/" + word;
}

int findEncoderClassId(std::string_view mimeType, ClassId* classId) {
  const std::vector<ImageEncoder>& encoders = imageEncoders();
  for (size_t i = 0; i < encoders.size(); ++i) {
    if (equalIgnoringAsciiCase(encoders[i].mimeType, mimeType)) {
      if (classId) *classId = encoders[i].classId;
      return static_cast<int>(i);
    }
  }
  return -1;
}

void GdipBitmap::loadFromStream(std::span<const uint8_t> stream,
                                 const std::string& name) {
  DecodedImage image;
  try {
    image = decodeImage(stream, name);
  } catch (const ImageDecodeError& e) {
    throw GdipBitmapError(name, e.what());
  }
  const PixelFormat format = formatForBits(image.sourceBits);
  if (format == PixelFormat::pfCustom) {
    throw InvalidPixelFormatError(
        name, formatMessage("Cannot read the image \"%s\": its %d bits per "
                            "pixel match no bitmap format.",
                            name.c_str(), image.sourceBits));
  }
  try {
    image.bitmap.setPixelFormat(format);
  } catch (const OutOfMemoryError& e) {
    throw GdipBitmapError(name, "Cannot load \"" + name + "\": " + e.what());
  }
  static_cast<Bitmap&>(*this) = std::move(image.bitmap);
}

void GdipBitmap::loadFromFile(const std::string& path) {
  const std::vector<uint8_t> bytes = readFile(path);
  loadFromStream(bytes, path);
}

void GdipBitmap::encodeTo(std::vector<uint8_t>& stream,
                           std::string_view mimeType,
                           const std::string& name) const {
  ClassId id{};
  const int index = mimeType.empty() ? -1 : findEncoderClassId(mimeType, &id);
  if (index < 0) {
    const std::vector<uint8_t> bmp = encodeBmp(*this);
    stream.insert(stream.end(), bmp.begin(), bmp.end());
    return;
  }
  const auto failure = [&](const std::string& why) {
    return GdipBitmapError(name, "Cannot write \"" + name + "\" as " +
                                      std::string(mimeType) + ": " + why);
  };
  try {
    const std::vector<uint8_t> encoded = imageEncoders()[index].encode(*this);
    stream.insert(stream.end(), encoded.begin(), encoded.end());
  } catch (const Error& e) {
    throw failure(e.what());
  } catch (const std::bad_alloc&) {
    throw failure("not enough memory.");
  }
}

void GdipBitmap::saveToStream(std::vector<uint8_t>& stream,
                               std::string_view mimeType) const {
  encodeTo(stream, mimeType, "stream");
}

void GdipBitmap::saveToFile(const std::string& fileName) const {
  // Encoded whole first, then written all or nothing: a failure never
  // leaves a partial file in place of the old one.
  std::vector<uint8_t> bytes;
  encodeTo(bytes, mimeTypeForFile(fileName), fileName);
  writeFileReplacing(fileName, bytes);
}

std::unique_ptr<Graphic> GdipBitmap::clone() const {
  return std::make_unique<GdipBitmap>(*this);
}

}  // namespace velumbra
