// Decoding row by row, for pages that are never held whole: the rows of a
// file in order from the top, as 24-bit rows (blue, green, red), with the
// bytes the whole-file decoder gives the same file once drawn on white.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace velumbra {

class RowSource {
 public:
  virtual ~RowSource() = default;
  int width() const { return width_; }
  int height() const { return height_; }
  // The next `count` rows into rows[0..count); each gets 3 * width bytes.
  virtual void readRows(uint8_t* const* rows, int count) = 0;
  // Passes over the next `count` rows.
  virtual void skipRows(int count) = 0;
  // Goes back to the first row.
  virtual void restart() = 0;
  // Another reader of the same file at its first row, for a thread of its
  // own; null when the file can no longer be read by rows.
  virtual std::unique_ptr<RowSource> reopen() const = 0;

 protected:
  int width_ = 0;
  int height_ = 0;
};

// A reader for the file when its content can be read row by row: baseline
// (sequential) JPEG in colour or grey; TIFF of 8-bit RGB or grey (black at
// 0) in strips, top row first. Null for anything else (another format, a
// progressive or CMYK JPEG, a tiled, palette, 16-bit, alpha or turned TIFF,
// a file that cannot be opened), which the caller then loads whole; its
// errors come from that loader. A file that
// declares a size beyond the limits, and damaged or truncated data while
// the rows are read, raise the GdipBitmapError loading the file whole
// raises.
std::unique_ptr<RowSource> openRowSource(const std::string& path);

}  // namespace velumbra
