// Whole-bitmap filters of the transparency pipeline: a one-colour remap, a
// two-level threshold on the blue component and a per-channel square-window
// median; and TBitsData, the lock record the threshold and the median work
// through.
//
// TBitsData always presents the image top row first: row r starts at
// Scan0 + r * Stride, with a negative Stride over a bitmap's bottom-up memory.
// The filters work on 32-bit pixels (bytes blue, green, red, alpha) and never
// change the alpha byte; a record of another depth is refused with "Does not
// support the pixel format images.", an empty record is left alone.
#pragma once

#include <cstdint>

#include "toolkit/bitmap.h"

namespace velumbra {

struct TBitsData {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Stride = 0;        // bytes from one image row to the next lower one
  uint32_t Format = 0;       // as TPixelData: bits per pixel in bits 8..15
  uint8_t* Scan0 = nullptr;  // the top row of the image
  uint8_t OwnsData = 0;      // 1: allocated by NewBitsData
  uint8_t HadAlpha = 0;      // 1: the pixels were 32-bit before locking
};

// Unlocks the record it watches when it goes out of scope.
class BitsDataGuard {
 public:
  explicit BitsDataGuard(TBitsData& data) : data_(data) {}
  ~BitsDataGuard();
  BitsDataGuard(const BitsDataGuard&) = delete;
  BitsDataGuard& operator=(const BitsDataGuard&) = delete;

 private:
  TBitsData& data_;
};

// Opens a top-down view on the bitmap's pixel memory. With `convertTo32` the
// bitmap first becomes pf32bit, and when it was not pf32bit before, every
// alpha byte becomes 255. Changes through the view go straight into the
// bitmap; the view is valid while the bitmap keeps its size and format.
// Formats outside pf1bit..pf32bit: "Does not support the pixel format
// images.".
void LockBitmapBits(Bitmap& bitmap, bool convertTo32, TBitsData& data);
// Releases the memory of an owned record (once; later calls do nothing),
// clears OwnsData and HadAlpha and forgets Scan0. A view over a bitmap is
// left unchanged.
void UnlockBitmapBits(TBitsData& data);
// An owned, zero-filled, top-down buffer; HadAlpha is 1 for pf32bit. No
// memory: OutOfMemoryError "Scan line image memory allocation failed.".
void NewBitsData(int width, int height, int formatOrdinal, TBitsData& data);
// An owned 32-bit copy of `data` grown by `radius` pixels on every side, each
// added pixel repeating the nearest edge pixel. HadAlpha is copied. A
// negative radius counts as 0.
void PadBitsData(const TBitsData& data, int radius, TBitsData& padded);

// Blue below `threshold` makes blue, green and red 0, otherwise 255.
void thresholdBits(TBitsData& data, int threshold);
// A brightness estimate 0..255 from every 8th pixel of every 8th row; 255
// for an image narrower or lower than 8 pixels.
int medianLevel(const TBitsData& data);
// Each of blue, green and red becomes the median of its channel in the
// (2r + 1) x (2r + 1) window around the pixel, edges repeated; a radius
// below 1 counts as 1. Works in place.
void medianBits(TBitsData& data, int radius);
// The same filter by sliding histograms for every radius. medianBits uses a
// sorting network for radius 1 and this for larger ones; both give the same
// bytes.
void medianBitsSliding(TBitsData& data, int radius);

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
