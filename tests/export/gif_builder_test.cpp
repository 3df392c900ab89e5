/*
 * Checks the GIF export from bitmap to file bytes: bitmapToGifPicture and GifBuilder turn bitmaps
 * into frames, whose bytes are read at fixed offsets of the GIF89a layout and decoded again with
 * decodeGif to compare tables and pixel indices. Truecolour pictures get a 256-entry table with
 * ten fixed colours at each end and the picture's own colours between them, kept exactly when they
 * fit and quantised and dithered when they do not. Bitmaps that already have a colour table keep
 * it and their indices. GifFindUsedColour picks the transparent entry from the key colour, and
 * once GifBuilder is finished it throws on another finish or addFrame.
 */
#include "export/gif_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "export/color_quantizer.h"
#include "export/export_fixtures.h"
#include "toolkit/errors.h"

namespace velumbra {
namespace {

using ::velumbra::testutil::decodeGif;
using ::velumbra::testutil::distinctColours;
using ::velumbra::testutil::processedPage;
using ::velumbra::testutil::tiled;

// The static system colours that frame the export's palette.
const Color kSystemLow[10] = {
    rgb(0, 0, 0),       rgb(128, 0, 0),    rgb(0, 128, 0),   rgb(128, 128, 0),
    rgb(0, 0, 128),     rgb(128, 0, 128),  rgb(0, 128, 128), rgb(192, 192, 192),
    rgb(192, 220, 192), rgb(166, 202, 240)};
// Fills entries 246 to 255, so the picture's own colours get the 236 entries from 10 to 245.
const Color kSystemHigh[10] = {rgb(255, 251, 240), rgb(160, 160, 164),
                               rgb(128, 128, 128), rgb(255, 0, 0),
                               rgb(0, 255, 0),     rgb(255, 255, 0),
                               rgb(0, 0, 255),     rgb(255, 0, 255),
                               rgb(0, 255, 255),   rgb(255, 255, 255)};

// kWhite is the key colour; the transparent argument decides whether that key is sought among the
// entries the pixels use.
std::vector<uint8_t> gifBytes(const Bitmap& bitmap, bool transparent) {
  return bitmapToGifPicture(bitmap, transparent, kWhite)->bytes();
}

TEST(GifExport, ProcessedPageGetsWhiteAsTheTransparentColour) {
  const Bitmap page = processedPage(120, 90);
  const std::vector<uint8_t> b = gifBytes(page, true);
  // The file must reach past offset 818: header 6 + screen 7 + loop extension 19 + graphic control
  // 8 + image descriptor 10 = 50, and a 256-entry table adds 768 bytes.
  ASSERT_GT(b.size(), 819u);
  // 0x77 is the screen flags byte for a 256-entry table, the same value the 256-entry indexed case
  // expects.
  EXPECT_EQ(b[10], 0x77);
  EXPECT_EQ(b[35], 0x01);  // graphic control: transparent colour present
  // 0x87 sets the local table flag with size bits 7, so 2^(7+1) = 256 entries.
  EXPECT_EQ(b[49], 0x87);
  // The LZW minimum code size directly after the 768 table bytes is 8 for a 256-entry table.
  EXPECT_EQ(b[818], 8);

  const auto gif = decodeGif(b);
  ASSERT_EQ(gif.error, 0);
  ASSERT_EQ(gif.frames.size(), 1u);
  const auto& frame = gif.frames[0];
  ASSERT_EQ(frame.table.size(), 256u);
  // Each check runs over the ten fixed colours at the low end and the ten at the high end.
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(frame.table[k], kSystemLow[k]) << k;
    EXPECT_EQ(frame.table[246 + k], kSystemHigh[k]) << 246 + k;
  }
  // The transparent entry is white, and it is the one the paper uses.
  const int key = b[38];
  EXPECT_EQ(frame.control.TransparentColor, key);
  EXPECT_EQ(frame.table[key], kWhite);
  EXPECT_EQ(frame.indices[0], key);  // top-left corner is paper
  // Few colours: every pixel keeps its exact colour.
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) {
      ASSERT_EQ(frame.table[frame.indices[y * page.width() + x]],
                page.pixel(x, y))
          << x << "," << y;
    }
  }
}

TEST(GifExport, WithoutTransparencyBothExtensionsStayWithTheFlagClear) {
  const std::vector<uint8_t> b = gifBytes(processedPage(40, 30), false);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
  // Bytes 13 and 14 open the application extension, and 32 and 33 open the graphic control; both
  // are written even with transparency off.
  EXPECT_EQ(b[13], 0x21);
  EXPECT_EQ(b[14], 0xFF);
  EXPECT_EQ(b[32], 0x21);
  EXPECT_EQ(b[33], 0xF9);
  EXPECT_EQ(b[35], 0x00);
  EXPECT_EQ(b[38], 0x00);
}

TEST(GifExport, NoTransparentColourWhenNoPixelIsWhite) {
  // Neither colour is white, so no used entry equals the key and the flag stays clear even though
  // transparency is asked for.
  const Bitmap inkOnly = tiled(20, 10, {rgb(20, 20, 30), rgb(210, 30, 40)});
  const std::vector<uint8_t> b = gifBytes(inkOnly, true);
  EXPECT_EQ(b[35], 0x00);
  EXPECT_EQ(b[38], 0x00);
}

TEST(GifExport, UpTo236ColoursAreKeptExactlyInOctreeOrder) {
  // 236 distinct colours fill exactly the entries between the two runs of ten, so none has to be
  // merged.
  const std::vector<Color> colours = distinctColours(236, 7);
  const Bitmap picture = tiled(50, 30, colours);
  const auto gif = decodeGif(gifBytes(picture, false));
  ASSERT_EQ(gif.error, 0);
  const auto& frame = gif.frames[0];

  // Depth-first through the octree is the order of the colours' bits taken
  // red, green, blue from the most significant down.
  auto octreeKey = [](Color c) {
    // Builds the key one bit level at a time, three bits per level over eight levels; red 128
    // alone sets only bit 23, because its top bit lands in bit 2 and is shifted up by 21.
    uint32_t key = 0;
    for (int bit = 7; bit >= 0; --bit) {
      key = (key << 3) | (((redOf(c) >> bit) & 1) << 2) |
            (((greenOf(c) >> bit) & 1) << 1) | ((blueOf(c) >> bit) & 1);
    }
    return key;
  };
  std::vector<Color> expected = colours;
  std::sort(expected.begin(), expected.end(),
            [&](Color a, Color b) { return octreeKey(a) < octreeKey(b); });
  EXPECT_EQ(
      std::vector<Color>(frame.table.begin() + 10, frame.table.begin() + 246),
      expected);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      ASSERT_EQ(frame.table[frame.indices[y * picture.width() + x]],
                picture.pixel(x, y));
    }
  }

  // Fewer colours leave black entries up to 245.
  const auto few =
      decodeGif(gifBytes(tiled(8, 8, {colours[0], colours[1]}), false));
  // The two colours take entries 10 and 11, so the check starts at 12.
  for (int k = 12; k < 246; ++k) EXPECT_EQ(few.frames[0].table[k], kBlack);
}

TEST(GifExport, ManyColoursAreReducedAndDithered) {
  // A smooth gradient of ~4000 colours: 236 slots cannot hold them.
  Bitmap gradient(128, 32, PixelFormat::pf24bit);
  // Red and blue both follow x and green follows y, giving 128 × 32 = 4096 colours; blue 255
  // occurs only at x = 0, where red is 0, so no pixel is white.
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 128; ++x)
      gradient.setPixel(x, y, rgb(x * 2, y * 8, 255 - x));
  const auto gif = decodeGif(gifBytes(gradient, true));
  ASSERT_EQ(gif.error, 0);
  const auto& frame = gif.frames[0];
  // No pixel strays far from its colour; the average over a block is close.
  double error = 0;
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 128; ++x) {
      const Color got = frame.table[frame.indices[y * 128 + x]];
      const Color want = gradient.pixel(x, y);
      error += std::abs(redOf(got) - redOf(want)) +
               std::abs(greenOf(got) - greenOf(want)) +
               std::abs(blueOf(got) - blueOf(want));
    }
  }
  // The mean absolute difference per channel, over 4096 pixels and 3 channels, must stay under 12
  // levels.
  EXPECT_LT(error / (32 * 128 * 3), 12.0);
  // Nothing is white, so nothing is transparent.
  EXPECT_FALSE(frame.control.TransparentColor >= 0);
}

// The same page must always give byte-identical files.
TEST(GifExport, TwoRunsGiveTheSameBytes) {
  const Bitmap page = processedPage(97, 61);
  EXPECT_EQ(gifBytes(page, true), gifBytes(page, true));
}

TEST(GifExport, OnePixelPictureIsAValidFile) {
  Bitmap dot(1, 1, PixelFormat::pf24bit);
  dot.setPixel(0, 0, rgb(12, 34, 56));
  const std::vector<uint8_t> b = gifBytes(dot, true);
  // Bytes 6 and 8 are the low bytes of the little-endian screen width and height.
  EXPECT_EQ(b[6], 1);
  EXPECT_EQ(b[8], 1);
  const auto gif = decodeGif(b);
  ASSERT_EQ(gif.error, 0);
  EXPECT_EQ(gif.frames[0].table[gif.frames[0].indices[0]], rgb(12, 34, 56));
  EXPECT_EQ(b[35], 0x00);  // the one pixel is not white
}

// Bitmaps with a colour table keep it and their indices.
struct IndexedCase {
  PixelFormat format;
  int tableSize;
  // The three flag and code size fields are the bytes expected at offset 10, at offset 49 and
  // directly after the table.
  uint8_t screenFlags;
  uint8_t imageFlags;
  uint8_t minCodeSize;
};

// Names each parameterised case in test output by bit depth and table size.
std::ostream& operator<<(std::ostream& os, const IndexedCase& c) {
  return os << bitsPerPixel(c.format) << " bits, " << c.tableSize << " entries";
}

class GifIndexedBitmaps : public ::testing::TestWithParam<IndexedCase> {};

TEST_P(GifIndexedBitmaps, KeepTableAndIndices) {
  const IndexedCase& c = GetParam();
  Bitmap b(23, 5, c.format);
  std::vector<PaletteEntry> table;
  for (int i = 0; i < c.tableSize; ++i) {
    table.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                     static_cast<uint8_t>(i * 3), 0});
  }
  b.setPalette(table);
  // Indices straight into the rows, so no colour matching is involved.
  std::vector<uint8_t> indices;
  const int bits = bitsPerPixel(c.format);
  for (int y = 0; y < b.height(); ++y) {
    uint8_t* line = b.scanLine(y);
    // Each row is zeroed first, because the 4-bit and 1-bit cases OR each index into a byte that
    // other pixels share.
    std::fill(line, line + b.stride(), 0);
    for (int x = 0; x < b.width(); ++x) {
      // Spreads the indices over the whole table; with 16 entries, x = 1 and y = 1 give 8.
      const int index = (x * 5 + y * 3) % c.tableSize;
      indices.push_back(static_cast<uint8_t>(index));
      if (bits == 8) line[x] = static_cast<uint8_t>(index);
      // Two pixels per byte, with even x in the high nibble; at 1 bit, x = 0 is bit 7 of its byte.
      if (bits == 4)
        line[x / 2] |= static_cast<uint8_t>(index << (x % 2 ? 0 : 4));
      if (bits == 1) line[x / 8] |= static_cast<uint8_t>(index << (7 - x % 8));
    }
  }
  const std::vector<uint8_t> bytes = gifBytes(b, false);
  EXPECT_EQ(bytes[10], c.screenFlags);
  EXPECT_EQ(bytes[49], c.imageFlags);
  // The code size follows a table of 3 × 2^((flags & 7) + 1) bytes; for 0x82 that is 24 bytes, so
  // it sits at 74.
  EXPECT_EQ(bytes[50 + 3 * (1 << ((c.imageFlags & 7) + 1))], c.minCodeSize);
  const auto gif = decodeGif(bytes);
  ASSERT_EQ(gif.error, 0);
  EXPECT_EQ(gif.frames[0].indices, indices);
  for (int i = 0; i < c.tableSize; ++i) {
    EXPECT_EQ(gif.frames[0].table[i], colorOf(table[i]));
  }
}

// A 5-entry table is padded to 8 entries (0x82) with code size 3, and a 2-entry table still gets
// code size 2.
INSTANTIATE_TEST_SUITE_P(
    Formats, GifIndexedBitmaps,
    ::testing::Values(IndexedCase{PixelFormat::pf8bit, 256, 0x77, 0x87, 8},
                      IndexedCase{PixelFormat::pf4bit, 16, 0x33, 0x83, 4},
                      IndexedCase{PixelFormat::pf1bit, 2, 0x00, 0x80, 2},
                      IndexedCase{PixelFormat::pf8bit, 5, 0x22, 0x82, 3}));

// Index 7 lies past a 2-entry table; the failed addFrameKeyed adds nothing, so finish returns an
// image with no frames.
TEST(GifExport, IndexPastTheColourTableFailsAndAddsNoFrame) {
  Bitmap b(4, 2, PixelFormat::pf8bit);
  b.setPalette({{0, 0, 0, 0}, {255, 255, 255, 0}});
  b.scanLine(1)[3] = 7;
  try {
    bitmapToGifPicture(b, true, kWhite);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Color not in color table");
  }
  GifBuilder builder;
  EXPECT_THROW(builder.addFrameKeyed(b, kWhite, 0), Error);
  EXPECT_TRUE(builder.finish()->image().frames.empty());
}

TEST(GifExport, RefusesEmptyAndOversizedBitmaps) {
  EXPECT_THROW(
      bitmapToGifPicture(Bitmap(0, 0, PixelFormat::pf24bit), true, kWhite),
      Error);
  // 65536 does not fit the 16-bit width field of a GIF, so encoding throws.
  EXPECT_THROW(
      bitmapToGifPicture(Bitmap(65536, 1, PixelFormat::pf8bit), false, kWhite),
      Error);
}

TEST(GifBuilder, FramesAnimationAndBottomLeftTransparency) {
  Bitmap first = tiled(6, 4, {rgb(10, 20, 30), rgb(200, 100, 50)});
  first.setPixel(0, 3, rgb(200, 100, 50));  // bottom-left pixel
  GifBuilder builder;
  // With transparency on, addFrame takes the bottom-left pixel's colour as the key, and the return
  // value is the frame's index.
  EXPECT_EQ(builder.addFrame(first, true, 250), 0);
  EXPECT_EQ(builder.addFrameKeyed(tiled(9, 2, {kWhite, kBlack}), kWhite, 99),
            1);
  EXPECT_EQ(builder.addFrameKeyed(tiled(3, 3, {kWhite}), kNoKeyColor, 0), 2);
  const std::unique_ptr<GifPicture> picture = builder.finish();
  EXPECT_THROW(builder.finish(), Error);  // the builder is empty again

  // The picture takes the largest width (9, from the second frame) and the largest height (4, from
  // the first).
  EXPECT_EQ(picture->width(), 9);
  EXPECT_EQ(picture->height(), 4);
  const auto gif = decodeGif(picture->bytes());
  ASSERT_EQ(gif.error, 0);
  ASSERT_EQ(gif.frames.size(), 3u);
  const auto& f0 = gif.frames[0];
  // Only the first frame carries the loop extension.
  EXPECT_TRUE(f0.hasLoop);
  // The delay is divided by ten in the file: 250 gives 25, and 99 gives 9 because the division
  // truncates.
  EXPECT_EQ(f0.control.DelayTime, 25);
  EXPECT_EQ(f0.control.TransparentColor, f0.indices[3 * 6]);
  EXPECT_EQ(f0.table[f0.control.TransparentColor], rgb(200, 100, 50));
  const auto& f1 = gif.frames[1];
  EXPECT_FALSE(f1.hasLoop);
  EXPECT_EQ(f1.control.DelayTime, 9);
  EXPECT_EQ(f1.table[f1.control.TransparentColor], kWhite);
  // kNoKeyColor leaves the all-white frame without a transparent entry.
  EXPECT_EQ(gif.frames[2].control.TransparentColor, NO_TRANSPARENT_COLOR);
}

TEST(GifBuilder, AddingAfterFinishFails) {
  GifBuilder builder;
  builder.finish();
  EXPECT_THROW(builder.addFrame(tiled(2, 2, {kWhite}), false, 0), Error);
}

// Two conversions under way at once (as when a worker thread is reused)
// keep their own images: starting one never drops the other's frames.
TEST(GifBuilder, BuildersInterleavedKeepTheirOwnFrames) {
  // Finishing b first must not touch the two frames a has collected.
  GifBuilder a;
  GifBuilder b;
  a.addFrame(tiled(3, 2, {kWhite}), false, 0);
  b.addFrame(tiled(5, 4, {kBlack}), false, 0);
  a.addFrame(tiled(3, 2, {kBlack}), false, 0);
  const auto second = b.finish();
  const auto first = a.finish();
  EXPECT_EQ(first->image().frames.size(), 2u);
  EXPECT_EQ(first->width(), 3);
  ASSERT_EQ(second->image().frames.size(), 1u);
  EXPECT_EQ(second->width(), 5);
}

struct UsedColourCase {
  const char* name;
  std::vector<Color> table;
  std::vector<uint8_t> indices;
  Color colour;
  // The index GifFindUsedColour should return, or -1 when no used entry matches.
  int expected;
};

TEST(GifFindUsedColour, ReturnsTheLowestMatchingEntryThatPixelsUse) {
  const std::vector<UsedColourCase> cases = {
      {"the used one of two whites",
       {kWhite, kBlack, kWhite},
       {1, 2, 1},
       kWhite,
       2},
      {"both used: the lower", {kWhite, kBlack, kWhite}, {2, 0}, kWhite, 0},
      {"equal entry unused", {kBlack, kWhite}, {0, 0, 0}, kWhite, -1},
      {"no equal entry", {kBlack, rgb(255, 255, 254)}, {1}, kWhite, -1},
      {"no key colour", {kWhite}, {0}, kNoKeyColor, -1},
  };
  for (const UsedColourCase& c : cases) {
    // Only the table and indices are set; the search wants an entry equal to the colour that some
    // index uses, and takes the lowest such entry.
    GifFrame frame;
    for (Color colour : c.table) {
      frame.colorTable.push_back(
          {redOf(colour), greenOf(colour), blueOf(colour), 0});
    }
    frame.indices = c.indices;
    EXPECT_EQ(GifFindUsedColour(frame, c.colour), c.expected) << c.name;
  }
}

TEST(GifExport, WhiteHeldTwiceUsesTheQuantisersEntry) {
  // White is among the picture's colours, so the quantiser lists it and the
  // palette holds it twice; the pixels use the lower entry, and that entry
  // becomes transparent.
  const auto gif =
      decodeGif(gifBytes(tiled(10, 10, {kWhite, rgb(1, 2, 3)}), true));
  const auto& frame = gif.frames[0];
  // The key must be the quantiser's white in the middle range, not entry 255, and the white
  // top-left pixel must use it.
  const int key = frame.control.TransparentColor;
  EXPECT_GE(key, 10);
  EXPECT_LT(key, 246);
  EXPECT_EQ(frame.table[key], kWhite);
  EXPECT_EQ(frame.table[255], kWhite);
  EXPECT_EQ(frame.indices[0], key);
}

}  // namespace
}  // namespace velumbra
