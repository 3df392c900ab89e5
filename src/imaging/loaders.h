// The loaders the processing drivers and the source preview choose by a
// file's extension: ".gif", ".png" and ".ico" files. Every other extension
// goes through the general picture loader (toolkit/picture.h with the
// formats of imaging/imaging_formats.h).
//
// Files are decoded by content, so a ".png" holding a JPEG still loads. The
// bitmap passed in is filled in place and left untouched when loading fails.
#pragma once

#include <string>

#include "imaging/decoded_image.h"
#include "imaging/gdiplus_error.h"
#include "toolkit/bitmap.h"

namespace velumbra {

// Raised by loadPngBitmap and loadIcoBitmap. The message is the imaging
// library's, "Gdiplus Error: " and the status name; fileName() and reason()
// say which file failed and why (describeFailure joins them for users).
// Statuses: FileNotFound, AccessDenied, Win32Error (the file cannot be
// read), UnknownImageFormat (not an image), NotImplemented (a metafile),
// OutOfMemory, GenericError (damaged, truncated or lying data).
class GdiplusLoadError : public GdiplusException, public FailedFile {
 public:
  GdiplusLoadError(GpStatus status, const std::string& fileName,
                    const std::string& reason)
      : GdiplusException(status), FailedFile(fileName, reason) {}
};

// The first frame of a GIF drawn at its own offset on its white logical
// screen; transparent pixels and the screen outside the frame stay white,
// later frames never appear. The bitmap keeps the device format (pfDevice).
// Other image content is drawn on white the same way. Failures raise
// ImageDecodeError whose message names the file (see image_decoder.h).
void loadGifBitmap(const std::string& path, Bitmap& bitmap);

// The image composed over white (alpha blended onto white) as a pf24bit
// bitmap. Failures raise GdiplusLoadError.
void loadPngBitmap(const std::string& path, Bitmap& bitmap);
void loadIcoBitmap(const std::string& path, Bitmap& bitmap);

}  // namespace velumbra
