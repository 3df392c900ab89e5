#include "imaging/draw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "hwy/tests/hwy_gtest.h"
#include "imaging/gdiplus_error.h"
#include "imaging/painted_bitmap.h"

namespace velumbra {
namespace {

constexpr Argb kOpaqueBlack = 0xFF000000;
constexpr Argb kMarker = 0xFF010000;  // red 1, alpha 255

// A bitmap whose pixel (x, y) is `paint(x, y)`, written through the toolkit.
using testutil::paintedBitmap;
using testutil::pixel32At;

TGpImageAttributes remapping(std::vector<ColorMap> table) {
  TGpImageAttributes attributes;
  attributes.setRemapTable(std::move(table));
  return attributes;
}

TEST(DrawImageTest, ReplacesExactlyTheOldColourAndNothingElse) {
  // Pure black, its nearest neighbours in each channel, and white.
  const std::vector<Pixel32> colours = {0xFF000000, 0xFF010000, 0xFF000100,
                                        0xFF000001, 0xFFFFFFFF};
  const Bitmap source = paintedBitmap(5, 1, PixelFormat::pf24bit,
                                      [&](int x, int) { return colours[x]; });
  Bitmap target(5, 1, PixelFormat::pf24bit);
  const auto attributes = remapping({{kOpaqueBlack, kMarker}});
  drawImage(target, 0, 0, source, &attributes);
  EXPECT_EQ(pixel32At(target, 0, 0), kMarker);
  for (int x = 1; x < 5; ++x) EXPECT_EQ(pixel32At(target, x, 0), colours[x]);
}

TEST(DrawImageTest, AlphaTakesPartInTheComparison) {
  // A 32-bit source keeps its alpha: black with alpha 0 is not opaque black.
  const Bitmap withAlpha = paintedBitmap(
      2, 1, PixelFormat::pf32bit,
      [](int x, int) { return x == 0 ? 0x00000000u : kOpaqueBlack; });
  Bitmap target(2, 1, PixelFormat::pf32bit);
  const auto toMarker = remapping({{kOpaqueBlack, kMarker}});
  drawImage(target, 0, 0, withAlpha, &toMarker);
  EXPECT_EQ(pixel32At(target, 0, 0), 0x00000000u);
  EXPECT_EQ(pixel32At(target, 1, 0), kMarker);

  // A source without alpha counts as alpha 255, so a transparent-black entry
  // never matches it.
  const Bitmap noAlpha = paintedBitmap(1, 1, PixelFormat::pf24bit,
                                       [](int, int) { return kOpaqueBlack; });
  const auto fromTransparent = remapping({{0x00000000, kMarker}});
  drawImage(target, 0, 0, noAlpha, &fromTransparent);
  EXPECT_EQ(pixel32At(target, 0, 0), kOpaqueBlack);
  // The fourth byte of a pfDevice bitmap is not alpha either.
  const Bitmap device = paintedBitmap(1, 1, PixelFormat::pfDevice,
                                      [](int, int) { return 0x00000000u; });
  drawImage(target, 0, 0, device, &toMarker);
  EXPECT_EQ(pixel32At(target, 0, 0), kMarker);
}

TEST(DrawImageTest, FirstMatchingEntryWins) {
  const Bitmap source =
      paintedBitmap(3, 1, PixelFormat::pf32bit, [](int x, int) {
        return std::vector<Pixel32>{0xFF112233, 0xFF445566, 0xFF778899}[x];
      });
  Bitmap target(3, 1, PixelFormat::pf32bit);
  // Entries are matched against the source pixel, never against a pixel an
  // earlier entry produced.
  const auto attributes = remapping({{0xFF112233, 0xFF445566},
                                     {0xFF445566, 0xFF000000},
                                     {0xFF445566, 0xFFFFFFFF}});
  drawImage(target, 0, 0, source, &attributes);
  EXPECT_EQ(pixel32At(target, 0, 0), 0xFF445566u);
  EXPECT_EQ(pixel32At(target, 1, 0), 0xFF000000u);
  EXPECT_EQ(pixel32At(target, 2, 0), 0xFF778899u);
}

// The marker colour must not become black in a 5-6-5 target, or black ink
// would be taken for a cleared pixel later.
TEST(DrawImageTest, NarrowTargetsKeepNonZeroChannelsNonZero) {
  const Bitmap source = paintedBitmap(
      2, 1, PixelFormat::pf16bit,
      [](int x, int) { return x == 0 ? kOpaqueBlack : 0xFFF8FCF8u; });
  for (PixelFormat format : {PixelFormat::pf16bit, PixelFormat::pf15bit}) {
    Bitmap target(2, 1, format);
    const auto attributes = remapping({{kOpaqueBlack, kMarker}});
    drawImage(target, 0, 0, source, &attributes);
    EXPECT_EQ(target.pixelFormat(), format);
    EXPECT_EQ(pixel32At(target, 0, 0), 0xFF080000u) << "red 1 narrows to red 8";
    EXPECT_NE(pixel32At(target, 1, 0), kOpaqueBlack);
  }
}

// Every format pair gives what the toolkit's own conversions give for the
// remapped pixels: the direct 24/32-bit rows and the general path agree.
TEST(DrawImageTest, EveryFormatPairMatchesTheToolkitConversion) {
  const PixelFormat formats[] = {PixelFormat::pf1bit,  PixelFormat::pf4bit,
                                 PixelFormat::pf8bit,  PixelFormat::pf15bit,
                                 PixelFormat::pf16bit, PixelFormat::pf24bit,
                                 PixelFormat::pf32bit, PixelFormat::pfDevice};
  std::mt19937 random(7);
  for (PixelFormat from : formats) {
    Bitmap source = paintedBitmap(37, 3, from, [&](int x, int) {
      return x % 5 == 0 ? kOpaqueBlack : static_cast<Pixel32>(random());
    });
    for (PixelFormat to : formats) {
      SCOPED_TRACE(testing::Message()
                   << "from " << ordinalOf(from) << " to " << ordinalOf(to));
      Bitmap target(37, 3, to);
      Bitmap expected(37, 3, to);
      const auto attributes = remapping({{kOpaqueBlack, 0xFF0000FF}});
      drawImage(target, 0, 0, source, &attributes);
      EXPECT_EQ(target.pixelFormat(), to);
      for (int y = 0; y < 3; ++y) {
        std::vector<Pixel32> row(37);
        source.readRow32(y, row.data());
        for (Pixel32& p : row) {
          if (from == PixelFormat::pfDevice) p |= 0xFF000000;  // no alpha
          p = p == kOpaqueBlack ? 0xFF0000FF : p;
        }
        expected.writeRow32(y, row.data());
        for (int x = 0; x < 37; ++x) {
          ASSERT_EQ(pixel32At(target, x, y), pixel32At(expected, x, y)) << x;
        }
      }
    }
  }
}

TEST(DrawImageTest, DrawsAtAnOffsetClippedToTheTarget) {
  const Bitmap source =
      paintedBitmap(3, 3, PixelFormat::pf24bit, [](int x, int y) {
        return 0xFF000000u | static_cast<Pixel32>(10 * y + x + 1);
      });
  struct Case {
    int x, y;
  };
  for (const Case& c : {Case{-1, -2}, Case{2, 1}, Case{4, 0}, Case{0, -3}}) {
    Bitmap target(4, 3, PixelFormat::pf24bit);
    drawImage(target, c.x, c.y, source);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 4; ++x) {
        const int sx = x - c.x, sy = y - c.y;
        const bool inside = sx >= 0 && sx < 3 && sy >= 0 && sy < 3;
        EXPECT_EQ(pixel32At(target, x, y),
                  inside ? pixel32At(source, sx, sy) : 0xFFFFFFFFu)
            << "draw at " << c.x << "," << c.y << " pixel " << x << "," << y;
      }
    }
  }
}

TEST(DrawImageTest, DrawingABitmapOntoItselfReadsTheOriginal) {
  Bitmap bitmap = paintedBitmap(4, 1, PixelFormat::pf32bit, [](int x, int) {
    return 0xFF000000u | static_cast<Pixel32>(x + 1);
  });
  drawImage(bitmap, 1, 0, bitmap);
  const Pixel32 expected[] = {0xFF000001, 0xFF000001, 0xFF000002, 0xFF000003};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel32At(bitmap, x, 0), expected[x]);
}

TEST(DrawImageTest, SourceWithoutPixelsIsAnInvalidParameter) {
  Bitmap target(2, 2, PixelFormat::pf24bit);
  try {
    drawImage(target, 0, 0, Bitmap());
    FAIL() << "no error";
  } catch (const GdiplusException& e) {
    EXPECT_EQ(e.status(), GpStatus::InvalidParameter);
    EXPECT_STREQ(e.what(), "Gdiplus Error: InvalidParameter");
  }
  EXPECT_EQ(pixel32At(target, 0, 0), 0xFFFFFFFFu);
  // An empty target simply receives nothing.
  Bitmap empty;
  drawImage(empty, 0, 0, target);
  EXPECT_TRUE(empty.empty());
}

// The row kernel's vector form against its scalar form on every SIMD
// target this machine runs: every pair of depths, widths around the vector
// sizes, tables of 0 to 3 entries whose old colours are planted in the row.
class RemapRowTest : public hwy::TestWithParamTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(RemapRowTest);

TEST_P(RemapRowTest, VectorFormEqualsReference) {
  std::mt19937 random(42);
  const std::vector<std::vector<ColorMap>> tables = {
      {},
      {{kOpaqueBlack, kMarker}},
      {{0xFF102030, 0x80405060},
       {0x7F102030, 0xFFFFFFFF},
       {0xFF102030, 0x00000000}},
  };
  for (int sourceBits : {24, 32}) {
    for (int targetBits : {24, 32}) {
      for (const auto& table : tables) {
        for (int width = 0; width <= 140; ++width) {
          // Exactly the row's bytes on both sides, so that a read or write
          // past the row is a sanitizer report.
          const int step = sourceBits / 8;
          std::vector<uint8_t> source(step * width);
          for (auto& b : source) b = static_cast<uint8_t>(random());
          for (int x = 0; x < width && !table.empty(); x += 3) {
            const Argb c = table[random() % table.size()].oldColor;
            for (int i = 0; i < step; ++i) {
              source[step * x + i] = static_cast<uint8_t>(c >> (8 * i));
            }
          }
          std::vector<uint8_t> fast(targetBits / 8 * width, 0xAB);
          std::vector<uint8_t> reference = fast;
          remapRow(source.data(), sourceBits, fast.data(), targetBits, width,
                   table);
          scalar::remapRow(source.data(), sourceBits, reference.data(),
                           targetBits, width, table);
          ASSERT_EQ(fast, reference)
              << sourceBits << " to " << targetBits << " bits, width " << width
              << ", " << table.size() << " entries";
        }
      }
    }
  }
}

}  // namespace
}  // namespace velumbra
