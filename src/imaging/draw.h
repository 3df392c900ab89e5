// The imaging layer's draw: one bitmap drawn unscaled into another through
// an exact-colour remap table.
//
// Pixels are copied, not blended: a source pixel arrives as it is (or as its
// remapped colour) and is then stored in the target's pixel format by the
// toolkit's conversion, so a pf16bit target narrows each channel without
// letting a non-zero channel become zero.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/bitmap.h"

namespace velumbra {

// A colour as the imaging layer takes it: the 32-bit value $AARRGGBB, which is
// also a 32-bit pixel in memory (bytes blue, green, red, alpha).
using Argb = uint32_t;

// A toolkit colour (red in the low byte) as an ARGB value.
constexpr Argb argbFromColor(Color color, uint8_t alpha = 255) {
  return pixelFromColor(color, alpha);
}

struct ColorMap {
  Argb oldColor = 0;
  Argb newColor = 0;
};

// Drawing options. At present the exact-colour remap table of the default
// adjustment type.
class TGpImageAttributes {
 public:
  // Replaces the table. A source pixel equal to an entry's old colour in all
  // four bytes is drawn as that entry's new colour; the first matching entry
  // wins. Source pixels of a format without alpha (all but pf32bit; the
  // fourth byte of pfDevice is not alpha) count as alpha 255.
  void setRemapTable(std::vector<ColorMap> map) { remap_ = std::move(map); }
  void clearRemapTable() { remap_.clear(); }
  const std::vector<ColorMap>& remapTable() const { return remap_; }

 private:
  std::vector<ColorMap> remap_;
};

// Draws `source` unscaled with its top-left corner at (x, y) of `target`,
// clipped to the target, through the attributes (none: a plain copy). The
// target keeps its size and pixel format. A source without pixels raises
// GdiplusException(InvalidParameter); a target without pixels receives
// nothing.
void drawImage(Bitmap& target, int x, int y, const Bitmap& source,
               const TGpImageAttributes* attributes = nullptr);

// The row kernel behind drawImage for 24- and 32-bit rows (bits 24 or 32 on
// either side): copies `count` pixels from `source` to `target`, remapped
// through `table`, dropping alpha into a 24-bit row. The vector form and its
// scalar form give the same bytes.
void remapRow(const uint8_t* source, int sourceBits, uint8_t* target,
              int targetBits, int count, const std::vector<ColorMap>& table);

namespace scalar {
void remapRow(const uint8_t* source, int sourceBits, uint8_t* target,
              int targetBits, int count, const std::vector<ColorMap>& table);
}  // namespace scalar

}  // namespace velumbra
