// The scan pages' truth agrees with their pixels, and the scores measure
// what they claim to: the quality goals stand on both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <stdexcept>

#include "support/quality_metrics.h"
#include "support/scan_pages.h"

namespace velumbra::scan {

// Names the kind in test names and failures.
void PrintTo(PageKind kind, std::ostream* out) { *out << kindName(kind); }

namespace {

int distance(const uint8_t* bgr, Rgb c) {
  return std::abs(bgr[2] - c.r) + std::abs(bgr[1] - c.g) + std::abs(bgr[0] - c.b);
}

// Keeps the pixels that lie nearer the (lit) truth ink than the lit paper,
// the rest white: a perfect key, given what the page was drawn from.
Bitmap keyByTruth(const ScanPage& page) {
  Bitmap keyed = page.page;
  for (int y = 0; y < keyed.height(); ++y) {
    uint8_t* row = keyed.scanLine(y);
    for (int x = 0; x < keyed.width(); ++x) {
      const uint8_t* ink = page.ink.at(x, y);
      const double light = page.lightAt(x, y);
      const Rgb litInk{uint8_t(std::lround(ink[0] * light)), uint8_t(std::lround(ink[1] * light)),
                       uint8_t(std::lround(ink[2] * light))};
      const uint8_t* pixel = row + 3 * x;
      if (ink[3] == 0 || distance(pixel, litInk) >= distance(pixel, page.paperAt(x, y))) {
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = 255;
      }
    }
  }
  return keyed;
}

class CleanPage : public testing::TestWithParam<PageKind> {};

TEST_P(CleanPage, TruthIsWhatThePageShows) {
  PageSpec spec;
  spec.kind = GetParam();
  spec.seed = 11;
  spec.skewDegrees = 2.5;
  spec.noise = false;
  spec.jpeg = false;
  const ScanPage page = makeScanPage(spec);
  ASSERT_EQ(page.page.width(), 400);
  ASSERT_EQ(page.ink.width, 400);
  EXPECT_EQ(page.noiseLevel, 0);

  int64_t paper = 0, ink = 0, specks = 0;
  for (int y = 0; y < page.page.height(); ++y) {
    const uint8_t* row = page.page.scanLine(y);
    for (int x = 0; x < page.page.width(); ++x) {
      if (page.isSpeck(x, y)) {
        ++specks;
        EXPECT_EQ(page.ink.alpha(x, y), 0) << "a speck on ink at " << x << "," << y;
        EXPECT_GT(distance(row + 3 * x, page.paperAt(x, y)), 150);
      } else if (page.ink.alpha(x, y) == 0) {
        ++paper;
        ASSERT_LE(distance(row + 3 * x, page.paperAt(x, y)), 3) << x << "," << y;
      } else {
        ink += page.ink.isInk(x, y);
      }
    }
  }
  EXPECT_GT(specks, 8);
  EXPECT_GT(ink, 2000);
  EXPECT_GT(paper, 40 * ink / 100);
  EXPECT_GE(scoreInk(keyByTruth(page), page.ink).f1(), 0.999);
}

TEST_P(CleanPage, LightingDarkensThePaperWithinTheKindsRange) {
  PageSpec spec;
  spec.kind = GetParam();
  const int most = GetParam() == PageKind::fold ? 60 : 20;
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    spec.seed = seed;
    const ScanPage page = makeScanPage(spec);
    double darkest = 1;
    for (int y = 0; y < spec.height; y += 7) {
      for (int x = 0; x < spec.width; x += 7) darkest = std::min(darkest, page.lightAt(x, y));
    }
    const double brightest = std::max({page.paper.r, page.paper.g, page.paper.b});
    const double drop = (1 - darkest) * brightest;
    EXPECT_GT(drop, GetParam() == PageKind::fold ? 30 : 5) << "seed " << seed;
    EXPECT_LE(drop, most) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, CleanPage,
                         testing::Values(PageKind::gradient, PageKind::fold),
                         [](const auto& info) { return std::string(kindName(info.param)); });

// Angle, positive clockwise, of the lowest rule (the signature's line) in a
// layer: a least-squares line through the coverage-weighted centre of the
// bottom-most ink of each column it crosses.
double lowestRuleAngle(const RgbaLayer& layer) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int x = int(0.62 * layer.width); x < int(0.88 * layer.width); ++x) {
    int y = layer.height - 1;
    while (y >= 0 && layer.alpha(x, y) == 0) --y;
    double weight = 0, moment = 0;
    for (; y >= 0 && layer.alpha(x, y) > 0; --y) {
      weight += layer.alpha(x, y);
      moment += layer.alpha(x, y) * (y + 0.5);
    }
    if (weight == 0) continue;
    const double cx = x + 0.5, cy = moment / weight;
    n += 1, sx += cx, sy += cy, sxx += cx * cx, sxy += cx * cy;
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  return std::atan(slope) * 180 / 3.14159265358979323846;
}

TEST(ScanPageSkew, TheTruthsAngleIsTheMeasuredAngleOfARule) {
  for (const double skew : {-4.6, -0.8, 0.0, 1.3, 4.9}) {
    PageSpec spec;
    spec.content = kRules;
    spec.skewDegrees = skew;
    const ScanPage page = makeScanPage(spec);
    EXPECT_EQ(page.skewDegrees, skew);
    EXPECT_NEAR(lowestRuleAngle(page.ink), skew, 0.03);
    EXPECT_NEAR(lowestRuleAngle(page.straightInk), 0, 0.03);
  }
  // Drawn from the seed: within [-5, 5] and not all alike.
  double low = 5, high = -5;
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    PageSpec spec;
    spec.seed = seed;
    spec.content = 0;
    const double skew = makeScanPage(spec).skewDegrees;
    low = std::min(low, skew);
    high = std::max(high, skew);
  }
  EXPECT_GE(low, -5);
  EXPECT_LE(high, 5);
  EXPECT_GT(high - low, 4);
}

TEST(ScanPageSeed, SameSpecSameBytesOtherSeedOrKindOtherPage) {
  PageSpec spec;
  spec.seed = 5;
  const ScanPage a = makeScanPage(spec);
  const ScanPage b = makeScanPage(spec);
  EXPECT_FALSE(a.jpegBytes.empty());
  EXPECT_EQ(a.jpegBytes, b.jpegBytes);
  EXPECT_EQ(a.ink.rgba, b.ink.rgba);
  EXPECT_EQ(a.specks, b.specks);
  spec.seed = 6;
  EXPECT_NE(makeScanPage(spec).ink.rgba, a.ink.rgba);
  spec.seed = 5;
  spec.kind = PageKind::fold;
  EXPECT_NE(makeScanPage(spec).jpegBytes, a.jpegBytes);
}

TEST(ScanPageSize, TooSmallForTheLayoutIsRefused) {
  PageSpec spec;
  spec.width = 31;
  EXPECT_THROW(makeScanPage(spec), std::invalid_argument);
  spec.width = 32;
  spec.height = 32;
  EXPECT_NO_THROW(makeScanPage(spec));
}

// A layer with one opaque black square of 4 x 4 at (3, 2) on 10 x 8.
RgbaLayer squareTruth() {
  RgbaLayer truth{10, 8, std::vector<uint8_t>(10 * 8 * 4, 0)};
  for (int y = 2; y < 6; ++y) {
    for (int x = 3; x < 7; ++x) truth.rgba[(y * 10 + x) * 4 + 3] = 255;
  }
  return truth;
}

Bitmap whiteWithSquare(int width, int height, int left, int top) {
  Bitmap result(width, height, PixelFormat::pf24bit);  // white
  for (int y = top; y < top + 4; ++y) {
    for (int x = left; x < left + 4; ++x) result.setPixel(x, y, kBlack);
  }
  return result;
}

TEST(InkScore, CountsMatchesMissesAndExtras) {
  const RgbaLayer truth = squareTruth();
  EXPECT_DOUBLE_EQ(scoreInk(whiteWithSquare(10, 8, 3, 2), truth).f1(), 1.0);
  // One column off: 12 of 16 match, 4 missed, 4 extra.
  const InkScore shifted = scoreInk(whiteWithSquare(10, 8, 4, 2), truth);
  EXPECT_EQ(shifted.truePositives, 12);
  EXPECT_EQ(shifted.falseNegatives, 4);
  EXPECT_EQ(shifted.falsePositives, 4);
  EXPECT_DOUBLE_EQ(shifted.f1(), 0.75);
  // A grown canvas (as a deskewed page has) is matched at its centre, and
  // the slack forgives a pixel of rounding; ink beyond the truth counts.
  EXPECT_DOUBLE_EQ(scoreInk(whiteWithSquare(14, 12, 5, 4), truth).f1(), 1.0);
  EXPECT_LT(scoreInk(whiteWithSquare(14, 12, 6, 4), truth).f1(), 1.0);
  EXPECT_DOUBLE_EQ(scoreInk(whiteWithSquare(14, 12, 6, 4), truth, 1).f1(), 1.0);
  Bitmap extra = whiteWithSquare(14, 12, 5, 4);
  extra.setPixel(0, 0, kBlack);
  EXPECT_EQ(scoreInk(extra, truth).falsePositives, 1);
  EXPECT_THROW(scoreInk(whiteWithSquare(9, 8, 3, 2), truth), std::invalid_argument);
}

TEST(AlphaError, ComparesBothLaidOverTheBackground) {
  const RgbaLayer truth = squareTruth();
  Bitmap result(10, 8, PixelFormat::pf32bit);
  std::vector<Pixel32> row(10);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 10; ++x) {
      row[x] = truth.alpha(x, y) ? 0xFF000000 : 0x00FFFFFF;  // clear white paper
    }
    result.writeRow32(y, row.data());
  }
  EXPECT_DOUBLE_EQ(alphaError(result, truth, {40, 120, 200}), 0.0);
  // Paper left opaque white: off by (215 + 135 + 55) / 3 on 64 of 80 pixels.
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 10; ++x) row[x] = truth.alpha(x, y) ? 0xFF000000 : 0xFFFFFFFF;
    result.writeRow32(y, row.data());
  }
  EXPECT_NEAR(alphaError(result, truth, {40, 120, 200}), (215.0 + 135 + 55) / 3 * 64 / 80, 1e-9);
}

TEST(Otsu, SplitsPaperFromInk) {
  Bitmap page(20, 10, PixelFormat::pf24bit);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 20; ++x) page.setPixel(x, y, x < 5 ? rgb(40, 40, 40) : rgb(220, 215, 200));
  }
  const int threshold = otsuThreshold(page);
  EXPECT_GE(threshold, 40);
  EXPECT_LT(threshold, 213);
  const Bitmap keyed = otsuKeyed(page);
  EXPECT_EQ(keyed.pixel(2, 3), rgb(40, 40, 40));
  EXPECT_EQ(keyed.pixel(12, 3), kWhite);
}

}  // namespace
}  // namespace velumbra::scan
