#include "export/gif_lzw.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "export/export_fixtures.h"
#include "export/gif_image.h"

namespace velumbra {
namespace {

TEST(GifLzw, PacksCodesLeastSignificantBitFirst) {
  // Code size 2: clear (4), 0, 6 (the string 0 0), 0 in 3 bits; the next
  // free code has reached 8, so the end code (5) takes 4 bits.
  const std::vector<uint8_t> indices = {0, 0, 0, 0};
  EXPECT_EQ(lzwEncode(indices.data(), indices.size(), 2),
            (std::vector<uint8_t>{0x84, 0x51}));
  // Nothing at all: a clear code and the end code.
  EXPECT_EQ(lzwEncode(nullptr, 0, 2), (std::vector<uint8_t>{0x2C}));
}

// Frames coded by us and decoded by giflib give back their indices: every
// code size, long runs, and noise that fills the table past 4095 codes so
// that clear codes follow.
struct LzwCase {
  const char* name;
  int tableSize;
  int width;
  int height;
  bool noise;
};

std::ostream& operator<<(std::ostream& os, const LzwCase& c) {
  return os << c.name;
}

class GifLzwRoundTrip : public ::testing::TestWithParam<LzwCase> {};

TEST_P(GifLzwRoundTrip, GiflibDecodesTheIndices) {
  const LzwCase& c = GetParam();
  GifFrame frame;
  frame.width = static_cast<uint16_t>(c.width);
  frame.height = static_cast<uint16_t>(c.height);
  frame.colorTable.resize(static_cast<size_t>(c.tableSize));
  std::mt19937 random(c.tableSize * 7919 + c.width);
  for (int i = 0; i < c.width * c.height; ++i) {
    const bool paper = !c.noise && (i / 97) % 5 != 0;
    frame.indices.push_back(
        static_cast<uint8_t>(paper ? 0 : random() % c.tableSize));
  }
  GifImage image;
  image.addFrame(frame);
  const auto gif = testutil::decodeGif(encodeGif(image));
  ASSERT_EQ(gif.error, 0);
  ASSERT_EQ(gif.frames.size(), 1u);
  EXPECT_EQ(gif.frames[0].indices, frame.indices);
}

INSTANTIATE_TEST_SUITE_P(
    Data, GifLzwRoundTrip,
    ::testing::Values(LzwCase{"one pixel", 2, 1, 1, true},
                      LzwCase{"two colours", 2, 61, 17, true},
                      LzwCase{"four colours", 4, 64, 64, true},
                      LzwCase{"sixteen colours", 16, 300, 200, true},
                      LzwCase{"paper with specks", 256, 640, 480, false},
                      LzwCase{"a long run", 256, 4000, 600, false},
                      LzwCase{"256-colour noise", 256, 500, 400, true},
                      LzwCase{"129-colour noise", 129, 333, 111, true}));

}  // namespace
}  // namespace velumbra
