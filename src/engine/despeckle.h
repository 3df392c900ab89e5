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
// One pass over the page: each row's ink becomes runs (from the 1-bit row
// kernel), runs touching across rows are joined into pieces as they come,
// and the neighbourhood test looks only at the runs in rows within reach
// of a small piece, so its cost follows the small pieces, not the page.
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
