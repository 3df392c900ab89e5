// The toolkit's device-independent bitmap.
//
// Rows lie in memory bottom row first, each padded to whole 32-bit words.
// Indexed formats (1, 4, 8 bits) carry a palette. Giving a bitmap a size, or
// growing it, fills the new area white; the content keeps its place from the
// top-left corner. pfDevice stands for the display's own format: its memory is
// 32-bit blue, green, red, alpha, and asking for that memory (scanLine, bits)
// turns the bitmap into pf32bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/graphic.h"
#include "toolkit/pixel_format.h"

namespace velumbra {

// Largest pixel memory a bitmap may take; larger sizes are refused with an
// error instead of exhausting the machine.
inline constexpr int64_t kMaxBitmapBytes = int64_t{4} << 30;
inline constexpr int kMaxBitmapSide = 1 << 20;

class Bitmap : public Graphic {
 public:
  Bitmap() = default;
  Bitmap(int width, int height, PixelFormat format = PixelFormat::pfDevice);
  // The same size and format with the pixel memory left as allocated, for a
  // caller that writes every byte of every row (padding too) before any is
  // read: a page-sized fill is a pass of its own, made on one thread.
  static Bitmap unfilled(int width, int height, PixelFormat format);
  Bitmap(const Bitmap& other);
  Bitmap& operator=(const Bitmap& other);
  Bitmap(Bitmap&& other) noexcept;
  Bitmap& operator=(Bitmap&& other) noexcept;
  ~Bitmap() override;

  int width() const override { return width_; }
  int height() const override { return height_; }

  PixelFormat pixelFormat() const { return format_; }
  // Converts the pixels to the new format. pfCustom is refused with
  // "Invalid pixel format". Conversions to fewer bits round each channel
  // down, except that a channel above zero never becomes zero; conversions
  // to more bits give alpha 255; indexed formats take the nearest colour of
  // the bitmap's palette (a standard one when it has none).
  void setPixelFormat(PixelFormat format);

  // Turns a pf32bit or pfDevice bitmap into pf24bit within its own memory, so
  // that a large image never exists twice: each row, copied aside, is handed
  // to narrowRow(source, target, count), which writes its `count` 24-bit
  // pixels (the source and target never overlap); row padding becomes 0 and
  // the memory then shrinks to the 24-bit size. Any other format raises
  // "Invalid pixel format" and leaves the bitmap unchanged.
  using NarrowRow = void (*)(const uint8_t* source, uint8_t* target,
                             size_t count);
  void narrowTo24InPlace(NarrowRow narrowRow);

  void setSize(int width, int height);
  void setWidth(int width) { setSize(width, height_); }
  void setHeight(int height) { setSize(width_, height); }

  // The bitmap becomes a copy of the graphic: size, format, palette and
  // pixels of a bitmap; any other graphic is drawn on white at its own size.
  void assign(const Graphic& graphic);
  // Releases the pixels: the bitmap becomes empty, its format pfDevice.
  void clear();

  // Bytes from one row to the next in memory (positive).
  int stride() const { return stride_; }
  // Row `row` of the image counted from the top (0 .. height-1). The mutable
  // forms turn a pfDevice bitmap into pf32bit, as handing out device memory
  // does.
  uint8_t* scanLine(int row);
  const uint8_t* scanLine(int row) const;
  // Start of the pixel memory: the bottom row.
  uint8_t* bits();
  const uint8_t* bits() const { return data_.get(); }
  size_t byteSize() const { return static_cast<size_t>(stride_) * height_; }

  const std::vector<PaletteEntry>& palette() const { return palette_; }
  // Sets the colour table of an indexed bitmap; indices are kept as they are.
  void setPalette(std::vector<PaletteEntry> palette);

  // Colour of pixel (x, y), counted from the top-left; alpha is dropped.
  Color pixel(int x, int y) const;
  // Alpha stays as it was in a 32-bit bitmap; indexed bitmaps take the
  // nearest palette entry.
  void setPixel(int x, int y, Color color);
  // The automatic transparent colour: the bottom-left pixel's.
  Color transparentColor() const;

  // Graphic
  void drawOn(Bitmap& target, int x, int y) const override;
  std::unique_ptr<Graphic> clone() const override;
  // BMP files through the toolkit's reader and writer.
  void loadFromFile(const std::string& path) override;
  void saveToFile(const std::string& path) const override;

  // Pixel conversion to and from 32-bit blue, green, red, alpha for `count`
  // pixels of image row `row` (from the top) starting at column x; the range
  // must lie inside the bitmap. Formats without alpha read alpha 255 and
  // drop it on writing.
  void readPixels32(int row, int x, int count, Pixel32* out) const;
  void writePixels32(int row, int x, int count, const Pixel32* in);
  void readRow32(int row, Pixel32* out) const {
    readPixels32(row, 0, width_, out);
  }
  void writeRow32(int row, const Pixel32* in) {
    writePixels32(row, 0, width_, in);
  }

  // Standard palettes used when a bitmap without one becomes indexed:
  // black and white; the 16 colours of the system palette; the halftone
  // palette (the 20 system colours around a 6 x 6 x 6 colour cube).
  static std::vector<PaletteEntry> defaultPalette(PixelFormat format);

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const;
  };
  using Buffer = std::unique_ptr<uint8_t[], FreeDeleter>;

  static Buffer allocate(int width, int height, PixelFormat format,
                         int* stride);
  void fillWhite();
  uint8_t nearestIndex(Color color) const;

  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  PixelFormat format_ = PixelFormat::pfDevice;
  Buffer data_;
  std::vector<PaletteEntry> palette_;
};

// Nearest entry of a palette to a colour (squared RGB distance; the first on
// a tie). The palette must not be empty.
int nearestPaletteIndex(const std::vector<PaletteEntry>& palette, Color color);

}  // namespace velumbra
