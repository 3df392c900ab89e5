#include "imaging/pixel_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "hwy/tests/hwy_gtest.h"

namespace velumbra {
namespace {

// Each test runs once for every SIMD target this machine supports.
class PixelRowsTest : public hwy::TestWithParamTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(PixelRowsTest);

// Every alpha with every channel value: the SIMD blend must equal the exact
// rounded formula, not only the scalar code.
TEST_P(PixelRowsTest, ComposeEqualsRoundedBlendForEveryAlphaAndChannel) {
  std::vector<uint8_t> bgra;
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      bgra.insert(bgra.end(),
                  {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c),
                   static_cast<uint8_t>(c / 2), static_cast<uint8_t>(a)});
    }
  }
  const size_t count = bgra.size() / 4;
  std::vector<uint8_t> simd(count * 3), scalar(count * 3);
  composeOverWhiteRow(bgra.data(), simd.data(), count);
  scalar::composeOverWhiteRow(bgra.data(), scalar.data(), count);
  for (size_t i = 0; i < count; ++i) {
    const double a = bgra[4 * i + 3];
    for (int k = 0; k < 3; ++k) {
      const double c = bgra[4 * i + k];
      const int exact =
          static_cast<int>(std::lround((c * a + 255.0 * (255 - a)) / 255.0));
      ASSERT_EQ(simd[3 * i + k], exact) << "alpha " << a << " channel " << c;
      ASSERT_EQ(scalar[3 * i + k], exact) << "alpha " << a << " channel " << c;
    }
  }
}

// Random rows of every width from 1 to 70 (whole vectors plus leftovers),
// starting at odd addresses, with guard bytes after the output.
TEST_P(PixelRowsTest, SimdEqualsScalarForAllWidthsAndOffsets) {
  std::mt19937 random(7);
  for (size_t width = 1; width <= 70; ++width) {
    for (size_t offset : {0, 1, 3}) {
      std::vector<uint8_t> in(offset + width * 4);
      for (auto& v : in) v = static_cast<uint8_t>(random());
      const uint8_t* pixels = in.data() + offset;
      std::vector<uint8_t> a(width * 3 + 8, 0xAB), b(width * 3 + 8, 0xAB);
      composeOverWhiteRow(pixels, a.data() + 1, width);
      scalar::composeOverWhiteRow(pixels, b.data() + 1, width);
      ASSERT_EQ(a, b) << "compose, width " << width << " offset " << offset;
      std::fill(a.begin(), a.end(), 0xAB);
      std::fill(b.begin(), b.end(), 0xAB);
      rgbaToBgrRow(pixels, a.data() + 1, width);
      scalar::rgbaToBgrRow(pixels, b.data() + 1, width);
      ASSERT_EQ(a, b) << "reorder, width " << width << " offset " << offset;
      EXPECT_EQ(a[0], 0xAB);
      EXPECT_EQ(a[width * 3 + 1], 0xAB);
    }
  }
  const uint8_t rgba[4] = {10, 20, 30, 40};
  uint8_t bgr[3] = {};
  rgbaToBgrRow(rgba, bgr, 1);
  EXPECT_EQ(bgr[0], 30);
  EXPECT_EQ(bgr[2], 10);
}

}  // namespace
}  // namespace velumbra
