#include "engine/soft_alpha.h"

#include <gtest/gtest.h>

#include "toolkit/errors.h"

namespace velumbra {
namespace {

// One row of pixels given as colours.
Bitmap row(std::initializer_list<Color> colors) {
  Bitmap bitmap(static_cast<int>(colors.size()), 1, PixelFormat::pf24bit);
  int x = 0;
  for (Color c : colors) bitmap.setPixel(x++, 0, c);
  return bitmap;
}

struct Rgba {
  int r, g, b, a;
};

Rgba at(const Bitmap& bitmap, int x) {
  const uint8_t* p = bitmap.scanLine(0) + 4 * x;
  return {p[2], p[1], p[0], p[3]};
}

constexpr Color kPaper = rgb(230, 220, 200);

int blend(int ink, int alpha, int paper) {
  return (ink * alpha + paper * (255 - alpha) + 127) / 255;
}

// Each result laid back over the paper gives the scanned pixel, and the
// ink is the least opaque one that can: black over the paper at 40% comes
// back as black at 40%, a red stamp's edge as red ink.
TEST(SoftAlpha, TakesThePaperOutOfEachPixel) {
  const Color halfBlack = rgb(138, 132, 120);  // 40% black over the paper
  const Color redEdge = rgb(215, 143, 131);     // 50% of (200, 66, 62)
  const Color solidBlue = rgb(20, 40, 160);
  const Bitmap result = softAlpha(row({halfBlack, redEdge, solidBlue}),
                                  {kPaper, 0, std::nullopt});
  ASSERT_EQ(result.pixelFormat(), PixelFormat::pf32bit);
  const Rgba black = at(result, 0);
  EXPECT_NEAR(black.a, 102, 2);
  EXPECT_LE(std::max({black.r, black.g, black.b}), 3);
  for (int x = 0; x < 3; ++x) {
    const Rgba p = at(result, x);
    const Color scanned = x == 0 ? halfBlack : x == 1 ? redEdge : solidBlue;
    EXPECT_NEAR(blend(p.r, p.a, redOf(kPaper)), redOf(scanned), 2) << x;
    EXPECT_NEAR(blend(p.g, p.a, greenOf(kPaper)), greenOf(scanned), 2) << x;
    EXPECT_NEAR(blend(p.b, p.a, blueOf(kPaper)), blueOf(scanned), 2) << x;
  }
  const Rgba red = at(result, 1);
  EXPECT_GT(red.r, 180);
  EXPECT_LT(red.g, 80);
}

// What the key cleared (pure white) and the paper's noise within the
// tolerance are transparent; just past it the alpha starts near 0.
TEST(SoftAlpha, PaperAndItsNoiseAreTransparent) {
  const Bitmap result = softAlpha(
      row({kWhite, kPaper, rgb(222, 214, 194), rgb(205, 196, 178)}),
      {kPaper, 10, std::nullopt});
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(at(result, x).a, 0) << x;
    EXPECT_EQ(at(result, x).r, 255) << x;
  }
  EXPECT_GT(at(result, 3).a, 0);
  EXPECT_LT(at(result, 3).a, 40);
}

TEST(SoftAlpha, PaintModeTakesTheDisplayColourWithTheSameAlpha) {
  const Bitmap source = row({rgb(138, 132, 120), kPaper});
  const Bitmap kept = softAlpha(source, {kPaper, 0, std::nullopt});
  const Bitmap painted = softAlpha(source, {kPaper, 0, rgb(16, 48, 160)});
  EXPECT_EQ(at(painted, 0).a, at(kept, 0).a);
  EXPECT_EQ(at(painted, 0).r, 16);
  EXPECT_EQ(at(painted, 0).g, 48);
  EXPECT_EQ(at(painted, 0).b, 160);
  EXPECT_EQ(at(painted, 1).a, 0);
}

// The fringe of a stroke goes, its core stays; light grey ink keeps its
// core as black ink does, and paper tinted within three tolerances (JPEG's
// colour blotches) becomes paper.
TEST(SoftAlpha, TrimFringesKeepsHalfCoverage) {
  Bitmap page = row({kPaper, rgb(200, 191, 174), rgb(30, 30, 30),
                     rgb(30, 30, 30), kPaper, kPaper, kPaper,
                     rgb(165, 160, 150), rgb(215, 210, 190), kPaper,
                     rgb(236, 212, 200), kPaper});
  const size_t changed = trimFringes(page, kPaper, 8);
  EXPECT_EQ(page.pixel(1, 0), kPaper);          // 15% of black beside black
  EXPECT_EQ(page.pixel(2, 0), rgb(30, 30, 30));  // the core
  EXPECT_EQ(page.pixel(7, 0), rgb(165, 160, 150));  // grey ink alone
  EXPECT_EQ(page.pixel(8, 0), kPaper);              // its edge
  EXPECT_EQ(page.pixel(10, 0), kPaper);             // a pink tint
  EXPECT_EQ(changed, 3u);
}

TEST(SoftAlpha, RefusesOtherFormats) {
  Bitmap page(4, 4, PixelFormat::pf32bit);
  EXPECT_THROW(softAlpha(page, {}), Error);
  EXPECT_THROW(trimFringes(page, kPaper, 8), Error);
}

}  // namespace
}  // namespace velumbra
