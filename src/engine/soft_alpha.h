// Colour to alpha against the paper: turns a keyed page into ink with its
// coverage, so that the ink laid over any background shows no fringe of
// the paper it was scanned on.
//
// For a pixel C on paper P the alpha is the least a for which some ink
// colour I within 0..255 explains it as C = a I + (1 - a) P: per channel
// (P - C) / P where C is darker than the paper (ink black in that channel),
// (C - P) / (255 - P) where it is lighter (ink white there), the largest of
// the three. The ink colour is then (C - (1 - a) P) / a: the paper's share
// taken out. Pixels within the paper's noise (the key's tolerance) have
// alpha 0 and the alpha rises from there, so noise leaves no haze.
//
// In-house: Leptonica has no colour-to-alpha, and the operation is one
// short loop of arithmetic per pixel.
#pragma once

#include <cstddef>
#include <optional>

#include "toolkit/bitmap.h"

namespace velumbra {

struct SoftAlphaParams {
  Color paper = kWhite;
  // The key's tolerance: a pixel within it of the paper in every channel
  // is paper, alpha 0. 0..255.
  int tolerance = 0;
  // When set, every pixel takes this colour with its alpha (the display
  // colour of the paint mode) instead of its decontaminated ink colour.
  std::optional<Color> paint;
};

// Cuts the anti-aliased fringe of the ink on a 24-bit page before it is
// keyed without alpha, so that what stays is the ink's half-coverage
// outline: every pixel whose coverage (the least alpha against `paper`, as
// above) is less than half the strongest coverage within 2 pixels becomes
// `paper`. The rest of an edge pixel is paper, and keeping it would leave
// a paper-coloured rim around each stroke; measured against its neighbours
// rather than against black, light grey ink keeps its edges as dark ink
// does. Pixels whose brightness lies within `tolerance` of the paper's and
// whose hue within three times that become `paper` too (see the code for
// why). Returns the number of pixels changed.
size_t trimFringes(Bitmap& page, Color paper, int tolerance);

// The keyed 24-bit page as a 32-bit page whose fourth byte is the alpha.
// Pure white pixels are what the key cleared: alpha 0. Transparent pixels
// are white with alpha 0. Raises Error for another format.
Bitmap softAlpha(const Bitmap& keyed, const SoftAlphaParams& params);

}  // namespace velumbra
