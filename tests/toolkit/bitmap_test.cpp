/*
 * Checks Bitmap's behaviour: how pixel formats convert and round, how alpha survives 24- and
 * 32-bit changes, refusal of the custom format and of oversized allocations, resizing, assignment
 * from bitmaps and from other Graphics, row layout in memory, in-place narrowing from 32 to 24
 * bits, and the transparent colour. Every test builds its own small bitmaps and shares no state
 * with the others.
 */
#include "toolkit/bitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "toolkit/errors.h"

namespace velumbra {
namespace {

// Every format a bitmap can be made in; pfCustom is refused (see CustomFormatIsRefused).
const PixelFormat kStorableFormats[] = {
    PixelFormat::pf1bit,  PixelFormat::pf4bit,  PixelFormat::pf8bit,
    PixelFormat::pf15bit, PixelFormat::pf16bit, PixelFormat::pf24bit,
    PixelFormat::pf32bit, PixelFormat::pfDevice};

struct ConversionCase {
  const char* name;
  PixelFormat from;
  PixelFormat to;
  Color input;
  Color expected;
};

TEST(BitmapFormat, ConvertsPixelsBetweenFormats) {
  // 5-bit channels keep their top bits (255 becomes 248) and the 6-bit green keeps multiples of 4
  // (130 becomes 128). A nonzero channel that would drop to 0 becomes the smallest nonzero level
  // instead: 1 becomes 8 in 5 bits, 2 becomes 4 in green. Reading back does not refill the low
  // bits, so 565 white reads as 248, 252, 248.
  const ConversionCase cases[] = {
      {"24 to 565 rounds down", PixelFormat::pf24bit, PixelFormat::pf16bit,
       rgb(255, 130, 7), rgb(248, 128, 8)},
      {"24 to 565 keeps dark channels above zero", PixelFormat::pf24bit,
       PixelFormat::pf16bit, rgb(1, 2, 3), rgb(8, 4, 8)},
      {"24 to 565 keeps zero at zero", PixelFormat::pf24bit,
       PixelFormat::pf16bit, rgb(0, 200, 0), rgb(0, 200, 0)},
      {"24 to 555", PixelFormat::pf24bit, PixelFormat::pf15bit,
       rgb(255, 130, 7), rgb(248, 128, 8)},
      {"24 to 555 keeps dark channels above zero", PixelFormat::pf24bit,
       PixelFormat::pf15bit, rgb(1, 0, 7), rgb(8, 0, 8)},
      {"565 to 24", PixelFormat::pf16bit, PixelFormat::pf24bit, kWhite,
       rgb(248, 252, 248)},
      {"555 to 32", PixelFormat::pf15bit, PixelFormat::pf32bit, kWhite,
       rgb(248, 248, 248)},
      {"32 to 24", PixelFormat::pf32bit, PixelFormat::pf24bit, rgb(12, 34, 56),
       rgb(12, 34, 56)},
      {"device to 24", PixelFormat::pfDevice, PixelFormat::pf24bit,
       rgb(12, 34, 56), rgb(12, 34, 56)},
      {"24 to 8 takes the nearest halftone colour", PixelFormat::pf24bit,
       PixelFormat::pf8bit, rgb(250, 5, 5), rgb(255, 0, 0)},
      {"24 to 1 dark", PixelFormat::pf24bit, PixelFormat::pf1bit,
       rgb(100, 100, 100), kBlack},
      {"24 to 1 light", PixelFormat::pf24bit, PixelFormat::pf1bit,
       rgb(200, 200, 200), kWhite},
      {"4 to 24", PixelFormat::pf4bit, PixelFormat::pf24bit, rgb(128, 0, 0),
       rgb(128, 0, 0)},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap bitmap(3, 2, c.from);
    // Only pixel (1, 1) is set; the rest stay white, so a conversion must carry that one pixel to
    // its place.
    bitmap.setPixel(1, 1, c.input);
    bitmap.setPixelFormat(c.to);
    EXPECT_EQ(bitmap.pixelFormat(), c.to);
    EXPECT_EQ(bitmap.width(), 3);
    EXPECT_EQ(bitmap.height(), 2);
    EXPECT_EQ(bitmap.pixel(1, 1), c.expected);
  }
}

TEST(BitmapFormat, AlphaIs255FromFormatsWithoutItAndDroppedWithoutIt) {
  Bitmap bitmap(2, 1, PixelFormat::pf24bit);
  bitmap.setPixel(0, 0, rgb(1, 2, 3));
  bitmap.setPixelFormat(PixelFormat::pf32bit);
  const uint8_t* p = bitmap.scanLine(0);
  // The fourth byte of each 4-byte pixel holds alpha. Both pixels, the set one and the untouched
  // one, come out opaque.
  EXPECT_EQ(p[3], 255);
  EXPECT_EQ(p[7], 255);

  const Pixel32 translucent[2] = {0x10203040, 0x80FFFFFF};
  bitmap.writeRow32(0, translucent);
  // A round trip through 24 bits keeps the colour bytes but resets alpha to 0xFF, as `back` shows:
  // 0x10 becomes 0xFF.
  bitmap.setPixelFormat(PixelFormat::pf24bit);
  bitmap.setPixelFormat(PixelFormat::pf32bit);
  Pixel32 back[2];
  bitmap.readRow32(0, back);
  EXPECT_EQ(back[0], 0xFF203040u);
  EXPECT_EQ(back[1], 0xFFFFFFFFu);
}

TEST(BitmapFormat, SetPixelKeepsAlphaOf32BitPixels) {
  Bitmap bitmap(1, 1, PixelFormat::pf32bit);
  const Pixel32 half = 0x80000000;
  bitmap.writeRow32(0, &half);
  // setPixel replaces only the colour bytes; the 0x80 alpha stays.
  bitmap.setPixel(0, 0, rgb(0x11, 0x22, 0x33));
  Pixel32 p = 0;
  bitmap.readRow32(0, &p);
  EXPECT_EQ(p, 0x80112233u);
}

TEST(BitmapFormat, CustomFormatIsRefused) {
  try {
    Bitmap bitmap(2, 2, PixelFormat::pfCustom);
    FAIL() << "made a custom-format bitmap";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Invalid pixel format");
  }
  Bitmap bitmap(2, 2, PixelFormat::pf24bit);
  // A refused format change leaves the bitmap's format as it was.
  EXPECT_THROW(bitmap.setPixelFormat(PixelFormat::pfCustom), Error);
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::pf24bit);
}

// White as a format holds it: 5-bit channels read back their top bits.
Color whiteOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::pf15bit:
      return rgb(248, 248, 248);
    case PixelFormat::pf16bit:
      return rgb(248, 252, 248);
    default:
      return kWhite;
  }
}

TEST(BitmapSize, NewAndGrownAreasAreWhiteAndContentStaysTopLeft) {
  for (PixelFormat format : kStorableFormats) {
    SCOPED_TRACE(ordinalOf(format));
    const Color white = whiteOf(format);
    Bitmap bitmap(2, 2, format);
    // A new bitmap is white in every format.
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) EXPECT_EQ(bitmap.pixel(x, y), white);
    // Black is in every palette, so every format holds it exactly.
    bitmap.setPixel(0, 0, kBlack);
    bitmap.setPixel(1, 1, kBlack);
    // At width 11, packed rows of 1 and 4 bits end mid-byte. The set pixels must stay at the
    // top-left even though rows are stored bottom first (see RowsLieBottomFirstPaddedToWords).
    bitmap.setSize(11, 3);
    EXPECT_EQ(bitmap.pixelFormat(), format);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 11; ++x) {
        const bool black = (x == 0 && y == 0) || (x == 1 && y == 1);
        EXPECT_EQ(bitmap.pixel(x, y), black ? kBlack : white) << x << "," << y;
      }
    }
    // Shrinking keeps the top-left pixel.
    bitmap.setHeight(1);
    bitmap.setWidth(1);
    EXPECT_EQ(bitmap.pixel(0, 0), kBlack);
  }
}

TEST(BitmapSize, HugeSizesAreRefusedAndLeaveTheBitmapAsItWas) {
  EXPECT_THROW(Bitmap(kMaxBitmapSide + 1, 1, PixelFormat::pf1bit),
               OutOfMemoryError);
  EXPECT_THROW(Bitmap(32769, 32768, PixelFormat::pf32bit), OutOfMemoryError);
  Bitmap bitmap(2, 2, PixelFormat::pf24bit);
  bitmap.setPixel(1, 1, rgb(9, 8, 7));
  // A failed resize leaves size and pixels untouched.
  EXPECT_THROW(bitmap.setSize(kMaxBitmapSide, kMaxBitmapSide),
               OutOfMemoryError);
  EXPECT_EQ(bitmap.width(), 2);
  EXPECT_EQ(bitmap.height(), 2);
  EXPECT_EQ(bitmap.pixel(1, 1), rgb(9, 8, 7));
}

TEST(BitmapSize, ClearEmptiesTheBitmap) {
  Bitmap bitmap(3, 3, PixelFormat::pf8bit);
  // clear also resets the format to pfDevice and empties the palette.
  bitmap.clear();
  EXPECT_TRUE(bitmap.empty());
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::pfDevice);
  EXPECT_TRUE(bitmap.palette().empty());
  EXPECT_EQ(bitmap.byteSize(), 0u);
}

// A graphic that is not a bitmap: one red pixel, the rest left as it was.
class DotGraphic : public Graphic {
 public:
  int width() const override { return 3; }
  int height() const override { return 2; }
  void drawOn(Bitmap& target, int x, int y) const override {
    // Draws only this pixel and leaves the rest of the target as it finds it, so the test can see
    // what assign painted first.
    target.setPixel(x + 1, y + 1, rgb(255, 0, 0));
  }
  std::unique_ptr<Graphic> clone() const override {
    return std::make_unique<DotGraphic>();
  }
  void loadFromFile(const std::string&) override {}
  void saveToFile(const std::string&) const override {}
};

TEST(BitmapAssign, IsAFullIndependentCopy) {
  Bitmap source(3, 2, PixelFormat::pf8bit);
  source.setPalette({{0, 0, 0, 0}, {10, 20, 30, 0}, {255, 255, 255, 0}});
  source.setPixel(2, 1, rgb(10, 20, 30));
  Bitmap target(7, 7, PixelFormat::pf24bit);
  target.assign(source);
  EXPECT_EQ(target.width(), 3);
  EXPECT_EQ(target.height(), 2);
  EXPECT_EQ(target.pixelFormat(), PixelFormat::pf8bit);
  EXPECT_EQ(target.palette(), source.palette());
  EXPECT_EQ(target.pixel(2, 1), rgb(10, 20, 30));
  // Changing the source's pixel and palette after assign must not reach the target: pixels and
  // palette are both copied.
  source.setPixel(2, 1, kBlack);
  source.setPalette({});
  EXPECT_EQ(target.pixel(2, 1), rgb(10, 20, 30));
  EXPECT_EQ(target.palette().size(), 3u);
}

TEST(BitmapAssign, OtherGraphicsAreDrawnOnWhiteAtTheirSize) {
  Bitmap target(7, 7, PixelFormat::pf24bit);
  // This black pixel must turn white, showing that assign fills the target with white before
  // drawing the graphic.
  target.setPixel(0, 0, kBlack);
  target.assign(DotGraphic());
  EXPECT_EQ(target.width(), 3);
  EXPECT_EQ(target.height(), 2);
  EXPECT_EQ(target.pixel(0, 0), kWhite);
  EXPECT_EQ(target.pixel(1, 1), rgb(255, 0, 0));
}

TEST(BitmapMemory, WritableRowsTurnDeviceBitmapsInto32Bit) {
  Bitmap bitmap(2, 2);
  ASSERT_EQ(bitmap.pixelFormat(), PixelFormat::pfDevice);
  // Const access to rows leaves a device bitmap as it is; only writable access turns it into
  // pf32bit.
  std::as_const(bitmap).scanLine(0);
  std::as_const(bitmap).bits();
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::pfDevice);
  bitmap.scanLine(1);
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::pf32bit);
  Bitmap other(2, 2);
  other.bits();
  EXPECT_EQ(other.pixelFormat(), PixelFormat::pf32bit);
}

TEST(BitmapMemory, RowsLieBottomFirstPaddedToWords) {
  Bitmap bitmap(3, 2, PixelFormat::pf24bit);
  // Three 24-bit pixels take 9 bytes, padded to 12, the next multiple of 4. The bottom row (1)
  // comes first in memory and row 0 follows one stride later.
  EXPECT_EQ(bitmap.stride(), 12);
  EXPECT_EQ(bitmap.scanLine(1), bitmap.bits());
  EXPECT_EQ(bitmap.scanLine(0), bitmap.bits() + 12);
}

// A row narrowing that makes every byte tell where it came from: each
// 24-bit pixel takes its source's alpha, red, green bytes.
void alphaRedGreen(const uint8_t* source, uint8_t* target, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Bytes 0, 1, 2 of the output take source bytes 3, 2, 1, so every output byte shows which
    // source byte it came from.
    target[3 * i] = source[4 * i + 3];
    target[3 * i + 1] = source[4 * i + 2];
    target[3 * i + 2] = source[4 * i + 1];
  }
}

TEST(BitmapMemory, NarrowingInPlaceMovesEveryRowToItsTwentyFourBitPlace) {
  // Widths whose 24-bit rows have 0 to 3 bytes of padding, and 1 pixel.
  for (int width : {1, 2, 3, 4, 5, 7, 33}) {
    for (PixelFormat format : {PixelFormat::pf32bit, PixelFormat::pfDevice}) {
      SCOPED_TRACE(testing::Message() << "width " << width);
      const int height = 5;
      Bitmap bitmap(width, height, format);
      Bitmap expected(width, height, PixelFormat::pf24bit);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          // Multiples of 4 up to 252, so v + 3 stays within a byte and the four bytes of a pixel
          // all differ.
          const auto v = static_cast<uint32_t>((y * 37 + x * 5) & 0xFC);
          const Pixel32 p = v | (v + 1) << 8 | (v + 2) << 16 | (v + 3) << 24;
          bitmap.writePixels32(y, x, 1, &p);
          // The same rearrangement as alphaRedGreen, expressed on a Pixel32: alpha into the lowest
          // byte, then the bytes from bits 16 and 8. `expected` then holds what narrowing should
          // leave behind.
          const Pixel32 moved = (p >> 24) | ((p >> 16) & 0xFF) << 8 |
                                ((p >> 8) & 0xFF) << 16;
          expected.writePixels32(y, x, 1, &moved);
        }
      }
      bitmap.narrowTo24InPlace(alphaRedGreen);
      EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::pf24bit);
      ASSERT_EQ(bitmap.stride(), expected.stride());
      // Pixels and the zeroed padding alike.
      EXPECT_EQ(std::vector<uint8_t>(bitmap.bits(),
                                     bitmap.bits() + bitmap.byteSize()),
                std::vector<uint8_t>(expected.bits(),
                                     expected.bits() + expected.byteSize()));
    }
  }
}

TEST(BitmapMemory, NarrowingInPlaceTakesOnly32BitBitmaps) {
  Bitmap bitmap(3, 2, PixelFormat::pf24bit);
  bitmap.setPixel(1, 1, rgb(1, 2, 3));
  // A bitmap that is not 32-bit is refused and keeps its format and pixels.
  EXPECT_THROW(bitmap.narrowTo24InPlace(alphaRedGreen), Error);
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::pf24bit);
  EXPECT_EQ(bitmap.pixel(1, 1), rgb(1, 2, 3));
  Bitmap empty(0, 0, PixelFormat::pf32bit);
  // An empty 32-bit bitmap still changes its format to 24-bit.
  empty.narrowTo24InPlace(alphaRedGreen);
  EXPECT_EQ(empty.pixelFormat(), PixelFormat::pf24bit);
  EXPECT_TRUE(empty.empty());
}

TEST(BitmapPixels, TransparentColorIsTheBottomLeftPixel) {
  Bitmap bitmap(3, 2, PixelFormat::pf24bit);
  bitmap.setPixel(0, 0, rgb(1, 1, 1));
  bitmap.setPixel(2, 1, rgb(2, 2, 2));
  bitmap.setPixel(0, 1, rgb(3, 4, 5));
  // With height 2 the bottom-left pixel is (0, 1); the top-left (0, 0) and bottom-right (2, 1) do
  // not count.
  EXPECT_EQ(bitmap.transparentColor(), rgb(3, 4, 5));
}

}  // namespace
}  // namespace velumbra
