// Removal of dust specks from a keyed page.
//
// Ink is every pixel that is not pure white. A speck is a connected piece
// of ink (8-connected) of fewer than `minPixels` pixels that stands alone
// on paper. A small piece with a large one (at least minPixels) directly
// above or below it, within reach(minPixels) rows and one column either
// side, belongs to writing and stays: the dot of an i or a j over its stem,
// an accent over its letter. Dust falls anywhere and seldom lines up so
// closely with a stroke.
//
// Connected components, their areas and the neighbourhood test run on
// Leptonica's 1-bit images (pixSelectByArea, a brick dilation, a seed
// fill), a word of 32 pixels at a time.
#pragma once

#include <cstddef>

#include "toolkit/bitmap.h"

namespace velumbra {

// How far, in rows, a small piece may lie above or below a large one and
// still belong to it: 2 ceil(sqrt(minPixels)), at least 2 (8 for 12).
int despeckleReach(int minPixels);

// Turns the specks of the 24-bit keyed page white; returns the number of
// pixels turned. minPixels <= 1 changes nothing. Raises Error for another
// format.
size_t despeckle(Bitmap& keyed, int minPixels);

}  // namespace velumbra
