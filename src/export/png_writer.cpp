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

// One filtered row: the Sub filter byte, then red, green, blue minus the
// same channel of the pixel before (0 before the first).
void filterRowSub(const uint8_t* bgr, int width, uint8_t* out) {
  out[0] = 1;
  uint8_t prevR = 0, prevG = 0, prevB = 0;
  for (int x = 0; x < width; ++x, bgr += 3, out += 3) {
    out[1] = static_cast<uint8_t>(bgr[2] - prevR);
    out[2] = static_cast<uint8_t>(bgr[1] - prevG);
    out[3] = static_cast<uint8_t>(bgr[0] - prevB);
    prevR = bgr[2];
    prevG = bgr[1];
    prevB = bgr[0];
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

std::vector<uint8_t> compressRows(const Bitmap& bitmap) {
  const int width = bitmap.width();
  std::vector<uint8_t> filtered(1 + 3 * static_cast<size_t>(width));
  BgrRows rows(bitmap);
  Deflater deflater;
  for (int y = 0; y < bitmap.height(); ++y) {
    const uint8_t* line = rows.row(y);
    filterRowSub(line, width, filtered.data());
    deflater.put(filtered.data(), filtered.size(), Z_NO_FLUSH);
  }
  deflater.put(nullptr, 0, Z_FINISH);
  return deflater.take();
}

// Signature, IHDR, tRNS, the IDAT chunks of the compressed rows and IEND,
// appended to *io.out. Runs under pngGuarded.
void writeChunks(png_structp png, png_infop info, png_uint_32 width,
                 png_uint_32 height, const png_color_16* transparentColor,
                 const std::vector<uint8_t>& zdata) {
  // The reader's default 1,000,000-pixel limit also guards writing; our
  // bitmaps may be wider.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB,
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

}  // namespace

std::vector<uint8_t> encodeTransparentPng(const Bitmap& bitmap,
                                          bool transparent, Color color) {
  if (bitmap.width() <= 0 || bitmap.height() <= 0) {
    throw Error("An empty image cannot be stored as a PNG.");
  }
  const std::vector<uint8_t> zdata = compressRows(bitmap);
  png_color_16 transparentColor{};
  transparentColor.red = redOf(color);
  transparentColor.green = greenOf(color);
  transparentColor.blue = blueOf(color);
  std::vector<uint8_t> out;
  PngIo io;
  io.out = &out;
  PngStruct s(PngStruct::Direction::Write, io);
  if (!s.started()) throw Error("PNG encoding failed: out of memory");
  if (!pngGuarded(s.png, [&] {
        writeChunks(s.png, s.info, static_cast<png_uint_32>(bitmap.width()),
                    static_cast<png_uint_32>(bitmap.height()),
                    transparent ? &transparentColor : nullptr, zdata);
      })) {
    if (io.outOfMemory) {
      throw OutOfMemoryError("Not enough memory for the PNG file.");
    }
    throw Error(std::string("PNG encoding failed: ") + io.message);
  }
  return out;
}

void saveTransparentPng(const Bitmap& bitmap, const std::string& fileName,
                     bool transparent, Color color) {
  const std::vector<uint8_t> data =
      encodeTransparentPng(bitmap, transparent, color);
  writeFileReplacing(fileName, data);
}

}  // namespace velumbra
