/*
 * Builds synthetic scan pages from a PageSpec together with the truth a clean-up is judged
 * against. makeScanPage seeds one Random from the spec and draws, in order, the paper colour,
 * noise amplitude, skew and lighting. It then composes a document of Elements in unskewed page
 * coordinates and renders it twice through renderInk: once turned by the skew into `ink`, once
 * unturned into `straightInk`. Specks go only where the turned ink leaves room. Each pixel is then
 * composed as ink over paper, speck, light and noise, and optionally round-tripped through JPEG.
 * Everything rests on the order of draws from the one Random, so adding or moving a draw changes
 * what every later step draws for a seed.
 */
#include "support/scan_pages.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

#include "imaging/jpeg_codec.h"

namespace velumbra::scan {
namespace {

constexpr int kJpegQuality = 85;

struct Point {
  double x = 0, y = 0;
};

// A polyline of a given width; one point makes a round dot.
struct Stroke {
  std::vector<Point> points;
  double width = 1;
};

// Strokes of one colour that overlap without darkening each other, as one
// pen's ink does.
struct Element {
  Rgb color;
  std::vector<Stroke> strokes;
};

// Deterministic on every platform: the standard distributions are not.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  double uniform(double low, double high) {
    // Dividing the engine's 32-bit draw by 2^32 gives a value in [0, 1), which is then scaled onto
    // the range.
    return low + (high - low) * (engine_() / 4294967296.0);
  }
  int integer(int low, int high) {  // low..high inclusive
    // Takes the draw modulo the range's size, so `high` must not be below `low`; integer(-4, 4),
    // for example, takes the draw modulo 9 and shifts it by -4.
    return low + static_cast<int>(engine_() % static_cast<uint32_t>(high - low + 1));
  }
  bool chance(double p) { return uniform(0, 1) < p; }

 private:
  std::mt19937 engine_;
};

uint8_t clampLevel(double v) {
  // Rounds to the nearest level, then clamps to 0..255, so blends, noise and jitter that leave the
  // range saturate instead of wrapping in the cast.
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

Rgb pickPaper(Random& random) {
  static constexpr Rgb kPapers[] = {
      {242, 236, 218},  // cream
      {228, 228, 225},  // grey
      {222, 230, 240},  // bluish
      {236, 224, 190},  // yellowed
  };
  const Rgb base = kPapers[random.integer(0, 3)];
  // Each channel moves by up to 4 levels either way; cream's red of 242, for example, can come out
  // anywhere from 238 to 246.
  auto jitter = [&](uint8_t c) { return clampLevel(c + random.integer(-4, 4)); };
  return {jitter(base.r), jitter(base.g), jitter(base.b)};
}

// The page's content box and the sizes of its writing, scaled so that a
// small test page still has strokes a few pixels wide.
// The writing's x-height in layout units.
constexpr double kXHeight = 7;

struct Layout {
  double left, top, right, bottom;
  double unit;  // 1 up to 1240 pixels wide (150 dpi), 2 at 300 dpi
};

Layout layoutFor(int width, int height) {
  // A 10% margin keeps a content box turned by 5 degrees inside the page.
  return {0.1 * width, 0.1 * height, 0.9 * width, 0.9 * height,
          std::max(1.0, width / 1240.0)};
}

std::vector<Point> arc(Point centre, double rx, double ry, double from,
                       double to, int segments) {
  std::vector<Point> points;
  for (int i = 0; i <= segments; ++i) {
    const double t = from + (to - from) * i / segments;
    points.push_back({centre.x + rx * std::cos(t), centre.y + ry * std::sin(t)});
  }
  return points;
}

// One glyph-like shape in the cell whose top-left is (x, top) and whose
// x-height is h: a few stems, bowls, bars and diagonals; sometimes an "i"
// with its dot. Returns the cell's advance.
double addGlyph(Random& random, double x, double baseline, double h,
                double width, std::vector<Stroke>& strokes) {
  // The cell is 0.62 of the x-height wide; with unit 1 and h = 7, it is 4.34 pixels wide.
  const double w = 0.62 * h;
  const double top = baseline - h;
  if (random.chance(0.08)) {  // "i": a short stem and a dot above it
    const double sx = x + 0.2 * w;
    strokes.push_back({{{sx, top}, {sx, baseline}}, width});
    // A stroke with a single point is painted as a round dot (see paintElement). The dot is 1.5
    // pen widths wide and sits 0.45 h above the stem's top.
    strokes.push_back({{{sx, top - 0.45 * h}}, 1.5 * width});
    return 0.45 * w + width;
  }
  // One to three parts drawn over one another in the same cell; repeated kinds are allowed.
  const int parts = random.integer(1, 3);
  for (int p = 0; p < parts; ++p) {
    switch (random.integer(0, 4)) {
      case 0: {  // stem, sometimes an ascender
        const double sx = x + random.uniform(0.05, 0.95) * w;
        const double st = random.chance(0.3) ? top - 0.45 * h : top;
        strokes.push_back({{{sx, st}, {sx, baseline}}, width});
        break;
      }
      case 1: {  // bowl
        const double from = random.uniform(0, 2 * std::numbers::pi);
        const double span = random.uniform(1.2, 2) * std::numbers::pi;
        strokes.push_back({arc({x + 0.5 * w, top + 0.5 * h}, 0.45 * w, 0.5 * h,
                               from, from + span, 16),
                           width});
        break;
      }
      case 2: {  // bar
        const double by = top + random.uniform(0.1, 0.9) * h;
        strokes.push_back({{{x, by}, {x + w, by}}, width});
        break;
      }
      case 3:  // diagonal
        strokes.push_back({{{x, top}, {x + w, baseline}}, width});
        break;
      default:  // hook
        strokes.push_back({{{x + 0.1 * w, top}, {x + 0.5 * w, baseline}, {x + w, top + 0.3 * h}},
                           width});
        break;
    }
  }
  // Advance of every glyph except the "i": 0.97 h. With h = 7 this is 6.79 pixels.
  return w + 0.35 * h;
}

// A line of words from `left` to at most `right`, one element per word.
void addTextLine(Random& random, double left, double right, double baseline,
                 double h, double width, Rgb color, std::vector<Element>& out) {
  double x = left;
  while (true) {
    const int glyphs = random.integer(2, 8);
    // Each glyph other than the "i" advances 0.97 h, so glyphs * h is above the word's length and
    // the word ends before `right`. At unit 1, an "i" advances about 3.65 pixels, also under h.
    if (x + glyphs * h > right) break;
    Element word{color, {}};
    for (int g = 0; g < glyphs; ++g) {
      x += addGlyph(random, x, baseline, h, width, word.strokes);
    }
    out.push_back(std::move(word));
    // Gap between words.
    x += 0.8 * h;
  }
}

Rgb darkInk(Random& random) {
  // A near-black ink. Green strays up to 5 levels either way from red, and blue only upward by up
  // to 15, so the text leans slightly blue.
  const int v = random.integer(15, 55);
  return {clampLevel(v), clampLevel(v + random.integer(-5, 5)),
          clampLevel(v + random.integer(0, 15))};
}

void addStamp(Random& random, const Layout& l, double cx, double cy,
              std::vector<Element>& out) {
  // Radius is 9% of the content box's shorter side plus 10 units. On a 400 x 300 page the box is
  // 320 x 240, so the radius is 21.6 + 10 = 31.6 pixels.
  const double radius = 0.09 * std::min(l.right - l.left, l.bottom - l.top) +
                        10 * l.unit;
  const Rgb red{clampLevel(random.integer(190, 215)), clampLevel(random.integer(25, 50)),
                clampLevel(random.integer(35, 60))};
  Element stamp{red, {}};
  const double ring = 2.2 * l.unit;
  stamp.strokes.push_back(
      {arc({cx, cy}, radius, radius, 0, 2 * std::numbers::pi, 96), ring});
  // Inner ring at 80% of the radius, with a thinner line.
  stamp.strokes.push_back({arc({cx, cy}, 0.8 * radius, 0.8 * radius, 0,
                               2 * std::numbers::pi, 80),
                           0.7 * ring});
  // A row of glyphs across the middle, inside the inner ring.
  const double h = 0.22 * radius;
  double x = cx - 0.55 * radius;
  // The loop tests only where the next glyph starts, so the last glyph can reach past cx + 0.4 r.
  while (x < cx + 0.4 * radius) {
    // A baseline half the x-height below cy centres the row's x-height on the stamp's centre.
    x += addGlyph(random, x, cy + 0.5 * h, h, 1.6 * l.unit, stamp.strokes);
  }
  out.push_back(std::move(stamp));
}

void addSignature(Random& random, const Layout& l, double left, double baseline,
                  double length, std::vector<Element>& out) {
  const Rgb blue{clampLevel(random.integer(25, 50)), clampLevel(random.integer(40, 70)),
                 clampLevel(random.integer(140, 190))};
  // Signature height is at least 14 units, or 5% of the content width when that is larger.
  const double h = std::max(14 * l.unit, 0.05 * (l.right - l.left));
  // Catmull-Rom through loops drawn about the baseline: a smooth pen path.
  std::vector<Point> knots;
  const int count = random.integer(7, 11);
  // Knots are spaced evenly along `length` and jittered ±0.3 h sideways. Vertically they fall
  // between 1.2 h above the baseline and 0.6 h below it, since y grows downward.
  for (int i = 0; i < count; ++i) {
    knots.push_back({left + length * i / (count - 1) + random.uniform(-0.3, 0.3) * h,
                     baseline + random.uniform(-1.2, 0.6) * h});
  }
  Stroke path{{}, random.uniform(1.6, 2.4) * l.unit};
  for (size_t i = 0; i + 1 < knots.size(); ++i) {
    // At both ends the first and last knot stand in as their own outer neighbour, so the curve
    // starts at the first knot and still has four points for every span.
    const Point p0 = knots[i == 0 ? 0 : i - 1], p1 = knots[i], p2 = knots[i + 1];
    const Point p3 = knots[std::min(i + 2, knots.size() - 1)];
    // 24 samples per span for t in [0, 23/24]. Each span's end is the next span's start, and the
    // final knot is appended after the loop.
    for (int s = 0; s < 24; ++s) {
      const double t = s / 24.0, t2 = t * t, t3 = t2 * t;
      // Uniform Catmull-Rom blend of four values. At t = 0 it gives b and at t = 1 it gives c, so
      // the path passes through every knot.
      auto blend = [&](double a, double b, double c, double d) {
        return 0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 +
                      (-a + 3 * b - 3 * c + d) * t3);
      };
      path.points.push_back({blend(p0.x, p1.x, p2.x, p3.x), blend(p0.y, p1.y, p2.y, p3.y)});
    }
  }
  path.points.push_back(knots.back());
  out.push_back({blue, {std::move(path)}});
}

// The document in page coordinates before any skew, top to bottom: text
// with grey passages and form rules, then a signature over its rule and a
// stamp.
std::vector<Element> composeDocument(Random& random, const Layout& l,
                                     unsigned content) {
  std::vector<Element> elements;
  // x-height in pixels: 7 at unit 1, 14 at unit 2.
  const double h = kXHeight * l.unit;
  const double stroke = 1.7 * l.unit;      // pen width
  const double lineStep = 2.6 * h;
  // Text fills the top 72% of the content box; the rest is the foot that holds the signature and
  // the stamp.
  const double textBottom = l.top + 0.72 * (l.bottom - l.top);
  const Rgb text = darkInk(random);
  int greyLeft = 0;
  Rgb grey;
  // The first baseline sits 1.6 h below the top, which leaves room for ascenders and "i" dots;
  // both reach 1.45 h above their baseline.
  for (double y = l.top + 1.6 * h; y < textBottom; y += lineStep) {
    // Drawn for every line. A roll of 0 turns the line into a rule when rules are on. A roll of 1
    // starts a grey passage when none is running.
    const int roll = random.integer(0, 9);
    if ((content & kRules) && roll == 0) {
      const int v = random.integer(30, 90);
      elements.push_back({{clampLevel(v), clampLevel(v), clampLevel(v)},
                          {{{{l.left, y}, {l.right, y}}, 1.0}}});
      continue;
    }
    if (greyLeft == 0 && roll == 1) {
      // A grey passage lasts 1 to 3 lines, all in one level of 150..170.
      greyLeft = random.integer(1, 3);
      const uint8_t g = clampLevel(random.integer(150, 170));
      grey = {g, g, g};
    }
    const bool isGrey = greyLeft > 0;
    // The passage counts down even when its content bit is off. Because skipped lines draw nothing
    // further, the same seed with other content bits gives a different layout for what follows.
    if (isGrey) --greyLeft;
    if (!(content & (isGrey ? kGreyText : kText))) continue;
    // About one line in five ends early, between 30% and 90% of the way across.
    const double right = random.chance(0.2) ? l.left + random.uniform(0.3, 0.9) * (l.right - l.left)
                                            : l.right;
    addTextLine(random, l.left, right, y, h, stroke, isGrey ? grey : text, elements);
  }
  // The foot runs from 2 h below the text to h above the content's bottom. The signature's rule
  // lies on the foot's bottom, and the stamp is centred in the foot.
  const double footTop = textBottom + 2 * h;
  const double footBottom = l.bottom - h;
  const double footMiddle = 0.5 * (footTop + footBottom);
  if (content & kRules) {  // the line the signature stands on
    elements.push_back({{40, 40, 40},
                        {{{{l.left + 0.55 * (l.right - l.left), footBottom},
                           {l.right, footBottom}}, 1.0}}});
  }
  if (content & kSignature) {
    // The signature starts at 58% of the width, just right of where its rule starts at 55%. It
    // rises 0.6 h above the rule and is 36% of the width long.
    addSignature(random, l, l.left + 0.58 * (l.right - l.left), footBottom - 0.6 * h,
                 0.36 * (l.right - l.left), elements);
  }
  if (content & kStamp) {
    addStamp(random, l, l.left + 0.25 * (l.right - l.left), footMiddle, elements);
  }
  return elements;
}

double distanceToSegment(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  // Projects p onto the segment and clamps to its ends, so points beyond an end measure to that
  // endpoint. A zero-length segment takes t = 0 and measures to the point itself, which is how
  // one-point strokes become dots.
  double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = p.x - (a.x + t * dx), ey = p.y - (a.y + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

// Coverage of one element over its bounding box, then laid over the layer.
// Coverage falls off linearly over the pixel at the stroke's edge: a pixel
// whose centre lies on the edge is half covered.
void paintElement(const Element& element, const std::vector<Stroke>& strokes,
                  RgbaLayer& layer) {
  // The box is padded by a full stroke width, more than the reach of half a width plus half a
  // pixel. It then gains one more pixel and is clipped to the layer.
  double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
  for (const Stroke& s : strokes) {
    for (const Point& p : s.points) {
      minX = std::min(minX, p.x - s.width);
      minY = std::min(minY, p.y - s.width);
      maxX = std::max(maxX, p.x + s.width);
      maxY = std::max(maxY, p.y + s.width);
    }
  }
  const int x0 = std::max(0, static_cast<int>(std::floor(minX)) - 1);
  const int y0 = std::max(0, static_cast<int>(std::floor(minY)) - 1);
  const int x1 = std::min(layer.width - 1, static_cast<int>(std::ceil(maxX)) + 1);
  const int y1 = std::min(layer.height - 1, static_cast<int>(std::ceil(maxY)) + 1);
  // The element lies wholly off the layer.
  if (x1 < x0 || y1 < y0) return;
  const int patchWidth = x1 - x0 + 1;
  // One coverage value per patch pixel. Taking the maximum across all of the element's strokes
  // keeps its overlapping strokes from darkening each other.
  std::vector<float> coverage(static_cast<size_t>(patchWidth) * (y1 - y0 + 1), 0.f);
  for (const Stroke& s : strokes) {
    // Coverage is reach - d, clamped to [0, 1]. For width 2, a pixel centre 1 pixel from the line
    // (on the edge) gets 0.5, one at 0.5 gets 1, and one at 1.5 or beyond gets 0.
    const double reach = 0.5 * s.width + 0.5;
    for (size_t i = 0; i < s.points.size(); ++i) {
      const Point a = s.points[i];
      const Point b = s.points[std::min(i + 1, s.points.size() - 1)];
      // Consecutive points form the segments, so a stroke of n > 1 points stops at its last point.
      // A one-point stroke keeps its single pass with a == b and paints a dot.
      if (i + 1 == s.points.size() && s.points.size() > 1) break;
      const int sx0 = std::max(x0, static_cast<int>(std::floor(std::min(a.x, b.x) - reach)));
      const int sx1 = std::min(x1, static_cast<int>(std::ceil(std::max(a.x, b.x) + reach)));
      const int sy0 = std::max(y0, static_cast<int>(std::floor(std::min(a.y, b.y) - reach)));
      const int sy1 = std::min(y1, static_cast<int>(std::ceil(std::max(a.y, b.y) + reach)));
      for (int y = sy0; y <= sy1; ++y) {
        // The row pointer is shifted by -x0 so it can be indexed with page x directly.
        float* row = coverage.data() + static_cast<size_t>(y - y0) * patchWidth - x0;
        for (int x = sx0; x <= sx1; ++x) {
          const double d = distanceToSegment({x + 0.5, y + 0.5}, a, b);
          const float c = static_cast<float>(std::clamp(reach - d, 0.0, 1.0));
          row[x] = std::max(row[x], c);
        }
      }
    }
  }
  const double ink[3] = {double(element.color.r), double(element.color.g),
                         double(element.color.b)};
  for (int y = y0; y <= y1; ++y) {
    const float* row = coverage.data() + static_cast<size_t>(y - y0) * patchWidth - x0;
    for (int x = x0; x <= x1; ++x) {
      const double a = row[x];
      if (a <= 0) continue;
      uint8_t* px = layer.rgba.data() + (static_cast<size_t>(y) * layer.width + x) * 4;
      const double below = px[3] / 255.0;
      // Straight-alpha "over": the new alpha is a + (1 - a) * below, and the colour is the
      // premultiplied sum divided by it. Half coverage over an empty pixel gives alpha 0.5 and
      // exactly the ink's colour. Later elements lie over earlier ones.
      const double alpha = a + (1 - a) * below;
      for (int c = 0; c < 3; ++c) {
        px[c] = clampLevel((a * ink[c] + (1 - a) * below * px[c]) / alpha);
      }
      px[3] = clampLevel(alpha * 255);
    }
  }
}

// The document turned clockwise by `degrees` about the page's centre.
RgbaLayer renderInk(const std::vector<Element>& elements, int width, int height,
                    double degrees) {
  // Starts fully transparent; paper is added only when the page is composed.
  RgbaLayer layer{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 0)};
  const double t = degrees * std::numbers::pi / 180;
  const double c = std::cos(t), s = std::sin(t);
  const double cx = 0.5 * width, cy = 0.5 * height;
  for (const Element& element : elements) {
    std::vector<Stroke> turned = element.strokes;
    for (Stroke& stroke : turned) {
      for (Point& p : stroke.points) {
        const double dx = p.x - cx, dy = p.y - cy;
        // With y growing downward this turn is clockwise. For 90°, a point one pixel right of
        // centre moves to one pixel below it. Stroke widths are not changed.
        p = {cx + dx * c - dy * s, cy + dx * s + dy * c};
      }
    }
    // The turned strokes are painted directly, so skewed ink is anti-aliased at its final place
    // rather than resampled.
    paintElement(element, turned, layer);
  }
  return layer;
}

// Dust: clusters of 1..3 dark pixels, each farther from ink than the
// writing's x-height (nearer, it could pass for a dot or a full stop) and
// apart from other specks, so that it stands alone on paper.
void scatterSpecks(Random& random, const Layout& l, const RgbaLayer& ink,
                   std::vector<uint8_t>& specks, std::vector<Rgb>& colors) {
  const int width = ink.width, height = ink.height;
  // One speck per 60000 pixels, but at least 8: a 400 x 300 page gets 8, and a 2480 x 3508 page
  // gets 144.
  const int count = std::max(8, static_cast<int>(width * double(height) / 60000));
  const int clearance = static_cast<int>(std::ceil(kXHeight * l.unit));
  auto clearAround = [&](int x, int y) {
    for (int v = y - clearance; v <= y + clearance; ++v) {
      for (int u = x - clearance; u <= x + clearance; ++u) {
        // A square reaching off the page counts as not clear, so specks start at least `clearance`
        // pixels inside every edge.
        if (u < 0 || v < 0 || u >= width || v >= height) return false;
        if (ink.alpha(u, v) > 0 || specks[size_t(v) * width + u]) return false;
      }
    }
    return true;
  };
  static constexpr int kSteps[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  // Capping the tries at 50 per speck makes a crowded page end with fewer specks instead of
  // looping on.
  for (int placed = 0, tries = 0; placed < count && tries < 50 * count; ++tries) {
    const int x = random.integer(2, width - 3), y = random.integer(2, height - 3);
    if (!clearAround(x, y)) continue;
    const int v = random.integer(20, 80);
    const Rgb color{clampLevel(v), clampLevel(v), clampLevel(v + 5)};
    const int size = random.integer(1, 3);
    int px = x, py = y;
    // A random walk of one-pixel steps. It stops when it steps back onto a marked pixel, so a
    // speck can have fewer pixels than `size`.
    for (int i = 0; i < size; ++i) {
      specks[size_t(py) * width + px] = 1;
      colors[size_t(py) * width + px] = color;
      const int* step = kSteps[random.integer(0, 3)];
      px += step[0];
      py += step[1];
      if (specks[size_t(py) * width + px]) break;
    }
    ++placed;
  }
}

void drawLighting(Random& random, PageKind kind, int width, ScanPage& page) {
  // The gradient's direction is drawn uniformly over all angles.
  const double angle = random.uniform(0, 2 * std::numbers::pi);
  page.lightDirX_ = std::cos(angle);
  page.lightDirY_ = std::sin(angle);
  // Gradient pages lose 10..20 levels across the page. Fold pages get a milder 0..8-level gradient
  // on top of the fold.
  page.gradientDrop_ = random.uniform(kind == PageKind::gradient ? 10 : 0,
                                      kind == PageKind::gradient ? 20 : 8);
  if (kind == PageKind::fold) {
    page.foldDrop_ = random.uniform(40, 52);  // with the gradient, at most 60
    // The fold lies along the left or the right edge column.
    page.foldX_ = random.chance(0.5) ? 0 : width;
    page.foldWidth_ = random.uniform(0.06, 0.14) * width;
  }
}

}  // namespace

std::string_view kindName(PageKind kind) {
  // Any kind that is not fold is named "gradient".
  return kind == PageKind::fold ? "fold" : "gradient";
}

std::optional<PageKind> parseKind(std::string_view name) {
  if (name == "gradient") return PageKind::gradient;
  if (name == "fold") return PageKind::fold;
  return std::nullopt;
}

double ScanPage::lightAt(int x, int y) const {
  // With lighting off the factor is 1 everywhere, though drawLighting still drew its parameters.
  if (!spec.lighting) return 1;
  const int w = page.width(), h = page.height();
  // Position along the gradient's direction, 0 at the bright corner, 1 at
  // the dark one.
  const double span = std::abs(lightDirX_) * w + std::abs(lightDirY_) * h;
  const double along = ((x + 0.5) * lightDirX_ + (y + 0.5) * lightDirY_ +
                        std::max(0.0, -lightDirX_) * w + std::max(0.0, -lightDirY_) * h) /
                       span;
  double drop = gradientDrop_ * along;
  // The fold's shadow falls off exponentially from the fold column. It is foldDrop_ deep at the
  // column and 1/e of that one foldWidth_ away.
  if (foldDrop_ > 0) drop += foldDrop_ * std::exp(-std::abs(x + 0.5 - foldX_) / foldWidth_);
  const double brightest = std::max({paper.r, paper.g, paper.b});
  // The drop in levels becomes a factor against the paper's brightest channel, which therefore
  // loses exactly `drop`. With brightest 242 and drop 20, the factor is 0.917 and 242 becomes 222.
  // The factor never falls below 0.05.
  return std::max(0.05, 1 - drop / brightest);
}

Rgb ScanPage::paperAt(int x, int y) const {
  const double f = lightAt(x, y);
  // Same factor the composed page uses, but without noise.
  return {clampLevel(paper.r * f), clampLevel(paper.g * f), clampLevel(paper.b * f)};
}

ScanPage makeScanPage(const PageSpec& spec) {
  if (spec.width < 32 || spec.height < 32) {
    throw std::invalid_argument("scan pages are at least 32 x 32 pixels");
  }
  // Mixing the kind into the seed gives gradient and fold pages of one seed different draws.
  Random random(spec.seed * 2654435761u + static_cast<uint32_t>(spec.kind));
  ScanPage result;
  result.spec = spec;
  result.paper = pickPaper(random);
  result.noiseLevel = spec.noise ? random.integer(3, 8) : 0;
  // The skew is drawn even when the spec fixes it, so a fixed skew leaves every later draw
  // unchanged.
  const double drawnSkew = random.uniform(-5, 5);
  result.skewDegrees = spec.skewDegrees.value_or(drawnSkew);
  const int width = spec.width, height = spec.height;
  result.page = Bitmap(width, height, PixelFormat::pf24bit);
  // Always called, even with lighting off, for the same reason: the draw sequence must not depend
  // on that flag.
  drawLighting(random, spec.kind, width, result);

  const Layout layout = layoutFor(width, height);
  const std::vector<Element> document = composeDocument(random, layout, spec.content);
  result.ink = renderInk(document, width, height, result.skewDegrees);
  // Same document unturned, on the same canvas and around the same centre.
  result.straightInk = renderInk(document, width, height, 0);

  result.specks.assign(size_t(width) * height, 0);
  // Read only where `specks` is set.
  std::vector<Rgb> speckColors(size_t(width) * height);
  if (spec.content & kSpecks) {
    scatterSpecks(random, layout, result.ink, result.specks, speckColors);
  }

  // The scanner's view: ink over paper, dust, the light, then noise.
  // Noise from xorshift32: one draw per channel of millions of pixels.
  uint32_t noiseState = (spec.seed * 747796405u + 2891336453u) | 1u;  // never 0
  auto noise = [&noiseState](int n) {
    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    // Modulo 2n + 1 minus n gives a value from -n to n; for n = 3, that is -3..3.
    return static_cast<int>(noiseState % uint32_t(2 * n + 1)) - n;
  };
  for (int y = 0; y < height; ++y) {
    uint8_t* row = result.page.scanLine(y);
    for (int x = 0; x < width; ++x) {
      const uint8_t* ink = result.ink.at(x, y);
      const double a = ink[3] / 255.0;
      // Ink over unlit paper with straight alpha. The light then scales the whole composite, so
      // ink in shadow darkens too.
      double rgb[3] = {a * ink[0] + (1 - a) * result.paper.r,
                       a * ink[1] + (1 - a) * result.paper.g,
                       a * ink[2] + (1 - a) * result.paper.b};
      const size_t i = size_t(y) * width + x;
      // A speck replaces the colour outright. scatterSpecks kept specks away from ink, so no ink
      // is lost.
      if (result.specks[i]) {
        rgb[0] = speckColors[i].r;
        rgb[1] = speckColors[i].g;
        rgb[2] = speckColors[i].b;
      }
      const double light = result.lightAt(x, y);
      for (int c = 0; c < 3; ++c) {
        const int n = result.noiseLevel;
        // Noise is added after the light and is drawn per channel, only when noise is on.
        rgb[c] = rgb[c] * light + (n ? noise(n) : 0);
      }
      row[3 * x + 0] = clampLevel(rgb[2]);  // blue, green, red in memory
      row[3 * x + 1] = clampLevel(rgb[1]);
      row[3 * x + 2] = clampLevel(rgb[0]);
    }
  }
  if (spec.jpeg) {
    // The page is replaced by its decoded JPEG, so tests see compression artefacts; the truth
    // layers are left as drawn.
    result.jpegBytes = encodeJpeg(result.page, kJpegQuality);
    result.page = decodeJpeg(result.jpegBytes, "scan page").bitmap;
  }
  return result;
}

}  // namespace velumbra::scan
