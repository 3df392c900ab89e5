#include "engine/pixel_data.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "engine/pixel_kernels.h"
#include "toolkit/errors.h"
#include "toolkit/pixel_memory.h"

namespace velumbra {
namespace {

constexpr uint32_t kOpaque = 0xFF000000;

inline void store32(uint8_t* p, uint32_t value) { std::memcpy(p, &value, 4); }

inline uint32_t bgra(uint32_t blue, uint32_t green, uint32_t red) {
  return blue | (green << 8) | (red << 16) | kOpaque;
}

// Calls copyRow(from, to, pixels) for each pair of rows the two views share,
// walking the source from its first row in memory: a bottom-up source pairs
// rows from the bottom of both images, a top-down one from the top.
template <typename CopyRow>
void forEachRowPair(ConstPixelView source, PixelView target, CopyRow copyRow) {
  const int pixels = std::min(source.width(), target.width());
  const int rows = std::min(source.height(), target.height());
  const bool fromBottom = source.stride() < 0;
  for (int y = 0; y < rows; ++y) {
    copyRow(source.row(fromBottom ? source.height() - 1 - y : y),
            target.row(fromBottom ? target.height() - 1 - y : y), pixels);
  }
}

// Reads the colour table of a 4- or 8-bit bitmap: $00RRGGBB values. An index
// beyond the palette reads as black, as the toolkit itself reads it; a bitmap
// without a palette uses the toolkit's standard one, as everywhere else.
void readPaletteTable(const Bitmap& bitmap, uint32_t (&table)[256]) {
  std::fill(std::begin(table), std::end(table), 0u);
  const std::vector<PaletteEntry>& own = bitmap.palette();
  const std::vector<PaletteEntry> palette =
      own.empty() ? Bitmap::defaultPalette(bitmap.pixelFormat()) : own;
  const size_t count = std::min<size_t>(palette.size(), 256);
  for (size_t i = 0; i < count; ++i) {
    table[i] = uint32_t{palette[i].blue} | (uint32_t{palette[i].green} << 8) |
               (uint32_t{palette[i].red} << 16);
  }
}

// The 1..16-bit target path: each row goes through the toolkit's own pixel
// writer, which narrows channels and picks the nearest palette entry of the
// target, so the target keeps its palette.
void writeThroughToolkit(ConstPixelView pixels, Bitmap& target) {
  const int count = std::min(pixels.width(), target.width());
  const int rows = std::min(pixels.height(), target.height());
  std::vector<Pixel32> row(static_cast<size_t>(std::max(count, 0)));
  for (int y = 0; y < rows; ++y) {
    std::memcpy(row.data(), pixels.row(y), row.size() * 4);
    target.writePixels32(y, 0, count, row.data());
  }
}

// The bitmap's memory as a view: the top row is the last one in memory.
template <typename Byte>
BasicPixelView<Byte> bottomUpView(Byte* memory, const Bitmap& bitmap,
                                  PixelFormat format) {
  const int height = bitmap.height();
  Byte* top =
      height > 0 && memory != nullptr
          ? memory + static_cast<ptrdiff_t>(height - 1) * bitmap.stride()
          : memory;
  return {top, -static_cast<ptrdiff_t>(bitmap.stride()), bitmap.width(), height,
          format};
}

}  // namespace

PixelFormat checkedPixelLayout(PixelFormat format) {
  if (ordinalOf(format) < ordinalOf(PixelFormat::pf1bit) ||
      ordinalOf(format) > ordinalOf(PixelFormat::pf32bit)) {
    throw Error(kPixelFormatNotSupported);
  }
  return format;
}

void PixelBuffer::Release::operator()(uint8_t* memory) const {
  releasePixels(memory);
}

PixelBuffer::PixelBuffer(int width, int height, PixelFormat format,
                         Contents contents)
    : format_(checkedPixelLayout(format)) {
  const int64_t stride = rowStride(width, bitsPerPixel(format));
  // A row longer than a bitmap row can be is never allocated.
  if (stride > std::numeric_limits<int32_t>::max()) {
    throw OutOfMemoryError(kScanLineAllocationFailed);
  }
  if (width <= 0 || height <= 0) return;
  // Both factors are below 2^31, so the product is exact in 64 bits; sizes
  // no machine can hold are refused by the allocator itself.
  const uint64_t bytes =
      static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
  static_assert(sizeof(size_t) >= sizeof(uint64_t));
  memory_.reset(
      allocatePixels(static_cast<size_t>(bytes), contents == Contents::zeroed));
  if (memory_ == nullptr) throw OutOfMemoryError(kScanLineAllocationFailed);
  stride_ = static_cast<ptrdiff_t>(stride);
  width_ = width;
  height_ = height;
}

PixelBuffer::PixelBuffer(PixelBuffer&& other) noexcept
    : memory_(std::move(other.memory_)),
      stride_(std::exchange(other.stride_, 0)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)),
      format_(other.format_) {}

PixelBuffer& PixelBuffer::operator=(PixelBuffer&& other) noexcept {
  memory_ = std::move(other.memory_);
  stride_ = std::exchange(other.stride_, 0);
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  format_ = other.format_;
  return *this;
}

PixelBuffer filledPixelBuffer(int width, int height, uint32_t color) {
  PixelBuffer buffer(width, height, PixelFormat::pf32bit);
  if (color != 0) fillPixels(buffer.view(), color);
  return buffer;
}

void fillPixels(PixelView pixels, uint32_t value) {
  if (!pixels.holds32BitPixels()) return;
  const size_t rowBytes = static_cast<size_t>(pixels.width()) * 4;
  uint8_t* first = pixels.row(0);
  for (size_t offset = 0; offset < rowBytes; offset += 4) {
    store32(first + offset, value);
  }
  for (int y = 1; y < pixels.height(); ++y) {
    std::memcpy(pixels.row(y), first, rowBytes);
  }
}

PixelView viewOf(Bitmap& bitmap) {
  // The memory first: handing it out settles a pfDevice bitmap as pf32bit,
  // so the format read afterwards describes what lies in that memory.
  uint8_t* memory = bitmap.bits();
  return bottomUpView(memory, bitmap, bitmap.pixelFormat());
}

ConstPixelView viewOf(const Bitmap& bitmap) {
  const PixelFormat format = bitmap.pixelFormat() == PixelFormat::pfDevice
                                 ? PixelFormat::pf32bit
                                 : bitmap.pixelFormat();
  return bottomUpView(bitmap.bits(), bitmap, format);
}

PixelBuffer pixelsOf(const Graphic& graphic) {
  const auto* bitmap = dynamic_cast<const Bitmap*>(&graphic);
  std::optional<Bitmap> temporary;
  if (bitmap == nullptr) {
    temporary.emplace();
    temporary->assign(graphic);
    bitmap = &*temporary;
  }
  const PixelFormat format = bitmap->pixelFormat();
  uint32_t table[256];
  const bool indexed =
      format == PixelFormat::pf8bit || format == PixelFormat::pf4bit;
  if (indexed) readPaletteTable(*bitmap, table);

  const ConstPixelView source = viewOf(*bitmap);
  // Checked before allocating: an empty graphic has nothing to convert.
  if (source.empty()) throw Error(kPixelFormatNotSupported);
  // The conversion writes every byte of the new buffer (32-bit rows have no
  // padding), so it is not cleared first.
  PixelBuffer pixels(source.width(), source.height(), PixelFormat::pf32bit,
                     PixelBuffer::Contents::unset);
  convertTo32(source, pixels.view(), indexed ? table : nullptr);
  return pixels;
}

void writeToBitmap(ConstPixelView pixels, Bitmap* target) {
  if (!pixels.holds32BitPixels() || target == nullptr) {
    throw Error("Empty image data structure.");
  }
  if (target->empty()) target->setSize(pixels.width(), pixels.height());
  switch (target->pixelFormat()) {
    case PixelFormat::pf1bit:
    case PixelFormat::pf4bit:
    case PixelFormat::pf8bit:
    case PixelFormat::pf15bit:
    case PixelFormat::pf16bit:
      writeThroughToolkit(pixels, *target);
      return;
    default:
      break;
  }
  convertFrom32(pixels, viewOf(*target));
}

void convertTo32(ConstPixelView source, PixelView target,
                 const uint32_t* palette) {
  if (!target.holds32BitPixels()) {
    throw Error(formatMessage(
        "The target image data must be %d-bit pixel format.", 32));
  }
  if (source.empty()) throw Error(kPixelFormatNotSupported);
  const int bits = source.bitsPerPixel();
  if ((bits == 4 || bits == 8) && palette == nullptr) {
    throw Error(formatMessage(
        "The lack of %d-bit image data corresponding color table.", bits));
  }
  switch (source.format()) {
    case PixelFormat::pf32bit:
      forEachRowPair(source, target,
                     [](const uint8_t* from, uint8_t* to, int n) {
                       std::memcpy(to, from, static_cast<size_t>(n) * 4);
                     });
      break;
    case PixelFormat::pf24bit:
      forEachRowPair(source, target,
                     [](const uint8_t* from, uint8_t* to, int n) {
                       convertRow24To32(from, to, static_cast<size_t>(n));
                     });
      break;
    case PixelFormat::pf16bit:  // 5-6-5
      forEachRowPair(source, target,
                     [](const uint8_t* from, uint8_t* to, int n) {
                       for (int x = 0; x < n; ++x, from += 2, to += 4) {
                         const uint32_t p = from[0] | (from[1] << 8);
                         store32(to, bgra((p & 31) << 3, ((p >> 5) & 63) << 2,
                                          (p >> 11) << 3));
                       }
                     });
      break;
    case PixelFormat::pf15bit:  // 5-5-5, top bit unused
      forEachRowPair(source, target,
                     [](const uint8_t* from, uint8_t* to, int n) {
                       for (int x = 0; x < n; ++x, from += 2, to += 4) {
                         const uint32_t p = from[0] | (from[1] << 8);
                         store32(to, bgra((p & 31) << 3, ((p >> 5) & 31) << 3,
                                          ((p >> 10) & 31) << 3));
                       }
                     });
      break;
    case PixelFormat::pf8bit:
      forEachRowPair(source, target,
                     [palette](const uint8_t* from, uint8_t* to, int n) {
                       for (int x = 0; x < n; ++x, to += 4)
                         store32(to, palette[from[x]] | kOpaque);
                     });
      break;
    case PixelFormat::pf4bit:
      forEachRowPair(
          source, target, [palette](const uint8_t* from, uint8_t* to, int n) {
            // High nibble first; an odd last pixel takes the high nibble of the
            // row's last byte.
            for (int x = 0; x < n; ++x, to += 4) {
              const int index = (x & 1) ? from[x >> 1] & 15 : from[x >> 1] >> 4;
              store32(to, palette[index] | kOpaque);
            }
          });
      break;
    case PixelFormat::pf1bit:
      // Black and white by the bit alone: the palette is not consulted.
      forEachRowPair(source, target,
                     [](const uint8_t* from, uint8_t* to, int n) {
                       for (int x = 0; x < n; ++x, to += 4) {
                         const bool set = (from[x >> 3] >> (7 - (x & 7))) & 1;
                         store32(to, set ? 0xFFFFFFFF : kOpaque);
                       }
                     });
      break;
    default:
      throw Error(kPixelFormatNotSupported);
  }
}

void convertFrom32(ConstPixelView source, PixelView target) {
  if (!source.holds32BitPixels()) {
    throw Error(
        formatMessage("Source image data must be %d-bit pixel format.", 32));
  }
  if (target.empty()) throw Error(kPixelFormatNotSupported);
  switch (target.format()) {
    case PixelFormat::pf24bit:
      forEachRowPair(source, target,
                     [](const uint8_t* from, uint8_t* to, int n) {
                       convertRow32To24(from, to, static_cast<size_t>(n));
                     });
      break;
    case PixelFormat::pf32bit:
      forEachRowPair(source, target,
                     [](const uint8_t* from, uint8_t* to, int n) {
                       std::memcpy(to, from, static_cast<size_t>(n) * 4);
                     });
      break;
    default:  // fewer than 24 bits per pixel
      throw Error(kPixelFormatNotSupported);
  }
}

}  // namespace velumbra
