/*
 * Scores an image-processing result against known truth. inkMask turns a result into a 0/1 mask of
 * pixels that are neither white nor transparent. scoreInk counts true and false positives and
 * negatives of that mask against an RGBA truth layer at the best of several small shifts,
 * alphaError compares both composited over a background colour, and scoreSpecks measures how many
 * speck pixels remain and how much ink was lost. otsuThreshold and otsuKeyed give a
 * global-threshold baseline that whitens every pixel lighter than the chosen grey.
 */
#include "support/quality_metrics.h"

#include <array>
#include <cmath>
#include <stdexcept>

namespace velumbra::scan {
namespace {

// Integer grey from blue, green, red bytes with weights 0.299, 0.587 and 0.114, rounded by the
// added 500; pure red gives (299 * 255 + 500) / 1000 = 76.
int greyOf(const uint8_t* bgr) {
  return (299 * bgr[2] + 587 * bgr[1] + 114 * bgr[0] + 500) / 1000;
}

// An empty whole counts as 1.0, so a case with no ink and nothing shown scores perfectly.
double ratio(int64_t part, int64_t whole) {
  return whole == 0 ? 1.0 : double(part) / double(whole);
}

InkScore scoreAt(const std::vector<uint8_t>& mask, int width,
                 const RgbaLayer& truth, int dx, int dy) {
  InkScore score;
  for (int y = 0; y < truth.height; ++y) {
    const int v = y + dy;
    for (int x = 0; x < truth.width; ++x) {
      // Truth pixel (x, y) is compared with mask pixel (x + dx, y + dy); positions off the mask
      // count as not shown.
      const int u = x + dx;
      const bool shown = v >= 0 && u >= 0 && u < width &&
                         size_t(v) * width + u < mask.size() && mask[size_t(v) * width + u];
      const bool ink = truth.isInk(x, y);
      score.truePositives += shown && ink;
      score.falsePositives += shown && !ink;
      score.falseNegatives += !shown && ink;
    }
  }
  // Ink of a grown result outside the truth's canvas is ink the truth lacks.
  int64_t outside = 0;
  // Rows are recovered from the mask size, and max(1, width) avoids dividing by zero when the
  // width is 0.
  const int height = static_cast<int>(mask.size() / std::max(1, width));
  for (int v = 0; v < height; ++v) {
    for (int u = 0; u < width; ++u) {
      const int x = u - dx, y = v - dy;
      if ((x < 0 || y < 0 || x >= truth.width || y >= truth.height) &&
          mask[size_t(v) * width + u]) {
        ++outside;
      }
    }
  }
  score.falsePositives += outside;
  return score;
}

}  // namespace

double InkScore::precision() const {
  return ratio(truePositives, truePositives + falsePositives);
}
double InkScore::recall() const {
  return ratio(truePositives, truePositives + falseNegatives);
}
double InkScore::f1() const {
  // Computes 2TP / (2TP + FP + FN), with no counts at all giving 1.0 as in ratio.
  const int64_t denominator = 2 * truePositives + falsePositives + falseNegatives;
  return denominator == 0 ? 1.0 : 2.0 * truePositives / denominator;
}

std::vector<uint8_t> inkMask(const Bitmap& result, bool hasAlpha) {
  const int width = result.width(), height = result.height();
  std::vector<uint8_t> mask(size_t(width) * height, 0);
  std::vector<Pixel32> row(width);
  for (int y = 0; y < height; ++y) {
    result.readRow32(y, row.data());
    for (int x = 0; x < width; ++x) {
      const Pixel32 p = row[x];
      // Pixel32 holds alpha in the top byte and RGB below it; only pure white, or zero alpha when
      // hasAlpha is set, counts as background.
      const bool white = (p & 0xFFFFFF) == 0xFFFFFF;
      const bool clear = hasAlpha && (p >> 24) == 0;
      mask[size_t(y) * width + x] = !white && !clear;
    }
  }
  return mask;
}

InkScore scoreInk(const std::vector<uint8_t>& mask, int width, int height,
                  const RgbaLayer& truth, int slack) {
  if (width < truth.width || height < truth.height) {
    throw std::invalid_argument("the result is smaller than the truth");
  }
  // Starts from the centred placement, e.g. a 110x92 result over a 100x50 truth gives (5, 21),
  // then tries each shift within slack of it; slack 1 means nine placements, and the strict >
  // keeps the centred one on ties.
  const int cx = (width - truth.width) / 2, cy = (height - truth.height) / 2;
  InkScore best = scoreAt(mask, width, truth, cx, cy);
  for (int dy = -slack; dy <= slack; ++dy) {
    for (int dx = -slack; dx <= slack; ++dx) {
      if (dx == 0 && dy == 0) continue;
      const InkScore s = scoreAt(mask, width, truth, cx + dx, cy + dy);
      if (s.f1() > best.f1()) best = s;
    }
  }
  return best;
}

InkScore scoreInk(const Bitmap& result, const RgbaLayer& truth, int slack) {
  return scoreInk(inkMask(result), result.width(), result.height(), truth, slack);
}

double alphaError(const Bitmap& result, const RgbaLayer& truth, Rgb background) {
  if (result.width() != truth.width || result.height() != truth.height) {
    throw std::invalid_argument("the result and the truth differ in size");
  }
  const double bg[3] = {double(background.r), double(background.g), double(background.b)};
  std::vector<Pixel32> row(truth.width);
  double total = 0;
  for (int y = 0; y < truth.height; ++y) {
    result.readRow32(y, row.data());
    for (int x = 0; x < truth.width; ++x) {
      const Pixel32 p = row[x];
      const double ra = (p >> 24) / 255.0;
      const double mine[3] = {double((p >> 16) & 0xFF), double((p >> 8) & 0xFF),
                              double(p & 0xFF)};
      const uint8_t* t = truth.at(x, y);
      const double ta = t[3] / 255.0;
      for (int c = 0; c < 3; ++c) {
        // Both sides are composited over the background, so colour under zero alpha does not
        // count; the truth's bytes are read in R, G, B, A order, and the mean is in 0 to 255
        // levels per channel.
        const double shown = ra * mine[c] + (1 - ra) * bg[c];
        const double expected = ta * t[c] + (1 - ta) * bg[c];
        total += std::abs(shown - expected);
      }
    }
  }
  return total / (3.0 * truth.width * truth.height);
}

SpeckScore scoreSpecks(const Bitmap& result, const ScanPage& page) {
  if (result.width() != page.ink.width || result.height() != page.ink.height) {
    throw std::invalid_argument("the result and the page differ in size");
  }
  const std::vector<uint8_t> mask = inkMask(result);
  int64_t specks = 0, specksShown = 0, ink = 0, inkLost = 0;
  for (int y = 0; y < page.ink.height; ++y) {
    for (int x = 0; x < page.ink.width; ++x) {
      const bool shown = mask[size_t(y) * page.ink.width + x];
      if (page.isSpeck(x, y)) {
        ++specks;
        specksShown += shown;
      }
      if (page.ink.isInk(x, y)) {
        ++ink;
        inkLost += !shown;
      }
    }
  }
  // Unlike ratio, empty denominators give 0.0 here: no specks means none shown, and no ink means
  // none lost.
  return {specks ? double(specksShown) / specks : 0.0, ink ? double(inkLost) / ink : 0.0};
}

int otsuThreshold(const Bitmap& page) {
  std::array<int64_t, 256> histogram{};
  std::vector<Pixel32> row(page.width());
  for (int y = 0; y < page.height(); ++y) {
    page.readRow32(y, row.data());
    for (const Pixel32 p : row) {
      const uint8_t bgr[3] = {uint8_t(p & 0xFF), uint8_t((p >> 8) & 0xFF),
                              uint8_t((p >> 16) & 0xFF)};
      ++histogram[greyOf(bgr)];
    }
  }
  const double total = double(page.width()) * page.height();
  double sumAll = 0;
  for (int level = 0; level < 256; ++level) sumAll += double(level) * histogram[level];
  // The split that maximises the between-class variance.
  double weightBelow = 0, sumBelow = 0, bestVariance = -1;
  int best = 0;
  for (int t = 0; t < 256; ++t) {
    weightBelow += double(histogram[t]);
    sumBelow += double(t) * histogram[t];
    const double weightAbove = total - weightBelow;
    // Splits with an empty side are skipped, so a page of one grey returns 0; the weight product
    // times the squared mean difference ranks splits by between-class variance, and the strict >
    // keeps the lowest level on ties.
    if (weightBelow == 0 || weightAbove == 0) continue;
    const double meanBelow = sumBelow / weightBelow;
    const double meanAbove = (sumAll - sumBelow) / weightAbove;
    const double variance = weightBelow * weightAbove * (meanBelow - meanAbove) * (meanBelow - meanAbove);
    if (variance > bestVariance) {
      bestVariance = variance;
      best = t;
    }
  }
  return best;
}

Bitmap otsuKeyed(const Bitmap& page) {
  const int threshold = otsuThreshold(page);
  Bitmap keyed(page.width(), page.height(), PixelFormat::pf24bit);
  std::vector<Pixel32> row(page.width());
  for (int y = 0; y < page.height(); ++y) {
    page.readRow32(y, row.data());
    for (Pixel32& p : row) {
      const uint8_t bgr[3] = {uint8_t(p & 0xFF), uint8_t((p >> 8) & 0xFF),
                              uint8_t((p >> 16) & 0xFF)};
      // Pixels at or below the threshold keep their colour; lighter ones become white with a full
      // alpha byte.
      if (greyOf(bgr) > threshold) p = 0xFFFFFFFF;
    }
    keyed.writeRow32(y, row.data());
  }
  return keyed;
}

}  // namespace velumbra::scan
