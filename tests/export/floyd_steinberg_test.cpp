#include "export/floyd_steinberg.h"

#include <gtest/gtest.h>

#include <vector>

namespace velumbra {
namespace {

PaletteEntry grey(uint8_t v) { return {v, v, v, 0}; }

std::vector<uint8_t> ditherGreys(const std::vector<std::vector<int>>& rows,
                                 std::vector<PaletteEntry> palette) {
  Bitmap b(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
           PixelFormat::pf24bit);
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const auto v = static_cast<uint8_t>(rows[y][x]);
      b.setPixel(x, y, rgb(v, v, v));
    }
  TFloydSteinbergDitherer ditherer(std::move(palette));
  std::vector<uint8_t> out(static_cast<size_t>(b.width()) * b.height());
  ditherer.dither(b, out.data());
  return out;
}

TEST(FloydSteinberg, SerpentineRowsCarryErrorsInSixteenths) {
  // Grey 100 on black and white, worked by hand.
  // Row 0, left to right: 100 -> black (error 100, 700 carried);
  // 100 + (700 + 8) / 16 = 144 -> white (error -111, -777 carried);
  // 100 + (-777 + 8) / 16 = 52 -> black (error 52).
  // From above: x0 500 - 333 = 167, x1 100 - 555 + 156 = -299,
  // x2 -111 + 260 = 149.
  // Row 1, right to left: x2 100 + (149 + 8) / 16 = 109 -> black (763
  // carried); x1 100 + (-299 + 763 + 8) / 16 = 129 -> white (-882 carried);
  // x0 100 + (167 - 882 + 8) / 16 = 56 -> black.
  EXPECT_EQ(
      ditherGreys({{100, 100, 100}, {100, 100, 100}}, {grey(0), grey(255)}),
      (std::vector<uint8_t>{0, 1, 0, 0, 1, 0}));
}

TEST(FloydSteinberg, CarriedErrorRoundsWithTruncationTowardZero) {
  // The top pixel 6 takes grey 10 (error -4); the pixel under it receives
  // 5 * -4 = -20 sixteenths: 6 + (-20 + 8) / 16 = 6 + 0 = 6 -> grey 10.
  // Rounding down instead would give 5, which ties and takes black.
  EXPECT_EQ(ditherGreys({{6}, {6}}, {grey(0), grey(10), grey(100)}),
            (std::vector<uint8_t>{1, 1}));
}

TEST(FloydSteinberg, AdjustedValuesAreClampedToTheChannelRange) {
  // 220 takes 200 (error +20); 250 + (140 + 8) / 16 = 259 is clamped to 255,
  // so it takes white with no error left, and 226 stays nearer 200. Without
  // the clamp the error 4 would lift 226 to 228 and make it white.
  EXPECT_EQ(ditherGreys({{220, 250, 226}}, {grey(0), grey(200), grey(255)}),
            (std::vector<uint8_t>{1, 2, 1}));
}

TEST(FloydSteinberg, NearestIsTheLowestOfEquallyNearEntries) {
  TFloydSteinbergDitherer d({grey(0), grey(2), grey(255), grey(255)});
  EXPECT_EQ(d.nearest(rgb(1, 1, 1)), 0);
  EXPECT_EQ(d.nearest(kWhite), 2);
  EXPECT_EQ(d.nearest(rgb(200, 255, 255)), 2);
  EXPECT_EQ(d.nearest(rgb(1, 1, 1)), 0);  // again, from the memo
}

TEST(FloydSteinberg, ExactColoursSpreadNoError) {
  const std::vector<uint8_t> out =
      ditherGreys({{0, 255, 0, 255}, {255, 0, 255, 0}, {0, 0, 255, 255}},
                  {grey(0), grey(255)});
  EXPECT_EQ(out, (std::vector<uint8_t>{0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1}));
}

}  // namespace
}  // namespace velumbra
