// The paper's own colour across a page, as a smooth map, and the evening
// out of uneven lighting (a book's fold, a phone's shadow, a scanner lamp's
// fall-off) by dividing it out.
//
// The map is measured on a reduced copy of the page with Leptonica's grey
// closing per channel: a closing fills every dark mark narrower than its
// window with the paper around it, so ink does not darken the map while the
// slow changes of the lighting pass. Cells far darker than the paper (a
// photograph, a black bar) are no paper at all and take the page's paper
// colour instead.
//
// Applying the map is in-house: Leptonica's inverse-map operations scale
// each map tile by one constant, which leaves steps of several levels
// across a steep shadow; flatten() interpolates the map bilinearly between
// cell centres so the correction has no seams.
#pragma once

#include <leptonica/allheaders.h>

#include <cstdint>
#include <vector>

#include "toolkit/bitmap.h"

namespace velumbra {

class PaperMap {
 public:
  PaperMap() = default;

  // Measures the map of a pageWidth x pageHeight page from its half-size
  // colour copy (leptonica_pix.h). `paper` is the page's paper colour,
  // which fills the cells that hold no paper.
  static PaperMap measure(PIX* halfPage, int pageWidth, int pageHeight,
                          Color paper);

  bool empty() const { return cells_.empty(); }
  // The mean paper colour over the map: flatten() brings every cell to it.
  Color meanColor() const { return mean_; }
  // Luminance of the darkest and the brightest paper, each after leaving
  // out the extreme 1% of the cells (a dark scanner edge, a stray blot).
  int darkestLuminance() const { return darkest_; }
  int brightestLuminance() const { return brightest_; }

  // Evens out the lighting of the 24-bit page the map was measured on:
  // each channel of each pixel times meanColor() / the map's colour there,
  // rounded and held at 255. The page must have the measured size.
  void flatten(Bitmap& page) const;

 private:
  struct Cell {
    float channel[3];  // blue, green, red, as the bitmap's bytes lie
  };
  int pageWidth_ = 0;
  int pageHeight_ = 0;
  int scale_ = 1;  // page pixels per map cell, in each direction
  int columns_ = 0;
  int rows_ = 0;
  std::vector<Cell> cells_;
  Color mean_ = kWhite;
  int darkest_ = 255;
  int brightest_ = 255;
};

// The luminance of a colour as the analysis reads it: (77 R + 150 G + 29 B)
// / 256, rounded.
inline int luminanceOf(int red, int green, int blue) {
  return (77 * red + 150 * green + 29 * blue + 128) >> 8;
}

}  // namespace velumbra
