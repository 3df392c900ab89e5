/*
 * Picks a decoder from the leading bytes of a file and maps every decoder's failures onto
 * ImageDecodeError with a status. sniffImageFormat tests signatures in a fixed order, and
 * decodeImage switches on the result, wrapping memory failures with the format's name.
 * readImageFile loads the bytes and, on failure, checks the path again to pick a status.
 */
#include "imaging/image_decoder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "imaging/gif_codec.h"
#include "imaging/ico_codec.h"
#include "imaging/jpeg_codec.h"
#include "imaging/metafile.h"
#include "imaging/png_codec.h"
#include "imaging/tiff_codec.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/file_io.h"
#include "toolkit/pixel_limit.h"

namespace velumbra {
namespace {

bool startsWith(std::span<const uint8_t> bytes,
                std::initializer_list<uint8_t> prefix) {
  return bytes.size() >= prefix.size() &&
         std::memcmp(bytes.data(), prefix.begin(), prefix.size()) == 0;
}

// This is the format's name as used in error messages. Unknown becomes the generic word "image".
const char* formatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::Bmp:
      return "BMP";
    case ImageFormat::Jpeg:
      return "JPEG";
    case ImageFormat::Png:
      return "PNG";
    case ImageFormat::Gif:
      return "GIF";
    case ImageFormat::Tiff:
      return "TIFF";
    case ImageFormat::Ico:
      return "ICO";
    case ImageFormat::Metafile:
      return "metafile";
    case ImageFormat::Unknown:
      break;
  }
  return "image";
}

// The final dot is dropped because the toolkit's message ends up inside parentheses, in the middle
// of a longer sentence.
std::string withoutFinalDot(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

int sourceBitsOf(PixelFormat format) {
  // A 15-bit bitmap reports 16 source bits, since each of its pixels occupies 16 bits.
  return format == PixelFormat::pf15bit ? 16 : bitsPerPixel(format);
}

DecodedImage decodeBmpImage(std::span<const uint8_t> bytes,
                            const std::string& name) {
  DecodedImage image;
  try {
    image.bitmap = decodeBmp(bytes, name);
  } catch (const PixelLimitError& e) {
    throw ImageDecodeError(GpStatus::OutOfMemory, e.what());
  } catch (const InvalidGraphicError& e) {
    throw ImageDecodeError(GpStatus::GenericError, e.what());
  }
  image.sourceBits = sourceBitsOf(image.bitmap.pixelFormat());
  return image;
}

}  // namespace

ImageFormat sniffImageFormat(std::span<const uint8_t> bytes) {
  if (startsWith(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) {
    return ImageFormat::Png;
  }
  if (startsWith(bytes, {0xFF, 0xD8, 0xFF})) return ImageFormat::Jpeg;
  if (startsWith(bytes, {'G', 'I', 'F', '8'})) return ImageFormat::Gif;
  if (startsWith(bytes, {'B', 'M'})) return ImageFormat::Bmp;
  if (startsWith(bytes, {'I', 'I', 42, 0}) ||
      startsWith(bytes, {'M', 'M', 0, 42}) ||
      startsWith(bytes, {'I', 'I', 43, 0}) ||
      startsWith(bytes, {'M', 'M', 0, 43})) {
    return ImageFormat::Tiff;
  }
  // Placeable and plain Windows metafiles; enhanced metafiles by their
  // header record and signature.
  if (startsWith(bytes, {0xD7, 0xCD, 0xC6, 0x9A}) ||
      startsWith(bytes, {1, 0, 9, 0, 0, 3}) ||
      startsWith(bytes, {2, 0, 9, 0, 0, 3}) ||
      (startsWith(bytes, {1, 0, 0, 0}) && bytes.size() >= 44 &&
       std::memcmp(bytes.data() + 40, " EMF", 4) == 0)) {
    return ImageFormat::Metafile;
  }
  // The icon test comes last because it only checks small header values, which other signatures
  // above could also satisfy.
  if (looksLikeIco(bytes)) return ImageFormat::Ico;
  return ImageFormat::Unknown;
}

DecodedImage decodeImage(std::span<const uint8_t> bytes,
                         const std::string& name) {
  const ImageFormat format = sniffImageFormat(bytes);
  try {
    switch (format) {
      case ImageFormat::Bmp:
        return decodeBmpImage(bytes, name);
      case ImageFormat::Jpeg:
        return decodeJpeg(bytes, name);
      case ImageFormat::Png:
        return decodePng(bytes, name);
      case ImageFormat::Gif:
        return decodeGif(bytes, name);
      case ImageFormat::Tiff:
        return decodeTiff(bytes, name);
      case ImageFormat::Ico:
        return decodeIco(bytes, name);
      case ImageFormat::Metafile:
        return decodeMetafile(bytes, name);
      case ImageFormat::Unknown:
        break;
    }
  } catch (const OutOfMemoryError& e) {
    throwDecodeError(GpStatus::OutOfMemory, formatName(format), name,
                     "not enough memory (" + withoutFinalDot(e.what()) + ")");
  } catch (const std::bad_alloc&) {
    throwDecodeError(GpStatus::OutOfMemory, formatName(format), name,
                     "not enough memory");
  }
  // This is reached only for Unknown. An empty input gets its own message, so a zero-byte file is
  // not reported as a wrong format.
  throw ImageDecodeError(
      GpStatus::UnknownImageFormat,
      bytes.empty()
          ? "Cannot read the image \"" + name + "\": the file is empty."
          : "Cannot read the image \"" + name +
                "\": it is not a BMP, JPEG, PNG, GIF, TIFF or ICO file.");
}

std::vector<uint8_t> readImageFile(const std::string& path) {
  try {
    return readFile(path);
  } catch (const OutOfMemoryError& e) {
    throw ImageDecodeError(GpStatus::OutOfMemory, e.what());
  } catch (const FileError& e) {
    // readFile does not give a reason, so the path is checked again with stat. If stat fails, its
    // errno picks FileNotFound or AccessDenied. An existing folder, or a file that cannot be read,
    // gives AccessDenied. Anything else stays Win32Error.
    struct stat info {};
    GpStatus status = GpStatus::Win32Error;
    if (::stat(path.c_str(), &info) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) status = GpStatus::FileNotFound;
      if (errno == EACCES || errno == EPERM) status = GpStatus::AccessDenied;
    } else if (S_ISDIR(info.st_mode) || ::access(path.c_str(), R_OK) != 0) {
      status = GpStatus::AccessDenied;
    }
    throw ImageDecodeError(status, e.what());
  }
}

}  // namespace velumbra
