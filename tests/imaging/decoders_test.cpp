// The decoders one by one, on files made by the tests: what each format
// decodes to, and how each one fails on truncated, empty, lying and
// otherwise broken files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "imaging/gif_codec.h"
#include "imaging/ico_codec.h"
#include "imaging/image_decoder.h"
#include "imaging/jpeg_codec.h"
#include "imaging/png_codec.h"
#include "imaging/tiff_codec.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/pixel_limit.h"

namespace velumbra {
namespace {

using testutil::Bytes;
using testutil::Rgb;
using testutil::withPngSize;

// Packs one value a pixel into MSB-first rows of `bits` bits.
Bytes packRow(const std::vector<int>& values, int bits) {
  // Rounds up to whole bytes: 5 values of 2 bits need 10 bits, so 2 bytes.
  Bytes row((values.size() * bits + 7) / 8, 0);
  for (size_t x = 0; x < values.size(); ++x) {
    const size_t bit = x * bits;
    // Places each value at its MSB-first position. For bits = 2 and x = 1, bit = 2 and the shift
    // is 8 - 2 - 2 = 4, giving bits 5..4. A value wider than bits would spill into its neighbours.
    row[bit / 8] |= static_cast<uint8_t>(values[x] << (8 - bits - bit % 8));
  }
  return row;
}

uint8_t alphaAt(const Bitmap& bitmap, int x, int y) {
  // The fourth byte of a 4-byte pixel, so this is meaningful only on 32-bit bitmaps.
  return bitmap.scanLine(y)[4 * x + 3];
}

// Runs decode and returns the ImageDecodeError's message, storing its status. If nothing is
// thrown, it returns an empty string with Ok. Other exception types pass through to the test.
std::string failureOf(const std::function<void()>& decode, GpStatus* status) {
  try {
    decode();
  } catch (const ImageDecodeError& e) {
    *status = e.status();
    return e.what();
  }
  *status = GpStatus::Ok;
  return "";
}

// ------------------------------------------------------------------ PNG

// A value 0..max for pixel (x, y) of a 5 x 3 test image.
int level(int x, int y, int max) { return (x * 3 + y * 5) % (max + 1); }

struct PngCase {
  std::string name;
  testutil::PngSpec spec;
  PixelFormat format;
  // The depth the decoder is expected to report for the file, which need not match the bitmap's
  // format.
  int sourceBits;
  bool hasAlpha;
  std::function<Color(int, int)> color;
  // When set, its value is compared with each pixel's fourth byte, so it is used only for 32-bit
  // formats.
  std::function<int(int, int)> alpha;  // null: opaque
};

std::ostream& operator<<(std::ostream& out, const PngCase& c) {
  return out << c.name;
}

// Builds a 5 x 3 PNG spec whose sample(x, y, c) gives channel c. 16-bit samples are stored high
// byte first, as PNG orders them; smaller depths are packed MSB-first by packRow.
testutil::PngSpec pngSpec(int colorType, int depth, int channels,
                          const std::function<int(int, int, int)>& sample) {
  testutil::PngSpec spec;
  spec.width = 5;
  spec.height = 3;
  spec.colorType = colorType;
  spec.bitDepth = depth;
  for (int y = 0; y < 3; ++y) {
    std::vector<int> values;
    for (int x = 0; x < 5; ++x) {
      for (int c = 0; c < channels; ++c) values.push_back(sample(x, y, c));
    }
    if (depth == 16) {
      Bytes row;
      for (int v : values)
        row.insert(row.end(),
                   {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
      spec.rows.push_back(row);
    } else {
      spec.rows.push_back(packRow(values, depth));
    }
  }
  return spec;
}

std::vector<PngCase> pngCases() {
  std::vector<PngCase> cases;
  auto grey = [](int v) { return rgb(v, v, v); };
  cases.push_back(
      {"Rgb8",
       pngSpec(PNG_COLOR_TYPE_RGB, 8, 3,
               [](int x, int y, int c) { return level(x, y, 255) ^ (c * 85); }),
       PixelFormat::pf24bit, 24, false,
       [](int x, int y) {
         int v = level(x, y, 255);
         return rgb(v, v ^ 85, v ^ 170);
       },
       nullptr});
  cases.push_back({"Rgb16ScaledTo8",
                   pngSpec(PNG_COLOR_TYPE_RGB, 16, 3,
                           [](int x, int y, int c) {
                             // Multiplying by 257 puts the 8-bit value in both bytes (200 becomes
                             // 0xC8C8), so reducing to 8 bits gives back exactly v.
                             return (level(x, y, 255) ^ (c * 85)) * 257;
                           }),
                   PixelFormat::pf24bit, 24, false,
                   [](int x, int y) {
                     int v = level(x, y, 255);
                     return rgb(v, v ^ 85, v ^ 170);
                   },
                   nullptr});
  cases.push_back({"Rgba8",
                   pngSpec(PNG_COLOR_TYPE_RGBA, 8, 4,
                           [](int x, int y, int c) {
                             return c == 3 ? x * 60 : level(x, y, 255);
                           }),
                   PixelFormat::pf32bit, 32, true,
                   [&](int x, int y) { return grey(level(x, y, 255)); },
                   [](int x, int) { return x * 60; }});
  cases.push_back({"Rgba16",
                   pngSpec(PNG_COLOR_TYPE_RGBA, 16, 4,
                           [](int x, int y, int c) {
                             return (c == 3 ? x * 60 : level(x, y, 255)) * 257;
                           }),
                   PixelFormat::pf32bit, 32, true,
                   [&](int x, int y) { return grey(level(x, y, 255)); },
                   [](int x, int) { return x * 60; }});
  cases.push_back({"GreyAlpha8",
                   pngSpec(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 2,
                           [](int x, int y, int c) {
                             return c == 1 ? 255 - x : level(x, y, 255);
                           }),
                   PixelFormat::pf32bit, 32, true,
                   [&](int x, int y) { return grey(level(x, y, 255)); },
                   [](int x, int) { return 255 - x; }});
  for (int depth : {1, 2, 4, 8}) {
    const int max = (1 << depth) - 1;
    // 2-bit grey has no format of its own here; it is expected as 8-bit with sourceBits 8, as the
    // next line's depth == 2 case says.
    const PixelFormat format = depth == 1   ? PixelFormat::pf1bit
                               : depth == 4 ? PixelFormat::pf4bit
                                            : PixelFormat::pf8bit;
    cases.push_back(
        {"Grey" + std::to_string(depth),
         pngSpec(PNG_COLOR_TYPE_GRAY, depth, 1,
                 [max](int x, int y, int) { return level(x, y, max); }),
         format, depth == 2 ? 8 : depth, false,
         [max, grey](int x, int y) {
           // Grey levels are stretched to 0..255: at depth 2 (max 3), level 2 becomes 2 × 255 / 3
           // = 170.
           return grey(level(x, y, max) * 255 / max);
         },
         nullptr});
  }
  cases.push_back(
      {"Grey16",
       pngSpec(PNG_COLOR_TYPE_GRAY, 16, 1,
               [](int x, int y, int) { return level(x, y, 255) * 257; }),
       PixelFormat::pf8bit, 8, false,
       [grey](int x, int y) { return grey(level(x, y, 255)); }, nullptr});
  {
    // A plain grey image with a tRNS grey value, so it must come back as 32-bit with alpha.
    PngCase c{"GreyWithTransparentLevel",
              pngSpec(PNG_COLOR_TYPE_GRAY, 8, 1,
                      [](int x, int y, int) { return level(x, y, 255); }),
              PixelFormat::pf32bit,
              32,
              true,
              [grey](int x, int y) { return grey(level(x, y, 255)); },
              [](int x, int y) {
                // The transparent level is level(1, 1) = 8. Within 5 x 3, only (1, 1) has 3x + 5y
                // = 8, so exactly one pixel is expected at alpha 0.
                return level(x, y, 255) == level(1, 1, 255) ? 0 : 255;
              }};
    c.spec.trnsColor = true;
    c.spec.trnsValue.gray = static_cast<png_uint_16>(level(1, 1, 255));
    cases.push_back(c);
  }
  for (int depth : {1, 2, 4, 8}) {
    // The palette holds 2, 4, 7 and 7 entries for depths 1, 2, 4 and 8, so at 4 and 8 bits the
    // table is shorter than the index range. Every index drawn stays below the entry count.
    const int entries = std::min(1 << depth, 7);
    PngCase c{"Palette" + std::to_string(depth),
              pngSpec(PNG_COLOR_TYPE_PALETTE, depth, 1,
                      [entries](int x, int y, int) {
                        return level(x, y, entries - 1);
                      }),
              depth == 1   ? PixelFormat::pf1bit
              : depth == 4 ? PixelFormat::pf4bit
                           : PixelFormat::pf8bit,
              depth == 2 ? 8 : depth,
              false,
              [entries](int x, int y) {
                int i = level(x, y, entries - 1);
                // The expected colour is worked out from the index with the same formula used to
                // fill the palette below.
                return rgb(i * 30, 200 - i * 20, 7 * i);
              },
              nullptr};
    for (int i = 0; i < entries; ++i) {
      c.spec.palette.push_back(png_color{static_cast<png_byte>(i * 30),
                                         static_cast<png_byte>(200 - i * 20),
                                         static_cast<png_byte>(7 * i)});
    }
    cases.push_back(c);
  }
  {
    PngCase c{"InterlacedRgb",
              pngSpec(PNG_COLOR_TYPE_RGB, 8, 3,
                      [](int x, int y, int c) {
                        return level(x, y, 255) ^ (c * 85);
                      }),
              PixelFormat::pf24bit,
              24,
              false,
              [](int x, int y) {
                int v = level(x, y, 255);
                return rgb(v, v ^ 85, v ^ 170);
              },
              nullptr};
    // The same pixels as Rgb8, with only the interlace flag changed, so deinterlacing must give
    // the same result.
    c.spec.interlace = true;
    cases.push_back(c);
  }
  return cases;
}

class PngDecodeTest : public testing::TestWithParam<PngCase> {};

TEST_P(PngDecodeTest, KeepsTheFilesOwnFormAndPixels) {
  const PngCase& c = GetParam();
  const DecodedImage image = decodePng(testutil::makePng(c.spec), "t.png");
  ASSERT_EQ(image.bitmap.width(), 5);
  ASSERT_EQ(image.bitmap.height(), 3);
  EXPECT_EQ(image.bitmap.pixelFormat(), c.format);
  EXPECT_EQ(image.sourceBits, c.sourceBits);
  EXPECT_EQ(image.hasAlpha, c.hasAlpha);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(image.bitmap.pixel(x, y), c.color(x, y)) << x << "," << y;
      if (c.alpha) {
        EXPECT_EQ(alphaAt(image.bitmap, x, y), c.alpha(x, y)) << x << "," << y;
      }
    }
  }
}

// The third argument names each instance after its case, for example
// ColourTypesAndDepths/PngDecodeTest.Palette4.
INSTANTIATE_TEST_SUITE_P(ColourTypesAndDepths, PngDecodeTest,
                         testing::ValuesIn(pngCases()),
                         [](const auto& info) { return info.param.name; });

TEST(PngDecode,
     PaletteKeepsIndicesAndTransparencyAndReadsIndicesPastTheTableAsBlack) {
  testutil::PngSpec spec;
  spec.width = 4;
  spec.height = 1;
  spec.colorType = PNG_COLOR_TYPE_PALETTE;
  spec.palette = {{10, 20, 30}, {200, 100, 50}};
  // tRNS covers only entry 0; paletteAlpha is expected to give the uncovered entry 1 alpha 255.
  spec.trnsAlpha = {0};
  spec.rows = {Bytes{0, 1, 1, 200}};  // 200 lies past the two entries
  const DecodedImage image = decodePng(testutil::makePng(spec), "t.png");
  ASSERT_EQ(image.bitmap.pixelFormat(), PixelFormat::pf8bit);
  EXPECT_EQ(image.bitmap.palette().size(), 2u);
  // The out-of-range index 200 stays in the scan line as it was read; only the colour read through
  // the bitmap becomes black.
  EXPECT_EQ(image.bitmap.scanLine(0)[3], 200);
  EXPECT_EQ(image.paletteAlpha, (std::vector<uint8_t>{0, 255}));
  EXPECT_EQ(image.bitmap.pixel(1, 0), rgb(200, 100, 50));
  EXPECT_EQ(image.bitmap.pixel(3, 0), kBlack);
  // Over white: the transparent entry vanishes, past-the-table stays black.
  DecodedImage copy = decodePng(testutil::makePng(spec), "t.png");
  const Bitmap white = composeOverWhite(std::move(copy));
  EXPECT_EQ(white.pixelFormat(), PixelFormat::pf24bit);
  EXPECT_EQ(white.pixel(0, 0), kWhite);
  EXPECT_EQ(white.pixel(1, 0), rgb(200, 100, 50));
  EXPECT_EQ(white.pixel(3, 0), kBlack);
}

// ------------------------------------------------------------------ JPEG

// 16 x 16 in four solid quadrants: red, green (top), blue, white (bottom).
Bytes quadrantsBgr() {
  // Stored blue, green, red per pixel to match TJPF_BGR.
  Bytes pixels;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const Color c = y < 8 ? (x < 8 ? rgb(255, 0, 0) : rgb(0, 255, 0))
                            : (x < 8 ? rgb(0, 0, 255) : kWhite);
      pixels.insert(pixels.end(), {blueOf(c), greenOf(c), redOf(c)});
    }
  }
  return pixels;
}

// JPEG is lossy, so each channel is compared within a tolerance.
void expectNear(Color actual, Color expected, int tolerance,
                const std::string& where) {
  EXPECT_NEAR(redOf(actual), redOf(expected), tolerance) << where;
  EXPECT_NEAR(greenOf(actual), greenOf(expected), tolerance) << where;
  EXPECT_NEAR(blueOf(actual), blueOf(expected), tolerance) << where;
}

TEST(JpegDecode, ColourGreyAndCmykLandTheRightWayUp) {
  const DecodedImage colour = decodeJpeg(
      testutil::makeJpeg(quadrantsBgr(), 16, 16, TJPF_BGR, TJSAMP_444),
      "c.jpg");
  EXPECT_EQ(colour.bitmap.pixelFormat(), PixelFormat::pf24bit);
  EXPECT_EQ(colour.sourceBits, 24);
  // The probes sit several pixels from the quadrant edges at 8, away from where neighbouring
  // colours bleed together.
  expectNear(colour.bitmap.pixel(3, 3), rgb(255, 0, 0), 6, "top left");
  expectNear(colour.bitmap.pixel(12, 3), rgb(0, 255, 0), 6, "top right");
  expectNear(colour.bitmap.pixel(3, 12), rgb(0, 0, 255), 6, "bottom left");
  expectNear(colour.bitmap.pixel(12, 12), kWhite, 6, "bottom right");

  Bytes grey;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 24; ++x) grey.push_back(y < 4 ? 30 : 220);
  const DecodedImage g = decodeJpeg(
      testutil::makeJpeg(grey, 24, 8, TJPF_GRAY, TJSAMP_GRAY), "g.jpg");
  EXPECT_EQ(g.bitmap.pixelFormat(), PixelFormat::pf8bit);
  EXPECT_EQ(g.sourceBits, 8);
  expectNear(g.bitmap.pixel(5, 1), rgb(30, 30, 30), 4, "grey top");
  expectNear(g.bitmap.pixel(5, 6), rgb(220, 220, 220), 4, "grey bottom");

  // Inverted (Adobe) CMYK: 255 is no ink. Cyan over the top half.
  Bytes cmyk;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      cmyk.insert(cmyk.end(),
                  {static_cast<uint8_t>(y < 8 ? 0 : 255), 255, 255, 255});
  const DecodedImage c = decodeJpeg(
      testutil::makeJpeg(cmyk, 16, 16, TJPF_CMYK, TJSAMP_444), "k.jpg");
  EXPECT_EQ(c.bitmap.pixelFormat(), PixelFormat::pf24bit);
  // Full cyan ink with no other ink comes out as no red, full green and full blue.
  expectNear(c.bitmap.pixel(4, 2), rgb(0, 255, 255), 8, "cyan");
  expectNear(c.bitmap.pixel(4, 12), kWhite, 8, "paper");
}

// ------------------------------------------------------------------ GIF

const std::vector<Rgb> kGifTable = {
    {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

// A 6 x 5 screen; the first frame, 3 x 2 at (1, 1), is red with two
// transparent (index 0) pixels; the second frame paints everything green.
Bytes twoFrameGif() {
  // Frame at (1, 1), size 3 x 2, with index 0 transparent. Its rows 1 0 1 and 3 1 0 give the R.R
  // and BR. patterns expected below.
  testutil::GifFrameSpec first{1, 1, 3, 2, {1, 0, 1, 3, 1, 0}, 0};
  // 30 pixels of index 2 cover the whole 6 x 5 screen; the expected result shows none of its
  // green.
  testutil::GifFrameSpec second{0, 0, 6, 5, Bytes(30, 2)};
  return testutil::makeGif(6, 5, kGifTable, {first, second});
}

TEST(GifDecode, FirstFrameOnWhiteAtItsOffsetWithTransparentPixelsWhite) {
  const Bitmap screen = decodeGifOnWhite(twoFrameGif(), "a.gif");
  EXPECT_EQ(screen.pixelFormat(), PixelFormat::pfDevice);
  ASSERT_EQ(screen.width(), 6);
  ASSERT_EQ(screen.height(), 5);
  const char* expected[] = {"......", ".R.R..", ".BR...", "......", "......"};
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      const Color want = expected[y][x] == 'R'   ? rgb(255, 0, 0)
                         : expected[y][x] == 'B' ? rgb(0, 0, 255)
                                                 : kWhite;
      EXPECT_EQ(screen.pixel(x, y), want) << x << "," << y;
    }
  }
}

TEST(GifDecode, NativeFormKeepsTheTableWithTheTransparentEntryWhite) {
  const DecodedImage image = decodeGif(twoFrameGif(), "a.gif");
  EXPECT_EQ(image.bitmap.pixelFormat(), PixelFormat::pf8bit);
  EXPECT_EQ(image.sourceBits, 8);
  ASSERT_EQ(image.bitmap.palette().size(), 4u);
  // The transparent entry's colour is replaced with white, and its alpha below is 0.
  EXPECT_EQ(colorOf(image.bitmap.palette()[0]), kWhite);
  EXPECT_EQ(colorOf(image.bitmap.palette()[3]), rgb(0, 0, 255));
  EXPECT_EQ(image.paletteAlpha, (std::vector<uint8_t>{0, 255, 255, 255}));
  EXPECT_EQ(image.bitmap.scanLine(1)[1], 1);  // red
  EXPECT_EQ(image.bitmap.scanLine(1)[2], 0);  // transparent
  // Pixels outside the frame also take index 0, the transparent entry.
  EXPECT_EQ(image.bitmap.scanLine(4)[5], 0);  // outside the frame
}

TEST(GifDecode, OutsideAnOpaqueFrameIsAnAddedWhiteEntry) {
  const Bytes gif =
      testutil::makeGif(4, 2, kGifTable, {{2, 0, 2, 2, {1, 2, 3, 1}}});
  const DecodedImage image = decodeGif(gif, "a.gif");
  ASSERT_EQ(image.bitmap.palette().size(), 5u);
  EXPECT_TRUE(image.paletteAlpha.empty());
  EXPECT_EQ(image.bitmap.pixel(0, 0), kWhite);
  EXPECT_EQ(image.bitmap.pixel(2, 1), rgb(0, 0, 255));
  EXPECT_EQ(decodeGifOnWhite(gif, "a.gif").pixel(1, 1), kWhite);
}

TEST(GifDecode, InterlacedRowsLocalTablesClippingAndIndicesPastTheTable) {
  // Interlaced: row y holds index y % 4.
  Bytes rows;
  // Two pixels a row, each row holding y % 4, so a row placed in the wrong interlace pass shows up
  // as the wrong colour.
  for (int y = 0; y < 9; ++y)
    rows.insert(rows.end(),
                {static_cast<uint8_t>(y % 4), static_cast<uint8_t>(y % 4)});
  testutil::GifFrameSpec interlaced{0, 0, 2, 9, rows};
  interlaced.interlace = true;
  const Bitmap i = decodeGifOnWhite(
      testutil::makeGif(2, 9, kGifTable, {interlaced}), "i.gif");
  for (int y = 0; y < 9; ++y) {
    const Rgb c = kGifTable[y % 4];
    EXPECT_EQ(i.pixel(1, y), rgb(c.r, c.g, c.b)) << "row " << y;
  }

  // A local table wins over the global one; the frame reaches past the
  // screen's right and bottom edges and is clipped.
  testutil::GifFrameSpec local{2, 1, 3, 3, Bytes(9, 1)};
  local.localTable = {{0, 0, 0}, {9, 99, 199}};
  const Bitmap l =
      decodeGifOnWhite(testutil::makeGif(4, 3, kGifTable, {local}), "l.gif");
  EXPECT_EQ(l.pixel(3, 2), rgb(9, 99, 199));
  // (1, 2) lies left of the frame, so it is white.
  EXPECT_EQ(l.pixel(1, 2), kWhite);

  // A 2-entry table, with pixels coded 7 by 8-bit LZW codes.
  const Bytes past = testutil::makeGif(2, 1, {{10, 20, 30}, {40, 50, 60}},
                                       {{0, 0, 2, 1, {1, 7}}});
  const Bitmap p = decodeGifOnWhite(past, "p.gif");
  EXPECT_EQ(p.pixel(0, 0), rgb(40, 50, 60));
  // Index 7 lies past the two-entry table and is black both on white and in the native form.
  EXPECT_EQ(p.pixel(1, 0), kBlack);
  EXPECT_EQ(decodeGif(past, "p.gif").bitmap.pixel(1, 0), kBlack);
}

// ------------------------------------------------------------------ TIFF

testutil::TiffSpec tiffSpec(int samples, int bits, int photometric,
                            const std::function<int(int, int, int)>& sample,
                            int width = 5, int height = 3) {
  // Like pngSpec, but 16-bit samples are written low byte first.
  testutil::TiffSpec spec;
  spec.width = width;
  spec.height = height;
  spec.samples = samples;
  spec.bits = bits;
  spec.photometric = photometric;
  for (int y = 0; y < height; ++y) {
    std::vector<int> values;
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < samples; ++c) values.push_back(sample(x, y, c));
    if (bits == 16) {
      Bytes row;
      for (int v : values)
        row.insert(row.end(),
                   {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
      spec.rows.push_back(row);
    } else {
      spec.rows.push_back(packRow(values, bits));
    }
  }
  return spec;
}

TEST(TiffDecode, RgbStripsAndTilesUncompressedAndLzw) {
  auto sample = [](int x, int y, int c) {
    return (level(x, y, 255) + c * 60) % 256;
  };
  auto colour = [](int x, int y) {
    const int v = level(x, y, 255);
    return rgb(v, (v + 60) % 256, (v + 120) % 256);
  };
  for (int compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
    for (bool tiled : {false, true}) {
      // At 20 x 18, the probed pixels below cover both ends of each axis and one pixel inside.
      testutil::TiffSpec spec = tiffSpec(3, 8, PHOTOMETRIC_RGB, sample, 20, 18);
      spec.compression = compression;
      spec.tiled = tiled;
      const DecodedImage image = decodeTiff(testutil::makeTiff(spec), "t.tif");
      SCOPED_TRACE(testing::Message()
                   << "compression " << compression << " tiled " << tiled);
      EXPECT_EQ(image.bitmap.pixelFormat(), PixelFormat::pf24bit);
      EXPECT_EQ(image.sourceBits, 24);
      for (int y : {0, 9, 17})
        for (int x : {0, 7, 19})
          EXPECT_EQ(image.bitmap.pixel(x, y), colour(x, y)) << x << "," << y;
    }
  }
}

TEST(TiffDecode, PaletteBilevelAndGreyStayIndexed) {
  testutil::TiffSpec palette =
      tiffSpec(1, 4, PHOTOMETRIC_PALETTE,
               [](int x, int y, int) { return level(x, y, 15); });
  for (int i = 0; i < 16; ++i) {
    // 16-bit colormap values. i × 17 × 257 reduces to i × 17 in 8 bits, and (255 - i) × 257 to 255
    // - i, which is the colour expected below.
    palette.red.push_back(static_cast<uint16_t>(i * 17 * 257));
    palette.green.push_back(static_cast<uint16_t>((255 - i) * 257));
    palette.blue.push_back(0);
  }
  const DecodedImage p = decodeTiff(testutil::makeTiff(palette), "p.tif");
  EXPECT_EQ(p.bitmap.pixelFormat(), PixelFormat::pf4bit);
  EXPECT_EQ(p.sourceBits, 4);
  // The 4-bit index is kept as written, not expanded to a colour.
  EXPECT_EQ(paletteIndex(p.bitmap.scanLine(2), 3, 4), level(3, 2, 15));
  EXPECT_EQ(p.bitmap.pixel(3, 2),
            rgb(level(3, 2, 15) * 17, 255 - level(3, 2, 15), 0));

  // Min-is-white bilevel: a 0 bit is white.
  const DecodedImage b = decodeTiff(
      testutil::makeTiff(tiffSpec(1, 1, PHOTOMETRIC_MINISWHITE,
                                  [](int x, int, int) { return x & 1; })),
      "b.tif");
  EXPECT_EQ(b.bitmap.pixelFormat(), PixelFormat::pf1bit);
  EXPECT_EQ(b.bitmap.pixel(0, 0), kWhite);
  EXPECT_EQ(b.bitmap.pixel(1, 0), kBlack);

  // Like 2-bit PNG grey, 2-bit TIFF grey is expected as 8-bit with levels × 85 (3 becomes 255).
  const DecodedImage g =
      decodeTiff(testutil::makeTiff(tiffSpec(
                     1, 2, PHOTOMETRIC_MINISBLACK,
                     [](int x, int y, int) { return level(x, y, 3); })),
                 "g.tif");
  EXPECT_EQ(g.bitmap.pixelFormat(), PixelFormat::pf8bit);
  EXPECT_EQ(g.sourceBits, 8);
  for (int x = 0; x < 5; ++x) {
    const int v = level(x, 1, 3) * 85;
    EXPECT_EQ(g.bitmap.pixel(x, 1), rgb(v, v, v));
  }
}

TEST(TiffDecode, SixteenBitSamplesReportTheirDepthAndAlphaStaysStraight) {
  auto sample16 = [](int x, int y, int c) {
    // Alpha is 65535 only for a fourth sample; the 3-sample image never asks for c == 3.
    return c == 3 ? 65535 : level(x, y, 255) * 257;
  };
  const DecodedImage rgb48 = decodeTiff(
      testutil::makeTiff(tiffSpec(3, 16, PHOTOMETRIC_RGB, sample16)), "48.tif");
  // Three 16-bit samples report 48 bits and four report 64, even though the bitmap holds 8 bits a
  // channel.
  EXPECT_EQ(rgb48.sourceBits, 48);
  EXPECT_EQ(rgb48.bitmap.pixel(2, 1),
            rgb(level(2, 1, 255), level(2, 1, 255), level(2, 1, 255)));
  testutil::TiffSpec rgba64 = tiffSpec(4, 16, PHOTOMETRIC_RGB, sample16);
  rgba64.extraSample = EXTRASAMPLE_UNASSALPHA;
  EXPECT_EQ(decodeTiff(testutil::makeTiff(rgba64), "64.tif").sourceBits, 64);

  // Unassociated alpha: libtiff premultiplies, the decoder undoes it.
  testutil::TiffSpec rgba =
      tiffSpec(4, 8, PHOTOMETRIC_RGB,
               [](int x, int, int c) { return c == 3 ? 51 * x : 200; });
  rgba.extraSample = EXTRASAMPLE_UNASSALPHA;
  const DecodedImage a = decodeTiff(testutil::makeTiff(rgba), "a.tif");
  EXPECT_EQ(a.bitmap.pixelFormat(), PixelFormat::pf32bit);
  EXPECT_TRUE(a.hasAlpha);
  EXPECT_EQ(a.sourceBits, 32);
  EXPECT_EQ(alphaAt(a.bitmap, 4, 0), 204);
  // One step of tolerance allows for rounding when the colour is premultiplied and then divided
  // back.
  expectNear(a.bitmap.pixel(4, 0), rgb(200, 200, 200), 1, "straight colour");
}

// ------------------------------------------------------------------ ICO

std::vector<Bytes> solidRows(int width, int height, int bits, uint32_t value) {
  // Each row holds value little-endian in bits / 8 bytes a pixel and is then padded to rowStride.
  std::vector<Bytes> rows;
  for (int y = 0; y < height; ++y) {
    Bytes row;
    for (int x = 0; x < width; ++x)
      for (int b = 0; b < bits / 8; ++b)
        row.push_back(static_cast<uint8_t>(value >> (8 * b)));
    // Below 8 bits the byte loop writes nothing (bits / 8 is 0), so the row is built by packing
    // instead.
    if (bits < 8)
      row = packRow(std::vector<int>(width, static_cast<int>(value)), bits);
    row.resize(static_cast<size_t>(rowStride(width, bits)), 0);
    rows.push_back(row);
  }
  return rows;
}

// AND-mask rows, 1 bit a pixel, with a 1 where clear(x, y) holds.
std::vector<Bytes> maskRows(int width, int height,
                            const std::function<bool(int, int)>& clear) {
  std::vector<Bytes> rows;
  for (int y = 0; y < height; ++y) {
    std::vector<int> bits;
    for (int x = 0; x < width; ++x) bits.push_back(clear(x, y) ? 1 : 0);
    Bytes row = packRow(bits, 1);
    row.resize(static_cast<size_t>(rowStride(width, 1)), 0);
    rows.push_back(row);
  }
  return rows;
}

testutil::IcoEntry dibIcon(int size, int bits, uint32_t value,
                           const std::vector<Rgb>& palette,
                           const std::function<bool(int, int)>& clear) {
  // The directory entry claims the icon's true size and depth.
  return {testutil::dibEntry(size, size, bits, palette,
                             solidRows(size, size, bits, value),
                             maskRows(size, size, clear)),
          size, size, bits};
}

// A mask that leaves every pixel opaque.
const auto kNothingClear = [](int, int) { return false; };

TEST(IcoDecode, PicksTheLargestEntryThenTheDeepest) {
  std::vector<Rgb> grey16(16, Rgb{128, 128, 128});
  const Bytes ico = testutil::makeIco({
      dibIcon(16, 24, 0x0000FF, {}, kNothingClear),  // small, red
      dibIcon(32, 4, 0, grey16, kNothingClear),      // large, shallow
      dibIcon(32, 24, 0x00FF00, {}, kNothingClear),  // large, deep: green
      dibIcon(32, 8, 1, std::vector<Rgb>(256),
              kNothingClear),  // large, middling
  });
  const DecodedImage image = decodeIco(ico, "i.ico");
  EXPECT_EQ(image.bitmap.width(), 32);
  // The 32 x 32 24-bit entry wins over the larger-palette 32-pixel entries and the 16-pixel one.
  // value 0x00FF00, stored low byte first, puts 255 in the green byte.
  EXPECT_EQ(image.bitmap.pixel(5, 5), rgb(0, 255, 0));
  // The chosen entry is 24-bit, but the result is reported as 32 bits with alpha, since the mask
  // supplies the transparency.
  EXPECT_EQ(image.sourceBits, 32);
  EXPECT_TRUE(image.hasAlpha);
}

TEST(IcoDecode, MaskOrOwnAlphaDecidesTransparency) {
  // 24-bit with a mask clearing the left half.
  const DecodedImage masked = decodeIco(
      testutil::makeIco(
          {dibIcon(8, 24, 0xFF0000, {}, [](int x, int) { return x < 4; })}),
      "m.ico");
  EXPECT_EQ(alphaAt(masked.bitmap, 1, 3), 0);
  EXPECT_EQ(alphaAt(masked.bitmap, 6, 3), 255);
  EXPECT_EQ(masked.bitmap.pixel(6, 3), rgb(255, 0, 0));

  // 32-bit with its own alpha 128: the mask (all clear) is ignored.
  const DecodedImage own = decodeIco(
      testutil::makeIco(
          {dibIcon(8, 32, 0x80102030, {}, [](int, int) { return true; })}),
      "a.ico");
  EXPECT_EQ(alphaAt(own.bitmap, 2, 2), 128);
  EXPECT_EQ(own.bitmap.pixel(2, 2), rgb(0x10, 0x20, 0x30));

  // 32-bit with alpha zero everywhere: an old icon, the mask rules.
  const DecodedImage old = decodeIco(
      testutil::makeIco(
          {dibIcon(8, 32, 0x00102030, {}, [](int, int y) { return y == 0; })}),
      "o.ico");
  EXPECT_EQ(alphaAt(old.bitmap, 2, 0), 0);
  EXPECT_EQ(alphaAt(old.bitmap, 2, 5), 255);
}

TEST(IcoDecode, PngEntryIsMeasuredByItsOwnHeader) {
  testutil::PngSpec spec = pngSpec(
      PNG_COLOR_TYPE_RGBA, 8, 4,
      [](int x, int, int c) { return c == 3 ? (x == 0 ? 0 : 255) : 90; });
  // pngSpec already sets width 5; the spec stays 5 x 3.
  spec.width = 5;
  // The directory says 0 x 0 (256) for the PNG and 48 x 48 for the DIB;
  // the PNG's 5 x 3 loses to the DIB's true 48 x 48.
  testutil::IcoEntry png{testutil::makePng(spec), 0, 0, 32};
  const Bytes both =
      testutil::makeIco({png, dibIcon(48, 24, 0x123456, {}, kNothingClear)});
  EXPECT_EQ(decodeIco(both, "b.ico").bitmap.width(), 48);
  const DecodedImage alone = decodeIco(testutil::makeIco({png}), "p.ico");
  EXPECT_EQ(alone.bitmap.width(), 5);
  EXPECT_EQ(alphaAt(alone.bitmap, 0, 1), 0);
  EXPECT_EQ(alone.bitmap.pixel(3, 1), rgb(90, 90, 90));
}

// ------------------------------------------------------------------ by content

TEST(DecodeImage, ChoosesTheDecoderByContentNotByName) {
  testutil::PngSpec spec =
      pngSpec(PNG_COLOR_TYPE_RGB, 8, 3, [](int, int, int) { return 77; });
  // The PNG bytes are named .jpg; only the content decides the decoder.
  const DecodedImage image = decodeImage(testutil::makePng(spec), "photo.jpg");
  EXPECT_EQ(image.bitmap.pixel(0, 0), rgb(77, 77, 77));

  // An 8-bit BMP keeps its own palette and indices.
  Bitmap indexed(3, 1, PixelFormat::pf8bit);
  indexed.setPalette({{1, 2, 3, 0}, {250, 128, 7, 0}, {9, 9, 9, 0}});
  indexed.scanLine(0)[0] = 2;
  indexed.scanLine(0)[1] = 1;
  // A round trip through encodeBmp, so the palette entry and the indices must survive unchanged.
  const DecodedImage bmp = decodeImage(encodeBmp(indexed), "x.bmp");
  EXPECT_EQ(bmp.bitmap.pixelFormat(), PixelFormat::pf8bit);
  EXPECT_EQ(bmp.sourceBits, 8);
  EXPECT_EQ(bmp.bitmap.palette()[1], (PaletteEntry{250, 128, 7, 0}));
  EXPECT_EQ(bmp.bitmap.scanLine(0)[0], 2);
}

// ------------------------------------------------------------------ broken
// files

struct BrokenCase {
  std::string name;
  std::function<Bytes()> bytes;
  GpStatus status;
  // Must appear in the error message, together with the file name.
  std::string reason;  // part of the message
};

std::ostream& operator<<(std::ostream& out, const BrokenCase& c) {
  return out << c.name;
}

Bytes cut(Bytes bytes, size_t keep) {
  // Keeps at most keep bytes; shorter input is returned unchanged.
  bytes.resize(std::min(keep, bytes.size()));
  return bytes;
}

Bytes smallPng() {
  return testutil::makePng(
      pngSpec(PNG_COLOR_TYPE_RGB, 8, 3,
              [](int x, int y, int) { return (x * y) & 255; }));
}

Bytes bigRgbPng() {
  testutil::PngSpec spec;
  spec.width = 64;
  spec.height = 64;
  // 64 rows of 192 bytes, 12288 bytes of pixels in all, used where an image must exceed a small
  // limit.
  spec.rows = testutil::rowsOf(64 * 3, 64, [](int x, int y) {
    return static_cast<uint8_t>(x * 7 + y * 13);
  });
  return testutil::makePng(spec);
}

Bytes bigJpeg() {
  Bytes pixels(64 * 64 * 3);
  // i × 31 varies every byte, so the JPEG has real content to code.
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>(i * 31);
  return testutil::makeJpeg(pixels, 64, 64, TJPF_BGR, TJSAMP_420);
}

// The JPEG's frame header claims 60000 x 60000 pixels.
Bytes lyingJpeg() {
  Bytes jpeg = bigJpeg();
  // Looks for the first SOF0 marker, FF C0. Its height follows at offsets 5–6 and its width at
  // 7–8, after the 2-byte length and the 1-byte precision. The bound i + 9 < size keeps i + 8
  // inside the file.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = jpeg[i + 7] = 0xEA;
      jpeg[i + 6] = jpeg[i + 8] = 0x60;
      break;
    }
  }
  return jpeg;
}

Bytes bigGif() {
  Bytes indices(40 * 40);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = static_cast<uint8_t>(i % 4);
  return testutil::makeGif(40, 40, kGifTable, {{0, 0, 40, 40, indices}});
}

// A hand-made TIFF (greyscale unless told) whose tags claim `width` x
// `height` pixels of `samples` samples of `bits` bits in one 16-byte strip.
Bytes handTiff(uint32_t width, uint32_t height, uint32_t bits = 8,
               uint32_t samples = 1) {
  // Little-endian TIFF header: II, the number 42, then the offset of the first IFD, which is 8.
  Bytes t = {'I', 'I', 42, 0};
  testutil::put32le(t, 8);
  // Tags 256/257 width and height, 258 bits a sample, 259 compression 1 (none), 262 photometric 1
  // (min-is-black), 273 strip offset, 277 samples a pixel, 278 rows a strip, 279 strip byte count.
  // The offset 8 + 2 + 108 + 4 = 122 puts the strip right after the IFD.
  const std::vector<std::pair<uint16_t, uint32_t>> tags = {
      {256, width},   {257, height}, {258, bits},
      {259, 1},       {262, 1},      {273, 8 + 2 + 9 * 12 + 4},
      {277, samples}, {278, height}, {279, 16}};
  testutil::put16le(t, static_cast<uint32_t>(tags.size()));
  for (const auto& [tag, value] : tags) {
    testutil::put16le(t, tag);
    // Field type 4 is LONG, with a count of 1 so each value fits in the entry itself.
    testutil::put16le(t, 4);  // LONG
    testutil::put32le(t, 1);
    testutil::put32le(t, value);
  }
  // A next-IFD offset of 0 ends the directory chain.
  testutil::put32le(t, 0);
  // The strip always holds 16 bytes of 0x80, whatever the tags claim.
  t.insert(t.end(), 16, 0x80);
  return t;
}

Bytes bigTiff() {
  testutil::TiffSpec spec = tiffSpec(
      3, 8, PHOTOMETRIC_RGB, [](int x, int y, int c) { return x + y + c; }, 40,
      40);
  return testutil::makeTiff(spec);
}

std::vector<BrokenCase> brokenCases() {
  // Only Empty and Text expect UnknownImageFormat; every other case expects GenericError.
  const auto generic = GpStatus::GenericError;
  return {
      {"Empty", [] { return Bytes{}; }, GpStatus::UnknownImageFormat,
       "the file is empty"},
      {"Text", [] { return Bytes{'h', 'e', 'l', 'l', 'o', '\n'}; },
       GpStatus::UnknownImageFormat, "not a BMP, JPEG"},
      {"Metafile", [] { return Bytes{0xD7, 0xCD, 0xC6, 0x9A, 0, 0, 0, 0}; },
       generic, "its placeable header is cut off"},
      {"PngTruncated", [] { return cut(bigRgbPng(), bigRgbPng().size() / 2); },
       generic, "truncated"},
      {"PngSignatureOnly", [] { return cut(bigRgbPng(), 8); }, generic,
       "truncated"},
      {"PngHugeSizeInTinyFile",
       [] { return withPngSize(smallPng(), 100000, 100000); }, generic,
       "declares 100000 x 100000"},
      {"PngWiderThanLibpngAllows",
       [] { return withPngSize(smallPng(), 0x7FFFFFFF, 1); }, generic,
       "PNG image"},
      {"PngTextChunkLongerThanTheFile",
       [] {
         // libpng would allocate the 1.6 GB the chunk declares.
         Bytes b = cut(smallPng(), 33);
         // The file is cut after the signature and the 25-byte IHDR chunk, then gets a chunk of
         // length 0x61000027 = 1627389991 that holds one data byte.
         testutil::put32be(b, 0x61000027);
         b.insert(b.end(), {'z', 'T', 'X', 't', 0x0B});
         return b;
       },
       generic, "its zTXt chunk declares 1627389991 bytes"},
      {"PngBadCrc",
       [] {
         Bytes b = bigRgbPng();
         // Byte 40 lies past the signature and IHDR, inside a later chunk, which no longer matches
         // its CRC.
         b[40] ^= 0xFF;
         return b;
       },
       generic, "PNG image"},
      {"JpegTruncated", [] { return cut(bigJpeg(), bigJpeg().size() * 2 / 3); },
       generic, "truncated"},
      {"JpegHeaderOnly", [] { return cut(bigJpeg(), 20); }, generic,
       "truncated"},
      {"JpegHugeSizeInTinyFile", lyingJpeg, generic, "declares 60000 x 60000"},
      {"GifTruncated", [] { return cut(bigGif(), bigGif().size() / 2); },
       generic, "truncated"},
      {"GifHeaderOnly", [] { return cut(bigGif(), 8); }, generic, "GIF image"},
      {"GifHugeScreenInTinyFile",
       [] {
         // The screen claims 65535 x 65535, but the file carries one 1 x 1 frame.
         return testutil::makeGif(65535, 65535, kGifTable, {{0, 0, 1, 1, {1}}});
       },
       generic, "declares 65535 x 65535"},
      {"GifHugeFrameInTinyFile",
       [] {
         // A small screen whose single frame claims 65535 x 65535 while carrying two indices.
         return testutil::makeGif(4, 4, kGifTable,
                                  {{0, 0, 65535, 65535, {1, 1}}});
       },
       generic, "declares 65535 x 65535"},
      {"GifNoImage", [] { return testutil::makeGif(4, 4, kGifTable, {}); },
       generic, "contains no image"},
      {"GifEmptyScreen",
       [] {
         // A 0 x 0 screen with a 1 x 1 frame.
         return testutil::makeGif(0, 0, kGifTable, {{0, 0, 1, 1, {1}}});
       },
       generic, "empty image"},
      {"TiffTruncated", [] { return cut(bigTiff(), bigTiff().size() / 2); },
       generic, "TIFF image"},
      {"TiffHugeSizeInTinyFile", [] { return handTiff(100000, 100000); },
       generic, "declares 100000 x 100000"},
      {"TiffStripCut",
       [] { return cut(handTiff(4, 4), handTiff(4, 4).size() - 6); }, generic,
       "TIFF image"},
      {"TiffHeaderOnly", [] { return Bytes{'I', 'I', 42, 0, 8, 0, 0, 0}; },
       generic, "TIFF image"},
      {"TiffOfHugeSamples",  // found by fuzz/tiff_fuzzer
       [] { return handTiff(5, 3, 65535, 32769); }, generic,
       "its pixel layout is not supported"},
      {"IcoDirectoryTruncated", [] { return Bytes{0, 0, 1, 0, 3, 0, 32, 32}; },
       generic, "truncated"},
      {"IcoEntryPastTheEnd",
       [] {
         return cut(testutil::makeIco({dibIcon(16, 24, 0, {}, kNothingClear)}),
                    100);
       },
       generic, "truncated"},
      {"IcoHugeDibInTinyEntry",
       [] {
         Bytes dib = testutil::dibEntry(1, 1, 24, {}, {Bytes(4)}, {Bytes(4)});
         // Bytes 4–7 of the DIB header hold the width little-endian; setting the low three to 0x7F
         // gives 0x007F7F7F = 8355711 for a 1-pixel entry.
         dib[4] = dib[5] = dib[6] = 0x7F;  // width 8 million
         return testutil::makeIco({{dib, 1, 1, 24}});
       },
       generic, "far more than"},
      {"IcoDibWithUnknownCompression",  // found by fuzz/ico_fuzzer
       [] {
         Bytes dib = testutil::dibEntry(1, 1, 24, {}, {Bytes(4)}, {Bytes(4)});
         // Byte 16 of the DIB header is the low byte of its compression field.
         dib[16] = 0x40;  // compression 0x40
         return testutil::makeIco({{dib, 1, 1, 24}});
       },
       generic, "not a valid bitmap"},
      {"IcoPngEntryOfHugeSize",  // found by fuzz/ico_fuzzer
       [] {
         const Bytes png =
             testutil::withPngSize(testutil::tinyPng(), 0xD3D3D3D3, 0xD3D3D3D3);
         return testutil::makeIco({{png, 0, 0, 32}});
       },
       generic, "PNG image"},
      {"BmpTruncated",
       [] {
         Bitmap b(40, 40, PixelFormat::pf24bit);
         // A 40 x 40 24-bit BMP cut to 600 bytes; only the file name is required in the message.
         return cut(encodeBmp(b), 600);
       },
       generic, "x.img"},
  };
}

class BrokenFileTest : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenFileTest, FailsWithAClearErrorNamingTheFile) {
  const BrokenCase& c = GetParam();
  const Bytes bytes = c.bytes();
  GpStatus status = GpStatus::Ok;
  const std::string message =
      failureOf([&] { decodeImage(bytes, "/data/x.img"); }, &status);
  EXPECT_EQ(status, c.status) << message;
  EXPECT_NE(message.find("x.img"), std::string::npos) << message;
  EXPECT_NE(message.find(c.reason), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(EveryDecoder, BrokenFileTest,
                         testing::ValuesIn(brokenCases()),
                         [](const auto& info) { return info.param.name; });

TEST(DecodeImage, PixelsBeyondTheMemoryLimitFailAsOutOfMemory) {
  const Bytes png = bigRgbPng();  // 64 x 64 x 3 bytes
  // 4096 bytes, against the 12288 bytes of pixels of the 64 x 64 RGB PNG.
  setDecodeMemoryLimit(4096);
  GpStatus status = GpStatus::Ok;
  const std::string message =
      failureOf([&] { decodeImage(png, "big.png"); }, &status);
  // This reuses status, so the OutOfMemory check below sees the GIF call's status.
  const std::string gifMessage =
      failureOf([&] { decodeGifOnWhite(bigGif(), "big.gif"); }, &status);
  // The default limit is restored before any expectation, so later tests decode normally and the
  // final decode here succeeds.
  setDecodeMemoryLimit(static_cast<uint64_t>(kMaxBitmapBytes));
  EXPECT_EQ(status, GpStatus::OutOfMemory);
  EXPECT_NE(message.find("not enough memory for an image of 64 x 64 pixels"),
            std::string::npos)
      << message;
  EXPECT_NE(message.find("big.png"), std::string::npos);
  EXPECT_NE(gifMessage.find("big.gif"), std::string::npos);
  EXPECT_EQ(decodeImage(png, "big.png").bitmap.width(), 64);
}

// The budget is on pixels, whatever the depth; a GIF's logical screen
// counts, however small its frames.
TEST(DecodeImage, ImagesOverThePixelBudgetAreRefusedSayingHowToRaiseIt) {
  // A one-byte frame on a 64 x 64 screen, so only the screen size can exceed the budget.
  const Bytes tinyFrame = {0};
  const struct {
    const char* name;
    Bytes bytes;
    int width, height;
  } cases[] = {
      {"big.png", bigRgbPng(), 64, 64},
      {"big.jpg", bigJpeg(), 64, 64},
      {"big.gif", bigGif(), 40, 40},
      {"screen.gif",
       testutil::makeGif(64, 64, kGifTable, {{0, 0, 1, 1, tinyFrame}}), 64,
       64},
      {"big.tif", bigTiff(), 40, 40},
      {"big.bmp", encodeBmp(Bitmap(64, 64, PixelFormat::pf24bit)), 64, 64},
  };
  for (const auto& c : cases) {
    const auto pixels = static_cast<uint64_t>(c.width) * c.height;
    // One pixel below the image's count: 64 × 64 = 4096 pixels against a limit of 4095 is refused.
    // At 4096 on the next call it decodes, so the limit is inclusive.
    setPixelLimit(pixels - 1, "raise it with --max-pixels N");
    GpStatus status = GpStatus::Ok;
    const std::string message =
        failureOf([&] { decodeImage(c.bytes, c.name); }, &status);
    setPixelLimit(pixels, "raise it with --max-pixels N");
    EXPECT_NO_THROW(decodeImage(c.bytes, c.name)) << c.name;
    // Reset to the default with an empty hint before checking, so a failed expectation cannot
    // leave a low limit in place.
    setPixelLimit(kDefaultMaxPixels, "");
    EXPECT_EQ(status, GpStatus::OutOfMemory) << c.name;
    // The whole sentence must appear. For big.png it reads: it has 64 x 64 = 4096 pixels, more
    // than the limit of 4095 pixels; raise it with --max-pixels N.
    const std::string expected =
        "\"" + std::string(c.name) + "\": it has " + std::to_string(c.width) +
        " x " + std::to_string(c.height) + " = " + std::to_string(pixels) +
        " pixels, more than the limit of " + std::to_string(pixels - 1) +
        " pixels; raise it with --max-pixels N.";
    EXPECT_NE(message.find(expected), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace velumbra
