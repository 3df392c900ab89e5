// Bitmaps painted pixel by pixel in code, for the draw and filter tests.
#pragma once

#include <vector>

#include "toolkit/bitmap.h"

namespace velumbra::testutil {

// A bitmap of the format whose pixel (x, y) is `paint(x, y)` (a 32-bit
// pixel), written through the toolkit's conversion.
template <typename Paint>
Bitmap paintedBitmap(int width, int height, PixelFormat format, Paint paint) {
  Bitmap bitmap(width, height, format);
  std::vector<Pixel32> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[x] = paint(x, y);
    bitmap.writeRow32(y, row.data());
  }
  return bitmap;
}

// Pixel (x, y) as a 32-bit pixel, alpha included where the format has one.
inline Pixel32 pixel32At(const Bitmap& bitmap, int x, int y) {
  Pixel32 p = 0;
  bitmap.readPixels32(y, x, 1, &p);
  return p;
}

}  // namespace velumbra::testutil
