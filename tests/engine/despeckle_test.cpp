#include "engine/despeckle.h"

#include <gtest/gtest.h>

#include "toolkit/errors.h"

namespace velumbra {
namespace {

// White 60 x 40 with a stem (3 x 12, 36 pixels) and marks around it.
Bitmap pageWithStem() {
  Bitmap page(60, 40, PixelFormat::pf24bit);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) page.setPixel(x, y, kWhite);
  for (int y = 20; y < 32; ++y)
    for (int x = 10; x < 13; ++x) page.setPixel(x, y, rgb(20, 20, 20));
  return page;
}

void dot(Bitmap& page, int x, int y, int size, Color color = rgb(40, 40, 40)) {
  for (int dy = 0; dy < size; ++dy)
    for (int dx = 0; dx < size; ++dx) page.setPixel(x + dx, y + dy, color);
}

TEST(Despeckle, RemovesSpecksButNotTheDotOfAnI) {
  Bitmap page = pageWithStem();
  dot(page, 10, 14, 3);                  // the i's dot: 3 rows over the stem
  dot(page, 16, 29, 2);                  // a full stop beside it
  dot(page, 40, 10, 2);                  // dust alone
  dot(page, 20, 25, 1, rgb(200, 0, 0));  // a red speck 8 pixels away
  dot(page, 45, 30, 4);                  // 16 pixels: not a speck at 12
  EXPECT_EQ(despeckle(page, 12), 5u);
  EXPECT_EQ(page.pixel(11, 15), rgb(40, 40, 40));
  EXPECT_EQ(page.pixel(17, 30), rgb(40, 40, 40));
  EXPECT_EQ(page.pixel(40, 10), kWhite);
  EXPECT_EQ(page.pixel(41, 11), kWhite);
  EXPECT_EQ(page.pixel(20, 25), kWhite);
  EXPECT_EQ(page.pixel(46, 31), rgb(40, 40, 40));
  EXPECT_EQ(page.pixel(11, 25), rgb(20, 20, 20));
}

// A dot further from its stem than despeckleReach is dust too.
TEST(Despeckle, ADotOutOfReachIsASpeck) {
  EXPECT_EQ(despeckleReach(12), 5);
  EXPECT_EQ(despeckleReach(1), 2);
  Bitmap page = pageWithStem();
  dot(page, 10, 20 - 5 - 2 - 1, 2);  // its lowest row 6 rows above the stem
  EXPECT_EQ(despeckle(page, 12), 4u);
}

TEST(Despeckle, NothingBelowTwoPixelsAndOtherFormatsRefused) {
  Bitmap page = pageWithStem();
  dot(page, 40, 10, 1);
  EXPECT_EQ(despeckle(page, 1), 0u);
  EXPECT_EQ(despeckle(page, 0), 0u);
  EXPECT_EQ(page.pixel(40, 10), rgb(40, 40, 40));
  Bitmap wide(8, 8, PixelFormat::pf32bit);
  EXPECT_THROW(despeckle(wide, 12), Error);
}

}  // namespace
}  // namespace velumbra
