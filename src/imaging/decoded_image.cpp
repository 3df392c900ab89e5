/*
 * Turns decoded images into the bitmaps callers use, either composed over white or widened to
 * 32-bit BGRA, and formats decode failures. checkDeclaredSize vets a file's declared dimensions
 * before any pixel memory is allocated. It tests them against what the file's data could hold,
 * then against the pixel limit, then against the memory limit. That memory limit is process-wide
 * state: setDecodeMemoryLimit writes it and decodeMemoryLimit reads it.
 */
#include "imaging/decoded_image.h"

#include <atomic>

#include "imaging/pixel_rows.h"
#include "toolkit/pixel_limit.h"

namespace velumbra {
namespace {

// Any file may declare this much pixel memory whatever its length: small
// images with a large header or palette are ordinary.
constexpr uint64_t kFreeDecodeBytes = uint64_t{16} << 20;

// Atomic so that a limit set on one thread is seen by decoders on other threads without a lock; it
// starts at the largest bitmap size.
std::atomic<uint64_t> gDecodeMemoryLimit{
    static_cast<uint64_t>(kMaxBitmapBytes)};

}  // namespace

std::string describeFailure(const std::exception& error) {
  std::string text = error.what();
  if (const auto* failed = dynamic_cast<const FailedFile*>(&error)) {
    // The reason goes on its own line only when it adds something, so a FailedFile whose reason
    // equals its message is not shown twice.
    if (!failed->reason().empty() && failed->reason() != text) {
      text += "\n" + failed->reason();
    }
  }
  return text;
}

std::vector<PaletteEntry> grayPalette(int bits) {
  const int count = 1 << bits;
  std::vector<PaletteEntry> palette(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // Levels spread evenly from 0 to 255: bits 2 gives count 4 and levels 0, 85, 170, 255.
    const auto level = static_cast<uint8_t>(i * 255 / (count - 1));
    palette[static_cast<size_t>(i)] = PaletteEntry{level, level, level, 0};
  }
  return palette;
}

Bitmap composeOverWhite(DecodedImage&& image) {
  Bitmap source = std::move(image.bitmap);
  if (image.hasAlpha && source.pixelFormat() == PixelFormat::pf32bit) {
    // In the decoded memory itself: a second, 24-bit image beside the 32-bit
    // one would need 1.75 times the memory.
    source.narrowTo24InPlace(composeOverWhiteRow);
    return source;
  }
  if (isIndexed(source.pixelFormat()) && !image.paletteAlpha.empty()) {
    std::vector<PaletteEntry> palette = source.palette();
    // Entries past the end of paletteAlpha are left as they are, that is, opaque.
    for (size_t i = 0; i < palette.size() && i < image.paletteAlpha.size();
         ++i) {
      const unsigned a = image.paletteAlpha[i];
      auto blend = [a](uint8_t c) {
        // Colour c under alpha a over white, rounded: a 128, c 0 gives (32640 + 127) / 255 = 128,
        // so 255 - 128 = 127.
        return static_cast<uint8_t>(255 - (a * (255u - c) + 127) / 255);
      };
      palette[i] = PaletteEntry{blend(palette[i].red), blend(palette[i].green),
                                blend(palette[i].blue), 0};
    }
    source.setPalette(std::move(palette));
  }
  source.setPixelFormat(PixelFormat::pf24bit);
  return source;
}

Bitmap toBgra(DecodedImage&& image) {
  // Already 32-bit with alpha: the bitmap is moved out with no per-pixel work.
  if (image.hasAlpha && image.bitmap.pixelFormat() == PixelFormat::pf32bit) {
    return std::move(image.bitmap);
  }
  const Bitmap& source = image.bitmap;
  Bitmap result(source.width(), source.height(), PixelFormat::pf32bit);
  const int bits = bitsPerPixel(source.pixelFormat());
  const bool paletteAlpha =
      isIndexed(source.pixelFormat()) && !image.paletteAlpha.empty();
  for (int y = 0; y < source.height(); ++y) {
    auto* out = reinterpret_cast<Pixel32*>(result.scanLine(y));
    // readRow32 supplies the colour, and the loop below only replaces the top byte; pixels of
    // non-indexed images and indexes beyond paletteAlpha get alpha 255.
    source.readRow32(y, out);
    const uint8_t* line = source.scanLine(y);
    for (int x = 0; x < source.width(); ++x) {
      uint32_t alpha = 255;
      if (paletteAlpha) {
        const auto index = static_cast<size_t>(paletteIndex(line, x, bits));
        if (index < image.paletteAlpha.size())
          alpha = image.paletteAlpha[index];
      }
      out[x] = (out[x] & 0x00FFFFFFu) | (alpha << 24);
    }
  }
  return result;
}

void setDecodeMemoryLimit(uint64_t bytes) { gDecodeMemoryLimit = bytes; }
uint64_t decodeMemoryLimit() { return gDecodeMemoryLimit; }

std::string decodeMessage(const char* format, const std::string& name,
                          const std::string& reason) {
  return std::string("Cannot read the ") + format + " image \"" + name +
         "\": " + reason + ".";
}

void throwDecodeError(GpStatus status, const char* format,
                      const std::string& name, const std::string& reason) {
  throw ImageDecodeError(status, decodeMessage(format, name, reason));
}

void checkDeclaredSize(const char* format, const std::string& name,
                       int64_t width, int64_t height, int bitsPerPixel,
                       uint64_t dataBytes, uint64_t maxExpansion) {
  // Width and height must be positive before any size is derived from them.
  if (width <= 0 || height <= 0) {
    throwDecodeError(GpStatus::GenericError, format, name,
                     formatMessage("it declares an empty image (%lld x %lld "
                                   "pixels)",
                                   static_cast<long long>(width),
                                   static_cast<long long>(height)));
  }
  // Sides are at most 2^32 here, so the products below stay far from
  // overflowing 128 bits; long double keeps the comparison simple.
  const long double bytes =
      static_cast<long double>(rowStride(width, bitsPerPixel)) * height;
  // What the data could hold at most: for example, 1000 bytes with maxExpansion 1032 allow about 1
  // MB, plus the 16 MiB any file may claim.
  const long double possible =
      static_cast<long double>(dataBytes) * maxExpansion + kFreeDecodeBytes;
  // Checked before the limits, so a damaged file is reported as damaged (GenericError) rather than
  // as too large.
  if (bytes > possible) {
    throwDecodeError(
        GpStatus::GenericError, format, name,
        formatMessage("it declares %lld x %lld pixels, far more than its %llu "
                      "bytes of data can hold; the file is damaged or "
                      "truncated",
                      static_cast<long long>(width),
                      static_cast<long long>(height),
                      static_cast<unsigned long long>(dataBytes)));
  }
  if (exceedsPixelLimit(width, height)) {
    throwDecodeError(GpStatus::OutOfMemory, format, name,
                     pixelLimitReason(width, height));
  }
  // Side and memory caps report OutOfMemory; the comparison is made in long double, like the data
  // check above.
  if (width > kMaxBitmapSide || height > kMaxBitmapSide ||
      bytes > static_cast<long double>(decodeMemoryLimit())) {
    throwDecodeError(GpStatus::OutOfMemory, format, name,
                     formatMessage("not enough memory for an image of %lld x "
                                   "%lld pixels",
                                   static_cast<long long>(width),
                                   static_cast<long long>(height)));
  }
}

}  // namespace velumbra
