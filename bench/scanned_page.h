// A generated stand-in for an A4 page scanned at 300 dpi, shared by the
// benches: off-white paper with sensor noise and bands of dark diagonal pen
// strokes, as a 24-bit bitmap. Deterministic, so every run measures the
// same pixels.
#pragma once

#include <cstdint>

#include "toolkit/bitmap.h"

namespace velumbra::bench {

inline constexpr int kPageWidth = 2480;
inline constexpr int kPageHeight = 3508;

inline Bitmap makeScannedPage(int width = kPageWidth,
                              int height = kPageHeight) {
  Bitmap bitmap(width, height, PixelFormat::pf24bit);
  uint32_t state = 0x12345678;
  auto noise = [&state] {  // xorshift32: cheap and deterministic
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.scanLine(y);
    for (int x = 0; x < width; ++x) {
      const uint32_t n = noise();
      const bool stroke = (y % 300) < 80 && ((x + 2 * y) % 97) < 4;
      const int base = stroke ? 35 : 228;
      row[3 * x + 0] = static_cast<uint8_t>(base - 6 + (n & 7));
      row[3 * x + 1] = static_cast<uint8_t>(base - 2 + ((n >> 3) & 7));
      row[3 * x + 2] = static_cast<uint8_t>(base + ((n >> 6) & 7));
    }
  }
  return bitmap;
}

}  // namespace velumbra::bench
