// Pixels in memory for the engine: PixelBuffer owns a block of them,
// PixelView and ConstPixelView look at pixels someone else owns.
//
// Ownership: a PixelBuffer owns its memory and is move-only; moving hands the
// memory over and leaves the source empty, and the destructor releases it
// through toolkit/pixel_memory (large blocks are recycled). A view never frees
// anything; it is cheap to copy and valid while the buffer or bitmap it looks
// at keeps its memory, size and format.
//
// Geometry: a view points at the image's top row; row y (0 at the top) starts
// at top + y * stride. The stride is in bytes and signed: positive over
// top-down memory (every PixelBuffer), negative over a bitmap's bottom-up
// memory. Widths and heights count pixels. A view without memory or without
// a pixel is empty, and the operations below leave empty views alone or
// refuse them as stated.
//
// Layouts: the toolkit's pf1bit..pf32bit, rows packed as in a bitmap; 32-bit
// pixels are the bytes blue, green, red, alpha. Any other format is refused
// with kPixelFormatNotSupported before anything is made or written.
//
// Errors are velumbra::Error with the messages below; memory that cannot be
// had is OutOfMemoryError kScanLineAllocationFailed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "toolkit/bitmap.h"
#include "toolkit/graphic.h"

namespace velumbra {

// Messages of the pixel buffer's errors, for units that raise the same ones.
inline constexpr char kPixelFormatNotSupported[] =
    "Does not support the pixel format images.";
inline constexpr char kScanLineAllocationFailed[] =
    "Scan line image memory allocation failed.";

// `format` itself when it is pf1bit..pf32bit; anything else raises
// kPixelFormatNotSupported.
PixelFormat checkedPixelLayout(PixelFormat format);

template <typename Byte>
class BasicPixelView {
 public:
  // An empty 32-bit view.
  BasicPixelView() = default;
  BasicPixelView(Byte* top, ptrdiff_t stride, int width, int height,
                 PixelFormat format)
      : top_(top),
        stride_(stride),
        width_(width),
        height_(height),
        format_(checkedPixelLayout(format)) {}
  // Writable pixels can always be read.
  operator BasicPixelView<const uint8_t>() const
      requires(!std::is_const_v<Byte>) {
    return {top_, stride_, width_, height_, format_};
  }

  Byte* top() const { return top_; }
  ptrdiff_t stride() const { return stride_; }
  int width() const { return width_; }
  int height() const { return height_; }
  PixelFormat format() const { return format_; }
  int bitsPerPixel() const { return velumbra::bitsPerPixel(format_); }
  // Image row y, 0 at the top; y must lie in 0..height-1.
  Byte* row(int y) const { return top_ + static_cast<ptrdiff_t>(y) * stride_; }

  bool empty() const { return top_ == nullptr || width_ <= 0 || height_ <= 0; }
  // Not empty and 32 bits a pixel: what the colour key and the filters need.
  bool holds32BitPixels() const {
    return !empty() && format_ == PixelFormat::pf32bit;
  }

 private:
  Byte* top_ = nullptr;
  ptrdiff_t stride_ = 0;
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::pf32bit;
};

using PixelView = BasicPixelView<uint8_t>;
using ConstPixelView = BasicPixelView<const uint8_t>;

class PixelBuffer {
 public:
  // `unset` is for callers that write every byte at once, to whom clearing
  // the memory first would be wasted time.
  enum class Contents { zeroed, unset };

  // An empty buffer: no memory, an empty view.
  PixelBuffer() = default;
  // A top-down buffer with rows padded as a bitmap's. The format is checked
  // first; a width or height below 1 then gives an empty buffer. A row longer
  // than 2^31 - 1 bytes, or memory that cannot be had, raises
  // OutOfMemoryError kScanLineAllocationFailed.
  PixelBuffer(int width, int height, PixelFormat format,
              Contents contents = Contents::zeroed);
  PixelBuffer(PixelBuffer&& other) noexcept;
  PixelBuffer& operator=(PixelBuffer&& other) noexcept;
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;
  ~PixelBuffer() = default;

  PixelView view() {
    return {memory_.get(), stride_, width_, height_, format_};
  }
  ConstPixelView view() const {
    return {memory_.get(), stride_, width_, height_, format_};
  }
  bool empty() const { return memory_ == nullptr; }

 private:
  struct Release {
    void operator()(uint8_t* memory) const;
  };

  std::unique_ptr<uint8_t, Release> memory_;
  ptrdiff_t stride_ = 0;
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::pf32bit;
};

// A 32-bit buffer whose every pixel is the value `color`.
PixelBuffer filledPixelBuffer(int width, int height, uint32_t color);
// Writes `value` into every pixel of a view that holds 32-bit pixels (row
// padding untouched); any other view is left alone.
void fillPixels(PixelView pixels, uint32_t value);

// A view over the bitmap's own memory (negative stride). The writable view
// settles a pfDevice bitmap as pf32bit, as handing out its memory does; the
// read-only view reads a pfDevice bitmap's memory as the 32-bit pixels it
// holds.
PixelView viewOf(Bitmap& bitmap);
ConstPixelView viewOf(const Bitmap& bitmap);

// A 32-bit buffer holding the graphic's pixels; a graphic that is not a
// bitmap is drawn into a temporary one first. An empty graphic raises
// kPixelFormatNotSupported.
PixelBuffer pixelsOf(const Graphic& graphic);

// Writes 32-bit pixels into a bitmap, top row to top row over the smaller
// width and height; an empty bitmap first takes the pixels' size. 24- and
// 32-bit bitmaps take the bytes directly; 1- to 16-bit bitmaps go through the
// toolkit's pixel conversion (nearest palette entry, channels rounded down).
// Pixels that are not holds32BitPixels(), or no target, raise "Empty image
// data structure.".
void writeToBitmap(ConstPixelView pixels, Bitmap* target);

// The two conversions between views copy the smaller width and height. Rows
// pair from the source's first row in memory: from the top of both images
// when the source is top-down, from the bottom of both when it is bottom-up
// (so images of one height pair every row with itself).
//
// convertTo32: any layout into a target that holds32BitPixels(), else "The
// target image data must be 32-bit pixel format.". An empty source raises
// kPixelFormatNotSupported. `palette` (256 values $00RRGGBB) is needed by 4-
// and 8-bit sources ("The lack of N-bit image data corresponding color
// table."); 1-bit sources are black and white whatever their palette. Formats
// without alpha give alpha 255.
void convertTo32(ConstPixelView source, PixelView target,
                 const uint32_t* palette);
// convertFrom32: a source that holds32BitPixels() (else "Source image data
// must be 32-bit pixel format.") into a 24-bit target (alpha dropped) or a
// 32-bit one (copied unchanged); an empty target or any other depth raises
// kPixelFormatNotSupported.
void convertFrom32(ConstPixelView source, PixelView target);

}  // namespace velumbra
