// The keying pipeline on bands of rows: marking, the 3 x 3 median, the key,
// the threshold and the paint, each band worked through while it is in
// cache. The whole-page entry (makeTransparent) and the streamed one
// (streamed_keying.h) both run on it, so every path gives the same bytes;
// bands on different threads are independent, so the result is the same for
// any number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/color_key.h"
#include "engine/finish_kernels.h"
#include "engine/transparency.h"
#include "imaging/draw.h"
#include "toolkit/bitmap.h"

namespace velumbra {

// The pipeline's steps on one row at a time, through a buffer of one row of
// 32-bit pixels (alpha 255, as a 24-bit row reads).
class RowSteps {
 public:
  RowSteps(int width, const TransparencyParams& params, int threshold);

  // Loads a 24-bit row as the key sees it: pure black becomes the marker
  // colour, so that after keying pure black means "cleared" only; in 16-bit
  // mode each pixel is then reduced to 5-6-5 and read back (only black
  // reduces to black, and the marker narrows to the darkest red). The row
  // is left in buffer().
  const Pixel32* mark(const uint8_t* line);
  // The same into `target` (width pixels) in place of buffer().
  void markInto(const uint8_t* line, Pixel32* target);

  // Keys buffer() and writes the result row: as a brush copy of the keyed
  // pixels onto white with pure black transparent would give it (the
  // cleared pixels, value 0, and any black the median made, alpha 255),
  // then, in paint mode, binarised on blue and painted in the display
  // colour; one pass (finishKeyedRow). Row padding becomes 0, as in a new
  // bitmap.
  void finish(const ColorKey* key, uint8_t* line);
  // What finish() does with `key`.
  RowFinish finishWith(const ColorKey* key) const;
  // Sets the padding after the pixels of a 24-bit row to 0.
  void clearPadding(uint8_t* line) const;
  // Whether mark() only turns black into the marker (no 16-bit reduction),
  // as the one-pass kernels (markFinishRow, medianFinishRow) mark.
  bool marksBlackOnly() const { return reduced_.empty(); }

  uint8_t* buffer() { return reinterpret_cast<uint8_t*>(pixels_.data()); }

 private:
  int width_;
  std::vector<Pixel32> pixels_;
  Bitmap reduced_;  // one 16-bit row in 16-bit mode
  RowFinish finish_;  // all but the key
};

// The key a page is cleared with: the given key colour, or the colour at the
// sample point as the key sees it (marked, reduced, after the median). A
// point outside the page gets the notices and a random point, as the host
// is told; `rowsAround(y)` then hands over raw 24-bit rows y - 1, y and
// y + 1 (held within the page) for the pixel. Null when the point lies
// outside the page and keys nothing.
using RowsAround = std::function<void(int y, const uint8_t* rows[3])>;
std::optional<ColorKey> chooseKey(int width, int height,
                                  const TransparencyParams& params,
                                  TransparencyHost& host,
                                  const RandomInt& random,
                                  const RowsAround& rowsAround);

// Keys runs of rows for one thread: each row in one pass from its raw rows
// (markFinishRow, medianFinishRow), but in 16-bit mode, whose reduction
// goes through RowSteps' 32-bit rows.
class BandKeyer {
 public:
  BandKeyer(int width, const TransparencyParams& params, int threshold,
            const ColorKey* key);

  // Keys `count` rows. in[1..count] are the raw 24-bit rows; with the median
  // in[0] and in[count + 1] are the rows above and below them (the edge row
  // itself at the page's top and bottom). out[i] receives the result of
  // in[i + 1] and may be that very row: the rows around a row are read
  // before its result is written.
  void keyRows(const uint8_t* const* in, uint8_t* const* out, int count);

 private:
  void loadMarked(const uint8_t* line, uint32_t* slot);
  // The median rows in one pass each, straight from the raw rows.
  void keyMedianRowsInOnePass(const uint8_t* const* in, uint8_t* const* out,
                              int count);

  int width_;
  bool median_;
  const ColorKey* key_;
  RowSteps steps_;
  std::vector<uint32_t> ring_;  // three marked rows, padded by one pixel
  std::vector<uint8_t> kept_;  // two raw rows a row keyed in place needs
};

// The whole page from `source` into `target` (24-bit, the same size; the
// same bitmap keys in place), split into one run of rows per thread. Every
// byte of the target's rows is written, so it need not be filled first.
void keyPage(const Bitmap& source, Bitmap& target,
             const TransparencyParams& params, int threshold,
             const ColorKey* key, int threads);

}  // namespace velumbra
