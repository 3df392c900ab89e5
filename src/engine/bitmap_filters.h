// Whole-bitmap filters of the transparency pipeline: a one-colour remap, a
// two-level threshold on the blue component and a per-channel square-window
// median, on bitmaps and on pixel views (engine/pixel_data.h states who owns
// what and the geometry of a view).
//
// The view filters work in place on 32-bit pixels (bytes blue, green, red,
// alpha) and never change the alpha byte; a view of another depth is refused
// with "Does not support the pixel format images.", an empty view is left
// alone.
#pragma once

#include <cstdint>

#include "engine/pixel_data.h"
#include "toolkit/bitmap.h"

namespace velumbra {

// The bitmap becomes pf32bit and this is its view: every alpha byte becomes
// 255 unless the bitmap was pf32bit already. Changes through the view go
// straight into the bitmap.
PixelView view32Of(Bitmap& bitmap);
// A new 32-bit buffer: the image grown by `radius` pixels on every side, each
// added pixel repeating the nearest edge pixel. A negative radius counts as
// 0. A view of another depth, or an empty one, raises "Does not support the
// pixel format images."; a size beyond any bitmap's raises OutOfMemoryError
// "Scan line image memory allocation failed.".
PixelBuffer paddedCopy(ConstPixelView image, int radius);

// Blue below `threshold` makes blue, green and red 0, otherwise 255.
void thresholdBits(PixelView pixels, int threshold);
// A brightness estimate 0..255 from every 8th pixel of every 8th row; 255
// for an image narrower or lower than 8 pixels.
int medianLevel(ConstPixelView pixels);
// Each of blue, green and red becomes the median of its channel in the
// (2r + 1) x (2r + 1) window around the pixel, edges repeated; a radius
// below 1 counts as 1. Works in place.
void medianBits(PixelView pixels, int radius);
// The same filter by sliding histograms for every radius. medianBits uses a
// sorting network for radius 1 and this for larger ones; both give the same
// bytes.
void medianBitsSliding(PixelView pixels, int radius);

// Draws `source` into `destination` with every pixel of exactly `oldColor`
// (alpha 255) replaced by `newColor`. The destination takes the source's
// size and keeps the pixel format the caller gave it.
void remapColor(const Bitmap& source, Color oldColor, Color newColor,
                Bitmap& destination);
// The destination becomes a pf32bit copy of the source, thresholded: black or
// white, alpha 255 (or the source's own alpha when it was pf32bit).
void thresholdInto(const Bitmap& source, Bitmap& destination, int threshold);
// thresholdInto the bitmap itself.
void thresholdBitmap(Bitmap& bitmap, int threshold);
// The destination becomes the source drawn at (0, 0) at the source's size;
// with 1 <= radius <= 256 it is then median-filtered and set to pf24bit,
// otherwise it keeps the pixel format the caller gave it.
void medianBitmap(const Bitmap& source, Bitmap& destination, int radius);

}  // namespace velumbra
