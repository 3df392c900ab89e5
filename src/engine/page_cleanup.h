// The automatic clean-up around the transparency pipeline: the page measures
// its own paper colour, tolerance, lighting and skew (page_analysis.h), is
// evened out and straightened before keying, freed of specks after it, and
// can come out with real alpha. A front end fills CleanupParams beside the
// TransparencyParams it already gathers and calls cleanPage; without any
// clean-up option the result is exactly makeTransparent's.
#pragma once

#include <cstddef>
#include <memory>

#include "engine/page_analysis.h"
#include "engine/transparency.h"
#include "toolkit/bitmap.h"
#include "toolkit/graphic.h"

namespace velumbra {

struct CleanupParams {
  // Paper colour and tolerance from the page itself, the sample point and
  // fuzziness ignored; uneven lighting evened out before keying.
  bool autoPaper = false;
  // A 32-bit result whose fourth byte is the ink's coverage, the paper's
  // share taken out of each colour (soft_alpha.h). The binarisation level
  // does not apply: the paint mode paints the display colour with the same
  // alpha.
  bool alpha = false;
  // Specks of fewer than this many pixels removed after keying
  // (despeckle.h); 0 or 1: none.
  int despeckle = 0;
  // The page turned by its measured skew before keying (bicubic, white
  // outside, the size grown to hold it); a skew under 0.01 degree is left.
  bool deskew = false;

  bool active() const {
    return autoPaper || alpha || despeckle > 1 || deskew;
  }
};

struct CleanedPage {
  // 24 bits per pixel, or pf32bit with alpha when CleanupParams::alpha.
  Bitmap image;
  // What was measured (with autoPaper or deskew; else only the size); with
  // autoPaper also a sample point on clean paper.
  PageAnalysis analysis;
  // The skew the page was turned by (0 without deskew or under 0.01).
  double turnedBy = 0;
  size_t speckPixelsRemoved = 0;
};

// Runs the clean-up and the pipeline on the picture. Errors as
// makeTransparent's; with autoPaper, a page without paper (all dark, a
// photograph) raises Error saying so, before anything is keyed.
CleanedPage cleanPage(std::unique_ptr<Graphic> picture,
                      const TransparencyParams& params,
                      const CleanupParams& cleanup, TransparencyHost& host,
                      const RandomInt& random = RandomInt());
CleanedPage cleanPage(const Graphic& picture, const TransparencyParams& params,
                      const CleanupParams& cleanup, TransparencyHost& host,
                      const RandomInt& random = RandomInt());

}  // namespace velumbra
