#include "imaging/jpeg_codec.h"

#include <turbojpeg.h>

#include <algorithm>
#include <bit>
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

// The decoder with the file's header read and its size checked as every
// decode checks it, before anything is allocated.
struct OpenedJpeg {
  TjHandle tj;
  int width = 0;
  int height = 0;
  bool gray = false;
  bool cmyk = false;
};

OpenedJpeg openJpeg(std::span<const uint8_t> bytes, const std::string& name) {
  OpenedJpeg jpeg;
  jpeg.tj.reset(tjInitDecompress());
  if (!jpeg.tj)
    throwDecodeError(GpStatus::OutOfMemory, kFormat, name,
                     tjGetErrorStr2(nullptr));
  int subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(jpeg.tj.get(), bytes.data(),
                          static_cast<unsigned long>(bytes.size()), &jpeg.width,
                          &jpeg.height, &subsampling, &colorspace) != 0) {
    throwDecodeError(GpStatus::GenericError, kFormat, name,
                     tjGetErrorStr2(jpeg.tj.get()));
  }
  // A stream of tables alone reads as a header without a frame.
  if (jpeg.width <= 0 || jpeg.height <= 0) {
    throwDecodeError(GpStatus::GenericError, kFormat, name,
                     "the file is truncated before its image");
  }
  jpeg.gray = colorspace == TJCS_GRAY;
  jpeg.cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  checkDeclaredSize(kFormat, name, jpeg.width, jpeg.height,
                    jpeg.gray ? 8 : (jpeg.cmyk ? 32 : 24), bytes.size(),
                    kMaxExpansion);
  return jpeg;
}

// Decodes into `target` at width x height, which the library reaches by
// scaling its inverse DCT when they are a fraction of the file's size.
void decompressInto(const OpenedJpeg& jpeg, std::span<const uint8_t> bytes,
                    const std::string& name, unsigned char* target, int pitch,
                    int width, int height, int pixelFormat, int flags) {
  if (tjDecompress2(jpeg.tj.get(), bytes.data(),
                    static_cast<unsigned long>(bytes.size()), target, width,
                    pitch, height, pixelFormat, flags | TJFLAG_LIMITSCANS) == 0) {
    return;
  }
  const std::string message = tjGetErrorStr2(jpeg.tj.get());
  // Warnings still deliver a whole image, except when data ran out.
  if (tjGetErrorCode(jpeg.tj.get()) != TJERR_WARNING ||
      lowerAscii(message).find("premature end") != std::string::npos) {
    throwDecodeError(GpStatus::GenericError, kFormat, name,
                     message.find("remature end") != std::string::npos
                         ? "the file is truncated (" + message + ")"
                         : message);
  }
}

}  // namespace

DecodedImage decodeJpeg(std::span<const uint8_t> bytes,
                        const std::string& name) {
  const OpenedJpeg jpeg = openJpeg(bytes, name);
  const int width = jpeg.width, height = jpeg.height;
  const bool gray = jpeg.gray, cmyk = jpeg.cmyk;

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
  decompressInto(jpeg, bytes, name, target, pitch, width, height, pixelFormat,
                 TJFLAG_BOTTOMUP);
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

JpegSize decodeJpegScaled(std::span<const uint8_t> bytes,
                          const std::string& name, int denominator,
                          const ScaledJpegTarget& target) {
  const OpenedJpeg jpeg = openJpeg(bytes, name);
  if (jpeg.cmyk) {
    throwDecodeError(GpStatus::GenericError, kFormat, name,
                     "a CMYK image cannot be decoded at a reduced size");
  }
  const tjscalingfactor factor{1, denominator};
  const int width = TJSCALED(jpeg.width, factor);
  const int height = TJSCALED(jpeg.height, factor);
  int wordsPerRow = 0;
  uint32_t* rows = target(width, height, &wordsPerRow);
  // Words with red in the top byte, whatever the byte order.
  constexpr int kRedHighFormat =
      std::endian::native == std::endian::little ? TJPF_XBGR : TJPF_RGBX;
  decompressInto(jpeg, bytes, name, reinterpret_cast<unsigned char*>(rows),
                 wordsPerRow * 4, width, height, kRedHighFormat, 0);
  return {jpeg.width, jpeg.height};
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
