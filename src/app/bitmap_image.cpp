/*
 * Converts between the toolkit's pictures and QImage through ARGB32. Its pixel values have
 * Pixel32's layout, so rows are copied with readRow32 and writeRow32, and only the alpha byte is
 * adjusted afterwards. graphicToQImage tries Bitmap, Icon and OlePicture in turn with
 * dynamic_cast. Any other graphic is assigned to a Bitmap and converted with transparency off.
 */
#include "app/bitmap_image.h"

#include "imaging/picture_classes.h"
#include "toolkit/errors.h"

namespace velumbra::app {
namespace {

constexpr Pixel32 kAlphaMask = 0xFF000000u;

// ARGB32 keeps each pixel as the 32-bit value 0xAARRGGBB, which is the
// toolkit's Pixel32 layout, so rows are read straight into the image.
QImage argbImage(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  // QImage gives a null image when it cannot allocate its pixels; this turns that into the
  // toolkit's OutOfMemoryError rather than returning an empty picture.
  if (image.isNull()) {
    throw OutOfMemoryError(formatMessage(
        "Not enough memory to show a %d x %d picture.", width, height));
  }
  return image;
}

Pixel32* rowOf(QImage& image, int y) {
  return reinterpret_cast<Pixel32*>(image.scanLine(y));
}

}  // namespace

QImage bitmapToQImage(const Bitmap& bitmap, bool transparent) {
  if (bitmap.empty()) return QImage();
  QImage image = argbImage(bitmap.width(), bitmap.height());
  const Pixel32 key = pixelFromColor(bitmap.transparentColor(), 0);
  for (int y = 0; y < bitmap.height(); ++y) {
    Pixel32* row = rowOf(image, y);
    bitmap.readRow32(y, row);
    for (int x = 0; x < bitmap.width(); ++x) {
      // A bitmap draws opaque whatever its fourth byte holds.
      const Pixel32 colour = row[x] & ~kAlphaMask;
      // Each pixel's top byte is cleared before it is compared with the key. A match with
      // `transparent` set becomes 0, fully transparent. Any other pixel becomes 0xFF000000 |
      // colour, opaque.
      row[x] = transparent && colour == key ? 0 : colour | kAlphaMask;
    }
  }
  return image;
}

QImage graphicToQImage(const Graphic& graphic, bool transparent) {
  if (graphic.empty()) return QImage();
  if (const auto* bitmap = dynamic_cast<const Bitmap*>(&graphic)) {
    return bitmapToQImage(*bitmap, transparent);
  }
  if (const auto* icon = dynamic_cast<const Icon*>(&graphic)) {
    const Bitmap& pixels = icon->image();  // pf32bit, straight alpha
    QImage image = argbImage(pixels.width(), pixels.height());
    for (int y = 0; y < pixels.height(); ++y) {
      // An icon's rows are copied unchanged, so its own alpha is kept and the key is not applied.
      pixels.readRow32(y, rowOf(image, y));
    }
    return image;
  }
  if (const auto* ole = dynamic_cast<const OlePicture*>(&graphic)) {
    // The OLE picture shows what it holds, converted the same way; when it holds nothing, the
    // result is a null image.
    return ole->image() ? graphicToQImage(*ole->image(), transparent)
                        : QImage();
  }
  // Any other graphic becomes pixels by being assigned to a Bitmap, and is shown with transparency
  // off.
  Bitmap drawn;
  drawn.assign(graphic);
  return bitmapToQImage(drawn, false);
}

Bitmap bitmapFromQImage(const QImage& image) {
  if (image.isNull()) return Bitmap();
  // RGB32 stores every pixel as 0xFFRRGGBB whatever the source format was, so the rows can be
  // written straight into the 24-bit bitmap and any alpha is lost.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  Bitmap bitmap(rgb.width(), rgb.height(), PixelFormat::pf24bit);
  for (int y = 0; y < rgb.height(); ++y) {
    bitmap.writeRow32(y,
                      reinterpret_cast<const Pixel32*>(rgb.constScanLine(y)));
  }
  return bitmap;
}

}  // namespace velumbra::app
