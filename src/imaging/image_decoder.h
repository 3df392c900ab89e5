// Decoding by content: a file is read by what its bytes are, whatever its
// extension says (a ".jpg" holding a PNG loads as the PNG it is).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/decoded_image.h"

namespace velumbra {

enum class ImageFormat { Unknown, Bmp, Jpeg, Png, Gif, Tiff, Ico, Metafile };

// The format the bytes start like.
ImageFormat sniffImageFormat(std::span<const uint8_t> bytes);

// Decodes BMP, JPEG, PNG, GIF (its first frame on its logical screen),
// TIFF (its first image), ICO (its largest image) and EMF/WMF metafiles
// (drawn at their frame's size with alpha, imaging/metafile.h). Every
// failure raises ImageDecodeError naming `name`: UnknownImageFormat for
// content of no format we read, OutOfMemory when the pixels cannot be
// allocated, GenericError for damaged, truncated or lying data.
DecodedImage decodeImage(std::span<const uint8_t> bytes,
                         const std::string& name);

// The whole file, for decoding. Errors raise ImageDecodeError with the
// toolkit's message ("Cannot open file ...") and the status FileNotFound
// (no such file or folder), AccessDenied (no permission, or a folder) or
// Win32Error (any other failure to read).
std::vector<uint8_t> readImageFile(const std::string& path);

}  // namespace velumbra
