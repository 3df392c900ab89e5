// What a scanned page tells about itself: its paper colour and that colour's
// noise, how uneven its lighting is, a point on clean paper, and the angle
// by which its content is turned. The command line's `analyze` prints it;
// the automatic clean-up (page_cleanup.h) keys, evens out and straightens
// the page with it.
//
// The paper is the dominant bright cluster of the page's luminance
// histogram, not the colour at a fixed corner: scans often have dark
// scanner edges, punched holes or a stamp in a corner. The skew comes from
// Leptonica's projection-profile search (the method behind Tesseract's page
// layout) on a binarised half-size copy; the lighting from the paper map of
// lighting.h.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "engine/leptonica_pix.h"
#include "engine/lighting.h"
#include "toolkit/bitmap.h"

namespace velumbra {

struct PageAnalysis {
  int width = 0;
  int height = 0;
  // Mean colour of the paper cluster.
  Color paper = kWhite;
  // Tolerance of a colour key centred on the sample point that covers the
  // paper's noise and its lighting: `process -x sampleX -y sampleY -f
  // fuzziness` clears the whole paper. 0..255.
  int fuzziness = 0;
  // Tolerance that covers the paper's noise alone, as it is once the
  // lighting is evened out.
  int noiseTolerance = 0;
  // A point on clean paper, counted from 0 at the top-left, within the
  // sample fields' range where the page allows it.
  int sampleX = 0;
  int sampleY = 0;
  // Degrees by which the content is turned, positive clockwise: turning the
  // page by -skew straightens it. 0 when the page holds no lines to measure.
  double skew = 0;
  // Luminance difference between the darkest and the brightest paper.
  int lighting = 0;
  // Fraction of the page's pixels in the paper cluster.
  double paperShare = 0;
  // The paper map (empty unless asked for).
  PaperMap paperMap;

  // A page whose dominant light colour covers too little of it, or is
  // dark (a photograph, a black page), has no paper to key.
  bool hasPaper() const;
  // Why the page has no paper, for the message users read; empty when it
  // has.
  std::string whyNoPaper() const;
};

struct AnalysisSteps {
  bool skew = true;      // measure the skew
  bool samplePoint = true;
  bool keepPaperMap = false;
};

// A page as the analysis reads it, for pages that need not be held whole:
// its size, its half-size colour copy (halfSizeColorPix, or a decoder's
// reduced decode: (width + 1) / 2 x (height + 1) / 2, 32-bit RGB) and a
// reader of a few of its full-size rows, from which the paper's noise and
// the sample point are read.
// Takes row y; false when no more rows are needed.
using RowUser = std::function<bool(int y, const uint8_t* bgr)>;
struct HalfSizePage {
  int width = 0;
  int height = 0;
  PixPtr half;
  // Hands each of `rows` (ascending, none twice) to `use` in that order, as
  // 24-bit rows (blue, green, red), until `use` returns false.
  std::function<void(std::span<const int> rows, const RowUser& use)> readRows;
};

// Analyses a page of any size from 1 x 1 (a 24-bit bitmap; other formats
// raise Error). Never fails on the content: a page without paper or lines
// gives the values above with hasPaper() false or skew 0.
PageAnalysis analysePage(const Bitmap& page, const AnalysisSteps& steps = {});
// The same from the half-size copy and the rows; raises Error when the copy
// does not match the size.
PageAnalysis analysePage(const HalfSizePage& page, const AnalysisSteps& steps = {});

}  // namespace velumbra
