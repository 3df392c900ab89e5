#include "export/gif_lzw.h"

#include <gif_lib.h>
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
  const auto gif = testutil::decodeGif(encodeGifStream(image));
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

// giflib's own coder on the same indices: its data sub-blocks joined.
std::vector<uint8_t> giflibCodes(const std::vector<uint8_t>& indices, int width,
                                 int bits) {
  std::vector<uint8_t> file;
  auto append = [](GifFileType* gif, const GifByteType* data, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + n);
    return n;
  };
  int error = 0;
  GifFileType* gif = EGifOpen(&file, append, &error);
  std::vector<GifColorType> colours(size_t{1} << bits);
  ColorMapObject* map =
      GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
  const int height = static_cast<int>(indices.size()) / width;
  EGifPutScreenDesc(gif, width, height, bits, 0, nullptr);
  EGifPutImageDesc(gif, 0, 0, width, height, false, map);
  std::vector<uint8_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    std::copy_n(indices.begin() + y * width, width, row.begin());
    EGifPutLine(gif, row.data(), width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  std::vector<uint8_t> codes;
  size_t at = 13 + 10 + 3 * colours.size() + 1;
  while (at < file.size() && file[at] != 0) {
    codes.insert(codes.end(), file.begin() + at + 1,
                 file.begin() + at + 1 + file[at]);
    at += 1 + file[at];
  }
  return codes;
}

TEST(GifLzw, WritesTheSameCodesAsGiflib) {
  for (const int bits : {2, 4, 8}) {
    std::mt19937 random(bits);
    const int width = 700, height = 300;
    std::vector<uint8_t> indices(static_cast<size_t>(width) * height);
    for (uint8_t& index : indices) {
      // Mostly paper, some specks, some noise: runs, repeats and clears.
      const uint32_t r = random();
      index = static_cast<uint8_t>(r % 7 == 0    ? (r >> 8) % (1u << bits)
                                   : r % 50 == 0 ? 3
                                                 : 0);
    }
    EXPECT_EQ(lzwEncode(indices.data(), indices.size(), bits),
              giflibCodes(indices, width, bits))
        << bits << " bits";
  }
}

}  // namespace
}  // namespace velumbra
