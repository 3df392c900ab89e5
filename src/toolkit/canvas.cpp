/*
 * Canvas draws on the bitmap it wraps. draw lets the graphic paint itself. fillRect and brushCopy
 * first clip the destination to the bitmap, then work row by row through the bitmap's 32-bit pixel
 * reads and writes, so every pixel format takes the same Pixel32 path. The brush colour and style
 * set earlier on the Canvas decide what brushCopy does with transparent pixels.
 */
#include "toolkit/canvas.h"

#include <algorithm>
#include <vector>

namespace velumbra {

void Canvas::draw(int x, int y, const Graphic& graphic) {
  graphic.drawOn(bitmap_, x, y);
}

void Canvas::fillRect(const Rect& rect, Color color) {
  const int left = std::max(rect.left, 0);
  const int top = std::max(rect.top, 0);
  const int right = std::min(rect.right, bitmap_.width());
  const int bottom = std::min(rect.bottom, bitmap_.height());
  // After clipping, a rectangle partly off the bitmap fills only its visible part. An inverted
  // rectangle, one wholly outside, or a bitmap with no pixel bytes does nothing.
  if (left >= right || top >= bottom || bitmap_.byteSize() == 0) return;
  // One row of the fill colour is built once and written into every clipped row.
  const std::vector<Pixel32> row(static_cast<size_t>(right - left),
                                 pixelFromColor(color));
  for (int y = top; y < bottom; ++y)
    bitmap_.writePixels32(y, left, right - left, row.data());
}

void Canvas::brushCopy(const Rect& dest, const Bitmap& source, const Rect& src,
                       Color transparent) {
  if (dest.width() <= 0 || dest.height() <= 0 || src.width() <= 0 ||
      src.height() <= 0 || source.byteSize() == 0 || bitmap_.byteSize() == 0) {
    return;
  }
  const int left = std::max(dest.left, 0);
  const int top = std::max(dest.top, 0);
  const int right = std::min(dest.right, bitmap_.width());
  const int bottom = std::min(dest.bottom, bitmap_.height());
  if (left >= right || top >= bottom) return;
  const int count = right - left;
  const Pixel32 brush = pixelFromColor(brushColor_);
  std::vector<Pixel32> sourceRow(static_cast<size_t>(source.width()));
  std::vector<Pixel32> targetRow(static_cast<size_t>(count));
  for (int y = top; y < bottom; ++y) {
    // Nearest-pixel mapping by truncating division, taken from the unclipped dest so clipping
    // never shifts it. With dest rows 0..10 and src rows 0..5, y 3 maps to 3 * 5 / 10 = 1. The
    // 64-bit product keeps large sizes from overflowing.
    const int64_t sy = src.top + int64_t{y - dest.top} * src.height() / dest.height();
    // A src rectangle that reaches past the source leaves those canvas rows untouched.
    if (sy < 0 || sy >= source.height()) continue;
    source.readRow32(static_cast<int>(sy), sourceRow.data());
    // The target row is read first so that skipped pixels, and transparent ones under a clear
    // brush, keep their value when the row is written back.
    bitmap_.readPixels32(y, left, count, targetRow.data());
    for (int i = 0; i < count; ++i) {
      const int64_t sx =
          src.left + int64_t{left + i - dest.left} * src.width() / dest.width();
      if (sx < 0 || sx >= source.width()) continue;
      const Pixel32 p = sourceRow[static_cast<size_t>(sx)];
      // The test compares Colors after conversion, so only an exact match with `transparent`
      // counts.
      if (colorFromPixel(p) == transparent) {
        if (brushStyle_ == BrushStyle::Solid) targetRow[i] = brush;
      } else {
        targetRow[i] = p;
      }
    }
    bitmap_.writePixels32(y, left, count, targetRow.data());
  }
}

}  // namespace velumbra
