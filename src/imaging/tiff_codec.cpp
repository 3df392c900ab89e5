/*
 * Reads and writes TIFF wholly in memory through libtiff's client callbacks, with a MemoryFile as
 * the state they share: the callbacks move its position, and onError keeps the first libtiff error
 * there for the messages decodeTiff and encodeTiff raise. decodeTiff checks the declared size
 * against tiffMaxExpansion before allocating any pixels. It then reads single-sample strip images
 * of 1, 2, 4 or 8 bits row by row into indexed bitmaps, and hands every other layout to libtiff's
 * RGBA reader, whose raster becomes a straight-alpha 32-bit or a 24-bit bitmap. encodeTiff writes
 * 8-bit RGB in LZW strips into a growing vector.
 */
#include "imaging/tiff_codec.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "imaging/pixel_rows.h"

namespace velumbra {
namespace {

constexpr const char* kFormat = "TIFF";

// A TIFF held in memory, or growing in memory while libtiff writes it.
struct MemoryFile {
  // Reading sets data and size; writing sets out, and every callback then uses the vector instead,
  // so whether out is null decides the mode.
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::vector<uint8_t>* out = nullptr;
  // Byte offset shared by read, write and seek; a seek may leave it past the end, where reads
  // return 0 and the next write grows the vector.
  uint64_t position = 0;
  std::string error;
};

MemoryFile* fileOf(thandle_t handle) {
  return static_cast<MemoryFile*>(handle);
}

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t length) {
  MemoryFile* f = fileOf(handle);
  const uint64_t size = f->out ? f->out->size() : f->size;
  const uint8_t* data = f->out ? f->out->data() : f->data;
  // Copies no more than what remains after position: with size 100, position 90 and length 32 it
  // copies 10 and returns 10; at or past the end it returns 0.
  if (length <= 0 || f->position >= size) return 0;
  const size_t count = static_cast<size_t>(
      std::min<uint64_t>(static_cast<uint64_t>(length), size - f->position));
  std::memcpy(buffer, data + f->position, count);
  f->position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t writeProc(thandle_t handle, void* buffer, tmsize_t length) {
  MemoryFile* f = fileOf(handle);
  // Writing to a reader, or a negative length, is reported to libtiff as -1.
  if (!f->out || length < 0) return -1;
  try {
    const uint64_t end = f->position + static_cast<uint64_t>(length);
    // A write past the end grows the vector first, so a seek beyond the end followed by a write
    // leaves zero bytes in the gap; a failed resize is caught below.
    if (end > f->out->size()) f->out->resize(static_cast<size_t>(end));
    std::memcpy(f->out->data() + f->position, buffer,
                static_cast<size_t>(length));
  } catch (...) {
    return -1;  // libtiff reports the failed write
  }
  f->position += static_cast<uint64_t>(length);
  return length;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  MemoryFile* f = fileOf(handle);
  const uint64_t size = f->out ? f->out->size() : f->size;
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->position;
  if (whence == SEEK_END) base = size;
  // Any whence other than SEEK_CUR or SEEK_END takes base 0, as SEEK_SET does; the new position
  // may lie past the end.
  f->position = base + offset;
  return f->position;
}

// Nothing to release: the bytes belong to the caller or to the output vector.
int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle) {
  MemoryFile* f = fileOf(handle);
  return f->out ? f->out->size() : f->size;
}

// Reading maps the caller's bytes (libtiff only reads mapped memory, as it
// maps files read-only); unmapped reading of uncompressed tiles is broken
// in the library. Writing never maps.
int mapProc(thandle_t handle, void** base, toff_t* size) {
  MemoryFile* f = fileOf(handle);
  // Returning 0 for a writer makes libtiff go through readProc and writeProc instead of mapped
  // memory.
  if (f->out) return 0;
  *base = const_cast<uint8_t*>(f->data);
  *size = f->size;
  return 1;
}
void unmapProc(thandle_t, void*, toff_t) {}

// Keeps the first error; warnings are dropped, never printed.
int onError(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* f = static_cast<MemoryFile*>(user);
  if (f->error.empty()) {
    char text[512];
    // A message longer than the 512-byte buffer is cut short by vsnprintf.
    std::vsnprintf(text, sizeof text, format, args);
    f->error = text;
  }
  return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const {
    TIFFOpenOptionsFree(options);
  }
};
struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

TiffPtr open(const std::string& name, const char* mode, MemoryFile* file) {
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(
      TIFFOpenOptionsAlloc());
  // Allocation failure of the options yields a null pointer, which callers report as an unreadable
  // file or a failed encoding.
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, file);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, file);
  // No single libtiff allocation may exceed the smaller of the decode memory limit and 1 GiB.
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options.get(), static_cast<tmsize_t>(std::min<uint64_t>(
                         decodeMemoryLimit(), uint64_t{1} << 30)));
  return TiffPtr(TIFFClientOpenExt(name.c_str(), mode, file, readProc,
                                   writeProc, seekProc, closeProc, sizeProc,
                                   mapProc, unmapProc, options.get()));
}

}  // namespace

// The largest ratio of decoded to coded bytes allowed per compression; checkDeclaredSize uses it
// to reject a file whose declared pixels need far more memory than its size could yield. Schemes
// not listed get 32768.
uint64_t tiffMaxExpansion(int compression, uint32_t width) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;
    case COMPRESSION_DEFLATE:
    case COMPRESSION_ADOBE_DEFLATE:
      return 1100;
    case COMPRESSION_LZW:
      return 2731;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
      return 2048;
    // A fax-coded row can take a single bit whatever its width.
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return std::max<uint64_t>(64, width);
    default:
      return uint64_t{1} << 15;
  }
}

namespace {

[[noreturn]] void fail(const std::string& name, const MemoryFile& file,
                       const char* fallback) {
  // libtiff's first error is preferred to the fallback text, so the message names the library's
  // cause when there is one.
  throwDecodeError(GpStatus::GenericError, kFormat, name,
                   file.error.empty() ? fallback : file.error);
}

std::vector<PaletteEntry> colorMap(TIFF* tif, int bits) {
  uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
  // An absent colour map gives an empty palette, which decodeTiff reports as a missing colour map.
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return {};
  // One entry per index: 4 bits read 16 values of each channel.
  const size_t count = size_t{1} << bits;
  // Some writers store 8-bit values in the 16-bit table.
  bool eightBit = true;
  for (size_t i = 0; i < count; ++i) {
    if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
  }
  // 16-bit entries keep their high byte, so 65535 gives 255 and 0x8000 gives 128; when every entry
  // is at most 255 they are used unshifted.
  const int shift = eightBit ? 0 : 8;
  std::vector<PaletteEntry> palette(count);
  for (size_t i = 0; i < count; ++i) {
    palette[i] = PaletteEntry{static_cast<uint8_t>(red[i] >> shift),
                              static_cast<uint8_t>(green[i] >> shift),
                              static_cast<uint8_t>(blue[i] >> shift), 0};
  }
  return palette;
}

}  // namespace

DecodedImage decodeTiff(std::span<const uint8_t> bytes,
                        const std::string& name) {
  MemoryFile file;
  file.data = bytes.data();
  file.size = bytes.size();
  TiffPtr tif = open(name, "r", &file);
  if (!tif) fail(name, file, "it is not a readable TIFF file");

  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t compression = COMPRESSION_NONE, sampleFormat = SAMPLEFORMAT_UINT;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric)) {
    // Without the tag, three or more samples are read as RGB and fewer as black-at-zero grey.
    photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  uint16_t extraCount = 0;
  uint16_t* extraTypes = nullptr;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount,
                        &extraTypes);
  bool alpha = false;
  for (uint16_t i = 0; i < extraCount && extraTypes; ++i) {
    // Either an associated or an unassociated alpha sample marks the image as having alpha.
    if (extraTypes[i] == EXTRASAMPLE_ASSOCALPHA ||
        extraTypes[i] == EXTRASAMPLE_UNASSALPHA) {
      alpha = true;
    }
  }

  // Images matching this keep their indices; every other layout goes through libtiff's RGBA
  // conversion.
  const bool indexed =
      samples == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8) &&
      sampleFormat == SAMPLEFORMAT_UINT && !TIFFIsTiled(tif.get()) &&
      (photometric == PHOTOMETRIC_MINISWHITE ||
       photometric == PHOTOMETRIC_MINISBLACK ||
       photometric == PHOTOMETRIC_PALETTE);
  // In 64 bits: a file may declare 65535 samples of 65535 bits.
  const int64_t codedBits = std::max<int64_t>(1, int64_t{bits} * samples);
  // 2-bit samples are widened to 8-bit indices, the bitmap having no 2-bit format; 1, 4 and 8 bits
  // stay as they are.
  const int outBits = indexed ? (bits == 2 ? 8 : bits) : 32;
  // The allowed expansion grows with how many output bits each coded pixel becomes: 8-bit LZW RGB
  // has codedBits 24 and outBits 32, so (32 + 23) / 24 = 2 and the limit is 2731 * 2.
  checkDeclaredSize(
      kFormat, name, width, height, outBits, bytes.size(),
      tiffMaxExpansion(compression, width) *
          std::max<int64_t>(1, (outBits + codedBits - 1) / codedBits));

  DecodedImage image;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  if (indexed) {
    std::vector<PaletteEntry> palette;
    if (photometric == PHOTOMETRIC_PALETTE) {
      palette = colorMap(tif.get(), bits);
      if (palette.empty()) fail(name, file, "its colour map is missing");
    } else {
      palette = grayPalette(bits);
      if (photometric == PHOTOMETRIC_MINISWHITE) {
        // Min-is-white reverses the grey ramp so that index 0 is white.
        std::reverse(palette.begin(), palette.end());
      }
    }
    image.bitmap = Bitmap(w, h,
                          outBits == 1   ? PixelFormat::pf1bit
                          : outBits == 4 ? PixelFormat::pf4bit
                                         : PixelFormat::pf8bit);
    image.bitmap.setPalette(std::move(palette));
    image.sourceBits = outBits;
    const tmsize_t lineBytes = TIFFScanlineSize(tif.get());
    // Rows other than 2-bit are read straight into the bitmap row, so a libtiff scanline longer
    // than the stride is refused; 2-bit rows go through the packed buffer.
    if (lineBytes <= 0 || (bits != 2 && lineBytes > image.bitmap.stride())) {
      fail(name, file, "its rows do not match its width");
    }
    std::vector<uint8_t> packed(bits == 2 ? static_cast<size_t>(lineBytes) : 0);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = image.bitmap.scanLine(y);
      if (TIFFReadScanline(tif.get(), bits == 2 ? packed.data() : row,
                           static_cast<uint32_t>(y), 0) < 0) {
        fail(name, file, "the file is truncated");
      }
      if (bits == 2) {
        for (int x = 0; x < w; ++x) {
          row[x] =
              (packed[static_cast<size_t>(x) >> 2] >> (6 - 2 * (x & 3))) & 3;
        }
      }
    }
    return image;
  }

  char reason[1024] = {};
  if (!TIFFRGBAImageOK(tif.get(), reason)) {
    throwDecodeError(
        GpStatus::GenericError, kFormat, name,
        std::string("its pixel layout is not supported (") + reason + ")");
  }
  // libtiff writes 32-bit red, green, blue, alpha pixels bottom row first:
  // the layout of a pf32bit bitmap's memory with red and blue swapped.
  Bitmap raster(w, h, PixelFormat::pf32bit);
  // The final 1 stops at the first error, which fails the whole image.
  if (!TIFFReadRGBAImageOriented(tif.get(), width, height,
                                 reinterpret_cast<uint32_t*>(raster.bits()),
                                 ORIENTATION_BOTLEFT, 1)) {
    fail(name, file, "the file is truncated or damaged");
  }
  // Records the coded depth: 16-bit RGB or RGBA as 48 or 64 bits, otherwise 32 with alpha and 24
  // without.
  image.sourceBits = (bits == 16 && samples >= 3)
                         ? 16 * std::min<int>(samples, 4)
                     : alpha ? 32
                             : 24;
  if (alpha) {
    // libtiff hands alpha images over premultiplied; the decoded form keeps
    // straight alpha.
    for (int y = 0; y < h; ++y) {
      uint8_t* p = raster.scanLine(y);
      for (int x = 0; x < w; ++x, p += 4) {
        // straight() divides by alpha with rounding: a = 128, c = 64 gives (16320 + 64) / 128 =
        // 128; results clamp at 255 and alpha 0 gives black.
        const unsigned a = p[3];
        auto straight = [a](unsigned c) {
          return static_cast<uint8_t>(
              a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a));
        };
        // Red and blue trade places as they are converted, leaving blue, green, red and the
        // untouched alpha in place.
        const uint8_t red = straight(p[0]);
        p[0] = straight(p[2]);
        p[1] = straight(p[1]);
        p[2] = red;
      }
    }
    image.bitmap = std::move(raster);
    image.hasAlpha = true;
    return image;
  }
  image.bitmap = Bitmap(w, h, PixelFormat::pf24bit);
  for (int y = 0; y < h; ++y) {
    rgbaToBgrRow(static_cast<const Bitmap&>(raster).scanLine(y),
                 image.bitmap.scanLine(y), static_cast<size_t>(w));
  }
  return image;
}

std::vector<uint8_t> encodeTiff(const Bitmap& bitmap) {
  // An empty bitmap is refused before libtiff is opened.
  if (bitmap.empty()) throw Error("Cannot write an empty image as TIFF.");
  std::vector<uint8_t> out;
  MemoryFile file;
  file.out = &out;
  TiffPtr tif = open("image.tif", "w", &file);
  if (!tif) throw Error("TIFF encoding failed: " + file.error);
  const auto width = static_cast<uint32_t>(bitmap.width());
  const auto height = static_cast<uint32_t>(bitmap.height());
  TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // LZW with horizontal differencing of neighbouring samples.
  TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif.get(), TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // A strip size request of 0 leaves the rows per strip to libtiff's default.
  TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP,
               TIFFDefaultStripSize(tif.get(), 0));
  std::vector<Pixel32> pixels(width);
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3);
  for (uint32_t y = 0; y < height; ++y) {
    bitmap.readRow32(static_cast<int>(y), pixels.data());
    for (uint32_t x = 0; x < width; ++x) {
      // Bits 16 to 23 of each pixel are written as red, 8 to 15 as green and 0 to 7 as blue.
      rgb[3 * x] = static_cast<uint8_t>(pixels[x] >> 16);
      rgb[3 * x + 1] = static_cast<uint8_t>(pixels[x] >> 8);
      rgb[3 * x + 2] = static_cast<uint8_t>(pixels[x]);
    }
    if (TIFFWriteScanline(tif.get(), rgb.data(), y, 0) < 0) {
      throw Error("TIFF encoding failed: " + file.error);
    }
  }
  if (!TIFFWriteDirectory(tif.get()))
    throw Error("TIFF encoding failed: " + file.error);
  // Closing the TIFF here flushes what libtiff still holds into out before it is returned.
  tif.reset();
  return out;
}

}  // namespace velumbra
