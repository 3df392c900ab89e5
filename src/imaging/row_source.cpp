#include "imaging/row_source.h"

#include <sys/stat.h>

#include <jpeglib.h>
#include <jerror.h>
#include <tiffio.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "imaging/decoded_image.h"
#include "imaging/gdip_bitmap.h"
#include "imaging/tiff_codec.h"
#include "toolkit/paths.h"

namespace velumbra {
namespace {

constexpr const char* kJpeg = "JPEG";
// As the whole-file decoder allows (jpeg_codec.cpp).
constexpr uint64_t kMaxJpegExpansion = 2048;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// libjpeg's errors end in a jump back to the call that failed; its warnings
// are ignored as the whole-file decoder ignores them, except running out of
// data, which there fails the image too.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated = false;
};

[[noreturn]] void onJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void onJpegMessage(j_common_ptr info, int level) {
  if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF) {
    reinterpret_cast<JpegErrors*>(info->err)->truncated = true;
    onJpegError(info);
  }
}

class JpegRows : public RowSource {
 public:
  JpegRows(FilePtr file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {
    info_.err = jpeg_std_error(&errors_.manager);
    errors_.manager.error_exit = onJpegError;
    errors_.manager.emit_message = onJpegMessage;
    jpeg_create_decompress(&info_);
  }
  ~JpegRows() override { jpeg_destroy_decompress(&info_); }

  // False when the file is not one this reader decodes by rows.
  bool start() {
    if (!guarded([this] { begin(); })) return false;
    const bool sequential = !jpeg_has_multiple_scans(&info_);
    const bool colours = info_.jpeg_color_space == JCS_YCbCr ||
                         info_.jpeg_color_space == JCS_RGB ||
                         info_.jpeg_color_space == JCS_GRAYSCALE;
    if (!sequential || !colours) return false;
    width_ = static_cast<int>(info_.image_width);
    height_ = static_cast<int>(info_.image_height);
    struct stat file {};
    const off_t size = ::fstat(::fileno(file_.get()), &file) == 0 ? file.st_size : 0;
    const bool gray = info_.jpeg_color_space == JCS_GRAYSCALE;
    try {
      checkDeclaredSize(kJpeg, path_, width_, height_, gray ? 8 : 24,
                        size > 0 ? static_cast<uint64_t>(size) : 0,
                        kMaxJpegExpansion);
    } catch (const ImageDecodeError& e) {
      throw GdipBitmapError(path_, e.what());
    }
    check(guarded([this] { decompress(); }));
    return true;
  }

  void readRows(uint8_t* const* rows, int count) override {
    check(guarded([&] {
      int done = 0;
      while (done < count) {
        done += static_cast<int>(jpeg_read_scanlines(
            &info_, const_cast<JSAMPARRAY>(rows + done),
            static_cast<JDIMENSION>(count - done)));
      }
    }));
  }

  void skipRows(int count) override {
    check(guarded([&] {
      int done = 0;
      while (done < count) {
        done += static_cast<int>(
            jpeg_skip_scanlines(&info_, static_cast<JDIMENSION>(count - done)));
      }
    }));
  }

  std::unique_ptr<RowSource> reopen() const override {
    return openRowSource(path_);
  }

  void restart() override {
    check(guarded([this] {
      jpeg_abort_decompress(&info_);
      begin();
      decompress();
    }));
  }

 private:
  void begin() {
    std::rewind(file_.get());
    jpeg_stdio_src(&info_, file_.get());
    jpeg_read_header(&info_, TRUE);
  }
  void decompress() {
    // Grey as blue, green and red alike: the grey palette drawn on white.
    info_.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info_);
  }

  // Runs a step of libjpeg; false when it failed. Nothing with a destructor
  // may live in the frames a failure jumps over.
  template <typename Step>
  bool guarded(const Step& step) {
    if (setjmp(errors_.jump) != 0) return false;
    step();
    return true;
  }

  void check(bool ok) {
    if (ok) return;
    // What the whole-file loader raises for the same data.
    const std::string message = errors_.message;
    throw GdipBitmapError(
        path_, decodeMessage(kJpeg, path_,
                             errors_.truncated
                                 ? "the file is truncated (" + message + ")"
                                 : message));
  }

  FilePtr file_;
  std::string path_;
  jpeg_decompress_struct info_{};
  JpegErrors errors_{};
};

constexpr const char* kTiff = "TIFF";

// libtiff's first error of a reader, for the message it fails with.
int onTiffError(TIFF*, void* user, const char*, const char* format,
                va_list args) {
  auto* error = static_cast<std::string*>(user);
  if (error->empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    *error = text;
  }
  return 1;
}
int onTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// 8-bit RGB or grey TIFFs in strips, top row first, read a scanline at a
// time (libtiff seeks to a row's strip and decodes within it as needed).
// The file is read, not mapped, so that memory stays a strip.
class TiffRows : public RowSource {
 public:
  explicit TiffRows(std::string path) : path_(std::move(path)) {}
  ~TiffRows() override {
    if (tif_) TIFFClose(tif_);
  }

  // False when the file is not one this reader decodes by rows.
  bool start() {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options, onTiffError, &error_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onTiffWarning, nullptr);
    tif_ = TIFFOpenExt(path_.c_str(), "rm", options);
    TIFFOpenOptionsFree(options);
    if (!tif_) return false;
    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = 0, planar = PLANARCONFIG_CONTIG;
    uint16_t orientation = ORIENTATION_TOPLEFT, compression = COMPRESSION_NONE;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif_, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    const bool known = TIFFGetField(tif_, TIFFTAG_PHOTOMETRIC, &photometric);
    grey_ = samples == 1 && photometric == PHOTOMETRIC_MINISBLACK;
    const bool rgb = samples == 3 && photometric == PHOTOMETRIC_RGB &&
                     planar == PLANARCONFIG_CONTIG;
    if (!known || (!grey_ && !rgb) || bits != 8 ||
        sampleFormat != SAMPLEFORMAT_UINT || TIFFIsTiled(tif_) ||
        orientation != ORIENTATION_TOPLEFT || width == 0 ||
        TIFFScanlineSize(tif_) != static_cast<tmsize_t>(width) * samples) {
      return false;
    }
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    struct stat file {};
    const off_t size = ::stat(path_.c_str(), &file) == 0 ? file.st_size : 0;
    // The check the whole-file decoder makes, with the bits it would hold
    // the pixels in (a grey ramp's indices, or 32-bit pixels).
    const int outBits = grey_ ? 8 : 32;
    try {
      checkDeclaredSize(kTiff, path_, width_, height_, outBits,
                        size > 0 ? static_cast<uint64_t>(size) : 0,
                        tiffMaxExpansion(compression, width) *
                            ((outBits + 8 * samples - 1) / (8 * samples)));
    } catch (const ImageDecodeError& e) {
      throw GdipBitmapError(path_, e.what());
    }
    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip_ = static_cast<int>(std::clamp<uint32_t>(rowsPerStrip, 1, height));
    line_.resize(static_cast<size_t>(width) * samples);
    return true;
  }

  void readRows(uint8_t* const* rows, int count) override {
    for (int i = 0; i < count; ++i) {
      readLine();
      uint8_t* out = rows[i];
      const uint8_t* in = line_.data();
      if (grey_) {
        for (int x = 0; x < width_; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
      } else {
        for (int x = 0; x < width_; ++x, out += 3, in += 3) {
          out[0] = in[2];
          out[1] = in[1];
          out[2] = in[0];
        }
      }
    }
  }

  // A compressed strip decodes from its start only: the rows before the
  // target in its strip are read and dropped.
  void skipRows(int count) override {
    const int target = row_ + count;
    row_ = std::max(row_, target / rowsPerStrip_ * rowsPerStrip_);
    while (row_ < target) readLine();
  }
  void restart() override { row_ = 0; }
  std::unique_ptr<RowSource> reopen() const override {
    return openRowSource(path_);
  }

 private:
  void readLine() {
    if (TIFFReadScanline(tif_, line_.data(), static_cast<uint32_t>(row_), 0) < 0) {
      throw GdipBitmapError(
          path_, decodeMessage(kTiff, path_,
                               error_.empty() ? "the file is truncated or damaged"
                                              : error_));
    }
    ++row_;
  }

  std::string path_;
  TIFF* tif_ = nullptr;
  int rowsPerStrip_ = 1;
  std::string error_;
  bool grey_ = false;
  int row_ = 0;
  std::vector<uint8_t> line_;
};

}  // namespace

std::unique_ptr<RowSource> openRowSource(const std::string& path) {
  // Only regular files: opening a FIFO would block.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return nullptr;
  unsigned char magic[4] = {};
  if (std::fread(magic, 1, 4, file.get()) != 4) return nullptr;
  const bool tiff = (magic[0] == 'I' && magic[1] == 'I' && magic[2] == 42 && magic[3] == 0) ||
                    (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 && magic[3] == 42);
  if (tiff) {
    auto rows = std::make_unique<TiffRows>(path);
    if (!rows->start()) return nullptr;
    return rows;
  }
  if (magic[0] != 0xFF || magic[1] != 0xD8 || magic[2] != 0xFF) {
    return nullptr;
  }
  auto jpeg = std::make_unique<JpegRows>(std::move(file), path);
  if (!jpeg->start()) return nullptr;
  return jpeg;
}

}  // namespace velumbra
