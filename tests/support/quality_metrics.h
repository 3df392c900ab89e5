// Scores of a cleaned-up page against the truth of its scan page
// (support/scan_pages.h), shared by the quality tests and the quality bench.
//
// A result's ink is every pixel that is not pure white (for a result with
// alpha: laid over white first); the truth's ink is its coverage above one
// half.
#pragma once

#include <cstdint>
#include <vector>

#include "support/scan_pages.h"
#include "toolkit/bitmap.h"

namespace velumbra::scan {

// 1 where the result shows ink, rows from the top. pf32bit bitmaps are read
// with their fourth byte as straight alpha when `hasAlpha`.
std::vector<uint8_t> inkMask(const Bitmap& result, bool hasAlpha = false);

struct InkScore {
  int64_t truePositives = 0, falsePositives = 0, falseNegatives = 0;
  double precision() const;
  double recall() const;
  // 1 when both masks are empty.
  double f1() const;
};

// The result's mask against the truth's, pixel by pixel; the result is as
// large as the truth or larger, the truth lying at its centre. A grown
// result (a deskewed page) is matched at the centre offset and the offsets
// within `slack` pixels of it, keeping the best: the score judges the ink,
// not how a rotation rounds its canvas.
InkScore scoreInk(const std::vector<uint8_t>& mask, int width, int height,
                  const RgbaLayer& truth, int slack = 0);
InkScore scoreInk(const Bitmap& result, const RgbaLayer& truth, int slack = 0);

// Mean absolute error per channel, in levels, of an RGBA result (pf32bit,
// straight alpha) laid over `background` against the truth laid over the
// same. The sizes must match.
double alphaError(const Bitmap& result, const RgbaLayer& truth, Rgb background);

struct SpeckScore {
  double specksLeft = 0;  // share of the speck pixels the result shows as ink
  double inkLost = 0;     // share of the true ink the result shows as paper
};
SpeckScore scoreSpecks(const Bitmap& result, const ScanPage& page);

// Otsu's threshold of the page's grey levels (0.299 R + 0.587 G + 0.114 B):
// the level that best splits the histogram in two classes; grey values at
// or below it are ink.
int otsuThreshold(const Bitmap& page);
// The page keyed by Otsu's threshold: ink kept, the rest white.
Bitmap otsuKeyed(const Bitmap& page);

}  // namespace velumbra::scan
