// Image files made in code for the loader tests: PNG, JPEG and TIFF written
// with the reference libraries, GIF and ICO assembled byte by byte (so that
// broken and lying files are as easy to make as good ones).
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/bitmap.h"
#include "toolkit/bmp_fixtures.h"
#include "toolkit/temp_dir.h"

namespace velumbra::testutil {

using Bytes = std::vector<uint8_t>;

// One colour-table entry for GIF tables and ICO palettes. It defaults to black, so the padding
// entries that putTable adds come out as (0, 0, 0).
struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// Writes the most significant byte first, as the PNG chunk fields and CRCs need: 0x01020304
// becomes 01 02 03 04.
inline void put32be(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<uint8_t>(v >> shift));
  }
}

// ---------------------------------------------------------------- PNG

struct PngSpec {
  int width = 1;
  int height = 1;
  // The colour type and bit depth go straight to png_set_IHDR. If the pair is not valid, libpng
  // raises an error and makePng's write fails.
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  bool interlace = false;
  std::vector<png_color> palette;
  std::vector<uint8_t> trnsAlpha;  // palette transparency
  bool trnsColor = false;          // grey / RGB transparency: trnsValue
  png_color_16 trnsValue{};
  // makePng checks only that there are `height` rows. libpng reads a full row size from each
  // pointer, so each row must be that long: 6 bytes for two RGB pixels at 8 bits.
  std::vector<Bytes> rows;  // packed as PNG stores them, top row first
};

namespace detail {
// The write callback installed by png_set_write_fn. Its io pointer is makePng's output vector, so
// each piece that libpng emits is appended in order.
inline void pngAppend(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// The output is held in memory, so there is nothing to flush.
inline void pngFlush(png_structp) {}
// libpng reports errors by longjmp to the buffer set here, and setjmp then returns non-zero, so
// the function returns false. The function holds no objects with destructors, so the jump skips no
// cleanup.
inline bool pngWrite(png_structp png, png_infop info, const PngSpec* spec,
                     png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, spec->width, spec->height, spec->bitDepth,
               spec->colorType,
               spec->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // PLTE is written only when a palette is given. A palette colour type without one makes libpng
  // fail.
  if (!spec->palette.empty()) {
    png_set_PLTE(png, info, const_cast<png_colorp>(spec->palette.data()),
                 static_cast<int>(spec->palette.size()));
  }
  // trnsAlpha wins over trnsColor. If both are set, only the palette alpha is written.
  if (!spec->trnsAlpha.empty()) {
    png_set_tRNS(png, info, const_cast<png_bytep>(spec->trnsAlpha.data()),
                 static_cast<int>(spec->trnsAlpha.size()), nullptr);
  } else if (spec->trnsColor) {
    png_set_tRNS(png, info, nullptr, 0,
                 const_cast<png_color_16p>(&spec->trnsValue));
  }
  png_write_info(png, info);
  // Interlace handling must be turned on after the header and before the rows, so that
  // png_write_image makes the seven Adam7 passes itself.
  if (spec->interlace) png_set_interlace_handling(png);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}
}  // namespace detail

// If the row count does not match the height, this records a non-fatal failure and returns no
// bytes. If libpng raises an error, it records a failed expectation and returns whatever was
// appended before the error.
inline Bytes makePng(const PngSpec& spec) {
  Bytes out;
  if (spec.rows.size() != static_cast<size_t>(spec.height)) {
    ADD_FAILURE() << "the PNG spec needs one row for each of its lines";
    return out;
  }
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, detail::pngAppend, detail::pngFlush);
  std::vector<png_bytep> rows;
  for (const Bytes& row : spec.rows)
    rows.push_back(const_cast<png_bytep>(row.data()));
  // The row pointers point into spec.rows, which stays alive for the whole call.
  const bool ok = detail::pngWrite(png, info, &spec, rows.data());
  // This is reached on both outcomes of pngWrite, so both structs are always freed.
  png_destroy_write_struct(&png, &info);
  EXPECT_TRUE(ok) << "libpng refused the test image";
  return out;
}

// A 2 x 2 RGB PNG.
inline Bytes tinyPng() {
  PngSpec spec;
  spec.width = 2;
  spec.height = 2;
  // Each row is 6 bytes: 2 pixels of 3 channels.
  spec.rows = {Bytes{1, 2, 3, 4, 5, 6}, Bytes{7, 8, 9, 10, 11, 12}};
  return makePng(spec);
}

// Rewrites the width and height of a PNG's IHDR (with a valid CRC), for
// files that lie about their size.
inline Bytes withPngSize(Bytes png, uint32_t width, uint32_t height) {
  // Assumes the layout libpng writes: an 8-byte signature, then IHDR with its length at 8, type at
  // 12, width at 16 and height at 20. The 17 CRC bytes are the type plus the 13 data bytes, and
  // the CRC sits at 12 + 4 + 13 = 29.
  Bytes size;
  put32be(size, width);
  put32be(size, height);
  std::memcpy(png.data() + 16, size.data(), 8);
  // zlib's crc32 starting from 0 is the CRC that PNG chunks use.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
  Bytes crcBytes;
  put32be(crcBytes, crc);
  std::memcpy(png.data() + 29, crcBytes.data(), 4);
  return png;
}

// A rows-of-bytes image: `bytesPerRow` bytes per row from `value(x, y)`.
inline std::vector<Bytes> rowsOf(
    int bytesPerRow, int height,
    const std::function<uint8_t(int, int)>& value) {
  // `x` is a byte index, not a pixel index: for two RGB pixels, bytesPerRow is 6 and x runs from 0
  // to 5.
  std::vector<Bytes> rows(static_cast<size_t>(height),
                          Bytes(static_cast<size_t>(bytesPerRow)));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < bytesPerRow; ++x) rows[y][x] = value(x, y);
  }
  return rows;
}

// ---------------------------------------------------------------- JPEG

// A JPEG of `pixels` (blue, green, red rows top-down, or grey bytes, or
// CMYK quads) made with TurboJPEG.
inline Bytes makeJpeg(const Bytes& pixels, int width, int height,
                      int pixelFormat, int subsampling, int quality = 95) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // A pitch of 0 means the rows are packed tightly. A null output pointer with size 0 lets
  // TurboJPEG allocate the buffer, which is copied into Bytes and then freed with tjFree.
  const int result =
      tjCompress2(tj, pixels.data(), width, 0, height, pixelFormat, &out, &size,
                  subsampling, quality, 0);
  // A failure is recorded without stopping the test, with the error text taken from the handle.
  EXPECT_EQ(result, 0) << tjGetErrorStr2(tj);
  Bytes bytes(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

// ---------------------------------------------------------------- GIF

struct GifFrameSpec {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  Bytes indices;  // top row first
  // -1 writes no Graphic Control Extension. Any other value is written into one as the transparent
  // index.
  int transparent = -1;
  bool interlace = false;
  std::vector<Rgb> localTable = {};  // size a power of two, or empty
};

// LZW data that codes every pixel as a literal, clearing the table before
// it would need wider codes: valid for any decoder, and it lets a test put
// any index (also one past the colour table) into a frame.
inline Bytes gifLiteralLzw(const Bytes& indices, int minCodeSize) {
  Bytes packed;
  uint32_t buffer = 0;
  int bits = 0;
  // The decoder starts with codes one bit wider than the minimum. Its table holds 2^min literals,
  // then clear, then end, so the first free code is 2^min + 2.
  const int codeSize = minCodeSize + 1;
  auto emit = [&](uint32_t code) {
    // Codes are packed least significant bit first, as GIF does. Fewer than 8 bits stay in the
    // buffer between calls.
    buffer |= code << bits;
    bits += codeSize;
    while (bits >= 8) {
      packed.push_back(static_cast<uint8_t>(buffer));
      buffer >>= 8;
      bits -= 8;
    }
  };
  const uint32_t clear = 1u << minCodeSize;
  // After a clear, each literal but the first adds one table entry in the decoder. With
  // minCodeSize 8: codes are 9 bits, clear is 256, and perClear is 512 - 256 - 3 = 253. After 253
  // literals the next free code is 510, below the 512 at which the decoder would widen. The max
  // keeps tiny sizes usable: minCodeSize 1 would give -1.
  const int perClear = std::max(1, (1 << codeSize) - (1 << minCodeSize) - 3);
  int run = 0;
  emit(clear);
  for (uint8_t index : indices) {
    if (run == perClear) {
      emit(clear);
      run = 0;
    }
    emit(index);
    ++run;
  }
  emit(clear + 1);
  // Flushes the last partial byte. Its high bits are zero.
  if (bits > 0) packed.push_back(static_cast<uint8_t>(buffer));
  Bytes out;
  out.push_back(static_cast<uint8_t>(minCodeSize));
  // The data goes out as sub-blocks of at most 255 bytes, each after its length byte: 600 packed
  // bytes become blocks of 255, 255 and 90, then the zero terminator.
  for (size_t at = 0; at < packed.size(); at += 255) {
    const size_t n = std::min<size_t>(255, packed.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), packed.begin() + at, packed.begin() + at + n);
  }
  out.push_back(0);
  return out;
}

// Returns the smallest N of at least 1 with 2^N >= size: 4 gives 2, 5 gives 3, and 0 or 1 gives 1.
// GIF stores N - 1 in three bits.
inline int tableBits(size_t size) {
  int bits = 1;
  while ((size_t{1} << bits) < size) ++bits;
  return bits;
}

inline void putTable(Bytes& out, const std::vector<Rgb>& table) {
  // Pads the table with black up to the power of two that the flags announce: 5 colours are
  // written as 8.
  const size_t size = size_t{1} << tableBits(table.size());
  for (size_t i = 0; i < size; ++i) {
    const Rgb c = i < table.size() ? table[i] : Rgb{};
    out.insert(out.end(), {c.r, c.g, c.b});
  }
}

inline Bytes makeGif(int screenWidth, int screenHeight,
                     const std::vector<Rgb>& globalTable,
                     const std::vector<GifFrameSpec>& frames,
                     int background = 0) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  put16le(out, static_cast<uint32_t>(screenWidth));
  put16le(out, static_cast<uint32_t>(screenHeight));
  // 0x70 sets only the colour-resolution bits. 0xF0 also sets the global-table flag, and the low
  // bits carry the table size. The byte after the background index is the pixel aspect, 0.
  out.push_back(
      globalTable.empty()
          ? 0x70
          : static_cast<uint8_t>(0xF0 | (tableBits(globalTable.size()) - 1)));
  out.push_back(static_cast<uint8_t>(background));
  out.push_back(0);
  if (!globalTable.empty()) putTable(out, globalTable);
  for (const GifFrameSpec& f : frames) {
    if (f.transparent >= 0) {
      // Block size 4, packed byte 0x01 (transparent flag only, disposal 0), zero delay, the index,
      // and the block terminator.
      out.insert(out.end(), {0x21, 0xF9, 4, 0x01, 0, 0,
                             static_cast<uint8_t>(f.transparent), 0});
    }
    out.push_back(0x2C);
    put16le(out, static_cast<uint32_t>(f.left));
    put16le(out, static_cast<uint32_t>(f.top));
    put16le(out, static_cast<uint32_t>(f.width));
    put16le(out, static_cast<uint32_t>(f.height));
    // 0x40 marks interlaced rows, and 0x80 a local table whose size goes in the low bits.
    uint8_t flags = f.interlace ? 0x40 : 0;
    if (!f.localTable.empty())
      flags |= 0x80 | (tableBits(f.localTable.size()) - 1);
    out.push_back(flags);
    if (!f.localTable.empty()) putTable(out, f.localTable);
    // Interlaced frames are stored in four passes: every 8th row from 0, every 8th from 4, every
    // 4th from 2, then every 2nd from 1. Height 5 gives rows 0, 4, 2, 1, 3. `indices` must hold
    // width * height bytes.
    Bytes order = f.indices;
    if (f.interlace) {
      order.clear();
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < f.height; y += kStep[pass]) {
          order.insert(order.end(), f.indices.begin() + y * f.width,
                       f.indices.begin() + (y + 1) * f.width);
        }
      }
    }
    // A minimum code size of 8 makes every byte value a literal, whatever the table size.
    const Bytes lzw = gifLiteralLzw(order, 8);
    out.insert(out.end(), lzw.begin(), lzw.end());
  }
  // The GIF trailer.
  out.push_back(0x3B);
  return out;
}

// ---------------------------------------------------------------- TIFF

struct TiffSpec {
  int width = 1;
  int height = 1;
  int samples = 3;
  int bits = 8;
  int photometric = PHOTOMETRIC_RGB;
  int compression = COMPRESSION_NONE;
  int extraSample = -1;  // EXTRASAMPLE_* for the last sample, or -1
  bool tiled = false;
  // Written only when `red` is non-empty. libtiff reads 2^bits entries from each of the three
  // arrays.
  std::vector<uint16_t> red, green, blue;  // colour map
  std::vector<Bytes> rows;                 // packed, top row first
};

// Written by libtiff into a scratch file and read back.
inline Bytes makeTiff(const TiffSpec& spec) {
  // libtiff is opened by path, so the file goes into a scratch directory. The bytes are read back
  // before `dir` goes out of scope.
  TempDir dir;
  const std::string path = dir.file("t.tif");
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
  // Contiguous planes match `rows`, where each pixel's samples sit together.
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
  if (spec.extraSample >= 0) {
    const uint16_t extra = static_cast<uint16_t>(spec.extraSample);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  if (!spec.red.empty()) {
    TIFFSetField(tif, TIFFTAG_COLORMAP, spec.red.data(), spec.green.data(),
                 spec.blue.data());
  }
  if (spec.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    // Tiles are 16 x 16, and each buffer has libtiff's tile size and starts as zeros. Parts of
    // edge tiles outside the image stay zero.
    const tmsize_t tileBytes = TIFFTileSize(tif);
    const size_t rowBytes = spec.rows.empty() ? 0 : spec.rows[0].size();
    // The tile copy moves whole-byte pixels: 3 samples of 8 bits give 3 bytes.
    const size_t pixelBytes = static_cast<size_t>(spec.samples * spec.bits / 8);
    for (int ty = 0; ty < spec.height; ty += 16) {
      for (int tx = 0; tx < spec.width; tx += 16) {
        Bytes tile(static_cast<size_t>(tileBytes), 0);
        for (int y = 0; y < 16 && ty + y < spec.height; ++y) {
          for (int x = 0; x < 16 && tx + x < spec.width; ++x) {
            std::memcpy(tile.data() + (y * 16 + x) * pixelBytes,
                        spec.rows[ty + y].data() + (tx + x) * pixelBytes,
                        pixelBytes);
          }
        }
        (void)rowBytes;
        TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
      }
    }
  } else {
    // Scanlines must be written in increasing y. They are grouped into strips of two rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
    for (int y = 0; y < spec.height; ++y) {
      TIFFWriteScanline(tif, const_cast<uint8_t*>(spec.rows[y].data()), y, 0);
    }
  }
  // Closing writes the directory and flushes the file, so it must come before the read.
  TIFFClose(tif);
  return readBytes(path);
}

// ---------------------------------------------------------------- ICO

struct IcoEntry {
  Bytes data;     // a PNG, or a DIB made by dibEntry
  // Stored as one byte, so a value of 256 is written as 0.
  int width = 0;  // as the directory says (0 means 256)
  int height = 0;
  int bitCount = 0;
};

inline Bytes makeIco(const std::vector<IcoEntry>& entries) {
  Bytes out;
  put16le(out, 0);
  put16le(out, 1);
  put16le(out, static_cast<uint32_t>(entries.size()));
  // The image data starts after the 6-byte header and 16 bytes for each entry: with two entries,
  // the first image is at offset 38. Offsets then grow by each entry's size, matching the order of
  // the data appended below.
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
  for (const IcoEntry& e : entries) {
    // The directory entry holds width, height, colour count 0, reserved 0, planes 1, bit count,
    // data size and offset.
    out.push_back(static_cast<uint8_t>(e.width));
    out.push_back(static_cast<uint8_t>(e.height));
    out.push_back(0);
    out.push_back(0);
    put16le(out, 1);
    put16le(out, static_cast<uint32_t>(e.bitCount));
    put32le(out, static_cast<uint32_t>(e.data.size()));
    put32le(out, offset);
    offset += static_cast<uint32_t>(e.data.size());
  }
  for (const IcoEntry& e : entries)
    out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

// A DIB icon entry: 40-byte header with the height doubled, the palette,
// the colour rows (bottom row first, `xorRows` top row first, already
// packed and padded) and the AND mask (top row first, one bit a pixel).
inline Bytes dibEntry(int width, int height, int bits,
                      const std::vector<Rgb>& palette,
                      const std::vector<Bytes>& xorRows,
                      const std::vector<Bytes>& maskRows) {
  Bytes out;
  put32le(out, 40);
  put32le(out, static_cast<uint32_t>(width));
  // The height is doubled because the XOR image and the AND mask are stacked.
  put32le(out, static_cast<uint32_t>(height * 2));
  put16le(out, 1);
  put16le(out, static_cast<uint32_t>(bits));
  // No compression and no image size. The next four zero words are the two resolutions and the two
  // colour counts.
  put32le(out, 0);
  put32le(out, 0);
  for (int i = 0; i < 4; ++i) put32le(out, 0);
  // Palette entries are stored as blue, green, red and a zero byte.
  for (const Rgb& c : palette) out.insert(out.end(), {c.b, c.g, c.r, 0});
  // Both loops walk from the last row up, so the file holds bottom-up rows. Each vector must have
  // `height` rows.
  for (int y = height - 1; y >= 0; --y)
    out.insert(out.end(), xorRows[y].begin(), xorRows[y].end());
  for (int y = height - 1; y >= 0; --y)
    out.insert(out.end(), maskRows[y].begin(), maskRows[y].end());
  return out;
}

// ---------------------------------------------------------------- pixels

inline Color pixelOf(const Bitmap& bitmap, int x, int y) {
  return bitmap.pixel(x, y);
}

// Returns the path of the written file, which lives inside `dir`.
inline std::string writeTemp(const TempDir& dir, const std::string& name,
                             const Bytes& bytes) {
  const std::string path = dir.file(name);
  writeBytes(path, bytes);
  return path;
}

}  // namespace velumbra::testutil
