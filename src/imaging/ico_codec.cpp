/*
 * Decodes icon and cursor files by picking one directory entry and turning it into a 32-bit bitmap
 * with straight alpha, and writes single-image 32-bit icons. decodeIco checks the directory and
 * asks readEntry for each entry's size and depth, taken from the entry's own PNG or DIB header
 * where possible. It then sends the chosen entry either to the PNG decoder or to decodeDibEntry.
 * decodeDibEntry adds a BMP file header and the true height so the toolkit's BMP reader can decode
 * the colour pixels, then takes alpha from the entry's fourth byte or its AND mask. encodeIco
 * builds the directory, header, bottom-up pixels and mask in one pass.
 */
#include "imaging/ico_codec.h"

#include <algorithm>
#include <cstring>

#include "imaging/png_codec.h"
#include "toolkit/bmp_codec.h"

namespace velumbra {
namespace {

constexpr const char* kFormat = "ICO";
constexpr uint8_t kPngSignature[8] = {0x89, 'P',  'N',  'G',
                                      '\r', '\n', 0x1A, '\n'};

// The little-endian readers serve the icon directory and DIB headers, while be32 reads the
// big-endian fields of a PNG IHDR chunk.
uint32_t le16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t le32(const uint8_t* p) {
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) |
         (uint32_t{p[3]} << 24);
}
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) |
         (uint32_t{p[2]} << 8) | p[3];
}
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

bool isPng(std::span<const uint8_t> data) {
  return data.size() >= 8 && std::memcmp(data.data(), kPngSignature, 8) == 0;
}

struct Entry {
  std::span<const uint8_t> data;  // empty when the entry points past the file
  int64_t width = 0;
  int64_t height = 0;
  int depth = 0;
};

// Size and depth of an entry, from its own data where that can be read
// (the directory's bytes cannot say 512, and may lie).
Entry readEntry(std::span<const uint8_t> file, const uint8_t* d) {
  Entry e;
  // A directory byte of 0 stands for 256, the largest side the byte can name.
  e.width = d[0] ? d[0] : 256;
  e.height = d[1] ? d[1] : 256;
  e.depth = static_cast<int>(le16(d + 6));
  const uint64_t size = le32(d + 8);
  const uint64_t offset = le32(d + 12);
  // The order avoids overflow: file.size() - offset is computed only once offset is known to be
  // within the file. An entry with size 0 or reaching past the end keeps empty data and its
  // directory figures.
  if (offset > file.size() || size > file.size() - offset || size == 0)
    return e;
  e.data = file.subspan(static_cast<size_t>(offset), static_cast<size_t>(size));
  // The IHDR width and height sit at bytes 16 and 20, after the 8-byte signature, the chunk length
  // and the type. The bit depth is at 24 and the colour type at 25.
  if (isPng(e.data) && e.data.size() >= 26) {
    e.width = be32(e.data.data() + 16);
    e.height = be32(e.data.data() + 20);
    // The channel count is indexed by PNG colour type, so depth becomes bits per pixel. Type 6
    // with 8-bit samples gives 8 * 4 = 32, and type 3 (palette) gives 8 * 1. Unused types map to
    // 0, and they and any type above 6 count as one channel.
    static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    const int colorType = e.data[25];
    e.depth =
        e.data[24] * (colorType <= 6 ? std::max(kChannels[colorType], 1) : 1);
  } else if (e.data.size() >= 16 && le32(e.data.data()) >= 40) {
    e.width = static_cast<int32_t>(le32(e.data.data() + 4));
    // The DIB height counts both the colour rows and the mask rows, so half of it is the picture's
    // height.
    e.height = static_cast<int32_t>(le32(e.data.data() + 8)) / 2;
    e.depth = static_cast<int>(le16(e.data.data() + 14));
  }
  return e;
}

DecodedImage decodeDibEntry(std::span<const uint8_t> dib,
                            const std::string& name) {
  auto fail = [&](const char* reason) {
    throwDecodeError(GpStatus::GenericError, kFormat, name, reason);
  };
  if (dib.size() < 40) fail("an image entry is truncated");
  const uint32_t headerSize = le32(dib.data());
  if (headerSize < 40 || headerSize > dib.size())
    fail("an image entry has a damaged header");
  // The fields are read as signed 32-bit values, so a negative (top-down) height or width lands in
  // the rejection below.
  const int64_t width = static_cast<int32_t>(le32(dib.data() + 4));
  const int64_t doubled = static_cast<int32_t>(le32(dib.data() + 8));
  const int bits = static_cast<int>(le16(dib.data() + 14));
  const uint32_t compression = le32(dib.data() + 16);
  const uint32_t sizeImage = le32(dib.data() + 20);
  const uint32_t colorsUsed = le32(dib.data() + 32);
  const int64_t height = doubled / 2;
  if (doubled <= 0 || width <= 0 || height <= 0) {
    fail("an image entry declares an empty or upside-down image");
  }
  // A 1-bit entry widens 32 times on its way to 32 bits.
  checkDeclaredSize(kFormat, name, width, height, 32, dib.size(), 32);

  constexpr uint32_t kRgb = 0, kBitFields = 3;
  uint64_t paletteBytes = 0;
  // Entries of 8 bits or fewer carry a palette of 4-byte entries. Its length is colorsUsed capped
  // at 256, or 2^bits when colorsUsed is 0: a 4-bit entry with colorsUsed 0 has 16 * 4 = 64 bytes.
  if (bits <= 8) {
    paletteBytes = 4 * uint64_t{colorsUsed ? std::min<uint32_t>(colorsUsed, 256)
                                           : (1u << bits)};
  }
  // With a 40-byte header, BITFIELDS entries hold their three 4-byte channel masks between the
  // header and the pixels.
  if (compression == kBitFields && headerSize == 40) paletteBytes += 12;
  const uint64_t colorOffset = headerSize + paletteBytes;
  const bool uncompressed = compression == kRgb || compression == kBitFields;
  // Uncompressed colour data is sized from the dimensions, and compressed data is sized from the
  // header's image size. The AND mask starts right after it.
  const uint64_t colorBytes =
      uncompressed ? static_cast<uint64_t>(rowStride(width, bits)) * height
                   : sizeImage;
  const uint64_t maskOffset = colorOffset + colorBytes;
  const uint64_t maskStride = static_cast<uint64_t>(rowStride(width, 1));
  // When the mask would run past the entry, transparency comes only from a 32-bit entry's own
  // alpha.
  const bool hasMask = colorBytes > 0 && maskOffset <= dib.size() &&
                       maskStride * height <= dib.size() - maskOffset;

  // The toolkit's BMP reader decodes the colour pixels once the entry has
  // a file header and its true height.
  std::vector<uint8_t> bmp;
  bmp.reserve(14 + dib.size());
  bmp.push_back('B');
  bmp.push_back('M');
  // The 14-byte file header holds the total size, a zero reserved field and the pixel offset,
  // counted from the start of the new buffer.
  put32(bmp, static_cast<uint32_t>(14 + dib.size()));
  put32(bmp, 0);
  put32(bmp, static_cast<uint32_t>(14 + colorOffset));
  bmp.insert(bmp.end(), dib.begin(), dib.end());
  const uint32_t trueHeight = static_cast<uint32_t>(height);
  // The height field at DIB offset 8 is overwritten with the halved height, so the reader does not
  // take the mask rows for colour rows.
  std::memcpy(bmp.data() + 14 + 8, &trueHeight, 4);  // little-endian host
  // For uncompressed data a zero image size is the BMP convention, so the entry's own figure,
  // which may count the mask, is dropped.
  if (uncompressed) std::memset(bmp.data() + 14 + 20, 0, 4);
  Bitmap colors;
  try {
    colors = decodeBmp(bmp, name);
  } catch (const InvalidGraphicError& e) {
    // The BMP reader's reason, as the failure of this icon file.
    throw ImageDecodeError(GpStatus::GenericError, e.what());
  }
  // This guards the alpha and mask loops below, which index rows and columns by the header's width
  // and height.
  if (colors.width() != width || colors.height() != height) {
    fail("an image entry does not match its header");
  }

  DecodedImage image;
  image.sourceBits = 32;
  image.hasAlpha = true;
  image.bitmap = Bitmap(static_cast<int>(width), static_cast<int>(height),
                        PixelFormat::pf32bit);
  for (int y = 0; y < image.bitmap.height(); ++y) {
    auto* row = reinterpret_cast<Pixel32*>(image.bitmap.scanLine(y));
    colors.readRow32(y, row);
    // The fourth byte of a 32-bit entry is not alpha until checked below.
    for (int64_t x = 0; x < width; ++x) row[x] |= 0xFF000000u;
  }
  // A 32-bit entry carries alpha in its fourth byte; old ones leave it zero
  // everywhere and rely on the mask.
  bool ownAlpha = false;
  const uint64_t colorStride = static_cast<uint64_t>(rowStride(width, 32));
  // Alpha is taken from the entry's own bytes, not from the decoded bitmap. Source rows are
  // bottom-up, so output row y reads DIB row height - 1 - y.
  if (bits == 32 && uncompressed && colorOffset + colorBytes <= dib.size()) {
    for (int y = 0; y < image.bitmap.height() && !ownAlpha; ++y) {
      const uint8_t* src =
          dib.data() + colorOffset + (height - 1 - y) * colorStride;
      for (int64_t x = 0; x < width; ++x) {
        // One non-zero fourth byte anywhere is enough to treat the whole channel as alpha. An
        // entry whose fourth bytes are all zero stays opaque here and falls back to the mask.
        if (src[4 * x + 3] != 0) {
          ownAlpha = true;
          break;
        }
      }
    }
    for (int y = 0; ownAlpha && y < image.bitmap.height(); ++y) {
      const uint8_t* src =
          dib.data() + colorOffset + (height - 1 - y) * colorStride;
      uint8_t* out = image.bitmap.scanLine(y);
      for (int64_t x = 0; x < width; ++x) out[4 * x + 3] = src[4 * x + 3];
    }
  }
  if (!ownAlpha && hasMask) {
    for (int y = 0; y < image.bitmap.height(); ++y) {
      const uint8_t* mask =
          dib.data() + maskOffset + (height - 1 - y) * maskStride;
      uint8_t* out = image.bitmap.scanLine(y);
      for (int64_t x = 0; x < width; ++x) {
        // Mask rows are bottom-up and most-significant bit first. For x = 10 the bit is byte 1,
        // bit 5, and a set bit makes the pixel fully transparent.
        if ((mask[x >> 3] >> (7 - (x & 7))) & 1) out[4 * x + 3] = 0;
      }
    }
  }
  return image;
}

}  // namespace

bool looksLikeIco(std::span<const uint8_t> bytes) {
  // The header is a reserved 0, a type of 1 (icon) or 2 (cursor), and at least one directory
  // entry.
  return bytes.size() >= 6 && le16(bytes.data()) == 0 &&
         (le16(bytes.data() + 2) == 1 || le16(bytes.data() + 2) == 2) &&
         le16(bytes.data() + 4) >= 1;
}

DecodedImage decodeIco(std::span<const uint8_t> bytes,
                       const std::string& name) {
  if (!looksLikeIco(bytes)) {
    throwDecodeError(GpStatus::UnknownImageFormat, kFormat, name,
                     "it is not an icon file");
  }
  const size_t count = le16(bytes.data() + 4);
  // Each directory entry is 16 bytes after the 6-byte header. The count is at most 65535, so the
  // sum cannot overflow.
  if (6 + 16 * count > bytes.size()) {
    throwDecodeError(GpStatus::GenericError, kFormat, name,
                     "the file is truncated (its directory is incomplete)");
  }
  Entry best;
  for (size_t i = 0; i < count; ++i) {
    const Entry e = readEntry(bytes, bytes.data() + 6 + 16 * i);
    // A PNG entry's sides are 32-bit: their product needs all 64 bits.
    const uint64_t area = uint64_t(e.width) * uint64_t(e.height);
    const uint64_t bestArea = uint64_t(best.width) * uint64_t(best.height);
    // The first entry is always taken, and a later entry must have a strictly larger area, or the
    // same area and a greater depth. On a full tie the earlier entry stays.
    if (i == 0 || area > bestArea ||
        (area == bestArea && e.depth > best.depth)) {
      best = e;
    }
  }
  // Only the chosen entry's data is checked, so a larger entry that lies past the end fails the
  // file.
  if (best.data.empty()) {
    throwDecodeError(GpStatus::GenericError, kFormat, name,
                     "the file is truncated (its image lies past the end)");
  }
  if (!isPng(best.data)) return decodeDibEntry(best.data, name);
  // Every icon reads as 32 bits with alpha, whatever its entry held.
  DecodedImage image;
  image.bitmap = toBgra(decodePng(best.data, name));
  image.sourceBits = 32;
  image.hasAlpha = true;
  return image;
}

std::vector<uint8_t> encodeIco(const Bitmap& bitmap) {
  const int width = bitmap.width();
  const int height = bitmap.height();
  if (bitmap.empty()) throw Error("Cannot write an empty image as an icon.");
  if (width > 256 || height > 256) {
    throw Error(
        formatMessage("An icon cannot be %d x %d pixels large; the most "
                      "is 256 x 256.",
                      width, height));
  }
  // A pfDevice bitmap's fourth byte is not taken as alpha even though it is 32 bits wide, so such
  // bitmaps are written opaque.
  const bool ownAlpha = bitsPerPixel(bitmap.pixelFormat()) == 32 &&
                        bitmap.pixelFormat() != PixelFormat::pfDevice;
  const uint32_t colorStride = static_cast<uint32_t>(width) * 4;
  const uint32_t maskStride = static_cast<uint32_t>(rowStride(width, 1));
  // The image is the 40-byte header plus one 32-bit colour row and one mask row per line.
  const uint32_t imageBytes = 40 + (colorStride + maskStride) * height;
  std::vector<uint8_t> out;
  out.reserve(22 + imageBytes);
  put16(out, 0);
  put16(out, 1);
  put16(out, 1);
  // Sides of 256 are written as 0, the directory's code for 256.
  out.push_back(static_cast<uint8_t>(width == 256 ? 0 : width));
  out.push_back(static_cast<uint8_t>(height == 256 ? 0 : height));
  out.push_back(0);
  out.push_back(0);
  put16(out, 1);
  put16(out, 32);
  put32(out, imageBytes);
  // The image starts at 22: the 6-byte file header plus the single 16-byte directory entry.
  put32(out, 22);
  put32(out, 40);
  put32(out, static_cast<uint32_t>(width));
  // The DIB height is doubled to account for the mask rows that follow the colour rows.
  put32(out, static_cast<uint32_t>(height) * 2);
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);
  put32(out, (colorStride + maskStride) * height);
  // The resolution, colours-used and important-colours fields are left at zero.
  for (int i = 0; i < 4; ++i) put32(out, 0);
  std::vector<Pixel32> row(static_cast<size_t>(width));
  std::vector<uint8_t> mask(static_cast<size_t>(maskStride) * height, 0);
  // Rows are written bottom-up, as the DIB expects. The mask is built alongside and appended after
  // all the colour rows.
  for (int y = height - 1; y >= 0; --y) {
    bitmap.readRow32(y, row.data());
    uint8_t* maskRow =
        mask.data() + static_cast<size_t>(height - 1 - y) * maskStride;
    for (int x = 0; x < width; ++x) {
      const Pixel32 p = ownAlpha ? row[x] : (row[x] | 0xFF000000u);
      put32(out, p);
      // Every fully transparent pixel also gets its mask bit set, with the most significant bit
      // first.
      if ((p >> 24) == 0)
        maskRow[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  out.insert(out.end(), mask.begin(), mask.end());
  return out;
}

}  // namespace velumbra
