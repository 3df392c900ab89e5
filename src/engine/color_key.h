// The colour key: clears, in place, every pixel of a 32-bit buffer whose four
// bytes each lie within a tolerance of the sample pixel's bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/pixel_data.h"

namespace velumbra {

// What clearSampleColor clears for a sample pixel and a tolerance, for callers
// that key an image a row at a time: the exact colour when the tolerance
// gives no range, else every pixel within the range, and nothing when the
// range is empty (a negative tolerance).
class ColorKey {
 public:
  // `sample` is the 32-bit pixel (all four bytes count); only the low 16
  // bits of the tolerance count, as a signed value.
  ColorKey(uint32_t sample, int tolerance);
  // Raises every upper bound to 255: the key then also clears whatever is
  // lighter than the sample, within the lower bounds.
  void clearLighter();
  // Sets the keyed pixels among `count` 32-bit pixels to 0.
  void clearRow(uint8_t* row, size_t count) const;

  // The keyed pixels as a range: those whose four bytes each lie within the
  // bytes of lower() and upper() (the exact colour when they are equal);
  // none at all when !keysAny().
  bool keysAny() const { return !admitsNone_; }
  uint32_t lower() const { return lower_; }
  uint32_t upper() const { return upper_; }

 private:
  uint32_t sample_;
  uint32_t lower_ = 0;
  uint32_t upper_ = 0;
  bool admitsNone_ = false;
};

// Keys the pixels in place through the view. x counts columns from the left,
// y rows from the top of the image; the tolerance is used as a 16-bit signed
// value. Pixels that are not holds32BitPixels(), or a sample point outside
// the image, are left unchanged. A cleared pixel is the value 0.
void clearSampleColor(PixelView pixels, int x, int y, int tolerance);

// The two passes: every pixel equal to `color` (all four bytes) becomes 0;
// every pixel whose bytes lie within [lower, upper] byte by byte becomes 0.
void clearExactColor(PixelView pixels, uint32_t color);
void clearColorRange(PixelView pixels, uint32_t lower, uint32_t upper);

}  // namespace velumbra
