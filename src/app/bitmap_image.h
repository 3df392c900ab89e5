// Showing the toolkit's pictures in Qt: a Bitmap or any other graphic as a
// QImage, and a QImage as a Bitmap.
#pragma once

#include <QImage>

#include "toolkit/bitmap.h"
#include "toolkit/graphic.h"

namespace velumbra::app {

// The bitmap as an ARGB32 image of the same size, every pixel opaque. With
// `transparent`, every pixel of the bitmap's automatic transparent colour
// (its bottom-left pixel's) is fully transparent instead. An empty bitmap
// gives a null image; an image Qt cannot allocate raises OutOfMemoryError.
QImage bitmapToQImage(const Bitmap& bitmap, bool transparent);

// Any graphic as the preview shows it: bitmaps as above; icons with their
// own alpha (`transparent` does not apply to them); the OLE picture as what
// it holds; anything else drawn on white. Empty graphics give a null image.
QImage graphicToQImage(const Graphic& graphic, bool transparent);

// The image as a 24-bit bitmap; alpha is dropped.
Bitmap bitmapFromQImage(const QImage& image);

}  // namespace velumbra::app
