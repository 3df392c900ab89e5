// Shared by the fuzz targets: the checks every decoded picture must pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "imaging/decoded_image.h"
#include "imaging/image_decoder.h"
#include "toolkit/bitmap.h"
#include "toolkit/pixel_memory.h"

namespace velumbra::fuzz {

inline std::span<const uint8_t> bytesOf(const uint8_t* data, size_t size) {
  return {data, size};
}

// Ends every run: pixel blocks kept for reuse would hide a use after release
// from ASan and let the process grow past the fuzzer's memory limit.
struct ReleasePixelsAtEnd {
  ~ReleasePixelsAtEnd() { trimPixelMemory(); }
};

// A decoder must never hand back an empty picture or one whose rows are
// shorter than its stride says. Copying each row lets ASan check it whole;
// a loop over the bytes would be traced byte by byte and slow the run.
inline void checkBitmap(const Bitmap& bitmap) {
  if (bitmap.width() <= 0 || bitmap.height() <= 0) std::abort();
  std::vector<uint8_t> row(size_t(bitmap.stride()));
  for (int y = 0; y < bitmap.height(); ++y) {
    std::memcpy(row.data(), bitmap.scanLine(y), row.size());
  }
}

// Every decoded image goes on through the conversions the loaders apply,
// which read palette entries by the pixels' indices.
inline void checkDecoded(DecodedImage&& image) {
  checkBitmap(image.bitmap);
  DecodedImage copy{image.bitmap, image.sourceBits, image.hasAlpha,
                    image.paletteAlpha};
  checkBitmap(toBgra(std::move(copy)));
  checkBitmap(composeOverWhite(std::move(image)));
}

// Decoding by content, kept to bytes that start like `format` so that each
// target spends its time inside one codec. Every refusal must be an
// ImageDecodeError; anything else escapes and counts as a crash.
inline int decodeAs(ImageFormat format, const uint8_t* data, size_t size) {
  ReleasePixelsAtEnd release;
  const auto bytes = bytesOf(data, size);
  if (sniffImageFormat(bytes) != format) return -1;  // not kept in the corpus
  try {
    checkDecoded(decodeImage(bytes, "fuzz"));
  } catch (const ImageDecodeError&) {
  }
  return 0;
}

// Decoders refuse images whose pixels pass this (a million pixels at 32
// bits), so that a large screen or a lying header costs an error rather
// than the time of a thousand small inputs.
inline constexpr uint64_t kFuzzDecodeLimit = uint64_t{4} << 20;

}  // namespace velumbra::fuzz
