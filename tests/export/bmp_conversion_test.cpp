/*
 * Tests how a BMP is converted to a GIF or PNG written beside it. The output name keeps the path
 * minus its last four characters. The flag chooses whether one colour becomes transparent: white
 * for GIF, the bottom-left pixel's colour for PNG. Files are decoded with giflib and libpng, and a
 * failed conversion must leave no output file.
 */
#include "export/bmp_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/export_fixtures.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/errors.h"
#include "toolkit/temp_dir.h"

namespace velumbra {
namespace {

using ::velumbra::testutil::decodeGif;
using ::velumbra::testutil::decodePng;
using ::velumbra::testutil::processedPage;
using ::velumbra::testutil::readBytes;
using ::velumbra::testutil::TempDir;

TEST(ConvertedPath, ReplacesTheLastFourCharacters) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/out/scan1.bmp", "/out/scan1"},
      {"/out/scan1.BMP", "/out/scan1"},
      {"/out/印章.bmp", "/out/印章"},
      // Always four characters, whatever the extension's length.
      {"/out/a.jpeg", "/out/a."},
      {"/out/a.tif", "/out/a"},
      {"ab", ""},
      // A name without an extension loses whole characters, never bytes of one.
      {"/out/印章扫描件", "/out/印"},
  };
  for (const auto& [path, stem] : cases) {
    // Both naming functions share one stem rule, so each case checks the GIF and PNG names
    // together.
    EXPECT_EQ(gifPathFor(path), stem + ".gif") << path;
    EXPECT_EQ(pngPathFor(path), stem + ".png") << path;
  }
}

TEST(ConvertBmp, GifBesideTheBmpWithWhiteTransparent) {
  TempDir dir;
  const std::string bmp = dir.file("scan1.bmp");
  const Bitmap page = processedPage(60, 40);
  writeBmpFile(page, bmp);
  // A stale file already sits at the target name, so the conversion must overwrite it rather than
  // skip or fail.
  testutil::writeBytes(dir.file("scan1.gif"), {'o', 'l', 'd'});
  EXPECT_EQ(convertBmpToGif(bmp, true), dir.file("scan1.gif"));
  const auto gif = decodeGif(readBytes(dir.file("scan1.gif")));
  ASSERT_EQ(gif.error, 0);
  const auto& frame = gif.frames[0];
  ASSERT_GE(frame.control.TransparentColor, 0);
  // The transparent index must point at white in the frame's own colour table.
  EXPECT_EQ(frame.table[frame.control.TransparentColor], kWhite);

  // The second call rewrites the same file, now with no transparent colour.
  convertBmpToGif(bmp, false);
  const auto opaque = decodeGif(readBytes(dir.file("scan1.gif")));
  EXPECT_EQ(opaque.frames[0].control.TransparentColor, NO_TRANSPARENT_COLOR);
}

TEST(ConvertBmp, PngTakesTheBottomLeftPixelAsTransparentColour) {
  TempDir dir;
  const std::string bmp = dir.file("stamp.bmp");
  Bitmap page = processedPage(30, 20);
  // The bottom-left pixel of a 30×20 page is (0, 19); ink there makes that ink colour, not white,
  // the transparent one, so only those pixels get alpha 0.
  page.setPixel(0, 19, rgb(20, 20, 30));  // ink in the bottom-left corner
  writeBmpFile(page, bmp);
  EXPECT_EQ(convertBmpToPng(bmp, true), dir.file("stamp.png"));
  const auto png = decodePng(readBytes(dir.file("stamp.png")));
  ASSERT_TRUE(png.ok) << png.message;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x)
      EXPECT_EQ(png.alphaAt(x, y),
                page.pixel(x, y) == rgb(20, 20, 30) ? 0 : 255);

  convertBmpToPng(bmp, false);
  const auto opaque = decodePng(readBytes(dir.file("stamp.png")));
  EXPECT_EQ(opaque.alphaAt(0, 19), 255);
}

TEST(ConvertBmp, UnreadableSourceWritesNothing) {
  TempDir dir;
  EXPECT_THROW(convertBmpToGif(dir.file("missing.bmp"), true), FileError);
  testutil::writeBytes(dir.file("bad.bmp"), {'B', 'M', 1, 2, 3});
  EXPECT_THROW(convertBmpToPng(dir.file("bad.bmp"), true), Error);
  // The missing source and the truncated BMP both leave the directory holding only the file the
  // test wrote.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"bad.bmp"});
}

}  // namespace
}  // namespace velumbra
