// Drawing operations on a bitmap, as the engine and the window use them.
#pragma once

#include "toolkit/bitmap.h"

namespace velumbra {

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

enum class BrushStyle { Solid, Clear };

// A light handle over one bitmap; keeps the brush between calls.
class Canvas {
 public:
  explicit Canvas(Bitmap& bitmap) : bitmap_(bitmap) {}

  Color brushColor() const { return brushColor_; }
  void setBrushColor(Color color) { brushColor_ = color; }
  BrushStyle brushStyle() const { return brushStyle_; }
  void setBrushStyle(BrushStyle style) { brushStyle_ = style; }

  // Draws a graphic unscaled with its top-left corner at (x, y).
  void draw(int x, int y, const Graphic& graphic);
  // Fills the rectangle (clipped) with a colour.
  void fillRect(const Rect& rect, Color color);
  // Copies the source rectangle of `source` into `dest` (scaled by nearest
  // pixel when the sizes differ). Source pixels of exactly the colour
  // `transparent` are not copied: with a clear brush the canvas keeps its
  // own pixels there, with a solid brush they take the brush colour.
  void brushCopy(const Rect& dest, const Bitmap& source, const Rect& src,
                 Color transparent);

  Color pixel(int x, int y) const { return bitmap_.pixel(x, y); }
  void setPixel(int x, int y, Color color) { bitmap_.setPixel(x, y, color); }

 private:
  Bitmap& bitmap_;
  Color brushColor_ = kWhite;
  BrushStyle brushStyle_ = BrushStyle::Solid;
};

}  // namespace velumbra
