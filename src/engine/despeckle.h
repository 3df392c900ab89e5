// Removal of dust specks from a keyed page.
//
// Ink is every pixel that is not pure white. A speck is a connected piece
// of ink (8-connected) of fewer than `minPixels` pixels that stands alone
// on paper: no large piece (at least minPixels) lies within
// despeckleReach(minPixels) pixels of it, in any direction. Small pieces
// near large ones belong to the writing and stay: the dot of an i or a j
// over its stem, an accent, a full stop or a hyphen beside its letters,
// which at low resolutions are as small as dust. Dust that happens to fall
// that close to writing stays too; dust alone on paper goes.
//
// Connected components, their areas and the neighbourhood test run on
// Leptonica's 1-bit images (pixSelectByArea, a brick dilation, a seed
// fill), a word of 32 pixels at a time.
#pragma once

#include <cstddef>

#include "toolkit/bitmap.h"

namespace velumbra {

// How far, in pixels, a small piece may lie from a large one and still
// belong to it: ceil(sqrt(minPixels)) + 1, at least 2 (5 for 12): a dot's
// own width and a little more, about the gap between an i's dot and its
// stem, and less than the letter-space that dust usually keeps.
int despeckleReach(int minPixels);

// Turns the specks of the 24-bit keyed page white; returns the number of
// pixels turned. minPixels <= 1 changes nothing. Raises Error for another
// format.
size_t despeckle(Bitmap& keyed, int minPixels);

}  // namespace velumbra
