// Leptonica's Pix in the engine: an owning handle, a check on every pointer
// Leptonica hands back, and the one conversion of a page into Pix form.
//
// Leptonica reports failures by returning null (or 1) and printing to
// stderr; quietLeptonica() silences the printing once per process, and
// checkedPix turns a null into an Error naming the step, so that no
// Leptonica failure passes unnoticed or reaches the terminal.
#pragma once

#include <leptonica/allheaders.h>

#include <memory>

#include "toolkit/bitmap.h"

namespace velumbra {

struct PixDeleter {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// Sets Leptonica's message severity to none (thread-safe, once).
void quietLeptonica();

// Takes ownership of `pix`; a null raises Error("Page analysis failed at
// <step>.").
PixPtr checkedPix(PIX* pix, const char* step);
// Raises the same Error when a Leptonica status call returned non-zero.
void checkedStatus(l_ok status, const char* step);

// The page (24 bits per pixel) reduced by 2 in each direction, each pixel
// the mean of its 2 x 2 block (the last row or column of an odd size counts
// alone), as a 32-bit RGB Pix. Every analysis step works from this copy
// (or a JPEG decoder's own half-size decode), which is the only pass over
// the full page the analysis makes: beside it only a few full-size rows
// are read, for the paper's noise. At half size the noise is lower and the
// work a quarter.
PixPtr halfSizeColorPix(const Bitmap& page);

// A 32-bit RGB Pix reduced by 2 as pixScaleAreaMap2 reduces it, to the
// same values (each channel the 2 x 2 block's mean rounded down; an odd
// last row or column left out), a few times faster: one plain loop that
// sums two channels in each word, where Leptonica composes pixel by pixel.
// Sides below 2 raise Error.
PixPtr halvedColorPix(PIX* pix);

}  // namespace velumbra
