/*
 * Checks halvedColorPix against Leptonica's pixScaleAreaMap2 on 32-bit images of four sizes, odd
 * sides included, filled with random colours. For each size it compares the two results' width and
 * height first, then the RGB of every pixel, and stops at the first mismatch. It then checks that
 * a one-pixel-wide image is refused with Error.
 */
#include "engine/leptonica_pix.h"

#include <gtest/gtest.h>

#include <random>

#include "toolkit/errors.h"

namespace velumbra {
namespace {

// The quick reduction gives Leptonica's values, odd sides and the extremes
// of each channel included.
TEST(HalvedColorPix, MatchesLeptonicasAreaMap) {
  // A fixed seed keeps the images the same on every run, so a failing size and position can be
  // reproduced.
  std::mt19937 random(17);
  for (const auto& [width, height] : {std::pair{2, 2}, {7, 5}, {64, 33}, {301, 199}}) {
    const PixPtr pix = checkedPix(pixCreate(width, height, 32), "test");
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // Each pixel gets one of four picks: red forced to 255, green forced to 0, blue forced to
        // 255, or all three random, so the extremes of every channel occur often.
        const int pick = static_cast<int>(random() % 4);
        const int r = pick == 0 ? 255 : static_cast<int>(random() % 256);
        const int g = pick == 1 ? 0 : static_cast<int>(random() % 256);
        const int b = pick == 2 ? 255 : static_cast<int>(random() % 256);
        pixSetRGBPixel(pix.get(), x, y, r, g, b);
      }
    }
    const PixPtr ours = halvedColorPix(pix.get());
    const PixPtr theirs = checkedPix(pixScaleAreaMap2(pix.get()), "test");
    ASSERT_EQ(pixGetWidth(ours.get()), pixGetWidth(theirs.get())) << width;
    ASSERT_EQ(pixGetHeight(ours.get()), pixGetHeight(theirs.get())) << height;
    for (int y = 0; y < pixGetHeight(ours.get()); ++y) {
      for (int x = 0; x < pixGetWidth(ours.get()); ++x) {
        l_int32 r1, g1, b1, r2, g2, b2;
        pixGetRGBPixel(ours.get(), x, y, &r1, &g1, &b1);
        pixGetRGBPixel(theirs.get(), x, y, &r2, &g2, &b2);
        ASSERT_EQ(std::tie(r1, g1, b1), std::tie(r2, g2, b2))
            << width << "x" << height << " at " << x << "," << y;
      }
    }
  }
  // A width of one is refused with Error.
  const PixPtr thin = checkedPix(pixCreate(1, 9, 32), "test");
  EXPECT_THROW(halvedColorPix(thin.get()), Error);
}

}  // namespace
}  // namespace velumbra
