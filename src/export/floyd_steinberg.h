// Floyd-Steinberg error diffusion onto a fixed palette.
//
// Rows go from the top down in serpentine order: the first row left to right,
// each following row the other way. The error reaching a pixel is kept per
// channel in sixteenths; the pixel's adjusted channel is its value plus
// (carried + 8) / 16 (truncated toward zero), clamped to 0..255. The pixel
// takes the nearest palette entry, and the adjusted value minus that entry's
// value goes on: 7/16 to the next pixel of the row, 3/16, 5/16 and 1/16 to the
// pixels of the next row behind, under and ahead of it (in the direction of
// travel). Shares that fall outside the image are dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/bitmap.h"

namespace velumbra {

class TFloydSteinbergDitherer {
 public:
  // The palette has 1 to 256 entries.
  explicit TFloydSteinbergDitherer(std::vector<PaletteEntry> palette);

  const std::vector<PaletteEntry>& palette() const { return palette_; }

  // Index of the palette entry nearest to the colour: the smallest squared
  // distance in red, green and blue, the lowest index among equals. Results
  // are remembered, so repeated colours cost a table look-up.
  uint8_t nearest(Color color);

  // Maps the bitmap's pixels, read as 24-bit red, green, blue, to palette
  // indices: `out` receives width * height bytes, rows from the top.
  void dither(const Bitmap& bitmap, uint8_t* out);

 private:
  uint8_t search(int red, int green, int blue) const;

  std::vector<PaletteEntry> palette_;
  // Planar copies of the palette for the search loop.
  std::vector<int32_t> reds_, greens_, blues_;
  // Direct-mapped memo of nearest(): the colour in each slot and its answer.
  std::vector<uint32_t> memoColors_;
  std::vector<uint8_t> memoIndices_;
};

}  // namespace velumbra
