// The pipeline on a page that is decoded, keyed and written band by band, so
// that memory stays a few bands whatever the page's size: the rows come from
// a row reader (imaging/row_source.h) and go to their place in the BMP file.
// The file has the bytes the whole-page path (makeTransparent, then the
// BMP writer) gives the same page.
#pragma once

#include <string>

#include "engine/transparency.h"
#include "imaging/row_source.h"

namespace velumbra {

// Rows per band: a band of 32-bit rows of an A4 page at 300 dpi stays
// within a core's second-level cache.
inline constexpr int kBandRows = 16;

// Keys the page `source` reads into a 24-bit BMP at `outputPath`, on
// pageThreads(params.threads) threads: each takes a run of rows from a
// reader of its own (source.reopen()), so decoding, the slowest step, runs
// on every thread. The sample point's colour is found first: from rows kept
// for the first run when it lies in the first band, else by reading up to
// its row and starting the source again. Errors of the source pass to the
// caller and leave no file behind.
void keyRowsIntoBmp(RowSource& source, const TransparencyParams& params,
                    TransparencyHost& host, const RandomInt& random,
                    const std::string& outputPath, int bandRows = kBandRows);

}  // namespace velumbra
