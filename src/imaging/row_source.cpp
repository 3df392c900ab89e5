#include "imaging/row_source.h"

#include <sys/stat.h>

#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "imaging/decoded_image.h"
#include "imaging/gdip_bitmap.h"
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

}  // namespace

std::unique_ptr<RowSource> openRowSource(const std::string& path) {
  // Only regular files: opening a FIFO would block.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) return nullptr;
  unsigned char magic[3] = {};
  if (std::fread(magic, 1, 3, file.get()) != 3 || magic[0] != 0xFF ||
      magic[1] != 0xD8 || magic[2] != 0xFF) {
    return nullptr;
  }
  auto jpeg = std::make_unique<JpegRows>(std::move(file), path);
  if (!jpeg->start()) return nullptr;
  return jpeg;
}

}  // namespace velumbra
