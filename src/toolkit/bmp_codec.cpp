#include "toolkit/bmp_codec.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "toolkit/errors.h"
#include "toolkit/file_io.h"
#include "toolkit/pixel_limit.h"

namespace velumbra {
namespace {

// Compression values of the info header.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiJpeg = 4;
constexpr uint32_t kBiPng = 5;
constexpr uint32_t kBiAlphaBitfields = 6;

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelsPerMetre = 3780;  // 96 dpi

// An RLE bitmap may decode to far more memory than its file holds (runs,
// deltas and an early end of bitmap leave whole areas unwritten), so a tiny
// file could ask for gigabytes. Up to this size any RLE bitmap is accepted;
// above it the compressed data must be at least 1/256 of the pixel memory,
// which every real encoder's output is.
constexpr int64_t kRleFreeBytes = int64_t{64} << 20;
constexpr int64_t kRleMaxExpansion = 256;

inline uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
         (uint32_t{p[3]} << 24);
}
inline void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

[[noreturn]] void invalid(const std::string& name, const std::string& reason) {
  throw InvalidGraphicError("\"" + name +
                            "\" is not a valid bitmap: " + reason);
}

struct Masks {
  uint32_t red = 0;
  uint32_t green = 0;
  uint32_t blue = 0;
  uint32_t alpha = 0;
  friend bool operator==(const Masks&, const Masks&) = default;
};

constexpr Masks kMasks565{0xF800, 0x07E0, 0x001F, 0};
constexpr Masks kMasks555{0x7C00, 0x03E0, 0x001F, 0};
constexpr Masks kMasks888{0xFF0000, 0x00FF00, 0x0000FF, 0};

// What the headers say, checked against the file.
struct Header {
  int width = 0;
  int height = 0;
  bool topDown = false;
  int bits = 0;
  uint32_t compression = kBiRgb;
  Masks masks;
  std::vector<PaletteEntry> palette;
  std::span<const uint8_t> pixels;  // from the pixel data offset to the end
};

bool validMask(uint32_t mask, int bits) {
  if (mask == 0) return true;
  if (bits < 32 && (mask >> bits) != 0) return false;
  // One contiguous run of bits.
  const uint32_t run = mask >> std::countr_zero(mask);
  return (run & (run + 1)) == 0;
}

void readMasks(const uint8_t* p, int count, Masks* masks) {
  masks->red = le32(p);
  masks->green = le32(p + 4);
  masks->blue = le32(p + 8);
  if (count > 3) masks->alpha = le32(p + 12);
}

void checkBitsAndCompression(const Header& h, bool core,
                             const std::string& name) {
  const int bits = h.bits;
  switch (h.compression) {
    case kBiRgb: {
      const bool known = bits == 1 || bits == 4 || bits == 8 || bits == 24 ||
                         (!core && (bits == 16 || bits == 32));
      if (!known) {
        invalid(name,
                formatMessage("%d bits per pixel is not a bitmap depth", bits));
      }
      break;
    }
    case kBiRle8:
      if (bits != 8)
        invalid(name, "RLE8 compression with a depth other than 8");
      break;
    case kBiRle4:
      if (bits != 4)
        invalid(name, "RLE4 compression with a depth other than 4");
      break;
    case kBiBitfields:
    case kBiAlphaBitfields:
      if (bits != 16 && bits != 32) {
        invalid(name, "bit fields with a depth other than 16 or 32");
      }
      break;
    case kBiJpeg:
    case kBiPng:
      invalid(name, "embedded JPEG or PNG data is not supported");
    default:
      invalid(name, formatMessage("unknown compression %u", h.compression));
  }
  if (h.topDown && (h.compression == kBiRle8 || h.compression == kBiRle4)) {
    invalid(name, "RLE compression in a top-down bitmap");
  }
}

// `fileSize` is the whole file's when `bytes` holds only its beginning,
// which must then reach the pixel data.
Header parseHeader(std::span<const uint8_t> bytes, const std::string& name,
                   std::optional<uint64_t> fileSize = std::nullopt) {
  const uint64_t size = fileSize.value_or(bytes.size());
  if (size == 0) invalid(name, "the file is empty");
  if (size < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    invalid(name, "no BMP signature");
  }
  if (size < kFileHeaderSize + 4) invalid(name, "truncated file header");
  const uint8_t* p = bytes.data();
  const uint32_t offBits = le32(p + 10);
  const uint32_t headerSize = le32(p + 14);
  if (headerSize != kCoreHeaderSize && headerSize != kInfoHeaderSize &&
      headerSize != 52 && headerSize != 56 && headerSize != 108 &&
      headerSize != 124) {
    invalid(name, formatMessage("unknown header size %u", headerSize));
  }
  if (size < kFileHeaderSize + headerSize) {
    invalid(name, "truncated bitmap header");
  }
  const bool core = headerSize == kCoreHeaderSize;
  const uint8_t* info = p + kFileHeaderSize;
  Header h;
  int64_t height = 0;
  uint32_t colorsUsed = 0;
  if (core) {
    h.width = le16(info + 4);
    height = le16(info + 6);
    h.bits = le16(info + 10);
  } else {
    h.width = static_cast<int32_t>(le32(info + 4));
    height = static_cast<int32_t>(le32(info + 8));
    h.bits = le16(info + 14);
    h.compression = le32(info + 16);
    colorsUsed = le32(info + 32);
  }
  if (height < 0) {
    h.topDown = true;
    height = -height;
  }
  if (h.width <= 0 || height <= 0) {
    invalid(name, formatMessage("invalid image size %d x %lld", h.width,
                                static_cast<long long>(height)));
  }
  if (h.width > kMaxBitmapSide || height > kMaxBitmapSide) {
    invalid(name, formatMessage("image size %d x %lld is too large", h.width,
                                static_cast<long long>(height)));
  }
  h.height = static_cast<int>(height);
  checkBitsAndCompression(h, core, name);

  size_t tableStart = kFileHeaderSize + headerSize;
  if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
    if (headerSize == kInfoHeaderSize) {
      // A plain info header is followed by the masks.
      const int count = h.compression == kBiAlphaBitfields ? 4 : 3;
      if (size < tableStart + 4 * count) {
        invalid(name, "truncated bit field masks");
      }
      readMasks(p + tableStart, count, &h.masks);
      tableStart += 4 * count;
    } else {
      readMasks(info + 40, headerSize >= 56 ? 4 : 3, &h.masks);
    }
    if (h.masks.red == 0 && h.masks.green == 0 && h.masks.blue == 0) {
      // No colour masks at all: the depth's usual layout.
      const uint32_t alpha = h.masks.alpha;
      h.masks = h.bits == 16 ? kMasks555 : kMasks888;
      h.masks.alpha = alpha;
    }
    const Masks& m = h.masks;
    const bool overlap = (m.red & m.green) || (m.red & m.blue) ||
                         (m.red & m.alpha) || (m.green & m.blue) ||
                         (m.green & m.alpha) || (m.blue & m.alpha);
    if (overlap || !validMask(m.red, h.bits) || !validMask(m.green, h.bits) ||
        !validMask(m.blue, h.bits) || !validMask(m.alpha, h.bits)) {
      invalid(name, "invalid bit field masks");
    }
  }

  if (offBits >= size) invalid(name, "pixel data offset outside the file");
  if (offBits < tableStart) {
    invalid(name, "pixel data offset inside the bitmap header");
  }
  if (h.bits <= 8) {
    const uint32_t maxColors = 1u << h.bits;
    const uint32_t declared =
        (core || colorsUsed == 0) ? maxColors : std::min(colorsUsed, maxColors);
    // The colour table lies between the headers and the pixel data; some
    // writers store fewer entries than they declare.
    const size_t entrySize = core ? 3 : 4;
    const size_t fits = (offBits - tableStart) / entrySize;
    const size_t count = std::min<size_t>(declared, fits);
    if (count == 0) invalid(name, "missing colour table");
    h.palette.resize(count);
    const uint8_t* e = p + tableStart;
    for (size_t i = 0; i < count; ++i, e += entrySize) {
      h.palette[i] = PaletteEntry{e[2], e[1], e[0], 0};
    }
  }
  h.pixels = bytes.subspan(offBits);
  return h;
}

// Checked once the data is known to be there, so a file that lies about
// its size is called damaged rather than too large.
void requireWithinPixelLimit(const Header& h, const std::string& name) {
  if (exceedsPixelLimit(h.width, h.height)) {
    throw PixelLimitError("Cannot read the BMP image \"" + name + "\": " +
                          pixelLimitReason(h.width, h.height) + ".");
  }
}

PixelFormat indexedFormat(int bits) {
  return bits == 1   ? PixelFormat::pf1bit
         : bits == 4 ? PixelFormat::pf4bit
                     : PixelFormat::pf8bit;
}

// Rows stored as the bitmap keeps them; only the order may differ.
Bitmap readRaw(const Header& h, PixelFormat format, const std::string& name) {
  const int64_t stride = rowStride(h.width, h.bits);
  const int64_t used = (int64_t{h.width} * h.bits + 7) / 8;
  // The last row's padding may be missing.
  if (static_cast<int64_t>(h.pixels.size()) < stride * (h.height - 1) + used) {
    invalid(name, "truncated pixel data");
  }
  requireWithinPixelLimit(h, name);
  Bitmap bitmap(h.width, h.height, format);
  if (isIndexed(format)) bitmap.setPalette(h.palette);
  for (int row = 0; row < h.height; ++row) {
    const int y = h.topDown ? row : h.height - 1 - row;
    std::memcpy(bitmap.scanLine(y), h.pixels.data() + stride * row,
                static_cast<size_t>(used));
  }
  return bitmap;
}

// One bit field channel, scaled to 0..255 with rounding. When the image has
// more pixels than the channel has values, a table built once spares the
// pixel loop its division.
class Channel {
 public:
  Channel(uint32_t mask, int64_t pixels)
      : mask_(mask),
        shift_(mask ? std::countr_zero(mask) : 0),
        max_(mask ? mask >> std::countr_zero(mask) : 0) {
    if (max_ != 0 && max_ < pixels) {
      table_.resize(max_ + 1);
      for (uint32_t v = 0; v <= max_; ++v) table_[v] = scale(v);
    }
  }

  uint32_t operator()(uint32_t pixel) const {
    const uint32_t value = (pixel & mask_) >> shift_;
    return table_.empty() ? scale(value) : table_[value];
  }

 private:
  uint8_t scale(uint32_t value) const {
    if (max_ == 0) return 0;
    return static_cast<uint8_t>((uint64_t{value} * 255 + max_ / 2) / max_);
  }

  uint32_t mask_;
  int shift_;
  uint32_t max_;
  std::vector<uint8_t> table_;
};

// Any other bit field layout: each channel scaled to 8 bits.
Bitmap readBitfields(const Header& h, const std::string& name) {
  const int64_t stride = rowStride(h.width, h.bits);
  const int64_t used = int64_t{h.width} * (h.bits / 8);
  if (static_cast<int64_t>(h.pixels.size()) < stride * (h.height - 1) + used) {
    invalid(name, "truncated pixel data");
  }
  const bool alpha = h.masks.alpha != 0;
  requireWithinPixelLimit(h, name);
  Bitmap bitmap(h.width, h.height,
                alpha ? PixelFormat::pf32bit : PixelFormat::pf24bit);
  const int64_t pixels = int64_t{h.width} * h.height;
  const Channel red(h.masks.red, pixels), green(h.masks.green, pixels),
      blue(h.masks.blue, pixels), alphaChannel(h.masks.alpha, pixels);
  std::vector<Pixel32> line(static_cast<size_t>(h.width));
  for (int row = 0; row < h.height; ++row) {
    const uint8_t* p = h.pixels.data() + stride * row;
    for (int x = 0; x < h.width; ++x) {
      const uint32_t v = h.bits == 16 ? le16(p + 2 * x) : le32(p + 4 * x);
      line[x] = blue(v) | (green(v) << 8) | (red(v) << 16) |
                ((alpha ? alphaChannel(v) : 255) << 24);
    }
    bitmap.writeRow32(h.topDown ? row : h.height - 1 - row, line.data());
  }
  return bitmap;
}

// RLE4/RLE8: runs, absolute runs, end of line, delta and end of bitmap,
// bottom row first. Pixels the data never sets keep index 0.
Bitmap readRle(const Header& h, const std::string& name) {
  const std::span<const uint8_t> data = h.pixels;
  const int64_t stride = rowStride(h.width, h.bits);
  if (stride * h.height > kRleFreeBytes &&
      stride * h.height / kRleMaxExpansion >
          static_cast<int64_t>(data.size())) {
    invalid(name, "compressed data too short for the image size");
  }
  requireWithinPixelLimit(h, name);
  Bitmap bitmap(h.width, h.height, indexedFormat(h.bits));
  bitmap.setPalette(h.palette);
  uint8_t* bits = bitmap.bits();
  std::memset(bits, 0, bitmap.byteSize());
  const bool rle8 = h.bits == 8;
  const size_t size = data.size();
  auto put = [&](uint8_t* row, int x, uint8_t index) {
    if (rle8) {
      row[x] = index;
    } else {
      const int shift = (x & 1) ? 0 : 4;
      row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(0xF << shift)) |
                                         ((index & 0xF) << shift));
    }
  };
  size_t pos = 0;
  int x = 0;
  int y = 0;  // counted from the bottom row, as the data runs
  while (true) {
    if (pos + 2 > size) {
      // Some writers end after the last row without an end-of-bitmap mark.
      if (y >= h.height) break;
      invalid(name, "truncated RLE data");
    }
    const int count = data[pos];
    const uint8_t code = data[pos + 1];
    pos += 2;
    if (count > 0) {
      if (y >= h.height || x + count > h.width) {
        invalid(name, "RLE run outside the image");
      }
      uint8_t* row = bits + stride * y;
      if (rle8) {
        std::memset(row + x, code, static_cast<size_t>(count));
      } else {
        for (int i = 0; i < count; ++i) {
          put(row, x + i, (i & 1) ? code & 0xF : code >> 4);
        }
      }
      x += count;
    } else if (code == 0) {  // end of line
      x = 0;
      if (y < h.height) ++y;
    } else if (code == 1) {  // end of bitmap
      break;
    } else if (code == 2) {  // delta
      if (pos + 2 > size) invalid(name, "truncated RLE data");
      x += data[pos];
      y += data[pos + 1];
      pos += 2;
      if (x > h.width || y >= h.height) {
        invalid(name, "RLE delta outside the image");
      }
    } else {  // absolute run of `code` pixels, padded to a 16-bit boundary
      const int n = code;
      const size_t bytes = rle8 ? n : (n + 1) / 2;
      if (pos + bytes > size) invalid(name, "truncated RLE data");
      if (y >= h.height || x + n > h.width) {
        invalid(name, "RLE run outside the image");
      }
      uint8_t* row = bits + stride * y;
      const uint8_t* src = data.data() + pos;
      if (rle8) {
        std::memcpy(row + x, src, bytes);
      } else {
        for (int i = 0; i < n; ++i) {
          put(row, x + i, (i & 1) ? src[i >> 1] & 0xF : src[i >> 1] >> 4);
        }
      }
      x += n;
      pos = std::min(size, pos + ((bytes + 1) & ~size_t{1}));
    }
  }
  return bitmap;
}

// The headers of the file the writer makes for this bitmap, up to the
// pixel data.
struct Layout {
  int bits = 0;
  uint32_t compression = kBiRgb;
  std::vector<PaletteEntry> palette;
};

Layout layoutOf(const Bitmap& bitmap) {
  Layout layout;
  const PixelFormat format = bitmap.pixelFormat();
  if (format == PixelFormat::pfCustom) throw Error("Invalid pixel format");
  layout.bits = bitsPerPixel(format);
  if (format == PixelFormat::pf16bit) layout.compression = kBiBitfields;
  if (isIndexed(format)) {
    layout.palette = bitmap.palette();
    if (layout.palette.empty()) layout.palette = Bitmap::defaultPalette(format);
    layout.palette.resize(
        std::min<size_t>(layout.palette.size(), size_t{1} << layout.bits));
  }
  return layout;
}

std::vector<uint8_t> encodeHeaders(int width, int height, const Layout& layout,
                                   uint64_t imageSize) {
  const uint32_t masksSize = layout.compression == kBiBitfields ? 12 : 0;
  const uint64_t headersSize =
      kFileHeaderSize + kInfoHeaderSize + masksSize + 4 * layout.palette.size();
  if (headersSize + imageSize > UINT32_MAX) {
    throw Error(formatMessage(
        "A bitmap of %d x %d pixels is too large for a BMP file.", width,
        height));
  }
  std::vector<uint8_t> out;
  out.reserve(headersSize);
  out.push_back('B');
  out.push_back('M');
  put32(out, static_cast<uint32_t>(headersSize + imageSize));
  put32(out, 0);  // reserved
  put32(out, static_cast<uint32_t>(headersSize));
  put32(out, kInfoHeaderSize);
  put32(out, static_cast<uint32_t>(width));
  put32(out, static_cast<uint32_t>(height));  // bottom-up
  put16(out, 1);                                       // planes
  put16(out, static_cast<uint32_t>(layout.bits));
  put32(out, layout.compression);
  put32(out, static_cast<uint32_t>(imageSize));
  put32(out, kPixelsPerMetre);
  put32(out, kPixelsPerMetre);
  put32(out, static_cast<uint32_t>(layout.palette.size()));  // colours used
  put32(out, 0);                                             // all important
  if (masksSize != 0) {
    put32(out, kMasks565.red);
    put32(out, kMasks565.green);
    put32(out, kMasks565.blue);
  }
  for (const PaletteEntry& e : layout.palette) {
    out.push_back(e.blue);
    out.push_back(e.green);
    out.push_back(e.red);
    out.push_back(0);
  }
  return out;
}

std::vector<uint8_t> encodeHeaders(const Bitmap& bitmap) {
  return encodeHeaders(bitmap.width(), bitmap.height(), layoutOf(bitmap),
                       bitmap.byteSize());
}

// Puts bands at their place in the file through its descriptor: positioned
// writes, so threads never share a file position.
class DescriptorBandSink : public BmpBandSink {
 public:
  DescriptorBandSink(std::FILE* file, int width, int height,
                     uint64_t dataOffset, const std::string& path,
                     bool replacing)
      : fd_(::fileno(file)),
        writeback_(fd_, replacing),
        stride_(static_cast<uint64_t>(rowStride(width, 24))),
        height_(height),
        dataOffset_(dataOffset),
        path_(path) {}

  void putBand(int top, int count, const uint8_t* rows) override {
    // Bottom-up: the band's last row comes first in the file.
    uint64_t offset =
        dataOffset_ + static_cast<uint64_t>(height_ - top - count) * stride_;
    const uint8_t* data = rows;
    const uint64_t bytes = static_cast<uint64_t>(count) * stride_;
    uint64_t left = bytes;
    while (left > 0) {
      const ssize_t written = ::pwrite(fd_, data, left, static_cast<off_t>(offset));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        throw FileError(formatMessage("Cannot write file \"%s\". %s",
                                      path_.c_str(),
                                      std::strerror(written < 0 ? errno : EIO)));
      }
      data += written;
      offset += static_cast<uint64_t>(written);
      left -= static_cast<uint64_t>(written);
    }
    writeback_.wrote(bytes);
  }

 private:
  int fd_;
  EarlyWriteback writeback_;
  uint64_t stride_;
  int height_;
  uint64_t dataOffset_;
  std::string path_;
};

[[noreturn]] void refuseEmpty(const std::string& where) {
  throw InvalidGraphicError("Cannot save an empty bitmap" + where + ".");
}

}  // namespace

Bitmap decodeBmp(std::span<const uint8_t> bytes, const std::string& name) {
  const Header h = parseHeader(bytes, name);
  switch (h.compression) {
    case kBiRle8:
    case kBiRle4:
      return readRle(h, name);
    case kBiBitfields:
    case kBiAlphaBitfields: {
      const Masks colour{h.masks.red, h.masks.green, h.masks.blue, 0};
      if (h.bits == 16 && h.masks.alpha == 0 && h.masks == kMasks565) {
        return readRaw(h, PixelFormat::pf16bit, name);
      }
      if (h.bits == 16 && h.masks.alpha == 0 && h.masks == kMasks555) {
        return readRaw(h, PixelFormat::pf15bit, name);
      }
      if (h.bits == 32 && colour == kMasks888 &&
          (h.masks.alpha == 0 || h.masks.alpha == 0xFF000000u)) {
        return readRaw(h, PixelFormat::pf32bit, name);
      }
      return readBitfields(h, name);
    }
    default:
      switch (h.bits) {
        case 16:
          return readRaw(h, PixelFormat::pf15bit, name);
        case 24:
          return readRaw(h, PixelFormat::pf24bit, name);
        case 32:
          return readRaw(h, PixelFormat::pf32bit, name);
        default:
          return readRaw(h, indexedFormat(h.bits), name);
      }
  }
}

std::vector<uint8_t> encodeBmp(const Bitmap& bitmap) {
  if (bitmap.empty()) refuseEmpty("");
  std::vector<uint8_t> out = encodeHeaders(bitmap);
  // The bitmap's memory is already the file's: bottom row first, rows
  // padded to 32-bit words.
  out.insert(out.end(), bitmap.bits(), bitmap.bits() + bitmap.byteSize());
  return out;
}

namespace {

// A large file of plain 24- or 32-bit rows is read straight into the
// bitmap's rows: no second copy of a page-sized file passes through memory.
// Anything else returns nothing and is read whole.
std::optional<Bitmap> readPlainRows(const std::string& path) {
  constexpr uint64_t kSmallFile = 64 * 1024;
  {
    const InputFile file(path);
    if (file.size() <= kSmallFile) return std::nullopt;
  }
  const std::unique_ptr<PlainBmpFile> file = PlainBmpFile::open(path);
  if (!file) return std::nullopt;
  Bitmap bitmap(file->width(), file->height(),
                file->bitsPerPixel() == 24 ? PixelFormat::pf24bit
                                           : PixelFormat::pf32bit);
  // The bitmap keeps its rows as a bottom-up file does: such a file is read
  // in one piece, a top-down one row by row.
  if (file->topDown()) {
    for (int y = 0; y < file->height(); ++y) file->readRows(y, 1, bitmap.scanLine(y));
  } else {
    file->readRows(0, file->height(), bitmap.bits());
  }
  // The file's row padding may hold anything; the bitmap's is zero.
  const size_t used = static_cast<size_t>(file->width()) * (file->bitsPerPixel() / 8);
  if (used < file->rowBytes()) {
    for (int y = 0; y < file->height(); ++y) {
      std::memset(bitmap.scanLine(y) + used, 0, file->rowBytes() - used);
    }
  }
  return bitmap;
}

}  // namespace

std::unique_ptr<PlainBmpFile> PlainBmpFile::open(const std::string& path) {
  constexpr size_t kHeadBytes = 64 * 1024;
  auto file = std::make_unique<InputFile>(path);
  std::vector<uint8_t> head(
      static_cast<size_t>(std::min<uint64_t>(file->size(), kHeadBytes)));
  file->readAt(0, head.data(), head.size());
  // Headers past the first bytes are rare enough to leave to the whole read.
  if (head.size() >= kFileHeaderSize && head[0] == 'B' && head[1] == 'M' &&
      le32(head.data() + 10) > head.size()) {
    return nullptr;
  }
  const Header h = parseHeader(head, path, file->size());
  const bool plain32 =
      h.bits == 32 &&
      (h.compression == kBiRgb ||
       ((h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) &&
        Masks{h.masks.red, h.masks.green, h.masks.blue, 0} == kMasks888 &&
        (h.masks.alpha == 0 || h.masks.alpha == 0xFF000000u)));
  const bool plain24 = h.bits == 24 && h.compression == kBiRgb;
  if (!plain24 && !plain32) return nullptr;
  const uint64_t offBits = le32(head.data() + 10);
  const int64_t stride = rowStride(h.width, h.bits);
  const int64_t used = (int64_t{h.width} * h.bits + 7) / 8;
  // As readRaw: the last row's padding may be missing.
  if (file->size() - offBits < static_cast<uint64_t>(stride * (h.height - 1) + used)) {
    invalid(path, "truncated pixel data");
  }
  requireWithinPixelLimit(h, path);
  std::unique_ptr<PlainBmpFile> plain(new PlainBmpFile);
  plain->file_ = std::move(file);
  plain->width_ = h.width;
  plain->height_ = h.height;
  plain->bits_ = h.bits;
  plain->topDown_ = h.topDown;
  plain->stride_ = static_cast<size_t>(stride);
  plain->offBits_ = offBits;
  return plain;
}

PlainBmpFile::~PlainBmpFile() = default;

PlainBmpFile::Rows PlainBmpFile::readRows(int top, int count,
                                          uint8_t* buffer) const {
  // The rows lie together in the file, the lowest first unless top-down.
  const int firstInFile = topDown_ ? top : height_ - top - count;
  const uint64_t offset = offBits_ + static_cast<uint64_t>(firstInFile) * stride_;
  const uint64_t wanted = static_cast<uint64_t>(count) * stride_;
  file_->readAt(offset, buffer,
                static_cast<size_t>(std::min(wanted, file_->size() - offset)));
  if (topDown_) return Rows{buffer, static_cast<ptrdiff_t>(stride_)};
  return Rows{buffer + (count - 1) * stride_, -static_cast<ptrdiff_t>(stride_)};
}

Bitmap readBmpFile(const std::string& path) {
  if (std::optional<Bitmap> bitmap = readPlainRows(path)) {
    return std::move(*bitmap);
  }
  const std::vector<uint8_t> bytes = readFile(path);
  return decodeBmp(bytes, path);
}

void writeBmpFile(const Bitmap& bitmap, const std::string& path) {
  if (bitmap.empty()) refuseEmpty(" to \"" + path + "\"");
  const std::vector<uint8_t> headers = encodeHeaders(bitmap);
  writeFileReplacing(path, [&](std::FILE* file) {
    // Written straight from the bitmap's memory, without a second copy of a
    // large image. A short write leaves the stream's error flag set, which
    // writeFileReplacing turns into an error before anything is replaced.
    std::fwrite(headers.data(), 1, headers.size(), file);
    std::fwrite(bitmap.bits(), 1, bitmap.byteSize(), file);
  });
}

void writeBmp24Bands(const std::string& path, int width, int height,
                     const std::function<void(BmpBandSink&)>& produce) {
  if (width <= 0 || height <= 0) refuseEmpty(" to \"" + path + "\"");
  Layout layout;
  layout.bits = 24;
  const std::vector<uint8_t> headers = encodeHeaders(
      width, height, layout,
      static_cast<uint64_t>(rowStride(width, 24)) * static_cast<uint64_t>(height));
  const bool replacing = replacesExistingFile(path);
  writeFileReplacing(path, [&](std::FILE* file) {
    std::fwrite(headers.data(), 1, headers.size(), file);
    if (std::fflush(file) != 0) return;  // the stream's error flag tells
    DescriptorBandSink sink(file, width, height, headers.size(), path,
                            replacing);
    produce(sink);
  });
}

}  // namespace velumbra
