/*
 * Tests the conversions between the toolkit's Bitmap and QImage. Five pixel formats keep their
 * colours, and keying clears each pixel of the bottom-left colour. A 32-bit bitmap's fourth byte
 * is ignored while an icon's becomes alpha. Empty graphics give null images, and the way back
 * yields 24 bits.
 */
#include "app/bitmap_image.h"

#include <gtest/gtest.h>

#include "imaging/picture_classes.h"

namespace velumbra::app {
namespace {

// A 3 x 2 bitmap in `format` whose bottom-left pixel is blue; one more blue
// pixel top right, the rest white.
Bitmap keyedBitmap(PixelFormat format) {
  // Drawn in 24 bits and converted afterwards, so lower formats apply their own reduction; the
  // expectations read colours back from the converted bitmap instead of assuming the drawn ones.
  Bitmap bitmap(3, 2, PixelFormat::pf24bit);
  bitmap.setPixel(0, 1, rgb(0, 0, 255));
  bitmap.setPixel(2, 0, rgb(0, 0, 255));
  bitmap.setPixel(1, 0, rgb(255, 0, 0));
  bitmap.setPixelFormat(format);
  return bitmap;
}

QRgb opaqueColour(const Bitmap& bitmap, int x, int y) {
  const Color colour = bitmap.pixel(x, y);
  return qRgba(redOf(colour), greenOf(colour), blueOf(colour), 255);
}

TEST(BitmapToQImage, EveryFormatShowsItsColoursOpaqueOrKeyed) {
  for (PixelFormat format :
       {PixelFormat::pf4bit, PixelFormat::pf8bit, PixelFormat::pf16bit,
        PixelFormat::pf24bit, PixelFormat::pf32bit}) {
    const Bitmap bitmap = keyedBitmap(format);
    const QImage opaque = bitmapToQImage(bitmap, false);
    const QImage keyed = bitmapToQImage(bitmap, true);
    ASSERT_EQ(opaque.size(), QSize(3, 2));
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        // Both blue pixels are keyed, (0,1) whose colour is the key and (2,0) which only matches
        // it.
        const bool key = (x == 0 && y == 1) || (x == 2 && y == 0);
        EXPECT_EQ(opaque.pixel(x, y), opaqueColour(bitmap, x, y))
            << ordinalOf(format) << " " << x << "," << y;
        if (key) {
          EXPECT_EQ(qAlpha(keyed.pixel(x, y)), 0) << ordinalOf(format);
        } else {
          EXPECT_EQ(keyed.pixel(x, y), opaqueColour(bitmap, x, y));
        }
      }
    }
  }
}

TEST(BitmapToQImage, TheFourthByteOfABitmapIsNoAlpha) {
  Bitmap bitmap(2, 1, PixelFormat::pf32bit);
  // In a 32-bit scan line byte 3 belongs to pixel 0; even set to 0 the result stays opaque.
  bitmap.scanLine(0)[3] = 0;  // alpha byte of pixel 0
  EXPECT_EQ(qAlpha(bitmapToQImage(bitmap, false).pixel(0, 0)), 255);
}

TEST(GraphicToQImage, IconsKeepTheirAlphaAndEmptyGraphicsShowNothing) {
  Bitmap pixels(2, 1, PixelFormat::pf32bit);
  pixels.scanLine(0)[3] = 128;
  const Icon icon(pixels);
  const QImage shown = graphicToQImage(icon, true);
  EXPECT_EQ(qAlpha(shown.pixel(0, 0)), 128);
  EXPECT_EQ(qAlpha(shown.pixel(1, 0)), 255);
  EXPECT_TRUE(graphicToQImage(Bitmap(), true).isNull());
  EXPECT_TRUE(graphicToQImage(Metafile(), false).isNull());
}

TEST(BitmapFromQImage, GivesA24BitCopy) {
  QImage image(2, 2, QImage::Format_ARGB32);
  image.fill(qRgba(10, 20, 30, 255));
  // The zero alpha is lost: the 24-bit copy keeps only the colour 200,100,50.
  image.setPixel(1, 0, qRgba(200, 100, 50, 0));
  const Bitmap bitmap = bitmapFromQImage(image);
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::pf24bit);
  EXPECT_EQ(bitmap.pixel(0, 0), rgb(10, 20, 30));
  EXPECT_EQ(bitmap.pixel(1, 0), rgb(200, 100, 50));
  EXPECT_TRUE(bitmapFromQImage(QImage()).empty());
}

}  // namespace
}  // namespace velumbra::app
