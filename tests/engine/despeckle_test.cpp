#include "engine/despeckle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/leptonica_pix.h"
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

// The same rule on Leptonica's 1-bit images: pieces by area, the large
// ones dilated by the square of the reach, small pieces touched by it
// grown back by a seed fill. The labelling by runs must match it exactly.
size_t leptonicaDespeckle(Bitmap& keyed, int minPixels) {
  if (minPixels <= 1 || keyed.empty()) return 0;
  quietLeptonica();
  const PixPtr ink =
      checkedPix(pixCreate(keyed.width(), keyed.height(), 1), "ink");
  for (int y = 0; y < keyed.height(); ++y)
    for (int x = 0; x < keyed.width(); ++x)
      if (keyed.pixel(x, y) != kWhite) pixSetPixel(ink.get(), x, y, 1);
  l_int32 changed = 0;
  const PixPtr large =
      checkedPix(pixSelectByArea(ink.get(), static_cast<l_float32>(minPixels),
                                 8, L_SELECT_IF_GTE, &changed),
                 "large");
  const PixPtr small =
      checkedPix(pixSubtract(nullptr, ink.get(), large.get()), "small");
  const int size = 2 * despeckleReach(minPixels) + 1;
  const PixPtr near =
      checkedPix(pixDilateBrick(nullptr, large.get(), size, size), "near");
  const PixPtr seeds =
      checkedPix(pixAnd(nullptr, small.get(), near.get()), "seeds");
  const PixPtr kept = checkedPix(
      pixSeedfillBinary(nullptr, seeds.get(), small.get(), 8), "kept");
  const PixPtr specks =
      checkedPix(pixSubtract(nullptr, small.get(), kept.get()), "specks");
  size_t removed = 0;
  for (int y = 0; y < keyed.height(); ++y) {
    for (int x = 0; x < keyed.width(); ++x) {
      l_uint32 bit = 0;
      pixGetPixel(specks.get(), x, y, &bit);
      if (bit) {
        keyed.setPixel(x, y, kWhite);
        ++removed;
      }
    }
  }
  return removed;
}

bool samePixels(const Bitmap& a, const Bitmap& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.scanLine(y), b.scanLine(y),
                    3 * static_cast<size_t>(a.width())) != 0)
      return false;
  }
  return true;
}

Bitmap whitePage(int width, int height) {
  Bitmap page(width, height, PixelFormat::pf24bit);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) page.setPixel(x, y, kWhite);
  return page;
}

void setInk(Bitmap& page, int x, int y) {
  if (x >= 0 && y >= 0 && x < page.width() && y < page.height())
    page.setPixel(x, y, rgb(30, 30, 30));
}

// A blob of `pixels` pixels (fewer where it leaves the page or runs over
// itself) grown by a random 8-connected walk from (x, y).
void walk(Bitmap& page, std::mt19937& random, int x, int y, int pixels) {
  std::uniform_int_distribution<int> step(-1, 1);
  for (int i = 0; i < pixels; ++i) {
    setInk(page, x, y);
    x += step(random);
    y += step(random);
  }
}

// Strokes of writing, dust of 1 to 20 pixels anywhere, some of it close to
// the strokes, and ink of every shade but white.
Bitmap randomPage(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  Bitmap page = whitePage(width, height);
  std::uniform_int_distribution<int> anyX(-2, width + 1), anyY(-2, height + 1);
  std::uniform_int_distribution<int> speckSize(1, 20), strokeLength(10, 80);
  const int area = width * height;
  for (int i = 0; i < area / 600 + 1; ++i)
    walk(page, random, anyX(random), anyY(random), strokeLength(random));
  for (int i = 0; i < area / 150 + 2; ++i)
    walk(page, random, anyX(random), anyY(random), speckSize(random));
  std::uniform_int_distribution<int> shade(0, 254);
  for (int i = 0; i < area / 200 + 1; ++i)
    page.setPixel(std::uniform_int_distribution<int>(0, width - 1)(random),
                  std::uniform_int_distribution<int>(0, height - 1)(random),
                  rgb(255, 255, shade(random)));
  return page;
}

// A 3-pixel-wide stem and, above it, a square dot `gap` rows away (its
// lowest row gap + 1 rows above the stem's top, so a gap of reach - 1
// puts it at Chebyshev distance reach), on a page of the given width.
Bitmap dotOverStem(int width, int dotSize, int gap) {
  Bitmap page = whitePage(width, 50);
  for (int y = 30; y < 45; ++y)
    for (int x = 5; x < 8; ++x) setInk(page, x, y);
  for (int dy = 0; dy < dotSize; ++dy)
    for (int dx = 0; dx < dotSize; ++dx)
      setInk(page, 9 + dx, 30 - gap - 1 - dy);
  return page;
}

struct ReferenceCase {
  std::string name;
  std::function<Bitmap()> page;
};

std::vector<ReferenceCase> referenceCases() {
  std::vector<ReferenceCase> cases;
  for (const auto& [width, height] :
       std::vector<std::pair<int, int>>{{1, 1},
                                        {1, 40},
                                        {97, 1},
                                        {63, 63},
                                        {64, 50},
                                        {65, 70},
                                        {130, 90},
                                        {200, 150},
                                        {257, 33}}) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      cases.push_back({"random " + std::to_string(width) + "x" +
                           std::to_string(height) + " seed " +
                           std::to_string(seed),
                       [=] { return randomPage(width, height, seed); }});
    }
  }
  for (int gap = 2; gap <= 7; ++gap) {
    for (int width : {20, 64, 71}) {
      cases.push_back({"dot " + std::to_string(gap) + " over a stem, width " +
                           std::to_string(width),
                       [=] { return dotOverStem(width, 2, gap); }});
    }
  }
  cases.push_back({"all ink", [] {
                     Bitmap page(70, 20, PixelFormat::pf24bit);
                     for (int y = 0; y < 20; ++y)
                       for (int x = 0; x < 70; ++x)
                         page.setPixel(x, y, rgb(0, 0, 0));
                     return page;
                   }});
  cases.push_back({"all paper", [] { return whitePage(70, 20); }});
  cases.push_back({"checkerboard", [] {
                     Bitmap page = whitePage(67, 23);
                     for (int y = 0; y < 23; ++y)
                       for (int x = (y % 2); x < 67; x += 2) setInk(page, x, y);
                     return page;
                   }});
  cases.push_back({"stripes a pixel apart", [] {
                     Bitmap page = whitePage(129, 12);
                     for (int y = 0; y < 12; y += 2)
                       for (int x = y; x < 129; x += 3) setInk(page, x, y);
                     return page;
                   }});
  cases.push_back({"a snake over every row", [] {
                     Bitmap page = whitePage(66, 80);
                     for (int y = 0; y < 80; ++y) setInk(page, (y * 7) % 66, y);
                     return page;
                   }});
  return cases;
}

TEST(Despeckle, MatchesTheLeptonicaReferenceOnGeneratedPages) {
  for (const ReferenceCase& c : referenceCases()) {
    for (int minPixels : {2, 3, 11, 12, 13, 30}) {
      SCOPED_TRACE(c.name + ", " + std::to_string(minPixels) + " pixels");
      Bitmap ours = c.page();
      Bitmap reference = ours;
      EXPECT_EQ(despeckle(ours, minPixels),
                leptonicaDespeckle(reference, minPixels));
      EXPECT_TRUE(samePixels(ours, reference));
    }
  }
}

// Pieces of known size and place, at 12 pixels (reach 5).
TEST(Despeckle, PiecesAreCountedEightConnectedAndAcrossWordsAndBorders) {
  // n pixels from (x, y), each one (dx, dy) on from the last.
  struct Line {
    int x, y, dx, dy, n;
  };
  struct Case {
    const char* name;
    int width;
    std::vector<Line> ink;
    size_t removed;
  };
  const std::vector<Case> cases = {
      {"11 pixels alone", 100, {{40, 5, 1, 0, 11}}, 11},
      {"12 pixels alone", 100, {{40, 5, 1, 0, 12}}, 0},
      {"a diagonal of 12", 100, {{40, 2, 1, 1, 12}}, 0},
      {"12 across a word's edge", 100, {{58, 5, 1, 0, 12}}, 0},
      {"11 against the right border", 67, {{56, 5, 1, 0, 11}}, 11},
      {"12 down the left border", 67, {{0, 0, 0, 1, 12}}, 0},
      {"two 6s touching at a corner",
       100,
       {{30, 4, 1, 0, 6}, {36, 5, 1, 0, 6}},
       0},
      {"two 6s a pixel apart", 100, {{30, 4, 1, 0, 6}, {37, 4, 1, 0, 6}}, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap page = whitePage(c.width, 20);
    for (const Line& line : c.ink)
      for (int i = 0; i < line.n; ++i)
        setInk(page, line.x + i * line.dx, line.y + i * line.dy);
    EXPECT_EQ(despeckle(page, 12), c.removed);
  }
}

}  // namespace
}  // namespace velumbra
