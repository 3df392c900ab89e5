// A bitmap's rows as blue, green, red triplets, the way the exporters read
// every picture: 24-bit rows straight from the bitmap's memory, any other
// format converted row by row into one reused buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "toolkit/bitmap.h"

namespace velumbra {

class BgrRows {
 public:
  explicit BgrRows(const Bitmap& bitmap)
      : bitmap_(bitmap), direct_(bitmap.pixelFormat() == PixelFormat::pf24bit) {
    if (!direct_ && bitmap.width() > 0) {
      row32_.resize(static_cast<size_t>(bitmap.width()));
      bgr_.resize(static_cast<size_t>(bitmap.width()) * 3);
    }
  }

  // Row y counted from the top; valid until the next call.
  const uint8_t* row(int y) {
    if (direct_) return bitmap_.scanLine(y);
    bitmap_.readRow32(y, row32_.data());
    for (size_t x = 0; x < row32_.size(); ++x) {
      std::memcpy(&bgr_[3 * x], &row32_[x], 3);  // little-endian B, G, R
    }
    return bgr_.data();
  }

 private:
  const Bitmap& bitmap_;
  bool direct_;
  std::vector<Pixel32> row32_;
  std::vector<uint8_t> bgr_;
};

}  // namespace velumbra
