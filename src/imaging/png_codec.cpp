/*
 * Decodes a PNG held in memory into a DecodedImage, and encodes a Bitmap as PNG bytes, both
 * through libpng and the PngIo and PngStruct glue. decodePng screens the raw chunk list first,
 * then reads the header and picks one of three outputs from the colour type and tRNS. It weighs
 * the declared size against the compressed bytes, sets libpng's transforms to match the chosen
 * bitmap format, and has libpng write rows straight into the bitmap's scanlines. Every libpng call
 * runs inside pngGuarded, and on failure io.message carries libpng's text into the raised error.
 */
#include "imaging/png_codec.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "imaging/png_glue.h"

namespace velumbra {
namespace {

constexpr const char* kFormat = "PNG";

// Deflate expands one byte to at most 1032; rows add a filter byte and
// the bitmap pads them, so allow twice that per unit of widening.
constexpr uint64_t kMaxExpansion = 2200;

struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  bool hasTrns = false;
};

// Indexed keeps index bytes and adds a palette; Bgr and Bgra are expanded by libpng into 8-bit
// channels, blue first.
enum class Output { Indexed, Bgr, Bgra };

// Sets up libpng's transformations for the chosen output; returns the bytes
// per row libpng will deliver. Runs under pngGuarded.
size_t setUpTransforms(png_structp png, png_infop info, Output output,
                       int bitDepth) {
  // Depths 1, 4 and 8 stay packed as pf1bit, pf4bit and pf8bit rows; depth 2 has no bitmap format,
  // so it is unpacked to a byte per pixel; 16-bit grey is scaled to 8.
  if (output == Output::Indexed) {
    if (bitDepth == 2) png_set_packing(png);
    if (bitDepth == 16) png_set_scale_16(png);
  } else {
    // Expansion also turns tRNS into an alpha channel, which is why tRNS leads to Bgra.
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_bgr(png);
  }
  // Lets png_read_image run every interlace pass over the full rows.
  png_set_interlace_handling(png);
  // Must follow all transforms, so that the row bytes below reflect them.
  png_read_update_info(png, info);
  return png_get_rowbytes(png, info);
}

// Sum of the IDAT chunks' lengths, walking the chunk list as far as the
// data goes; the decoder reports a broken list itself.
uint64_t compressedBytes(std::span<const uint8_t> bytes) {
  uint64_t total = 0;
  // Skips the 8-byte signature; each chunk takes 12 bytes plus its length (length, type, CRC). An
  // IHDR at offset 8 with length 13 puts the next chunk at 33.
  size_t at = 8;
  while (at + 12 <= bytes.size()) {
    const uint32_t length = (uint32_t{bytes[at]} << 24) |
                            (uint32_t{bytes[at + 1]} << 16) |
                            (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    if (std::memcmp(bytes.data() + at + 4, "IDAT", 4) == 0) total += length;
    if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0) break;
    // Stops at a chunk that runs past the end, so `at` never leaves the data.
    if (length > bytes.size() - at - 12) break;
    at += 12 + static_cast<size_t>(length);
  }
  return total;
}

[[noreturn]] void fail(const std::string& name, const char* message) {
  // An empty message means the failure came with no libpng text.
  throwDecodeError(GpStatus::GenericError, kFormat, name,
                   message[0] ? message : "the file is damaged");
}

// libpng allocates an ancillary chunk's declared length before it reads
// it, so a 42-byte file naming a 1.6 GB zTXt chunk costs 1.6 GB. Such a
// chunk cannot be in the file: refuse it before libpng sees it. Image data
// (IDAT) streams and keeps libpng's own account of a truncated file.
void refuseChunksLongerThanTheFile(std::span<const uint8_t> bytes,
                                   const std::string& name) {
  size_t at = 8;
  while (at + 8 <= bytes.size()) {
    const uint32_t length = png_get_uint_32(bytes.data() + at);
    const std::string type(reinterpret_cast<const char*>(bytes.data() + at + 4),
                           4);
    if (type == "IEND") return;
    const size_t left = bytes.size() - at - 8;
    // Adds 4 for the CRC, in 64 bits so that a length near 2^32 cannot wrap. In a 100-byte file, a
    // chunk at offset 33 has 59 bytes left and may declare at most 55.
    if (type != "IDAT" && uint64_t{length} + 4 > left) {
      throwDecodeError(
          GpStatus::GenericError, kFormat, name,
          formatMessage("its %s chunk declares %u bytes, more than the %zu "
                        "left in the file; the file is damaged or truncated",
                        type.c_str(), length, left));
    }
    // Only an IDAT can move `at` past the end here, and the loop test then ends the walk.
    at += 12 + size_t{length};
  }
}

}  // namespace

DecodedImage decodePng(std::span<const uint8_t> bytes,
                       const std::string& name) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) {
    throwDecodeError(GpStatus::UnknownImageFormat, kFormat, name,
                     "it is not a PNG file");
  }
  refuseChunksLongerThanTheFile(bytes, name);
  PngIo io;
  io.data = bytes.data();
  io.size = bytes.size();
  PngStruct s(PngStruct::Direction::Read, io);
  if (!s.started()) {
    throwDecodeError(GpStatus::OutOfMemory, kFormat, name,
                     "not enough memory to start the decoder");
  }
  // libpng raises an error while reading the header when either side is larger.
  png_set_user_limits(s.png, kMaxBitmapSide, kMaxBitmapSide);

  PngHeader header;
  if (!pngGuarded(s.png, [&] {
        png_read_info(s.png, s.info);
        header.width = png_get_image_width(s.png, s.info);
        header.height = png_get_image_height(s.png, s.info);
        header.bitDepth = png_get_bit_depth(s.png, s.info);
        header.colorType = png_get_color_type(s.png, s.info);
        header.hasTrns = png_get_valid(s.png, s.info, PNG_INFO_tRNS) != 0;
      })) {
    fail(name, io.message);
  }

  const bool palette = header.colorType == PNG_COLOR_TYPE_PALETTE;
  const bool gray = header.colorType == PNG_COLOR_TYPE_GRAY;
  Output output = Output::Bgr;
  // A palette's transparency goes to paletteAlpha, so it stays indexed; grey with tRNS needs real
  // alpha.
  if (palette || (gray && !header.hasTrns)) {
    output = Output::Indexed;
  } else if ((header.colorType & PNG_COLOR_MASK_ALPHA) || header.hasTrns) {
    output = Output::Bgra;
  }
  // 16-bit samples become 8-bit and 2-bit ones become bytes, so indexBits is 1, 4 or 8.
  int indexBits = std::min(header.bitDepth, 8);
  if (indexBits == 2) indexBits = 8;
  const int outBits = output == Output::Indexed ? indexBits
                      : output == Output::Bgr   ? 24
                                                : 32;
  const int channels = palette                                     ? 1
                       : (header.colorType & PNG_COLOR_MASK_COLOR) ? 3
                                                                   : 1;
  // Bits per pixel in the file. The allowance is multiplied by how many times wider a pixel gets,
  // rounded up: 1-bit grey with tRNS goes from 1 to 32 bits, giving 32 x 2200 = 70400; 16-bit RGBA
  // goes from 64 to 32, giving 1.
  const int rawBits =
      header.bitDepth *
      (channels + ((header.colorType & PNG_COLOR_MASK_ALPHA) ? 1 : 0));
  checkDeclaredSize(
      kFormat, name, header.width, header.height, outBits,
      compressedBytes(bytes),
      kMaxExpansion * std::max(1, (outBits + rawBits - 1) / rawBits));

  size_t rowBytes = 0;
  if (!pngGuarded(s.png,
                  [&] {
                    rowBytes =
                        setUpTransforms(s.png, s.info, output, header.bitDepth);
                  }) ||
      rowBytes == 0) {
    fail(name, io.message);
  }

  DecodedImage image;
  const PixelFormat format = output == Output::Bgra  ? PixelFormat::pf32bit
                             : output == Output::Bgr ? PixelFormat::pf24bit
                             : indexBits == 1        ? PixelFormat::pf1bit
                             : indexBits == 4        ? PixelFormat::pf4bit
                                                     : PixelFormat::pf8bit;
  image.bitmap = Bitmap(static_cast<int>(header.width),
                        static_cast<int>(header.height), format);
  image.sourceBits = outBits;
  image.hasAlpha = output == Output::Bgra;
  // png_read_image writes rowBytes into each scanline, so longer rows would overrun the bitmap.
  if (rowBytes > static_cast<size_t>(image.bitmap.stride())) {
    fail(name, "its rows are longer than its width allows");
  }
  if (output == Output::Indexed) {
    if (palette) {
      // These stay null and 0 when the file has no tRNS, and then no paletteAlpha is set.
      png_colorp entries = nullptr;
      png_bytep alpha = nullptr;
      int count = 0, alphaCount = 0;
      if (!pngGuarded(s.png, [&] {
            png_get_PLTE(s.png, s.info, &entries, &count);
            png_color_16p ignored = nullptr;
            if (png_get_valid(s.png, s.info, PNG_INFO_tRNS)) {
              png_get_tRNS(s.png, s.info, &alpha, &alphaCount, &ignored);
            }
          })) {
        fail(name, io.message);
      }
      // A palette longer than the depth can index has nothing to add.
      count = std::min(count, 1 << indexBits);
      std::vector<PaletteEntry> colors;
      for (int i = 0; i < count; ++i) {
        colors.push_back(
            {entries[i].red, entries[i].green, entries[i].blue, 0});
      }
      image.bitmap.setPalette(std::move(colors));
      if (alphaCount > 0 && alpha) {
        // Entries past the tRNS list stay opaque; tRNS values past the trimmed palette are
        // ignored.
        image.paletteAlpha.assign(static_cast<size_t>(count), 255);
        for (int i = 0; i < std::min(alphaCount, count); ++i) {
          image.paletteAlpha[static_cast<size_t>(i)] = alpha[i];
        }
      }
    } else {
      // The ramp depth matches the indexed depth, with 16-bit files scaled to 8.
      image.bitmap.setPalette(grayPalette(std::min(header.bitDepth, 8)));
    }
  }

  // The pointer vector is built outside pngGuarded, because the guarded steps must create nothing
  // with a destructor.
  std::vector<png_bytep> rows(header.height);
  for (png_uint_32 y = 0; y < header.height; ++y) {
    rows[y] = image.bitmap.scanLine(static_cast<int>(y));
  }
  if (!pngGuarded(s.png, [&] { png_read_image(s.png, rows.data()); })) {
    fail(name, io.message);
  }
  return image;
}

std::vector<uint8_t> encodeBitmapAsPng(const Bitmap& bitmap) {
  if (bitmap.empty()) throw Error("Cannot write an empty image as PNG.");
  const Bitmap* source = &bitmap;
  Bitmap converted;
  const PixelFormat format = bitmap.pixelFormat();
  // libpng has no 15- or 16-bit layout, so these are written from a 24-bit copy; `source` then
  // points at the copy.
  if (format == PixelFormat::pf15bit || format == PixelFormat::pf16bit) {
    converted = bitmap;
    converted.setPixelFormat(PixelFormat::pf24bit);
    source = &converted;
  }
  PngHeader header;
  header.width = static_cast<png_uint_32>(source->width());
  header.height = static_cast<png_uint_32>(source->height());
  std::vector<png_color> palette;
  const bool indexed = isIndexed(source->pixelFormat());
  if (indexed) {
    header.bitDepth = bitsPerPixel(source->pixelFormat());
    header.colorType = PNG_COLOR_TYPE_PALETTE;
    // A bitmap without its own palette writes the format's default one.
    const std::vector<PaletteEntry> own =
        source->palette().empty()
            ? Bitmap::defaultPalette(source->pixelFormat())
            : source->palette();
    // Every index the depth allows gets an entry: indices past the
    // bitmap's palette read black, and stay black in the file.
    const size_t count = size_t{1} << header.bitDepth;
    for (size_t i = 0; i < count; ++i) {
      palette.push_back(i < own.size()
                            ? png_color{own[i].red, own[i].green, own[i].blue}
                            : png_color{0, 0, 0});
    }
  } else {
    header.bitDepth = 8;
    header.colorType = PNG_COLOR_TYPE_RGB;
  }
  // 32-bit rows carry a fourth byte per pixel, which png_set_filler strips on write, so alpha is
  // never written.
  const bool filler = bitsPerPixel(source->pixelFormat()) == 32;

  std::vector<uint8_t> out;
  PngIo io;
  io.out = &out;
  PngStruct s(PngStruct::Direction::Write, io);
  if (!s.started()) throw OutOfMemoryError("Cannot start the PNG encoder.");
  // The row pointers only read the bitmap; the cast just satisfies libpng's signature.
  std::vector<png_bytep> rows(header.height);
  for (png_uint_32 y = 0; y < header.height; ++y) {
    rows[y] = const_cast<png_bytep>(source->scanLine(static_cast<int>(y)));
  }
  if (!pngGuarded(s.png, [&] {
        png_set_IHDR(s.png, s.info, header.width, header.height,
                     header.bitDepth, header.colorType, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (indexed) {
          png_set_PLTE(s.png, s.info, palette.data(),
                       static_cast<int>(palette.size()));
        }
        png_write_info(s.png, s.info);
        // Set after png_write_info, it has libpng swap the blue-first bitmap rows into the file's
        // RGB order.
        if (!indexed) png_set_bgr(s.png);
        if (filler) png_set_filler(s.png, 0, PNG_FILLER_AFTER);
        png_write_image(s.png, rows.data());
        png_write_end(s.png, s.info);
      })) {
    // When the output vector could not grow, the message is "out of memory".
    throw Error(std::string("PNG encoding failed: ") + io.message);
  }
  return out;
}

}  // namespace velumbra
