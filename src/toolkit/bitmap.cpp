/*
 * Implements Bitmap, a bottom-up pixel buffer in one of several pixel formats: image row 0 is the
 * last row in memory, so scanLine and the raw copies index rows from height - 1. Formats meet
 * through Pixel32 (blue in the low byte, alpha in the top) via readPixels32 and writePixels32,
 * which pixel, setPixel and drawOn build on; indexed formats map each colour to its nearest
 * palette entry. Buffers come from allocate, capped by kMaxBitmapSide and kMaxBitmapBytes, and a
 * zero-area bitmap has none. setSize and setPixelFormat build a new Bitmap and move it over this
 * one, and pfDevice shares the 32-bit layout, becoming pf32bit once writable pixels are handed
 * out.
 */
#include "toolkit/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "toolkit/bmp_codec.h"
#include "toolkit/errors.h"
#include "toolkit/pixel_memory.h"

namespace velumbra {
namespace {

// Narrows an 8-bit channel to `bits` bits by dropping low bits, except that a
// channel above zero stays above zero (dark marker colours survive 5-6-5).
inline uint32_t narrow(uint32_t value, int bits) {
  // narrow(4, 5) gives 1 rather than 4 >> 3 = 0, while narrow(255, 5) gives 31.
  const uint32_t narrowed = value >> (8 - bits);
  return (narrowed == 0 && value != 0) ? 1 : narrowed;
}

// Pixel32 order: blue in the low byte, then green and red, with alpha on top and opaque unless
// given.
inline Pixel32 bgra(uint32_t blue, uint32_t green, uint32_t red,
                    uint32_t alpha = 255) {
  return blue | (green << 8) | (red << 16) | (alpha << 24);
}

// Little-endian 16-bit access, independent of host byte order and alignment.
inline uint16_t load16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void store16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Sub-byte indices are packed from the high bits: at 1 bit, x = 10 is bit 7 - 2 = 5 of byte 1; at
// 4 bits, even x is the high nibble of byte x / 2.
inline int indexAt(const uint8_t* row, int x, int bits) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    default: return row[x];
  }
}

// Rewrites only the addressed bits so neighbours in the same byte survive; a 1-bit target sets its
// bit for any non-zero index, a 4-bit one stores index & 15.
inline void setIndexAt(uint8_t* row, int x, int bits, int index) {
  switch (bits) {
    case 1: {
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>(index ? (row[x >> 3] | mask)
                                               : (row[x >> 3] & ~mask));
      break;
    }
    case 4: {
      const int shift = (x & 1) ? 0 : 4;
      row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(15 << shift)) |
                                         ((index & 15) << shift));
      break;
    }
    default: row[x] = static_cast<uint8_t>(index);
  }
}

// The fourth byte of each entry is zero.
constexpr PaletteEntry entry(uint8_t r, uint8_t g, uint8_t b) {
  return PaletteEntry{r, g, b, 0};
}

// The 20 static colours of the system palette: ten at the start, ten at the
// end of a 256-entry palette.
constexpr PaletteEntry kStaticLow[10] = {
    entry(0, 0, 0),       entry(128, 0, 0),     entry(0, 128, 0),
    entry(128, 128, 0),   entry(0, 0, 128),     entry(128, 0, 128),
    entry(0, 128, 128),   entry(192, 192, 192), entry(192, 220, 192),
    entry(166, 202, 240)};
constexpr PaletteEntry kStaticHigh[10] = {
    entry(255, 251, 240), entry(160, 160, 164), entry(128, 128, 128),
    entry(255, 0, 0),     entry(0, 255, 0),     entry(255, 255, 0),
    entry(0, 0, 255),     entry(255, 0, 255),   entry(0, 255, 255),
    entry(255, 255, 255)};

}  // namespace

// Buffers from allocatePixels or shrinkPixels are returned through releasePixels.
void Bitmap::FreeDeleter::operator()(uint8_t* p) const { releasePixels(p); }

// Squared RGB distance; the first entry at the smallest distance wins and an exact match stops the
// search. (250, 250, 250) against the default 16-colour palette picks white at distance 75 over
// silver at 10092. An empty palette yields 0.
int nearestPaletteIndex(const std::vector<PaletteEntry>& palette,
                        Color color) {
  const int r = redOf(color), g = greenOf(color), b = blueOf(color);
  int best = 0;
  int bestDistance = std::numeric_limits<int>::max();
  for (size_t i = 0; i < palette.size(); ++i) {
    const int dr = palette[i].red - r;
    const int dg = palette[i].green - g;
    const int db = palette[i].blue - b;
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int>(i);
      if (distance == 0) break;
    }
  }
  return best;
}

// The 8-bit palette is 10 static colours, the 216-entry cube at levels 0, 51 to 255, 20 greys from
// 8 to 236 in steps of 12, and the last 10 static colours: 256 entries. Direct formats get none.
std::vector<PaletteEntry> Bitmap::defaultPalette(PixelFormat format) {
  switch (format) {
    case PixelFormat::pf1bit:
      return {entry(0, 0, 0), entry(255, 255, 255)};
    case PixelFormat::pf4bit:
      return {entry(0, 0, 0),       entry(128, 0, 0),   entry(0, 128, 0),
              entry(128, 128, 0),   entry(0, 0, 128),   entry(128, 0, 128),
              entry(0, 128, 128),   entry(192, 192, 192), entry(128, 128, 128),
              entry(255, 0, 0),     entry(0, 255, 0),   entry(255, 255, 0),
              entry(0, 0, 255),     entry(255, 0, 255), entry(0, 255, 255),
              entry(255, 255, 255)};
    case PixelFormat::pf8bit: {
      std::vector<PaletteEntry> palette(kStaticLow, kStaticLow + 10);
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b)
            palette.push_back(entry(static_cast<uint8_t>(r * 51),
                                    static_cast<uint8_t>(g * 51),
                                    static_cast<uint8_t>(b * 51)));
      // Greys between the cube's levels fill the rest of the middle.
      for (int i = 0; palette.size() < 246; ++i) {
        const auto level = static_cast<uint8_t>(8 + i * 12);
        palette.push_back(entry(level, level, level));
      }
      palette.insert(palette.end(), kStaticHigh, kStaticHigh + 10);
      return palette;
    }
    default:
      return {};
  }
}

// Rejects oversized sides, then computes the byte total in 64 bits against kMaxBitmapBytes; a
// zero-area bitmap still gets its stride but no buffer, and a failed allocation throws
// OutOfMemoryError.
Bitmap::Buffer Bitmap::allocate(int width, int height, PixelFormat format,
                                int* stride) {
  const int bits = bitsPerPixel(format);
  if (width > kMaxBitmapSide || height > kMaxBitmapSide) {
    throw OutOfMemoryError(formatMessage(
        "A bitmap of %d x %d pixels is too large.", width, height));
  }
  const int64_t rowBytes = rowStride(width, bits);
  const int64_t total = rowBytes * height;
  if (total > kMaxBitmapBytes) {
    throw OutOfMemoryError(formatMessage(
        "A bitmap of %d x %d pixels is too large.", width, height));
  }
  *stride = static_cast<int>(rowBytes);
  if (total == 0) return Buffer();
  Buffer buffer(allocatePixels(static_cast<size_t>(total), false));
  if (!buffer) {
    throw OutOfMemoryError(formatMessage(
        "Not enough memory for a bitmap of %d x %d pixels.", width, height));
  }
  return buffer;
}

// The pixels come from setSize, which allocates them and fills them with white; unfilled skips the
// filling.
Bitmap::Bitmap(int width, int height, PixelFormat format) {
  if (format == PixelFormat::pfCustom) throw Error("Invalid pixel format");
  format_ = format;
  if (isIndexed(format)) palette_ = defaultPalette(format);
  setSize(width, height);
}

// Leaves the pixels as allocatePixels returned them, so every pixel should be written before any
// is read. Negative sides count as zero.
Bitmap Bitmap::unfilled(int width, int height, PixelFormat format) {
  if (format == PixelFormat::pfCustom) throw Error("Invalid pixel format");
  Bitmap bitmap;
  bitmap.format_ = format;
  if (isIndexed(format)) bitmap.palette_ = defaultPalette(format);
  bitmap.width_ = std::max(width, 0);
  bitmap.height_ = std::max(height, 0);
  bitmap.data_ = allocate(bitmap.width_, bitmap.height_, format, &bitmap.stride_);
  return bitmap;
}

// Deep copy: a new buffer of the same size receives the source's bytes; a source without pixels
// gives a copy without pixels.
Bitmap::Bitmap(const Bitmap& other)
    : width_(other.width_),
      height_(other.height_),
      stride_(other.stride_),
      format_(other.format_),
      palette_(other.palette_) {
  if (other.data_) {
    int stride = 0;
    data_ = allocate(width_, height_, format_, &stride);
    std::memcpy(data_.get(), other.data_.get(), other.byteSize());
  }
}

// Copy first, then move: if the allocation throws, this bitmap is left unchanged.
Bitmap& Bitmap::operator=(const Bitmap& other) {
  if (this != &other) {
    Bitmap copy(other);
    *this = std::move(copy);
  }
  return *this;
}

// The moved-from bitmap is left empty: 0 x 0, pfDevice, no pixels, no palette.
Bitmap::Bitmap(Bitmap&& other) noexcept
    : width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      stride_(std::exchange(other.stride_, 0)),
      format_(std::exchange(other.format_, PixelFormat::pfDevice)),
      data_(std::move(other.data_)),
      palette_(std::move(other.palette_)) {}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  stride_ = std::exchange(other.stride_, 0);
  format_ = std::exchange(other.format_, PixelFormat::pfDevice);
  data_ = std::move(other.data_);
  palette_ = std::move(other.palette_);
  return *this;
}

Bitmap::~Bitmap() = default;

void Bitmap::clear() {
  data_.reset();
  width_ = height_ = stride_ = 0;
  format_ = PixelFormat::pfDevice;
  palette_.clear();
}

uint8_t Bitmap::nearestIndex(Color color) const {
  if (palette_.empty()) return 0;
  return static_cast<uint8_t>(nearestPaletteIndex(palette_, color));
}

// Bytes past each row's used part are zeroed; width 3 at 1 bit uses (3 + 7) / 8 = 1 byte. 15-bit
// white is 0x7FFF with the top bit clear, and indexed formats use the entry nearest white, index 1
// in the default 1-bit palette and 255 in the default 8-bit one.
void Bitmap::fillWhite() {
  if (!data_) return;  // memory exists only when width and height are > 0
  const int bits = bitsPerPixel(format_);
  const size_t usedBytes = (static_cast<size_t>(width_) * bits + 7) / 8;
  // Every row is the same: fill the first, copy it to the others.
  uint8_t* line = data_.get();
  std::memset(line + usedBytes, 0, stride_ - usedBytes);
  switch (format_) {
    case PixelFormat::pf15bit:
      for (int x = 0; x < width_; ++x) store16(line + 2 * x, 0x7FFF);
      break;
    case PixelFormat::pf16bit:
    case PixelFormat::pf24bit:
    case PixelFormat::pf32bit:
    case PixelFormat::pfDevice:
      std::memset(line, 0xFF, usedBytes);
      break;
    default: {
      std::memset(line, 0, usedBytes);
      const int white = nearestIndex(kWhite);
      for (int x = 0; x < width_; ++x) setIndexAt(line, x, bits, white);
    }
  }
  for (int row = 1; row < height_; ++row) {
    std::memcpy(line + static_cast<size_t>(row) * stride_, line,
                static_cast<size_t>(stride_));
  }
}

void Bitmap::setSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // An unchanged size keeps the content; any other builds a white bitmap and copies the
  // overlapping part into it.
  if (width == width_ && height == height_) return;
  Bitmap grown;
  grown.width_ = width;
  grown.height_ = height;
  grown.format_ = format_;
  grown.palette_ = palette_;
  if (isIndexed(format_) && grown.palette_.empty()) {
    grown.palette_ = defaultPalette(format_);
  }
  grown.data_ = allocate(width, height, format_, &grown.stride_);
  grown.fillWhite();
  // Keep the old content at the top-left corner.
  const int rows = std::min(height, height_);
  const int cols = std::min(width, width_);
  const int bits = bitsPerPixel(format_);
  if (data_ && grown.data_) {
    for (int row = 0; row < rows; ++row) {
      const uint8_t* from = scanLine(row);
      // Rows are stored bottom-up, so image row r sits at memory row height - 1 - r in each
      // bitmap, which keeps the overlap at the top-left even when the heights differ.
      uint8_t* to = grown.data_.get() +
                    static_cast<size_t>(height - 1 - row) * grown.stride_;
      if (bits >= 8) {
        std::memcpy(to, from, static_cast<size_t>(cols) * (bits / 8));
      } else {
        for (int x = 0; x < cols; ++x)
          setIndexAt(to, x, bits, indexAt(from, x, bits));
      }
    }
  }
  *this = std::move(grown);
}

void Bitmap::setPixelFormat(PixelFormat format) {
  if (format == PixelFormat::pfCustom) throw Error("Invalid pixel format");
  if (format == format_) return;
  // pf32bit and pfDevice share one layout, so switching between them only relabels the memory.
  const bool sameMemory =
      (format == PixelFormat::pf32bit && format_ == PixelFormat::pfDevice) ||
      (format == PixelFormat::pfDevice && format_ == PixelFormat::pf32bit);
  Bitmap converted;
  converted.width_ = width_;
  converted.height_ = height_;
  converted.format_ = format;
  if (isIndexed(format)) {
    // A source palette is kept only if the new format can address it: 16 entries carried to pf8bit
    // stay, 256 carried to pf4bit give way to the default 16.
    const bool keepPalette = isIndexed(format_) && !palette_.empty() &&
                             palette_.size() <= (1u << bitsPerPixel(format));
    converted.palette_ = keepPalette ? palette_ : defaultPalette(format);
  }
  if (sameMemory || !data_) {
    converted.stride_ = static_cast<int>(rowStride(width_, bitsPerPixel(format)));
    converted.data_ = std::move(data_);
  } else {
    // Other changes convert row by row through Pixel32 into zeroed memory, so padding bytes stay
    // zero.
    converted.data_ = allocate(width_, height_, format, &converted.stride_);
    std::memset(converted.data_.get(), 0, converted.byteSize());
    std::vector<Pixel32> row(static_cast<size_t>(width_));
    for (int y = 0; y < height_; ++y) {
      readRow32(y, row.data());
      converted.writeRow32(y, row.data());
    }
  }
  *this = std::move(converted);
}

void Bitmap::narrowTo24InPlace(NarrowRow narrowRow) {
  if (format_ != PixelFormat::pf32bit && format_ != PixelFormat::pfDevice) {
    throw Error("Invalid pixel format");
  }
  // Each row is copied out before narrowRow writes, because its 24-bit target starts at or before
  // the source row and may overlap it; shrinkPixels then gives back the unused tail.
  const auto stride24 = static_cast<int>(rowStride(width_, 24));
  if (data_) {
    const size_t used = 3 * static_cast<size_t>(width_);
    std::vector<uint8_t> row(static_cast<size_t>(stride_));
    // Memory row r moves to r * stride24 <= r * stride_, where it covers only
    // itself and rows already moved, never a row still to be read.
    for (int r = 0; r < height_; ++r) {
      std::memcpy(row.data(), data_.get() + static_cast<size_t>(r) * stride_,
                  row.size());
      uint8_t* target = data_.get() + static_cast<size_t>(r) * stride24;
      narrowRow(row.data(), target, static_cast<size_t>(width_));
      std::memset(target + used, 0, static_cast<size_t>(stride24) - used);
    }
    data_.reset(shrinkPixels(data_.release(),
                             static_cast<size_t>(stride24) * height_));
  }
  // A bitmap without pixels still changes format and stride.
  stride_ = stride24;
  format_ = PixelFormat::pf24bit;
}

void Bitmap::assign(const Graphic& graphic) {
  if (const auto* bitmap = dynamic_cast<const Bitmap*>(&graphic)) {
    *this = *bitmap;
    return;
  }
  // Any other graphic is drawn onto a canvas of its size in this bitmap's format, pfCustom falling
  // back to pfDevice; setSize makes the canvas white first.
  Bitmap canvas(0, 0, format_ == PixelFormat::pfCustom ? PixelFormat::pfDevice
                                                       : format_);
  canvas.setSize(graphic.width(), graphic.height());
  graphic.drawOn(canvas, 0, 0);
  *this = std::move(canvas);
}

// Handing out writable pixels turns pfDevice into pf32bit; the const overload leaves the format
// alone.
uint8_t* Bitmap::scanLine(int row) {
  if (format_ == PixelFormat::pfDevice) format_ = PixelFormat::pf32bit;
  return data_.get() + static_cast<size_t>(height_ - 1 - row) * stride_;
}

const uint8_t* Bitmap::scanLine(int row) const {
  return data_.get() + static_cast<size_t>(height_ - 1 - row) * stride_;
}

uint8_t* Bitmap::bits() {
  if (format_ == PixelFormat::pfDevice) format_ = PixelFormat::pf32bit;
  return data_.get();
}

void Bitmap::setPalette(std::vector<PaletteEntry> palette) {
  palette_ = std::move(palette);
}

// No bounds checks: row and x to x + count must lie inside the bitmap. Non-32-bit formats read as
// opaque; 16-bit green 63 becomes 252 and 5-bit 31 becomes 248, not 255. An indexed bitmap without
// a palette reads through the default one.
void Bitmap::readPixels32(int row, int x, int count, Pixel32* out) const {
  const uint8_t* line = scanLine(row);
  switch (format_) {
    case PixelFormat::pfDevice:
    case PixelFormat::pf32bit:
      std::memcpy(out, line + 4 * static_cast<size_t>(x), 4 * static_cast<size_t>(count));
      break;
    case PixelFormat::pf24bit: {
      const uint8_t* p = line + 3 * static_cast<size_t>(x);
      for (int i = 0; i < count; ++i, p += 3) out[i] = bgra(p[0], p[1], p[2]);
      break;
    }
    case PixelFormat::pf16bit:
      for (int i = 0; i < count; ++i) {
        const uint32_t p = load16(line + 2 * static_cast<size_t>(x + i));
        out[i] = bgra((p & 31) << 3, ((p >> 5) & 63) << 2, (p >> 11) << 3);
      }
      break;
    case PixelFormat::pf15bit:
      for (int i = 0; i < count; ++i) {
        const uint32_t p = load16(line + 2 * static_cast<size_t>(x + i));
        out[i] = bgra((p & 31) << 3, ((p >> 5) & 31) << 3, ((p >> 10) & 31) << 3);
      }
      break;
    case PixelFormat::pf1bit:
    case PixelFormat::pf4bit:
    case PixelFormat::pf8bit: {
      const int bits = bitsPerPixel(format_);
      const std::vector<PaletteEntry> fallback =
          palette_.empty() ? defaultPalette(format_) : std::vector<PaletteEntry>();
      const auto& palette = palette_.empty() ? fallback : palette_;
      for (int i = 0; i < count; ++i) {
        const size_t index = static_cast<size_t>(indexAt(line, x + i, bits));
        // An index past the palette reads as black.
        out[i] = index < palette.size()
                     ? bgra(palette[index].blue, palette[index].green,
                            palette[index].red)
                     : bgra(0, 0, 0);
      }
      break;
    }
    case PixelFormat::pfCustom:
      break;
  }
}

void Bitmap::writePixels32(int row, int x, int count, const Pixel32* in) {
  // Addresses the row directly rather than through scanLine, so pfDevice keeps its format; the
  // 24-bit case drops alpha.
  uint8_t* line = data_.get() + static_cast<size_t>(height_ - 1 - row) * stride_;
  switch (format_) {
    case PixelFormat::pfDevice:
    case PixelFormat::pf32bit:
      std::memcpy(line + 4 * static_cast<size_t>(x), in, 4 * static_cast<size_t>(count));
      break;
    case PixelFormat::pf24bit: {
      uint8_t* p = line + 3 * static_cast<size_t>(x);
      for (int i = 0; i < count; ++i, p += 3) {
        p[0] = static_cast<uint8_t>(in[i]);
        p[1] = static_cast<uint8_t>(in[i] >> 8);
        p[2] = static_cast<uint8_t>(in[i] >> 16);
      }
      break;
    }
    case PixelFormat::pf16bit:
      for (int i = 0; i < count; ++i) {
        const uint32_t p = in[i];
        store16(line + 2 * static_cast<size_t>(x + i),
                narrow(p & 0xFF, 5) | (narrow((p >> 8) & 0xFF, 6) << 5) |
                    (narrow((p >> 16) & 0xFF, 5) << 11));
      }
      break;
    case PixelFormat::pf15bit:
      for (int i = 0; i < count; ++i) {
        const uint32_t p = in[i];
        store16(line + 2 * static_cast<size_t>(x + i),
                narrow(p & 0xFF, 5) | (narrow((p >> 8) & 0xFF, 5) << 5) |
                    (narrow((p >> 16) & 0xFF, 5) << 10));
      }
      break;
    case PixelFormat::pf1bit:
    case PixelFormat::pf4bit:
    case PixelFormat::pf8bit: {
      if (palette_.empty()) palette_ = defaultPalette(format_);
      const int bits = bitsPerPixel(format_);
      // Runs of one colour reuse the last nearest index instead of searching the palette for each
      // pixel.
      Color lastColor = 0;
      int lastIndex = -1;
      for (int i = 0; i < count; ++i) {
        const Color color = colorFromPixel(in[i]);
        if (lastIndex < 0 || color != lastColor) {
          lastColor = color;
          lastIndex = nearestIndex(color);
        }
        setIndexAt(line, x + i, bits, lastIndex);
      }
      break;
    }
    case PixelFormat::pfCustom:
      break;
  }
}

Color Bitmap::pixel(int x, int y) const {
  // Outside the bitmap, or with no pixels, the result is kBlack.
  if (!data_ || x < 0 || y < 0 || x >= width_ || y >= height_) return kBlack;
  Pixel32 p = 0;
  readPixels32(y, x, 1, &p);
  return colorFromPixel(p);
}

void Bitmap::setPixel(int x, int y, Color color) {
  if (!data_ || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  Pixel32 p = pixelFromColor(color);
  // In 32-bit formats only the colour changes; the pixel's existing alpha byte is kept.
  if (format_ == PixelFormat::pf32bit || format_ == PixelFormat::pfDevice) {
    Pixel32 old = 0;
    readPixels32(y, x, 1, &old);
    p = (p & 0x00FFFFFF) | (old & 0xFF000000);
  }
  writePixels32(y, x, 1, &p);
}

// The pixel at the image's bottom-left corner, with y counted from the top.
Color Bitmap::transparentColor() const { return pixel(0, height_ - 1); }

void Bitmap::drawOn(Bitmap& target, int x, int y) const {
  if (!data_ || !target.data_) return;
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  // Clipping is done in 64 bits so x + width cannot overflow: x = -5 for a 10-pixel-wide source in
  // a 100-wide target gives left 0, right 5, count 5 and sourceX 5.
  const int right = std::min<int64_t>(int64_t{x} + width_, target.width_);
  const int bottom = std::min<int64_t>(int64_t{y} + height_, target.height_);
  if (left >= right || top >= bottom) return;
  const int count = right - left;
  const int sourceX = left - x;
  const int bits = bitsPerPixel(format_);
  // Rows are copied as bytes only when both sides use whole bytes per pixel at the same depth and,
  // if indexed, the same palette; otherwise each row is converted through Pixel32.
  const bool sameLayout =
      bits >= 8 && bits == bitsPerPixel(target.format_) &&
      (format_ == target.format_ ||
       (bits == 32) /* device and 32-bit share one layout */) &&
      (!isIndexed(format_) || palette_ == target.palette_);
  std::vector<Pixel32> row(sameLayout ? 0 : static_cast<size_t>(count));
  for (int ty = top; ty < bottom; ++ty) {
    const int sy = ty - y;
    if (sameLayout) {
      const size_t bytes = static_cast<size_t>(bits / 8);
      std::memcpy(target.data_.get() +
                      static_cast<size_t>(target.height_ - 1 - ty) * target.stride_ +
                      bytes * left,
                  scanLine(sy) + bytes * sourceX, bytes * count);
    } else {
      readPixels32(sy, sourceX, count, row.data());
      target.writePixels32(ty, left, count, row.data());
    }
  }
}

std::unique_ptr<Graphic> Bitmap::clone() const {
  return std::make_unique<Bitmap>(*this);
}

// Replaces the whole bitmap, format and palette included, with what readBmpFile returns.
void Bitmap::loadFromFile(const std::string& path) {
  *this = readBmpFile(path);
}

void Bitmap::saveToFile(const std::string& path) const {
  writeBmpFile(*this, path);
}

}  // namespace velumbra
