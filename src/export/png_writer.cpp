#include "export/png_writer.h"

#include <png.h>

#include <algorithm>
#include <memory>

#include "export/bgr_rows.h"
#include "export/parallel_deflate.h"
#include "export/png_filter.h"
#include "imaging/png_glue.h"
#include "toolkit/errors.h"
#include "toolkit/file_io.h"
#include "toolkit/pixel_memory.h"

namespace velumbra {
namespace {

struct PixelsReleaser {
  void operator()(uint8_t* block) const { releasePixels(block); }
};

// `row(y)` gives image row y (from the top) as `channels` bytes a pixel.
template <typename Rows>
std::vector<uint8_t> compressRows(int width, int height, int channels,
                                  int threads, Rows row) {
  const size_t rowBytes = 1 + channels * static_cast<size_t>(width);
  const size_t count = rowBytes * static_cast<size_t>(height);
  // Page-sized, and the next page exported needs the same again: pixel
  // memory, which the thread keeps for it, spares the kernel's fresh pages.
  const std::unique_ptr<uint8_t, PixelsReleaser> filtered(
      allocatePixels(count, false));
  if (!filtered) {
    throw OutOfMemoryError("Not enough memory to compress a PNG image.");
  }
  for (int y = 0; y < height; ++y) {
    filterRowSub(row(y), static_cast<size_t>(width), channels,
                 filtered.get() + rowBytes * static_cast<size_t>(y));
  }
  return zlibStream(filtered.get(), count, kPngCompressionLevel, threads,
                    rowBytes);
}

// Signature, IHDR, tRNS, the IDAT chunks of the compressed rows and IEND,
// appended to *io.out. Runs under pngGuarded.
void writeChunks(png_structp png, png_infop info, png_uint_32 width,
                 png_uint_32 height, int colorType,
                 const png_color_16* transparentColor,
                 const std::vector<uint8_t>& zdata) {
  // The reader's default 1,000,000-pixel limit also guards writing; our
  // bitmaps may be wider.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_IHDR(png, info, width, height, 8, colorType,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (transparentColor) {
    png_set_tRNS(png, info, nullptr, 0, transparentColor);
  }
  png_write_info(png, info);
  // The image data was compressed beforehand; cutting it ourselves keeps
  // every IDAT but the last at exactly kPngIdatBytes.
  static const png_byte kIdat[5] = "IDAT";
  static const png_byte kIend[5] = "IEND";
  for (size_t at = 0; at < zdata.size(); at += kPngIdatBytes) {
    png_write_chunk(png, kIdat, zdata.data() + at,
                    std::min(kPngIdatBytes, zdata.size() - at));
  }
  png_write_chunk(png, kIend, nullptr, 0);
}

// The file of already compressed rows, appended chunk by chunk.
std::vector<uint8_t> pngFile(int width, int height, int colorType,
                             const png_color_16* transparentColor,
                             const std::vector<uint8_t>& zdata) {
  std::vector<uint8_t> out;
  PngIo io;
  io.out = &out;
  PngStruct s(PngStruct::Direction::Write, io);
  if (!s.started()) throw Error("PNG encoding failed: out of memory");
  if (!pngGuarded(s.png, [&] {
        writeChunks(s.png, s.info, static_cast<png_uint_32>(width),
                    static_cast<png_uint_32>(height), colorType,
                    transparentColor, zdata);
      })) {
    if (io.outOfMemory) {
      throw OutOfMemoryError("Not enough memory for the PNG file.");
    }
    throw Error(std::string("PNG encoding failed: ") + io.message);
  }
  return out;
}

void requirePixels(const Bitmap& bitmap) {
  if (bitmap.width() <= 0 || bitmap.height() <= 0) {
    throw Error("An empty image cannot be stored as a PNG.");
  }
}

}  // namespace

std::vector<uint8_t> encodeTransparentPng(const Bitmap& bitmap,
                                          bool transparent, Color color,
                                          int threads) {
  requirePixels(bitmap);
  BgrRows rows(bitmap);
  const std::vector<uint8_t> zdata =
      compressRows(bitmap.width(), bitmap.height(), 3, threads,
                   [&rows](int y) { return rows.row(y); });
  png_color_16 transparentColor{};
  transparentColor.red = redOf(color);
  transparentColor.green = greenOf(color);
  transparentColor.blue = blueOf(color);
  return pngFile(bitmap.width(), bitmap.height(), PNG_COLOR_TYPE_RGB,
                 transparent ? &transparentColor : nullptr, zdata);
}

void saveTransparentPng(const Bitmap& bitmap, const std::string& fileName,
                     bool transparent, Color color, int threads) {
  const std::vector<uint8_t> data =
      encodeTransparentPng(bitmap, transparent, color, threads);
  writeFileReplacing(fileName, data);
}

std::vector<uint8_t> encodeRgbaPng(const Bitmap& bitmap, int threads) {
  requirePixels(bitmap);
  if (bitmap.pixelFormat() != PixelFormat::pf32bit) {
    throw Error("An RGBA PNG needs a 32-bit image.");
  }
  const std::vector<uint8_t> zdata =
      compressRows(bitmap.width(), bitmap.height(), 4, threads,
                   [&bitmap](int y) { return bitmap.scanLine(y); });
  return pngFile(bitmap.width(), bitmap.height(), PNG_COLOR_TYPE_RGB_ALPHA,
                 nullptr, zdata);
}

void saveRgbaPng(const Bitmap& bitmap, const std::string& fileName,
                 int threads) {
  writeFileReplacing(fileName, encodeRgbaPng(bitmap, threads));
}

}  // namespace velumbra
