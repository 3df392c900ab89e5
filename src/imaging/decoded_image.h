// What the decoders hand back, the errors they raise, and the checks every
// decoder makes before it allocates pixel memory.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "imaging/gdiplus_error.h"
#include "toolkit/bitmap.h"
#include "toolkit/errors.h"

namespace velumbra {

// An image file that could not be decoded. The message names the file and
// says what is wrong with it; status() is the imaging-library status the
// failure stands for: UnknownImageFormat (not an image of a format we read),
// GenericError (truncated, damaged or lying data), OutOfMemory (the pixels
// do not fit in memory or in the decode limit).
class ImageDecodeError : public InvalidGraphicError {
 public:
  ImageDecodeError(GpStatus status, const std::string& message)
      : InvalidGraphicError(message), status_(status) {}
  GpStatus status() const { return status_; }

 private:
  GpStatus status_;
};

// Carried, beside a fixed message, by the loaders' exceptions: which file
// failed and the decoder's own account of why (which names the file too).
class FailedFile {
 public:
  FailedFile(std::string fileName, std::string reason)
      : fileName_(std::move(fileName)), reason_(std::move(reason)) {}
  virtual ~FailedFile() = default;
  const std::string& fileName() const { return fileName_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string fileName_;
  std::string reason_;
};

// Text to show a user for an error: its message, then on a new line the
// reason when the error carries a FailedFile whose reason adds something.
std::string describeFailure(const std::exception& error);

// A decoded image in the form closest to the file's own pixels.
struct DecodedImage {
  // Indexed images keep the file's palette and indices; images with alpha
  // are pf32bit with straight (not premultiplied) alpha in the fourth byte.
  Bitmap bitmap;
  // Bits per pixel of the file's pixel format as the imaging library reports
  // it (1, 4, 8, 16, 24, 32, or 48 and 64 for 16-bit-per-channel images the
  // bitmap holds reduced to 8 bits).
  int sourceBits = 0;
  // The bitmap is pf32bit and its fourth byte is alpha.
  bool hasAlpha = false;
  // Indexed bitmaps: alpha of each palette entry; empty when all are opaque.
  std::vector<uint8_t> paletteAlpha;
};

// The image composed over white (alpha blended onto white) as a pf24bit
// bitmap; alpha is dropped.
Bitmap composeOverWhite(DecodedImage&& image);

// The image as pf32bit blue, green, red, alpha with straight alpha: its own
// alpha, the palette's, or 255.
Bitmap toBgra(DecodedImage&& image);

// Index of pixel x in a row of an indexed bitmap of 1, 4 or 8 bits.
inline int paletteIndex(const uint8_t* row, int x, int bits) {
  switch (bits) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
    default:
      return row[x];
  }
}

// 2^bits grey levels from black to white (bits 1..8).
std::vector<PaletteEntry> grayPalette(int bits);

// Largest pixel memory one decoded image may take. Defaults to the
// bitmap's own limit; lower it to keep a process (or a test) within a budget.
void setDecodeMemoryLimit(uint64_t bytes);
uint64_t decodeMemoryLimit();

// Checks an image size a file declares, before anything is allocated:
// - zero or negative sides raise GenericError ("declares an empty image");
// - pixel memory (rows of `bitsPerPixel` padded to 32 bits) beyond what
//   `dataBytes` of coded data can expand to at `maxExpansion` bytes per
//   byte (plus a small allowance) raises GenericError: the file lies about
//   its size or is truncated;
// - more pixels than the pixel budget (toolkit/pixel_limit.h) raise
//   OutOfMemory with a message that says how to raise the budget;
// - sides above kMaxBitmapSide or memory beyond decodeMemoryLimit() raise
//   OutOfMemory.
// `format` ("PNG") and `name` (the file) go into the messages.
void checkDeclaredSize(const char* format, const std::string& name,
                       int64_t width, int64_t height, int bitsPerPixel,
                       uint64_t dataBytes, uint64_t maxExpansion);

// Message text shared by the decoders:
// Cannot read the <format> image "<name>": <reason>.
std::string decodeMessage(const char* format, const std::string& name,
                          const std::string& reason);
[[noreturn]] void throwDecodeError(GpStatus status, const char* format,
                                   const std::string& name,
                                   const std::string& reason);

}  // namespace velumbra
