// The three loaders the drivers pick by extension: loadGifBitmap,
// loadPngBitmap and loadIcoBitmap, on files written by the tests.
#include "imaging/loaders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "image_fixtures.h"

namespace velumbra {
namespace {

using testutil::Bytes;
using testutil::Rgb;
using testutil::TempDir;
using testutil::writeTemp;

// 3 x 1 RGBA: opaque red, half-transparent blue, fully transparent green.
Bytes alphaPng(int depth = 8) {
  testutil::PngSpec spec;
  spec.width = 3;
  spec.height = 1;
  spec.colorType = PNG_COLOR_TYPE_RGBA;
  spec.bitDepth = depth;
  // Four values to a pixel: red at alpha 255, blue at alpha 128, green at alpha 0.
  const std::vector<int> values = {255, 0,   0, 255, 0, 0,
                                   255, 128, 0, 255, 0, 0};
  Bytes row;
  for (int v : values) {
    // At 16 bits each value is pushed twice, so 128 becomes 0x8080, the same fraction of full
    // scale as at 8 bits.
    if (depth == 16) row.push_back(static_cast<uint8_t>(v));
    row.push_back(static_cast<uint8_t>(v));
  }
  spec.rows = {row};
  return testutil::makePng(spec);
}

void expectOverWhite(const Bitmap& b) {
  EXPECT_EQ(b.pixelFormat(), PixelFormat::pf24bit);
  ASSERT_EQ(b.width(), 3);
  EXPECT_EQ(b.pixel(0, 0), rgb(255, 0, 0));
  // Blue at alpha 128 over white: red and green come out as 255 * 127 / 255 = 127, and blue stays
  // 255.
  EXPECT_EQ(b.pixel(1, 0), rgb(127, 127, 255));
  EXPECT_EQ(b.pixel(2, 0), kWhite);
}

TEST(LoadPngBitmap, ComposesAlphaOverWhiteAsTwentyFourBits) {
  TempDir dir;
  // Both depths must give the same 24-bit pixels.
  for (int depth : {8, 16}) {
    Bitmap bitmap;
    loadPngBitmap(
        writeTemp(dir, "a" + std::to_string(depth) + ".png", alphaPng(depth)),
        bitmap);
    SCOPED_TRACE(depth);
    expectOverWhite(bitmap);
  }
}

TEST(LoadPngAndIcoBitmap, TakeTheSameStepsAndDecodeByContent) {
  TempDir dir;
  // An icon whose one entry is the RGBA PNG, under an upper-case name.
  const Bytes ico = testutil::makeIco({{alphaPng(), 3, 1, 32}});
  Bitmap fromIco;
  loadIcoBitmap(writeTemp(dir, "ICON.ICO", ico), fromIco);
  expectOverWhite(fromIco);
  // The PNG route reads the icon too, and the icon route a PNG.
  Bitmap crossed;
  // Loading into the same bitmap again replaces its contents.
  loadPngBitmap(writeTemp(dir, "ICON2.PNG", ico), crossed);
  expectOverWhite(crossed);
  loadIcoBitmap(writeTemp(dir, "plain.ico", alphaPng()), crossed);
  expectOverWhite(crossed);
  // A JPEG under a PNG name: no alpha, straight to 24 bits.
  Bytes grey(16 * 16 * 3, 100);
  loadPngBitmap(
      writeTemp(dir, "photo.png",
                testutil::makeJpeg(grey, 16, 16, TJPF_BGR, TJSAMP_444)),
      crossed);
  EXPECT_EQ(crossed.pixelFormat(), PixelFormat::pf24bit);
  // Flat grey 100 at quality 95 with no chroma subsampling. JPEG is lossy, so the centre pixel is
  // allowed to be off by 2.
  EXPECT_NEAR(redOf(crossed.pixel(8, 8)), 100, 2);
}

TEST(LoadGifBitmap, FirstFrameOnWhiteInTheDeviceFormat) {
  TempDir dir;
  const std::vector<Rgb> table = {
      {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  // Fields in order: left 2, top 1, width 2, height 1, indices {1, 0}, transparent 0. This puts
  // red at (2, 1), with a transparent pixel at (3, 1).
  testutil::GifFrameSpec first{2, 1, 2, 1, {1, 0}, 0};
  // A full-screen green frame. It must never show, since only the first frame is loaded.
  testutil::GifFrameSpec second{0, 0, 5, 3, Bytes(15, 2)};
  Bitmap bitmap;
  loadGifBitmap(writeTemp(dir, "anim.GIF",
                          testutil::makeGif(5, 3, table, {first, second})),
                bitmap);
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::pfDevice);
  ASSERT_EQ(bitmap.width(), 5);
  ASSERT_EQ(bitmap.height(), 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Everywhere but (2, 1) is white, including the first frame's transparent pixel. Background
      // index 0 would be black.
      EXPECT_EQ(bitmap.pixel(x, y), x == 2 && y == 1 ? rgb(255, 0, 0) : kWhite)
          << x << "," << y;
    }
  }
  // Content decides here too: a PNG named .gif lands on white, device format.
  loadGifBitmap(writeTemp(dir, "not.gif", alphaPng()), bitmap);
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::pfDevice);
  // The fully transparent green pixel lands on white, and the opaque red pixel keeps its colour.
  EXPECT_EQ(bitmap.pixel(2, 0), kWhite);
  EXPECT_EQ(bitmap.pixel(0, 0), rgb(255, 0, 0));
}

struct LoadFailure {
  std::string name;
  Bytes bytes;  // empty: the file is not written
  GpStatus status;
};

TEST(LoadPngAndIcoBitmap, FailuresCarryTheStatusTheFileAndTheReason) {
  TempDir dir;
  const std::string folder = dir.file("folder.png");
  ::mkdir(folder.c_str(), 0700);
  Bytes cut = alphaPng();
  // Keeps the 8-byte signature and the 25-byte IHDR, plus 7 bytes of the next chunk.
  cut.resize(40);
  const std::vector<LoadFailure> cases = {
      {"missing.png", {}, GpStatus::FileNotFound},
      {"folder.png", {}, GpStatus::AccessDenied},
      {"text.png", {'t', 'e', 'x', 't'}, GpStatus::UnknownImageFormat},
      {"cut.png", cut, GpStatus::GenericError},
      {"drawing.png",  // a metafile cut inside its placeable header
       {0xD7, 0xCD, 0xC6, 0x9A, 1, 2, 3, 4},
       GpStatus::GenericError},
  };
  for (const LoadFailure& c : cases) {
    const std::string path =
        c.bytes.empty() ? dir.file(c.name) : writeTemp(dir, c.name, c.bytes);
    // Both loaders must fail the same way on each file.
    for (auto* loader : {loadPngBitmap, loadIcoBitmap}) {
      Bitmap bitmap(2, 2, PixelFormat::pf24bit);
      try {
        loader(path, bitmap);
        ADD_FAILURE() << c.name << " loaded";
      } catch (const GdiplusLoadError& e) {
        EXPECT_EQ(e.status(), c.status) << c.name;
        // what() holds only the status name. The path and the cause are in reason(), and
        // describeFailure joins the two with a newline.
        EXPECT_EQ(std::string(e.what()),
                  "Gdiplus Error: " + statusName(c.status));
        EXPECT_EQ(e.fileName(), path);
        EXPECT_NE(e.reason().find(path), std::string::npos) << e.reason();
        EXPECT_EQ(describeFailure(e),
                  std::string(e.what()) + "\n" + e.reason());
      }
      // The bitmap passed in is untouched.
      EXPECT_EQ(bitmap.width(), 2);
      EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::pf24bit);
    }
  }
}

TEST(LoadGifBitmap, FailuresNameTheFile) {
  TempDir dir;
  const std::string missing = dir.file("gone.gif");
  Bitmap bitmap;
  try {
    loadGifBitmap(missing, bitmap);
    ADD_FAILURE();
  } catch (const ImageDecodeError& e) {
    EXPECT_EQ(e.status(), GpStatus::FileNotFound);
    EXPECT_NE(
        std::string(e.what()).find("Cannot open file \"" + missing + "\""),
        std::string::npos);
  }
  const std::string cut =
      writeTemp(dir, "cut.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 4, 0});
  try {
    loadGifBitmap(cut, bitmap);
    ADD_FAILURE();
  } catch (const ImageDecodeError& e) {
    EXPECT_NE(std::string(e.what()).find(cut), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace velumbra
