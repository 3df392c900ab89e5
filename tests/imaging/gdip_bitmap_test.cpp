// GdipBitmap: loading in the file's own pixel format, the encoder choice
// by MIME type, and saving.
#include "imaging/gdip_bitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "image_fixtures.h"
#include "imaging/image_decoder.h"
#include "toolkit/bmp_codec.h"

namespace velumbra {
namespace {

using testutil::Bytes;
using testutil::TempDir;

// Each pixel gets a distinct colour: red rises by 30 per column (0 to 180), green by 50 per row (0
// to 200), and blue stays at 128. A channel mixed up by an encoder therefore shows up even within
// the lossy tolerances used below.
Bitmap sampleBitmap() {
  Bitmap b(7, 5, PixelFormat::pf24bit);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) b.setPixel(x, y, rgb(x * 30, y * 50, 128));
  return b;
}

// Only the extension after the last dot of the name part counts, so "/a.d/b" has none and falls
// back to "image/bmp". The cases show that ".JPG" and ".TIF" are normalised to "image/jpeg" and
// "image/tiff", while ".PNG" keeps its case as "image/PNG". A trailing dot yields the bare
// "image/".
TEST(MimeTypeForFile, FollowsTheExtensionOfTheNamePart) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/a/b.png", "image/png"},     {"/a/b.JPG", "image/jpeg"},
      {"/a/b.Jpg", "image/jpeg"},    {"/a/b.TIF", "image/tiff"},
      {"/a/b.PNG", "image/PNG"},     {"/a/b.exif", "image/exif"},
      {"/a/b", "image/bmp"},         {"/a.d/b", "image/bmp"},
      {"/a/b.tar.gif", "image/gif"}, {"/a/b.", "image/"},
  };
  for (const auto& [name, mime] : cases) {
    EXPECT_EQ(mimeTypeForFile(name), mime) << name;
  }
}

// The index returned follows the encoder order bmp 0, jpeg 1, png 2, gif 3, tiff 4. A miss returns
// -1 and leaves the ClassId untouched, which `before` checks. "image/jpg" is rejected even though
// a ".jpg" name maps to "image/jpeg".
TEST(FindEncoderClassId, MatchesMimeTypesIgnoringCase) {
  ClassId id{};
  EXPECT_EQ(findEncoderClassId("image/bmp", &id), 0);
  EXPECT_EQ(id[0], 0x00);
  EXPECT_EQ(id[3], 0x55);
  EXPECT_EQ(findEncoderClassId("IMAGE/JPEG", &id), 1);
  EXPECT_EQ(id[0], 0x01);
  EXPECT_EQ(findEncoderClassId("image/PNG", &id), 2);
  EXPECT_EQ(findEncoderClassId("image/gif", &id), 3);
  EXPECT_EQ(findEncoderClassId("image/tiff", &id), 4);
  const ClassId before = id;
  EXPECT_EQ(findEncoderClassId("image/exif", &id), -1);
  EXPECT_EQ(findEncoderClassId("image/jpg", &id), -1);
  EXPECT_EQ(findEncoderClassId("", &id), -1);
  EXPECT_EQ(id, before);
}

// The palette runs red 0 to 255 against green 255 to 0, so a load that swapped in the halftone
// palette would give different colours at the same indices.
TEST(TGdipBitmapLoad, TakesTheFilesPixelFormatKeepingItsOwnPalette) {
  // 8-bit BMP with a palette far from the halftone one.
  Bitmap indexed(4, 2, PixelFormat::pf8bit);
  std::vector<PaletteEntry> palette;
  for (int i = 0; i < 256; ++i) {
    palette.push_back(
        {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 77, 0});
  }
  indexed.setPalette(palette);
  for (int x = 0; x < 4; ++x)
    indexed.scanLine(0)[x] = static_cast<uint8_t>(x * 61);
  Bitmap four(3, 1, PixelFormat::pf4bit);
  four.setPalette({{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}});
  Bitmap sixteen(2, 1, PixelFormat::pf15bit);
  struct Case {
    std::string name;
    Bytes bytes;
    PixelFormat format;
  };
  // A 15-bit BMP is expected to come back as pf16bit, while every other case keeps its file's
  // format.
  const std::vector<Case> cases = {
      {"bmp8", encodeBmp(indexed), PixelFormat::pf8bit},
      {"bmp4", encodeBmp(four), PixelFormat::pf4bit},
      {"bmp15", encodeBmp(sixteen), PixelFormat::pf16bit},
      {"bmp24", encodeBmp(sampleBitmap()), PixelFormat::pf24bit},
      {"jpeg",
       testutil::makeJpeg(Bytes(8 * 8 * 3, 90), 8, 8, TJPF_BGR, TJSAMP_420),
       PixelFormat::pf24bit},
  };
  for (const Case& c : cases) {
    GdipBitmap bitmap;
    bitmap.loadFromStream(c.bytes, c.name);
    EXPECT_EQ(bitmap.pixelFormat(), c.format) << c.name;
  }
  GdipBitmap own;
  own.loadFromStream(encodeBmp(indexed));
  EXPECT_EQ(own.palette(), palette);
  // Pixel 3 was written as 3 * 61 = 183. Its palette entry is red 183, green 255 - 183 = 72 and
  // blue 77, which is the colour the next line expects.
  EXPECT_EQ(own.scanLine(0)[3], 183);
  EXPECT_EQ(own.pixel(3, 0), rgb(183, 72, 77));
}

// Three or four 16-bit samples give 48 or 64 bits per pixel. The reason text must name that bit
// count, and the error carries the file name passed in.
TEST(TGdipBitmapLoad, SixtyFourAndFortyEightBitTiffsHaveNoPixelFormat) {
  for (int samples : {3, 4}) {
    testutil::TiffSpec spec;
    spec.samples = samples;
    spec.bits = 16;
    spec.extraSample = samples == 4 ? EXTRASAMPLE_UNASSALPHA : -1;
    spec.rows = {Bytes(static_cast<size_t>(samples * 2), 0x40)};
    // Starting from a 1x1 bitmap lets the width check after the throw show that a rejected load
    // keeps the old content.
    GdipBitmap bitmap(Bitmap(1, 1, PixelFormat::pf24bit));
    try {
      bitmap.loadFromStream(testutil::makeTiff(spec), "deep.tif");
      ADD_FAILURE() << samples;
    } catch (const InvalidPixelFormatError& e) {
      EXPECT_STREQ(e.what(), "Invalid pixel format");
      EXPECT_EQ(e.fileName(), "deep.tif");
      EXPECT_NE(e.reason().find(std::to_string(samples * 16) + " bits"),
                std::string::npos);
    }
    EXPECT_EQ(bitmap.width(), 1);  // unchanged
  }
}

TEST(TGdipBitmapLoad, DecodingFailuresAreGdiplusErrorNamingTheFile) {
  GdipBitmap bitmap;
  try {
    // A PNG signature followed by one byte is a truncated stream. The resulting GdipBitmapError
    // names the file both in fileName() and in the reason text.
    bitmap.loadFromStream(Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0},
                          "broken.png");
    ADD_FAILURE();
  } catch (const GdipBitmapError& e) {
    EXPECT_STREQ(e.what(), "Gdiplus Error!");
    EXPECT_EQ(e.fileName(), "broken.png");
    EXPECT_NE(e.reason().find("broken.png"), std::string::npos);
  }
  // A missing file is the toolkit's open error.
  TempDir dir;
  EXPECT_THROW(bitmap.loadFromFile(dir.file("none.bmp")), FileError);
}

// Encodes through saveToStream in the given type and decodes the result by
// content.
DecodedImage roundTrip(const Bitmap& source, const std::string& mime,
                       ImageFormat* format) {
  GdipBitmap bitmap(source);
  // The leading 'x' shows that saveToStream appends after existing bytes and does not overwrite
  // them. It is stripped before sniffing and decoding.
  Bytes stream = {'x'};  // written after what the stream already holds
  try {
    bitmap.saveToStream(stream, mime);
  } catch (const GdipBitmapError& e) {
    ADD_FAILURE() << e.reason();
  }
  EXPECT_EQ(stream[0], 'x');
  const Bytes file(stream.begin() + 1, stream.end());
  *format = sniffImageFormat(file);
  return decodeImage(file, mime);
}

TEST(TGdipBitmapSave, EveryEncoderWritesAFileThatReadsBack) {
  const Bitmap source = sampleBitmap();
  struct Case {
    std::string mime;
    ImageFormat format;
    int tolerance;
  };
  // Lossless formats must round-trip exactly, while GIF may be off by 12 and JPEG by 40 per
  // channel. An empty or unknown MIME type such as "image/tga" falls back to BMP.
  for (const Case& c : std::vector<Case>{{"image/bmp", ImageFormat::Bmp, 0},
                                         {"image/png", ImageFormat::Png, 0},
                                         {"image/tiff", ImageFormat::Tiff, 0},
                                         {"image/gif", ImageFormat::Gif, 12},
                                         {"image/jpeg", ImageFormat::Jpeg, 40},
                                         {"", ImageFormat::Bmp, 0},
                                         {"image/tga", ImageFormat::Bmp, 0}}) {
    ImageFormat format = ImageFormat::Unknown;
    const DecodedImage image = roundTrip(source, c.mime, &format);
    EXPECT_EQ(format, c.format) << c.mime;
    ASSERT_EQ(image.bitmap.width(), 7) << c.mime;
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 7; ++x) {
        const Color a = image.bitmap.pixel(x, y), b = source.pixel(x, y);
        EXPECT_NEAR(redOf(a), redOf(b), c.tolerance)
            << c.mime << " " << x << "," << y;
        EXPECT_NEAR(greenOf(a), greenOf(b), c.tolerance) << c.mime;
        EXPECT_NEAR(blueOf(a), blueOf(b), c.tolerance) << c.mime;
      }
    }
  }
  // Indexed bitmaps keep their palette in PNG and GIF.
  Bitmap indexed(3, 2, PixelFormat::pf4bit);
  // The palette has four entries, and only entries 0 and 1 are set into pixels. Reading them back
  // checks that PNG and GIF keep an indexed format and map each index to the same colour.
  indexed.setPalette(
      {{10, 20, 30, 0}, {200, 0, 0, 0}, {0, 0, 0, 0}, {5, 5, 5, 0}});
  indexed.setPixel(0, 0, rgb(10, 20, 30));
  indexed.setPixel(1, 1, rgb(200, 0, 0));
  for (const std::string mime : {"image/png", "image/gif"}) {
    ImageFormat format = ImageFormat::Unknown;
    const DecodedImage image = roundTrip(indexed, mime, &format);
    EXPECT_TRUE(isIndexed(image.bitmap.pixelFormat())) << mime;
    EXPECT_EQ(image.bitmap.pixel(1, 1), rgb(200, 0, 0)) << mime;
    EXPECT_EQ(image.bitmap.pixel(0, 0), rgb(10, 20, 30)) << mime;
  }
}

TEST(TGdipBitmapSave, SaveToFileChoosesByExtension) {
  TempDir dir;
  const GdipBitmap bitmap(sampleBitmap());
  // "a.exif" writes BMP because "image/exif" has no encoder and the save falls back. "noextension"
  // writes BMP as well.
  const std::vector<std::pair<std::string, ImageFormat>> cases = {
      {"a.JPG", ImageFormat::Jpeg}, {"a.exif", ImageFormat::Bmp},
      {"a.png", ImageFormat::Png},  {"a.tif", ImageFormat::Tiff},
      {"a.Gif", ImageFormat::Gif},  {"noextension", ImageFormat::Bmp},
  };
  for (const auto& [name, format] : cases) {
    bitmap.saveToFile(dir.file(name));
    EXPECT_EQ(sniffImageFormat(testutil::readBytes(dir.file(name))), format)
        << name;
  }
  // saveToStream on its own writes BMP.
  Bytes stream;
  bitmap.saveToStream(stream);
  EXPECT_EQ(sniffImageFormat(stream), ImageFormat::Bmp);
  // A failed save leaves the old file whole and no scratch file behind.
  const std::string gif = dir.file("keep.gif");
  testutil::writeBytes(gif, Bytes{'o', 'l', 'd'});
  // A width of 70000 exceeds GIF's 16-bit dimension field, so this save must fail. The reason text
  // is checked for the offending width.
  const GdipBitmap huge(Bitmap(70000, 1, PixelFormat::pf1bit));
  try {
    huge.saveToFile(gif);
    ADD_FAILURE();
  } catch (const GdipBitmapError& e) {
    EXPECT_STREQ(e.what(), "Gdiplus Error!");
    EXPECT_EQ(e.fileName(), gif);
    EXPECT_NE(e.reason().find("70000"), std::string::npos) << e.reason();
  }
  EXPECT_EQ(testutil::readBytes(gif), (Bytes{'o', 'l', 'd'}));
  // Exactly the six files above plus keep.gif remain, so a failed save leaves no temporary file in
  // the directory.
  EXPECT_EQ(dir.entries().size(), cases.size() + 1);
}

// Threads saving at once each get the format of their own file name: the
// format travels with the call, not through shared state.
TEST(TGdipBitmapSave, ConcurrentSavesKeepTheirOwnFormats) {
  TempDir dir;
  const GdipBitmap bitmap(sampleBitmap());
  const std::vector<std::pair<std::string, ImageFormat>> kinds = {
      {"png", ImageFormat::Png},
      {"gif", ImageFormat::Gif},
      {"tif", ImageFormat::Tiff},
      {"bmp", ImageFormat::Bmp}};
  constexpr int kRounds = 25;
  std::vector<std::thread> threads;
  for (const auto& kind : kinds) {
    // ext is copied into each lambda, so every thread owns its own string. The bitmap and the
    // directory are shared by reference, and each call only reads the const bitmap.
    threads.emplace_back([&, ext = kind.first] {
      for (int i = 0; i < kRounds; ++i) {
        // Four threads each write 25 files with distinct names, so a file written with the wrong
        // format can only come from format state leaking between calls.
        bitmap.saveToFile(dir.file(ext + std::to_string(i) + "." + ext));
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (const auto& [ext, format] : kinds) {
    for (int i = 0; i < kRounds; ++i) {
      const std::string name = ext + std::to_string(i) + "." + ext;
      EXPECT_EQ(sniffImageFormat(testutil::readBytes(dir.file(name))), format)
          << name;
    }
  }
}

}  // namespace
}  // namespace velumbra
