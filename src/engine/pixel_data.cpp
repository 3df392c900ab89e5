#include "engine/pixel_data.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "engine/pixel_kernels.h"
#include "toolkit/errors.h"
#include "toolkit/pixel_memory.h"

namespace velumbra {
namespace {

// Format words: bits per pixel in bits 8..15, 5 in the low byte for 5-5-5.
constexpr uint32_t kFormat1 = 0x0100;
constexpr uint32_t kFormat4 = 0x0400;
constexpr uint32_t kFormat8 = 0x0800;
constexpr uint32_t kFormat555 = 0x1005;
constexpr uint32_t kFormat565 = 0x1000;
constexpr uint32_t kFormat24 = 0x1800;
constexpr uint32_t kFormat32 = 0x2000;

constexpr uint32_t kOpaque = 0xFF000000;

inline int bitsOf(const TPixelData& data) { return (data.Format >> 8) & 0xFF; }

inline bool hasPixels(const TPixelData& data) {
  return data.Scan0 != nullptr && data.Width > 0 && data.Height > 0;
}

inline void store32(uint8_t* p, uint32_t value) { std::memcpy(p, &value, 4); }

inline uint32_t bgra(uint32_t blue, uint32_t green, uint32_t red) {
  return blue | (green << 8) | (red << 16) | kOpaque;
}

// Calls copyRow(from, to, pixels) for each pair of rows the two records
// share. The source is walked from its first row in memory; the target in
// memory order when both have the same orientation, otherwise from its last
// row in memory backwards, which turns the image upside down. Between a
// top-down buffer and bottom-up bitmap memory this pairs image rows from the
// top.
template <typename CopyRow>
void forEachRowPair(const TPixelData& source, const TPixelData& target,
                    CopyRow copyRow) {
  const int pixels = std::min(source.Width, target.Width);
  const int rows = std::min(source.Height, target.Height);
  const bool flip = (source.BottomUp != 0) != (target.BottomUp != 0);
  for (int y = 0; y < rows; ++y) {
    const ptrdiff_t targetRow = flip ? target.Height - 1 - y : y;
    copyRow(source.Scan0 + static_cast<ptrdiff_t>(y) * source.Stride,
            target.Scan0 + targetRow * target.Stride, pixels);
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
void writeThroughToolkit(const TPixelData& data, Bitmap& target) {
  const int pixels = std::min(data.Width, target.width());
  const int rows = std::min(data.Height, target.height());
  std::vector<Pixel32> row(static_cast<size_t>(std::max(pixels, 0)));
  for (int y = 0; y < rows; ++y) {
    const ptrdiff_t memoryRow = data.BottomUp ? data.Height - 1 - y : y;
    std::memcpy(row.data(), data.Scan0 + memoryRow * data.Stride,
                row.size() * 4);
    target.writePixels32(y, 0, pixels, row.data());
  }
}

}  // namespace

void InitPixelData(int width, int height, int stride, uint8_t* scan0,
                   int formatOrdinal, bool bottomUp, TPixelData& data) {
  if (formatOrdinal < ordinalOf(PixelFormat::pf1bit) ||
      formatOrdinal > ordinalOf(PixelFormat::pf32bit)) {
    throw Error(kPixelFormatNotSupported);
  }
  const auto format = static_cast<PixelFormat>(formatOrdinal);
  const int bits = bitsPerPixel(format);
  if (stride == 0) {
    const int64_t computed = rowStride(width, bits);
    // A row longer than the record can describe can never be allocated.
    if (computed > std::numeric_limits<int32_t>::max()) {
      throw OutOfMemoryError(kScanLineAllocationFailed);
    }
    stride = static_cast<int>(computed);
  }
  data.Width = width;
  data.Height = height;
  data.Stride = stride;
  data.Format = (static_cast<uint32_t>(bits) << 8) |
                (format == PixelFormat::pf15bit ? 5u : 0u);
  data.Scan0 = scan0;
  data.BottomUp = bottomUp ? 1 : 0;
  data.OwnsData = 0;
}

namespace {

// NewPixelData's work; `zeroed` false is for callers that write every byte
// of the buffer at once, so clearing it first would be wasted.
void newOwnedBuffer(int width, int height, int formatOrdinal, bool zeroed,
                    TPixelData& data) {
  InitPixelData(width, height, 0, nullptr, formatOrdinal, false, data);
  if (width <= 0 || height <= 0) return;
  // Both factors are below 2^31, so the product is exact in 64 bits; sizes
  // no machine can hold are refused by the allocator itself.
  const uint64_t bytes =
      static_cast<uint64_t>(data.Stride) * static_cast<uint64_t>(height);
  static_assert(sizeof(size_t) >= sizeof(uint64_t));
  uint8_t* memory = allocatePixels(static_cast<size_t>(bytes), zeroed);
  if (memory == nullptr) throw OutOfMemoryError(kScanLineAllocationFailed);
  data.Scan0 = memory;
  data.OwnsData = 1;
}

}  // namespace

void NewPixelData(int width, int height, int formatOrdinal, TPixelData& data) {
  newOwnedBuffer(width, height, formatOrdinal, true, data);
}

void CreatePixelData(int width, int height, uint32_t color, TPixelData& data) {
  NewPixelData(width, height, ordinalOf(PixelFormat::pf32bit), data);
  if (color != 0) FillPixelData(data, color);
}

void FillPixelData(TPixelData& data, uint32_t value) {
  if (!PixelDataIsValid(data)) return;
  const size_t rowBytes = static_cast<size_t>(data.Width) * 4;
  uint8_t* first = data.Scan0;
  for (size_t offset = 0; offset < rowBytes; offset += 4) {
    store32(first + offset, value);
  }
  for (int y = 1; y < data.Height; ++y) {
    std::memcpy(first + static_cast<ptrdiff_t>(y) * data.Stride, first,
                rowBytes);
  }
}

void DescribeBitmap(Bitmap& bitmap, TPixelData& data) {
  // The memory first: handing it out settles a pfDevice bitmap as pf32bit,
  // so the format read afterwards describes what lies in that memory.
  uint8_t* memory = bitmap.bits();
  InitPixelData(bitmap.width(), bitmap.height(), 0, memory,
                ordinalOf(bitmap.pixelFormat()), true, data);
}

void GetBitmapPixelData(Graphic& graphic, TPixelData& data) {
  auto* bitmap = dynamic_cast<Bitmap*>(&graphic);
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

  TPixelData source;
  DescribeBitmap(*bitmap, source);
  // Checked before allocating: an empty graphic has nothing to convert.
  if (!hasPixels(source)) throw Error(kPixelFormatNotSupported);
  // The conversion writes every byte of the new buffer (32-bit rows have no
  // padding), so it is not cleared first.
  newOwnedBuffer(source.Width, source.Height, ordinalOf(PixelFormat::pf32bit),
                 false, data);
  convertPixelsTo32(source, data, indexed ? table : nullptr);
}

void PixelDataToBitmap(const TPixelData& data, Bitmap* target) {
  if (!PixelDataIsValid(data) || target == nullptr) {
    throw Error("Empty image data structure.");
  }
  if (target->empty()) target->setSize(data.Width, data.Height);
  switch (target->pixelFormat()) {
    case PixelFormat::pf1bit:
    case PixelFormat::pf4bit:
    case PixelFormat::pf8bit:
    case PixelFormat::pf15bit:
    case PixelFormat::pf16bit:
      writeThroughToolkit(data, *target);
      return;
    default:
      break;
  }
  TPixelData view;
  DescribeBitmap(*target, view);
  copyPixelsFrom32(data, view);
}

void FreePixelData(TPixelData& data) {
  if (data.OwnsData && data.Scan0 != nullptr) releasePixels(data.Scan0);
  data.Scan0 = nullptr;
  data.BottomUp = 0;
  data.OwnsData = 0;
}

bool PixelDataIsValid(const TPixelData& data) {
  return hasPixels(data) && bitsOf(data) == 32;
}

void convertPixelsTo32(const TPixelData& source, const TPixelData& target,
                       const uint32_t* palette) {
  if (!PixelDataIsValid(target)) {
    throw Error(formatMessage(
        "The target image data must be %d-bit pixel format.", 32));
  }
  if (!hasPixels(source)) throw Error(kPixelFormatNotSupported);
  const int bits = bitsOf(source);
  if ((bits == 4 || bits == 8) && palette == nullptr) {
    throw Error(formatMessage(
        "The lack of %d-bit image data corresponding color table.", bits));
  }
  switch (source.Format) {
    case kFormat32:
      forEachRowPair(source, target,
                     [](const uint8_t* from, uint8_t* to, int n) {
                       std::memcpy(to, from, static_cast<size_t>(n) * 4);
                     });
      break;
    case kFormat24:
      forEachRowPair(source, target,
                     [](const uint8_t* from, uint8_t* to, int n) {
                       convertRow24To32(from, to, static_cast<size_t>(n));
                     });
      break;
    case kFormat565:
      forEachRowPair(source, target,
                     [](const uint8_t* from, uint8_t* to, int n) {
                       for (int x = 0; x < n; ++x, from += 2, to += 4) {
                         const uint32_t p = from[0] | (from[1] << 8);
                         store32(to, bgra((p & 31) << 3, ((p >> 5) & 63) << 2,
                                          (p >> 11) << 3));
                       }
                     });
      break;
    case kFormat555:
      forEachRowPair(source, target,
                     [](const uint8_t* from, uint8_t* to, int n) {
                       for (int x = 0; x < n; ++x, from += 2, to += 4) {
                         const uint32_t p = from[0] | (from[1] << 8);
                         store32(to, bgra((p & 31) << 3, ((p >> 5) & 31) << 3,
                                          ((p >> 10) & 31) << 3));
                       }
                     });
      break;
    case kFormat8:
      forEachRowPair(source, target,
                     [palette](const uint8_t* from, uint8_t* to, int n) {
                       for (int x = 0; x < n; ++x, to += 4)
                         store32(to, palette[from[x]] | kOpaque);
                     });
      break;
    case kFormat4:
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
    case kFormat1:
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

void copyPixelsFrom32(const TPixelData& source, const TPixelData& target) {
  if (!PixelDataIsValid(source)) {
    throw Error(
        formatMessage("Source image data must be %d-bit pixel format.", 32));
  }
  if (!hasPixels(target)) throw Error(kPixelFormatNotSupported);
  switch (target.Format) {
    case kFormat24:
      forEachRowPair(source, target,
                     [](const uint8_t* from, uint8_t* to, int n) {
                       convertRow32To24(from, to, static_cast<size_t>(n));
                     });
      break;
    case kFormat32:
      forEachRowPair(source, target,
                     [](const uint8_t* from, uint8_t* to, int n) {
                       std::memcpy(to, from, static_cast<size_t>(n) * 4);
                     });
      break;
    default:  // fewer than 24 bits per pixel, or no format we know
      throw Error(kPixelFormatNotSupported);
  }
}

}  // namespace velumbra
