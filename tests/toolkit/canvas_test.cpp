/*
 * Checks that Canvas clips and maps rectangles the way a pixel-by-pixel reckoning predicts, on
 * bitmaps only a few pixels across. rowOf builds a one-row 24-bit source, and pixels reads a row
 * back so that a whole row compares in one expectation. Each test loops over a table of cases and
 * labels them with SCOPED_TRACE, so a failing case names itself without stopping the rest. Target
 * pixels left untouched are expected to read as kWhite, the colour these tests expect a new Bitmap
 * to hold.
 */
#include "toolkit/canvas.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace velumbra {
namespace {

constexpr Color kRed = rgb(255, 0, 0);
constexpr Color kGreen = rgb(0, 255, 0);
constexpr Color kBlue = rgb(0, 0, 255);
constexpr Color kYellow = rgb(255, 255, 0);

Bitmap rowOf(const std::vector<Color>& colors) {
  Bitmap bitmap(static_cast<int>(colors.size()), 1, PixelFormat::pf24bit);
  for (size_t x = 0; x < colors.size(); ++x)
    bitmap.setPixel(static_cast<int>(x), 0, colors[x]);
  return bitmap;
}

std::vector<Color> pixels(const Bitmap& bitmap, int y = 0) {
  std::vector<Color> row;
  for (int x = 0; x < bitmap.width(); ++x) row.push_back(bitmap.pixel(x, y));
  return row;
}

struct BrushCopyCase {
  const char* name;
  BrushStyle style;
  Rect dest;
  Rect src;
  std::vector<Color> expected;  // the target's one row afterwards
};

// The source is red, white, blue, and kWhite is the transparent colour, so only the middle pixel
// varies. Scaling to 6 wide gives each source pixel two target pixels: red at 0-1, the white pair
// at 2-3 keeps green, blue at 4-5. With dest starting at -1, red falls off the canvas, yellow goes
// to 0 and blue to 1. Copying source 1..3 into 4..6 keeps green at 4 and puts blue at 5.
TEST(CanvasBrushCopy, TransparentSourcePixelsTakeTheBrushOrKeepTheCanvas) {
  const Bitmap source = rowOf({kRed, kWhite, kBlue});
  const BrushCopyCase cases[] = {
      {"clear brush keeps the canvas",
       BrushStyle::Clear,
       {0, 0, 3, 1},
       {0, 0, 3, 1},
       {kRed, kGreen, kBlue, kGreen, kGreen, kGreen}},
      {"solid brush paints its colour",
       BrushStyle::Solid,
       {0, 0, 3, 1},
       {0, 0, 3, 1},
       {kRed, kYellow, kBlue, kGreen, kGreen, kGreen}},
      {"scaled by nearest pixel",
       BrushStyle::Clear,
       {0, 0, 6, 1},
       {0, 0, 3, 1},
       {kRed, kRed, kGreen, kGreen, kBlue, kBlue}},
      {"clipped on the left",
       BrushStyle::Solid,
       {-1, 0, 2, 1},
       {0, 0, 3, 1},
       {kYellow, kBlue, kGreen, kGreen, kGreen, kGreen}},
      {"part of the source",
       BrushStyle::Clear,
       {4, 0, 6, 1},
       {1, 0, 3, 1},
       {kGreen, kGreen, kGreen, kGreen, kGreen, kBlue}},
  };
  for (const BrushCopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap target(6, 1, PixelFormat::pf24bit);
    Canvas canvas(target);
    // Filling green first makes a kept canvas pixel distinguishable from the bitmap's starting
    // white.
    canvas.fillRect({0, 0, 6, 1}, kGreen);
    canvas.setBrushStyle(c.style);
    canvas.setBrushColor(kYellow);
    canvas.brushCopy(c.dest, source, c.src, kWhite);
    EXPECT_EQ(pixels(target), c.expected);
  }
}

TEST(CanvasFillRect, ClipsToTheBitmap) {
  // Rects are left, top, right, bottom, with right and bottom excluded: {1,1,3,2} covers x 1-2 on
  // row 1 only, and {-2,-2,2,1} clips to (0,0) and (1,0). A rect starting past the width, or one
  // with right below left, fills nothing.
  const std::pair<Rect, std::set<std::pair<int, int>>> cases[] = {
      {{1, 1, 3, 2}, {{1, 1}, {2, 1}}},
      {{-2, -2, 2, 1}, {{0, 0}, {1, 0}}},
      {{3, 2, 10, 10}, {{3, 2}}},
      {{5, 0, 8, 3}, {}},
      {{3, 3, 1, 1}, {}},
  };
  for (const auto& [rect, filled] : cases) {
    SCOPED_TRACE(::testing::Message() << rect.left << "," << rect.top << ","
                                      << rect.right << "," << rect.bottom);
    Bitmap bitmap(4, 3, PixelFormat::pf24bit);
    Canvas(bitmap).fillRect(rect, kBlue);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(bitmap.pixel(x, y), filled.count({x, y}) ? kBlue : kWhite)
            << x << "," << y;
  }
}

// Drawing a 3 x 3 bitmap onto a 4 x 4 one at offsets that cut it on every
// side; each target pixel shows the source pixel under it or stays white.
TEST(CanvasDraw, ClipsAtEveryEdgeIncludingNegativeOffsets) {
  const std::pair<PixelFormat, PixelFormat> formats[] = {
      {PixelFormat::pf24bit, PixelFormat::pf24bit},
      {PixelFormat::pf24bit, PixelFormat::pf32bit},
      {PixelFormat::pf32bit, PixelFormat::pfDevice},
  };
  const std::pair<int, int> offsets[] = {{0, 0},  {-1, -2}, {2, 3},
                                         {3, -2}, {-3, 0},  {-1, 2}};
  for (const auto& [sourceFormat, targetFormat] : formats) {
    Bitmap source(3, 3, sourceFormat);
    // Each source pixel gets its own colour, so a pixel landing one place off shows up as a
    // mismatch. At offset (-1,-2) only target (0,0) and (1,0) lie inside, showing source (1,2) and
    // (2,2).
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x)
        source.setPixel(x, y, rgb(10 + 20 * x, 10 + 20 * y, 128));
    for (const auto& [dx, dy] : offsets) {
      SCOPED_TRACE(::testing::Message()
                   << ordinalOf(sourceFormat) << "->" << ordinalOf(targetFormat)
                   << " at " << dx << "," << dy);
      Bitmap target(4, 4, targetFormat);
      Canvas(target).draw(dx, dy, source);
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
          const int sx = x - dx, sy = y - dy;
          const bool inside = sx >= 0 && sx < 3 && sy >= 0 && sy < 3;
          EXPECT_EQ(target.pixel(x, y), inside ? source.pixel(sx, sy) : kWhite)
              << x << "," << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace velumbra
