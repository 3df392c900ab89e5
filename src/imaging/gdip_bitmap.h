// GdipBitmap: the bitmap class the general picture loader uses for the
// common raster formats. It reads any supported image by content and
// writes BMP, JPEG, PNG, GIF or TIFF chosen by the file name's extension.
//
// The format travels with each save call (saveToFile derives it from the
// file name, saveToStream takes it), so threads may save at the same time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/decoded_image.h"
#include "toolkit/bitmap.h"

namespace velumbra {

// The 16-byte class id of an encoder (a GUID in its memory layout).
using ClassId = std::array<uint8_t, 16>;

struct ImageEncoder {
  ClassId classId;
  const char* mimeType;  // "image/png"
  std::vector<uint8_t> (*encode)(const Bitmap& bitmap);
};

// The encoders, in the order findEncoderClassId walks them: BMP, JPEG
// (quality 75), PNG, GIF, TIFF.
const std::vector<ImageEncoder>& imageEncoders();

// The MIME type a file save uses, from the file name's extension (after the
// last "." of the name part): none gives "image/bmp"; otherwise "image/" and
// the extension without its dot, "jpg" and "tif" (in any case) replaced by
// "jpeg" and "tiff", other extensions kept as written.
std::string mimeTypeForFile(const std::string& fileName);

// Index of the first encoder whose MIME type equals `mimeType` without
// regard to ASCII case, with its class id copied to *classId; -1 if none.
int findEncoderClassId(std::string_view mimeType, ClassId* classId);

// Raised by GdipBitmap when the imaging layer fails: the message is
// exactly "Gdiplus Error!"; fileName() and reason() say which file (or
// stream) and why.
class GdipBitmapError : public Error, public FailedFile {
 public:
  GdipBitmapError(const std::string& fileName, const std::string& reason)
      : Error("Gdiplus Error!"), FailedFile(fileName, reason) {}
};

// Raised for an image whose pixel format no bitmap format matches (48- and
// 64-bit images): the toolkit's message "Invalid pixel format", with the
// file and the reason beside it.
class InvalidPixelFormatError : public Error, public FailedFile {
 public:
  InvalidPixelFormatError(const std::string& fileName, const std::string& reason)
      : Error("Invalid pixel format"), FailedFile(fileName, reason) {}
};

class GdipBitmap : public Bitmap {
 public:
  GdipBitmap() = default;
  explicit GdipBitmap(Bitmap bitmap) : Bitmap(std::move(bitmap)) {}

  // Reads an image file held in `stream` (from its first byte, which is
  // the stream's current position). The bitmap takes the file's own pixel
  // format: 1, 4 and 8 bits keep the file's palette and indices, 16 bits
  // become pf16bit (5-6-5), 24 and 32 bits pf24bit and pf32bit; any other
  // depth raises InvalidPixelFormatError. Decoding failures raise
  // GdipBitmapError naming `name`. The bitmap is unchanged on failure.
  void loadFromStream(std::span<const uint8_t> stream,
                      const std::string& name = "stream");

  // Writes the bitmap to `fileName` in the format its extension names
  // (mimeTypeForFile) when there is an encoder for it, else as BMP; an existing
  // file is replaced only by a complete new one. Encoder failures raise
  // GdipBitmapError, file failures FileError.
  void saveToFile(const std::string& fileName) const override;

  // Appends the encoded bitmap to `stream`: in the format of the encoder
  // `mimeType` names (findEncoderClassId), else (empty, or no such encoder)
  // as BMP. Encoder failures raise GdipBitmapError.
  void saveToStream(std::vector<uint8_t>& stream,
                    std::string_view mimeType = {}) const;

  // Graphic: loading through loadFromStream. A file that cannot be opened
  // raises the toolkit's FileError.
  void loadFromFile(const std::string& path) override;
  std::unique_ptr<Graphic> clone() const override;

 private:
  void encodeTo(std::vector<uint8_t>& stream, std::string_view mimeType,
                const std::string& name) const;
};

}  // namespace velumbra
