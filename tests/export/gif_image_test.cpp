/*
 * Tests encodeGifStream on hand-built GifImage frames: the fixed offset of each GIF89a block, how
 * a table's size sets the flags, the black padding and the minimum code size, how added frames
 * grow the logical screen, which frames are refused, and how GifPicture writes its bytes to a
 * file. oneFrame builds one frame with a loop extension and the given graphic control, and
 * decodeGif reads the stream back so the indices can be compared.
 */
#include "export/gif_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/export_fixtures.h"
#include "toolkit/errors.h"
#include "toolkit/temp_dir.h"

namespace velumbra {
namespace {

using ::velumbra::testutil::decodeGif;

// Reads a little-endian 16-bit field, the way GIF stores widths and heights.
uint16_t word(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::vector<uint8_t>(b.begin() + at, b.begin() + at + n);
}

// One frame of the export's shape: loop and graphic control extensions.
GifImage oneFrame(int width, int height, std::vector<PaletteEntry> table,
                  GifGraphicControl control) {
  GifFrame frame;
  frame.width = static_cast<uint16_t>(width);
  frame.height = static_cast<uint16_t>(height);
  frame.colorTable = std::move(table);
  frame.indices.resize(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < frame.indices.size(); ++i) {
    // Indices step by 7 modulo the table size; with 4 entries they run 0, 3, 2, 1 and repeat.
    frame.indices[i] = static_cast<uint8_t>((i * 7) % frame.colorTable.size());
  }
  frame.extensions = {GifLoopExtension{0}, control};
  GifImage image;
  image.addFrame(std::move(frame));
  return image;
}

std::vector<PaletteEntry> greys(int n) {
  std::vector<PaletteEntry> t;
  for (int i = 0; i < n; ++i) {
    // max(1, n - 1) keeps n = 1 from dividing by zero, which gives the single grey 0 with blue
    // 255.
    const auto v = static_cast<uint8_t>(255 * i / std::max(1, n - 1));
    t.push_back({v, v, static_cast<uint8_t>(255 - v), 0});
  }
  return t;
}

TEST(GifStream, BlocksSitAtTheirFixedOffsets) {
  GifGraphicControl control;
  control.flags = GifGraphicControl::kTransparentFlag;
  control.transparentIndex = 200;
  const GifImage image = oneFrame(300, 2, greys(256), control);
  const std::vector<uint8_t> b = encodeGifStream(image);

  EXPECT_EQ(std::string(b.begin(), b.begin() + 6), "GIF89a");
  // 300 is stored as 0x2C 0x01, the same two bytes the descriptor's width field expects.
  EXPECT_EQ(word(b, 6), 300);
  EXPECT_EQ(word(b, 8), 2);
  EXPECT_EQ(b[10], 0x77);  // no global table, resolution and size 8 bits
  EXPECT_EQ(b[11], 0);
  EXPECT_EQ(b[12], 0);
  const std::vector<uint8_t> loop = {0x21, 0xFF, 0x0B, 'N',  'E', 'T', 'S',
                                     'C',  'A',  'P',  'E',  '2', '.', '0',
                                     0x03, 0x01, 0x00, 0x00, 0x00};
  EXPECT_EQ(slice(b, 13, 19), loop);
  const std::vector<uint8_t> gce = {0x21, 0xF9, 0x04, 0x01,
                                    0x00, 0x00, 200,  0x00};
  EXPECT_EQ(slice(b, 32, 8), gce);
  const std::vector<uint8_t> descriptor = {0x2C, 0,    0,    0, 0,
                                           0x2C, 0x01, 0x02, 0, 0x87};
  // The descriptor holds left and top 0, width 300, height 2 and then the flags 0x87.
  EXPECT_EQ(slice(b, 40, 10), descriptor);
  for (int k = 0; k < 256; ++k) {
    const PaletteEntry& e = image.frames[0].colorTable[k];
    ASSERT_EQ(slice(b, 50 + 3 * k, 3),
              (std::vector<uint8_t>{e.red, e.green, e.blue}))
        << "entry " << k;
  }
  EXPECT_EQ(b[50 + 768], 8);  // LZW minimum code size
  // Sub-blocks of 1..255 bytes up to the terminator, then the trailer.
  size_t at = 50 + 768 + 1;
  // b.at throws rather than reading past the end if the zero terminator is missing.
  while (b.at(at) != 0) {
    at += 1 + b[at];
  }
  // Only the 0x3B trailer follows the terminator, so the terminator is the second-last byte.
  EXPECT_EQ(at + 2, b.size());
  EXPECT_EQ(b.back(), 0x3B);

  const auto decoded = decodeGif(b);
  ASSERT_EQ(decoded.error, 0);
  ASSERT_EQ(decoded.frames.size(), 1u);
  EXPECT_EQ(decoded.frames[0].indices, image.frames[0].indices);
  EXPECT_TRUE(decoded.frames[0].hasLoop);
  EXPECT_EQ(decoded.frames[0].control.TransparentColor, 200);
}

// Table size s gives b bits: the screen and image flags, the minimum code
// size (at least 2) and a table padded with black to 2^b entries.
struct TableCase {
  int entries;
  // The expected bytes at offset 10, at offset 49 and directly after the padded table.
  uint8_t screenFlags;
  uint8_t imageFlags;
  uint8_t minCodeSize;
};

std::ostream& operator<<(std::ostream& os, const TableCase& c) {
  return os << c.entries << " entries";
}

class GifTableSizes : public ::testing::TestWithParam<TableCase> {};

TEST_P(GifTableSizes, FlagsCodeSizeAndPadding) {
  const TableCase& c = GetParam();
  const GifImage image = oneFrame(5, 3, greys(c.entries), {});
  const std::vector<uint8_t> b = encodeGifStream(image);
  EXPECT_EQ(b[10], c.screenFlags);
  EXPECT_EQ(b[49], c.imageFlags);
  // 0x82 gives 3 bits: 8 entries, so 5 entries are padded from offset 65 up to 74.
  const int bits = (c.imageFlags & 7) + 1;
  const size_t tableEnd = 50 + 3 * (size_t{1} << bits);
  for (size_t at = 50 + 3 * c.entries; at < tableEnd; ++at) {
    ASSERT_EQ(b[at], 0) << "padding at " << at;
  }
  EXPECT_EQ(b[tableEnd], c.minCodeSize);
  const auto decoded = decodeGif(b);
  ASSERT_EQ(decoded.error, 0);
  EXPECT_EQ(decoded.frames[0].indices, image.frames[0].indices);
}

// 1 and 2 entries both need one bit but still get code size 2; 17 entries need 5 bits, which means
// 32 entries.
INSTANTIATE_TEST_SUITE_P(Sizes, GifTableSizes,
                         ::testing::Values(TableCase{1, 0x00, 0x80, 2},
                                           TableCase{2, 0x00, 0x80, 2},
                                           TableCase{3, 0x11, 0x81, 2},
                                           TableCase{5, 0x22, 0x82, 3},
                                           TableCase{16, 0x33, 0x83, 4},
                                           TableCase{17, 0x44, 0x84, 5},
                                           TableCase{256, 0x77, 0x87, 8}));

TEST(GifStream, LaterFramesFollowInOrderAndGrowTheScreen) {
  GifImage image = oneFrame(4, 3, greys(4), {});
  GifFrame second;
  second.width = 9;
  second.height = 2;
  second.colorTable = greys(2);
  second.indices.assign(18, 1);
  second.extensions = {GifGraphicControl{0, 7, 0}};
  // addFrame returns the new frame's index and widens the screen to the largest width (9) and the
  // largest height (3).
  EXPECT_EQ(image.addFrame(second), 1);
  EXPECT_EQ(image.width, 9);
  EXPECT_EQ(image.height, 3);
  const auto decoded = decodeGif(encodeGifStream(image));
  ASSERT_EQ(decoded.error, 0);
  ASSERT_EQ(decoded.frames.size(), 2u);
  EXPECT_TRUE(decoded.frames[0].hasLoop);
  EXPECT_FALSE(decoded.frames[1].hasLoop);
  EXPECT_EQ(decoded.frames[1].control.DelayTime, 7);
  EXPECT_EQ(decoded.frames[1].indices, second.indices);
}

// An empty colour table and an index list one short of width × height must both throw.
TEST(GifStream, RefusesFramesThatCannotBeWritten) {
  GifImage noTable = oneFrame(2, 2, greys(2), {});
  noTable.frames[0].colorTable.clear();
  EXPECT_THROW(encodeGifStream(noTable), Error);
  GifImage shortPixels = oneFrame(2, 2, greys(2), {});
  shortPixels.frames[0].indices.pop_back();
  EXPECT_THROW(encodeGifStream(shortPixels), Error);
}

// Overwriting leaves one entry in the directory, and a path under a missing directory throws
// FileError.
TEST(GifPictureFile, SavesTheStreamAndReplacesAFile) {
  velumbra::testutil::TempDir dir;
  const std::string path = dir.file("out.gif");
  velumbra::testutil::writeBytes(path, {'o', 'l', 'd'});
  const GifPicture picture(oneFrame(3, 3, greys(4), {}));
  picture.saveToFile(path);
  EXPECT_EQ(velumbra::testutil::readBytes(path), picture.bytes());
  EXPECT_EQ(dir.entries().size(), 1u);
  EXPECT_THROW(picture.saveToFile(dir.file("missing/out.gif")), FileError);
}

}  // namespace
}  // namespace velumbra
