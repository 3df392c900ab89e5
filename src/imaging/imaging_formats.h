// Fills the toolkit's picture-format registry with the classes of this
// platform, in the order that decides which class reads a file (the newest
// entry for an extension wins), oldest first:
//   "wmf", "emf"  Metafile       (drawn through the metafile libraries)
//   "ico"         Icon
//   "bmp"         Bitmap
//   "jpeg", "jpg" JPEG codec     (a decoding bitmap)
//   "gif"         GIF codec
//   "png"         PNG codec
//   ""            OlePicture     (names without an extension)
//   GdipBitmap:  "bmp" "BMP File", "exif" "TIFF File", "tiff" "TIFF File",
//                 "tif" "TIFF File", "png" "PNG File", "gif" "GIF File",
//                 "jpeg" "JPEG File", "jpg" "JPG File".
// So bmp, exif, tiff, tif, png, gif, jpeg and jpg files load through
// GdipBitmap; any other extension fails with the toolkit's message.
#pragma once

namespace velumbra {

// Registers the formats above. The window and the command line call it
// once at start-up; further calls do nothing.
void registerImagingFormats();

// Removes every registration (the GdipBitmap ones and all others this
// unit made). For shutdown and for tests.
void unregisterImagingFormats();

}  // namespace velumbra
