// The toolkit's BMP reader and writer.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "toolkit/bitmap.h"

namespace velumbra {

// Decodes a BMP file held in memory. Accepts core (12-byte) and info headers
// of 40, 52, 56, 108 and 124 bytes; 1, 4, 8, 16, 24 and 32 bits per pixel;
// uncompressed, RLE4, RLE8 and bit fields; bottom-up and top-down rows.
// Result formats: 1/4/8 bits keep the file's palette (biClrUsed entries, or
// 2^bits when 0) and indices, even indices past the palette; RLE pixels the
// data never sets are index 0. 16-bit BI_RGB and 5-5-5 fields give pf15bit,
// 5-6-5 fields pf16bit; 24 bits pf24bit; 32-bit BI_RGB and the standard
// B,G,R(,A) fields pf32bit with the bytes as they are. Other fields are
// scaled to 8 bits a channel: pf32bit with an alpha mask, else pf24bit.
// `name` is used in error messages: anything that is not a valid bitmap
// raises InvalidGraphicError "\"<name>\" is not a valid bitmap: <reason>".
// Sizes are checked against the data before anything is allocated.
Bitmap decodeBmp(std::span<const uint8_t> bytes, const std::string& name);

// Encodes the bitmap as an uncompressed bottom-up BMP: 14-byte file header,
// 40-byte info header at 96 dpi, rows as the bitmap keeps them, in the
// bitmap's own format (pfDevice as 32-bit BI_RGB, pf16bit as BI_BITFIELDS
// with 5-6-5 masks, pf15bit as 16-bit BI_RGB, indexed formats with their
// palette). An empty bitmap raises InvalidGraphicError; one whose file
// would pass 4 GiB raises Error.
std::vector<uint8_t> encodeBmp(const Bitmap& bitmap);

// File forms: read the file and decode it (errors name `path`; a missing
// file raises FileError); encode and replace the file only with a complete
// new one, written straight from the bitmap's memory.
Bitmap readBmpFile(const std::string& path);
void writeBmpFile(const Bitmap& bitmap, const std::string& path);

class InputFile;

// A BMP file of plain 24- or 32-bit rows (uncompressed, or 32 bits with
// the standard blue, green, red fields), whose rows are read where they lie
// in the file, from any number of threads at once, so that a reader can put
// them straight where it wants them. open() gives null for any other BMP,
// which readBmpFile reads; a file that is no BMP, a damaged header, pixels
// cut short and a size over the pixel limit raise readBmpFile's errors.
class PlainBmpFile {
 public:
  static std::unique_ptr<PlainBmpFile> open(const std::string& path);
  ~PlainBmpFile();

  int width() const { return width_; }
  int height() const { return height_; }
  int bitsPerPixel() const { return bits_; }
  bool topDown() const { return topDown_; }
  // The bytes readRows needs per row: rowStride(width, bits).
  size_t rowBytes() const { return stride_; }

  // The picture rows [top, top + count), read into `buffer` (count *
  // rowBytes() bytes): row top + i starts at `first` + i * `step`, the
  // step being negative for the usual bottom-up file.
  struct Rows {
    const uint8_t* first;
    ptrdiff_t step;
  };
  Rows readRows(int top, int count, uint8_t* buffer) const;

 private:
  PlainBmpFile() = default;
  std::unique_ptr<InputFile> file_;
  int width_ = 0, height_ = 0, bits_ = 0;
  bool topDown_ = false;
  size_t stride_ = 0;
  uint64_t offBits_ = 0;
};

// Where a page written band by band goes: `count` 24-bit rows whose top row
// is page row `top`, given bottom row first (the file's order), each
// rowStride(width, 24) bytes with its padding. Safe to call from several
// threads at once, for bands in any order.
class BmpBandSink {
 public:
  virtual ~BmpBandSink() = default;
  virtual void putBand(int top, int count, const uint8_t* rows) = 0;
};

// Writes a 24-bit BMP of a page never held whole: `produce` puts every band
// of rows through the sink; the file has the bytes writeBmpFile gives the
// same rows and replaces `path` only once it is complete (an error of
// `produce` passes through and leaves nothing behind).
void writeBmp24Bands(const std::string& path, int width, int height,
                     const std::function<void(BmpBandSink&)>& produce);

}  // namespace velumbra
