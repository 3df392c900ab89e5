// Scan-like pages with known ground truth, for the quality tests and the
// quality bench.
//
// A page is drawn from a seed and a kind: paper of a random colour (cream,
// grey, bluish, yellowed), uneven lighting (a gentle gradient or the harsher
// shadow of a book's fold), anti-aliased ink (dark text strokes, light grey
// text, a red stamp, a blue signature, 1-pixel rules), dust specks, sensor
// noise, a skew of the whole content, and a JPEG round trip at quality 85.
// Beside the page it hands back what a perfect clean-up would find: the ink
// as RGBA with straight alpha (skewed as on the page, and straight for
// judging a deskewed result), the speck pixels and the angle. The same spec
// always gives the same bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "toolkit/bitmap.h"

namespace velumbra::scan {

// How the page is lit: "gradient" darkens the paper linearly across the page
// by up to 20 levels; "fold" adds the shadow of a book's fold along one
// side, up to 60 levels deep.
enum class PageKind { gradient, fold };

std::string_view kindName(PageKind kind);
// "gradient" or "fold"; anything else is nullopt.
std::optional<PageKind> parseKind(std::string_view name);

// What goes on the page (bits of PageSpec::content).
enum Content : unsigned {
  kText = 1u << 0,       // dark anti-aliased glyph strokes, "i" dots included
  kGreyText = 1u << 1,   // light grey ink, grey 150..170
  kStamp = 1u << 2,      // a red ring with strokes inside
  kSignature = 1u << 3,  // a smooth blue curve
  kRules = 1u << 4,      // horizontal lines 1 pixel wide
  kSpecks = 1u << 5,     // dark dust of 1..3 pixels, alone on paper
  kAllContent = (1u << 6) - 1,
};

struct PageSpec {
  PageKind kind = PageKind::gradient;
  uint32_t seed = 1;
  int width = 400;  // 2480 x 3508 is A4 at 300 dpi
  int height = 300;
  unsigned content = kAllContent;
  // Degrees by which the content is turned, positive clockwise; drawn from
  // [-5, 5] by the seed when empty.
  std::optional<double> skewDegrees;
  bool lighting = true;  // the kind's uneven lighting
  bool noise = true;     // sensor noise of +-3..8 levels
  bool jpeg = true;      // a JPEG round trip at quality 85
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// An RGBA layer, rows from the top, four bytes a pixel (red, green, blue,
// straight alpha).
struct RgbaLayer {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  const uint8_t* at(int x, int y) const {
    return rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
  }
  uint8_t alpha(int x, int y) const { return at(x, y)[3]; }
  // The truth's ink mask: coverage above one half.
  bool isInk(int x, int y) const { return alpha(x, y) > 127; }
};

struct ScanPage {
  PageSpec spec;
  // The page as a scanner would deliver it: pf24bit, decoded from jpegBytes
  // when spec.jpeg.
  Bitmap page;
  std::vector<uint8_t> jpegBytes;  // empty unless spec.jpeg
  // The ink as it lies on the page (turned by skewDegrees).
  RgbaLayer ink;
  // The same ink not turned, on a canvas of the page's size with the
  // content around the same centre: what a deskewed result should show.
  RgbaLayer straightInk;
  // 1 where a dust speck was drawn, rows from the top; never on ink.
  std::vector<uint8_t> specks;
  double skewDegrees = 0;
  Rgb paper;           // the paper's colour where the light is full
  int noiseLevel = 0;  // the noise's amplitude in levels (0 without noise)

  bool isSpeck(int x, int y) const {
    return specks[static_cast<size_t>(y) * page.width() + x] != 0;
  }
  // Factor (0..1] by which the light darkens the page at pixel (x, y).
  double lightAt(int x, int y) const;
  // The lit paper at pixel (x, y), before noise.
  Rgb paperAt(int x, int y) const;

  // Lighting parameters, drawn from the seed.
  double lightDirX_ = 1, lightDirY_ = 0;  // unit vector of the gradient
  double gradientDrop_ = 0;               // levels lost across the page
  double foldDrop_ = 0;                   // levels lost at the fold
  double foldX_ = 0, foldWidth_ = 1;      // fold line (a column) and reach
};

// Draws the page and its truth. Sizes below 32 x 32 are refused
// (std::invalid_argument): the layout needs room for its margins.
ScanPage makeScanPage(const PageSpec& spec);

}  // namespace velumbra::scan
