#include "export/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <climits>

#include "export/bgr_rows.h"
#include "imaging/png_glue.h"
#include "toolkit/errors.h"
#include "toolkit/file_io.h"

namespace velumbra {
namespace {

// One filtered row: the Sub filter byte, then red, green, blue (and alpha
// with four channels) minus the same channel of the pixel before (0 before
// the first). `pixels` lie as blue, green, red (, alpha).
void filterRowSub(const uint8_t* pixels, int width, int channels,
                  uint8_t* out) {
  static constexpr int kPngOrder[4] = {2, 1, 0, 3};
  out[0] = 1;
  uint8_t previous[4] = {0, 0, 0, 0};
  for (int x = 0; x < width; ++x, pixels += channels, out += channels) {
    for (int c = 0; c < channels; ++c) {
      const uint8_t value = pixels[kPngOrder[c]];
      out[1 + c] = static_cast<uint8_t>(value - previous[c]);
      previous[c] = value;
    }
  }
}

class Deflater {
 public:
  Deflater() {
    if (deflateInit(&stream_, kPngCompressionLevel) != Z_OK) {
      throw OutOfMemoryError("Not enough memory to compress a PNG image.");
    }
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses the bytes (flush Z_NO_FLUSH or Z_FINISH) onto the output.
  void put(const uint8_t* data, size_t size, int flush) {
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(size);
    for (;;) {
      if (out_.size() - used_ < kMinRoom) {
        out_.resize(std::max(out_.size() * 3 / 2, out_.size() + kMinRoom));
      }
      stream_.next_out = out_.data() + used_;
      stream_.avail_out =
          static_cast<uInt>(std::min<size_t>(out_.size() - used_, UINT_MAX));
      const int result = deflate(&stream_, flush);
      used_ = static_cast<size_t>(stream_.next_out - out_.data());
      if (result == Z_STREAM_ERROR) {
        throw Error("PNG compression failed.");
      }
      if (flush == Z_FINISH
              ? result == Z_STREAM_END
              : (stream_.avail_in == 0 && stream_.avail_out != 0)) {
        return;
      }
    }
  }
  std::vector<uint8_t> take() {
    out_.resize(used_);
    return std::move(out_);
  }

 private:
  static constexpr size_t kMinRoom = 64 * 1024;
  z_stream stream_{};
  std::vector<uint8_t> out_;
  size_t used_ = 0;
};

// `row(y)` gives image row y (from the top) as `channels` bytes a pixel.
template <typename Rows>
std::vector<uint8_t> compressRows(int width, int height, int channels,
                                  Rows row) {
  std::vector<uint8_t> filtered(1 + channels * static_cast<size_t>(width));
  Deflater deflater;
  for (int y = 0; y < height; ++y) {
    filterRowSub(row(y), width, channels, filtered.data());
    deflater.put(filtered.data(), filtered.size(), Z_NO_FLUSH);
  }
  deflater.put(nullptr, 0, Z_FINISH);
  return deflater.take();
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
                                          bool transparent, Color color) {
  requirePixels(bitmap);
  BgrRows rows(bitmap);
  const std::vector<uint8_t> zdata =
      compressRows(bitmap.width(), bitmap.height(), 3,
                   [&rows](int y) { return rows.row(y); });
  png_color_16 transparentColor{};
  transparentColor.red = redOf(color);
  transparentColor.green = greenOf(color);
  transparentColor.blue = blueOf(color);
  return pngFile(bitmap.width(), bitmap.height(), PNG_COLOR_TYPE_RGB,
                 transparent ? &transparentColor : nullptr, zdata);
}

void saveTransparentPng(const Bitmap& bitmap, const std::string& fileName,
                     bool transparent, Color color) {
  const std::vector<uint8_t> data =
      encodeTransparentPng(bitmap, transparent, color);
  writeFileReplacing(fileName, data);
}

std::vector<uint8_t> encodeRgbaPng(const Bitmap& bitmap) {
  requirePixels(bitmap);
  if (bitmap.pixelFormat() != PixelFormat::pf32bit) {
    throw Error("An RGBA PNG needs a 32-bit image.");
  }
  const std::vector<uint8_t> zdata =
      compressRows(bitmap.width(), bitmap.height(), 4,
                   [&bitmap](int y) { return bitmap.scanLine(y); });
  return pngFile(bitmap.width(), bitmap.height(), PNG_COLOR_TYPE_RGB_ALPHA,
                 nullptr, zdata);
}

void saveRgbaPng(const Bitmap& bitmap, const std::string& fileName) {
  writeFileReplacing(fileName, encodeRgbaPng(bitmap));
}

}  // namespace velumbra
