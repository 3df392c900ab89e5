#include "imaging/jpeg_codec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "toolkit/paths.h"

namespace velumbra {
namespace {

constexpr const char* kFormat = "JPEG";

// A uniform image can code 64 pixels in one bit of a progressive DC scan, so
// 24-bit pixel memory may be up to about 1536 times the file; allow more.
constexpr uint64_t kMaxExpansion = 2048;

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

struct TjBufferDeleter {
  void operator()(unsigned char* p) const { tjFree(p); }
};

// Adobe CMYK JPEGs store inverted ink values, so each channel of the result
// is the product of the colour's and black's stored values.
void cmykToBgr(const uint8_t* cmyk, uint8_t* bgr, int count) {
  for (int i = 0; i < count; ++i, cmyk += 4, bgr += 3) {
    const unsigned k = cmyk[3];
    bgr[0] = static_cast<uint8_t>((cmyk[2] * k + 127) / 255);
    bgr[1] = static_cast<uint8_t>((cmyk[1] * k + 127) / 255);
    bgr[2] = static_cast<uint8_t>((cmyk[0] * k + 127) / 255);
  }
}

}  // namespace

DecodedImage decodeJpeg(std::span<const uint8_t> bytes,
                        const std::string& name) {
  TjHandle tj(tjInitDecompress());
  if (!tj)
    throwDecodeError(GpStatus::OutOfMemory, kFormat, name,
                     tjGetErrorStr2(nullptr));
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), bytes.data(),
                          static_cast<unsigned long>(bytes.size()), &width,
                          &height, &subsampling, &colorspace) != 0) {
    throwDecodeError(GpStatus::GenericError, kFormat, name,
                     tjGetErrorStr2(tj.get()));
  }
  // A stream of tables alone reads as a header without a frame.
  if (width <= 0 || height <= 0) {
    throwDecodeError(GpStatus::GenericError, kFormat, name,
                     "the file is truncated before its image");
  }
  const bool gray = colorspace == TJCS_GRAY;
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  checkDeclaredSize(kFormat, name, width, height, gray ? 8 : (cmyk ? 32 : 24),
                    bytes.size(), kMaxExpansion);

  DecodedImage image;
  image.bitmap =
      Bitmap(width, height, gray ? PixelFormat::pf8bit : PixelFormat::pf24bit);
  if (gray) image.bitmap.setPalette(grayPalette(8));
  image.sourceBits = gray ? 8 : 24;

  // Rows go straight into the bitmap's bottom-up memory; CMYK needs a
  // conversion the library does not offer, so it takes a scratch buffer.
  std::vector<uint8_t> scratch;
  unsigned char* target = image.bitmap.bits();
  int pitch = image.bitmap.stride();
  int pixelFormat = gray ? TJPF_GRAY : TJPF_BGR;
  if (cmyk) {
    scratch.resize(static_cast<size_t>(width) * height * 4);
    target = scratch.data();
    pitch = width * 4;
    pixelFormat = TJPF_CMYK;
  }
  const int flags = TJFLAG_BOTTOMUP | TJFLAG_LIMITSCANS;
  if (tjDecompress2(tj.get(), bytes.data(),
                    static_cast<unsigned long>(bytes.size()), target, width,
                    pitch, height, pixelFormat, flags) != 0) {
    const std::string message = tjGetErrorStr2(tj.get());
    // Warnings still deliver a whole image, except when data ran out.
    if (tjGetErrorCode(tj.get()) != TJERR_WARNING ||
        lowerAscii(message).find("premature end") != std::string::npos) {
      throwDecodeError(GpStatus::GenericError, kFormat, name,
                       message.find("remature end") != std::string::npos
                           ? "the file is truncated (" + message + ")"
                           : message);
    }
  }
  if (cmyk) {
    for (int row = 0; row < height; ++row) {
      // Scratch rows are bottom-up too.
      cmykToBgr(scratch.data() + static_cast<size_t>(row) * pitch,
                image.bitmap.bits() +
                    static_cast<size_t>(row) * image.bitmap.stride(),
                width);
    }
  }
  return image;
}

std::vector<uint8_t> encodeJpeg(const Bitmap& bitmap, int quality) {
  if (bitmap.empty()) throw Error("Cannot write an empty image as JPEG.");
  const Bitmap* source = &bitmap;
  Bitmap converted;
  int pixelFormat = TJPF_BGR;
  switch (bitmap.pixelFormat()) {
    case PixelFormat::pf24bit:
      break;
    case PixelFormat::pf32bit:
    case PixelFormat::pfDevice:
      pixelFormat = TJPF_BGRX;
      break;
    default:
      converted = bitmap;
      converted.setPixelFormat(PixelFormat::pf24bit);
      source = &converted;
  }
  TjHandle tj(tjInitCompress());
  if (!tj) throw OutOfMemoryError("Cannot start the JPEG encoder.");
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int result =
      tjCompress2(tj.get(), source->bits(), source->width(), source->stride(),
                  source->height(), pixelFormat, &out, &size, TJSAMP_420,
                  std::clamp(quality, 1, 100), TJFLAG_BOTTOMUP);
  std::unique_ptr<unsigned char, TjBufferDeleter> owned(out);
  if (result != 0) {
    throw Error(std::string("JPEG encoding failed: ") +
                tjGetErrorStr2(tj.get()));
  }
  return std::vector<uint8_t>(out, out + size);
}

}  // namespace velumbra
