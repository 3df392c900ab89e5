#include "engine/page_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

#include "engine/leptonica_pix.h"
#include "engine/processing_parameters.h"
#include "toolkit/errors.h"

namespace velumbra {
namespace {

using Histogram = std::array<double, 256>;

// Below this share of the page, or this luminance, the dominant light
// colour is no paper.
constexpr double kMinPaperShare = 0.2;
constexpr int kMinPaperLuminance = 48;
// The noise tolerance: this many standard deviations of the paper's noise
// plus a margin for what evening out the lighting leaves, within bounds.
constexpr double kNoiseSigmas = 4.5;
constexpr int kNoiseMargin = 3;
constexpr int kMinNoiseTolerance = 4;
constexpr int kMaxNoiseTolerance = 80;
// Pages smaller than this have too few lines for a skew.
constexpr int kMinSkewSide = 80;
// Leptonica's confidence below which a skew is noise.
constexpr float kMinSkewConfidence = 2.0f;

// The half-size page's luminance, one byte a pixel, rows from the top:
// the histogram, the sample point and the skew all read it.
struct LuminancePlane {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> values;

  const uint8_t* row(int y) const {
    return values.data() + static_cast<size_t>(y) * width;
  }
  uint8_t at(int x, int y) const { return row(y)[x]; }
};

LuminancePlane luminancePlane(PIX* half) {
  LuminancePlane plane;
  plane.width = pixGetWidth(half);
  plane.height = pixGetHeight(half);
  plane.values.resize(static_cast<size_t>(plane.width) * plane.height);
  const int wpl = pixGetWpl(half);
  const l_uint32* data = pixGetData(half);
  uint8_t* out = plane.values.data();
  for (int y = 0; y < plane.height; ++y) {
    const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
    for (int x = 0; x < plane.width; ++x) {
      const l_uint32 p = line[x];
      *out++ = static_cast<uint8_t>(
          luminanceOf(p >> 24, (p >> 16) & 0xFF, (p >> 8) & 0xFF));
    }
  }
  return plane;
}

Histogram luminanceHistogram(const LuminancePlane& plane) {
  // Four tallies taken in turn: a page is mostly one paper level, and one
  // tally would make every increment wait for the one before.
  std::array<std::array<uint32_t, 256>, 4> counts{};
  const std::vector<uint8_t>& values = plane.values;
  size_t i = 0;
  for (; i + 4 <= values.size(); i += 4) {
    ++counts[0][values[i]];
    ++counts[1][values[i + 1]];
    ++counts[2][values[i + 2]];
    ++counts[3][values[i + 3]];
  }
  for (; i < values.size(); ++i) ++counts[0][values[i]];
  Histogram histogram{};
  for (int v = 0; v < 256; ++v) {
    histogram[v] = counts[0][v] + counts[1][v] + counts[2][v] + counts[3][v];
  }
  return histogram;
}

struct Cluster {
  int peak = 255;
  int low = 255;
  int high = 255;
  double share = 0;
};

// The dominant bright cluster: the brightest peak of the smoothed histogram
// that stands at least a third as high as the highest, widened on each side
// down the slope until the counts rise again (a valley) or fall below 1% of
// the peak.
Cluster brightCluster(const Histogram& histogram) {
  Histogram smooth{};
  double total = 0;
  for (int i = 0; i < 256; ++i) {
    for (int j = std::max(i - 2, 0); j <= std::min(i + 2, 255); ++j)
      smooth[i] += histogram[j];
    total += histogram[i];
  }
  const double highest = *std::max_element(smooth.begin(), smooth.end());
  Cluster cluster;
  for (int i = 255; i >= 0; --i) {
    const bool localPeak = (i == 255 || smooth[i] >= smooth[i + 1]) &&
                           (i == 0 || smooth[i] >= smooth[i - 1]);
    if (localPeak && 3 * smooth[i] >= highest && smooth[i] > 0) {
      cluster.peak = i;
      break;
    }
  }
  const double floor = 0.01 * smooth[cluster.peak];
  int low = cluster.peak, high = cluster.peak;
  while (low > 0 && smooth[low - 1] >= floor && smooth[low - 1] <= smooth[low])
    --low;
  while (high < 255 && smooth[high + 1] >= floor &&
         smooth[high + 1] <= smooth[high])
    ++high;
  cluster.low = low;
  cluster.high = high;
  double inside = 0;
  for (int i = low; i <= high; ++i) inside += histogram[i];
  cluster.share = total > 0 ? inside / total : 0;
  return cluster;
}

struct PaperNoise {
  Color mean = kWhite;
  double sigma = 0;  // of the noisiest channel
};

// The paper's mean colour and noise, from the full-size page: the pixels
// whose luminance lies in the cluster (every row of a small page, of a
// large one every fourth or so many that about 512 rows are read). The noise is read from the differences of pixels
// two apart, through their median, so that a lighting gradient and the odd
// ink edge do not count.
PaperNoise paperNoise(const Bitmap& page, const Cluster& cluster) {
  const int low = std::max(cluster.low - 4, 0);
  const int high = std::min(cluster.high + 4, 255);
  const int step = page.height() >= 400 ? std::max(4, page.height() / 512) : 1;
  uint64_t sums[3] = {0, 0, 0};
  uint64_t count = 0;
  std::array<std::array<uint32_t, 256>, 3> differences{};
  uint64_t pairs = 0;
  for (int y = 0; y < page.height(); y += step) {
    const uint8_t* line = page.scanLine(y);
    bool before2 = false, before1 = false;  // pixels x-2 and x-1 in range
    for (int x = 0; x < page.width(); ++x) {
      const uint8_t* p = line + 3 * x;
      const int luminance = luminanceOf(p[2], p[1], p[0]);
      const bool inRange = luminance >= low && luminance <= high;
      if (inRange) {
        for (int c = 0; c < 3; ++c) sums[c] += p[c];
        ++count;
        if (before2) {
          for (int c = 0; c < 3; ++c) differences[c][std::abs(p[c] - p[c - 6])] += 1;
          ++pairs;
        }
      }
      before2 = before1;
      before1 = inRange;
    }
  }
  PaperNoise noise;
  if (count == 0) return noise;
  auto meanOf = [&](int c) {
    return static_cast<uint8_t>(
        std::lround(static_cast<double>(sums[c]) / static_cast<double>(count)));
  };
  noise.mean = rgb(meanOf(2), meanOf(1), meanOf(0));
  for (int c = 0; c < 3 && pairs > 0; ++c) {
    // The median of |a - b| for a normal noise of deviation s is
    // 0.954 s; the half-step keeps a median of 0 from hiding a noise
    // that flips between two levels.
    const double halfPairs = static_cast<double>(pairs) / 2;
    double seen = 0;
    int median = 0;
    while (median < 255 && seen + differences[c][median] < halfPairs) {
      seen += differences[c][median++];
    }
    const double within =
        (halfPairs - seen) / std::max<double>(differences[c][median], 1.0);
    noise.sigma = std::max(noise.sigma, (median + within) / 0.954);
  }
  return noise;
}

// A point on clean paper: the centre of the 5 x 5 half-size block that
// strays least from the paper's luminance, among blocks on a grid, within
// the sample fields' range; then the pixel of its 2 x 2 full-size block
// nearest to the paper colour.
void findSamplePoint(const LuminancePlane& half, const Bitmap& page,
                     Color paper, PageAnalysis& analysis) {
  const int width = half.width;
  const int height = half.height;
  const int paperLuminance =
      luminanceOf(redOf(paper), greenOf(paper), blueOf(paper));
  auto luminanceAt = [&](int x, int y) { return int{half.at(x, y)}; };
  // Half-size coordinates whose full-size pixels lie in the fields' range.
  const int firstX = std::min(1, width - 1);
  const int firstY = std::min(1, height - 1);
  const int lastX = std::min(width - 1, kSampleX.maximum / 2 - 1);
  const int lastY = std::min(height - 1, kSampleY.maximum / 2 - 1);
  const int step = std::max(1, std::min(width, height) / 64);
  int bestX = firstX, bestY = firstY;
  int bestStray = std::numeric_limits<int>::max();
  for (int y = firstY; y <= lastY && bestStray > 0; y += step) {
    for (int x = firstX; x <= lastX; x += step) {
      int stray = 0;
      for (int dy = -2; dy <= 2 && stray < bestStray; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
          const int sx = std::clamp(x + dx, 0, width - 1);
          const int sy = std::clamp(y + dy, 0, height - 1);
          stray = std::max(stray, std::abs(luminanceAt(sx, sy) - paperLuminance));
        }
      }
      if (stray < bestStray) {
        bestStray = stray;
        bestX = x;
        bestY = y;
        if (stray == 0) break;
      }
    }
  }
  int nearest = std::numeric_limits<int>::max();
  for (int y = 2 * bestY; y <= std::min(2 * bestY + 1, page.height() - 1); ++y) {
    for (int x = 2 * bestX; x <= std::min(2 * bestX + 1, page.width() - 1); ++x) {
      const Color c = page.pixel(x, y);
      const int distance = std::abs(redOf(c) - redOf(paper)) +
                           std::abs(greenOf(c) - greenOf(paper)) +
                           std::abs(blueOf(c) - blueOf(paper));
      if (distance < nearest) {
        nearest = distance;
        analysis.sampleX = x;
        analysis.sampleY = y;
      }
    }
  }
}

// Leptonica's projection search on the binarised half-size page: the
// sweep over +-7 degrees in steps of 1 and the bisection down to steps of
// 0.05 degree, both at a quarter of an A4 page's size (the refinement below
// finds the last digits from the grey levels). Leptonica's
// angle turns the image clockwise to straighten it; ours is the turn of the
// content, the opposite. 0 when the page shows no lines.
std::optional<double> searchSkew(const LuminancePlane& half, int inkThreshold) {
  quietLeptonica();
  const PixPtr binary = checkedPix(pixCreate(half.width, half.height, 1),
                                   "allocating a binary page");
  l_uint32* data = pixGetData(binary.get());
  const int wpl = pixGetWpl(binary.get());
  for (int y = 0; y < half.height; ++y) {
    const uint8_t* line = half.row(y);
    l_uint32* words = data + static_cast<ptrdiff_t>(y) * wpl;
    for (int x = 0; x < half.width; ++x) {
      // Leptonica's 1-bit words hold the leftmost pixel in the top bit.
      if (line[x] < inkThreshold) words[x >> 5] |= 0x80000000u >> (x & 31);
    }
  }
  l_float32 angle = 0, confidence = 0, score = 0;
  const int sweepReduction = half.width >= 1200 ? 2 : 1;
  const int searchReduction = half.width >= 1200 ? 2 : 1;
  if (pixFindSkewSweepAndSearchScore(binary.get(), &angle, &confidence, &score,
                                     sweepReduction, searchReduction, 0.0f, 7.0f, 1.0f,
                                     0.05f) != 0 ||
      confidence < kMinSkewConfidence) {
    return std::nullopt;
  }
  return -static_cast<double>(angle);
}

// The skew to a few thousandths of a degree, in-house: Leptonica's search
// counts binarised pixels per row, and near 0 degrees the pixels of a line
// turned by 0.05 degree fall into the same rows as those of a straight one,
// which pulls its answer toward 0 by a few hundredths (enough to leave a
// deskewed page's thin lines half a pixel off at the edges). The ink's grey
// levels still tell where within a pixel an edge lies. The page is cut into
// vertical strips and each strip's rows summed, each pixel weighted by how
// much darker than the ink's threshold it is; for an angle, each strip's
// profile is moved by its distance from the centre times tan(angle) onto a
// grid of eighth rows, the strips summed there and smoothed over about a
// row; the straight angle makes that profile sharpest (the largest sum of
// squares). Moving whole profiles onto a fine grid, rather than
// interpolating them, blurs no angle more than another, and the smoothing
// makes a line's two partly covered rows count by their centre.
class SkewRefiner {
 public:
  SkewRefiner(const LuminancePlane& half, int inkThreshold) : rows_(half.height) {
    strips_ = (half.width + kStripWidth - 1) / kStripWidth;
    profiles_.assign(static_cast<size_t>(strips_) * rows_, 0);
    for (int y = 0; y < rows_; ++y) {
      const uint8_t* line = half.row(y);
      for (int s = 0; s < strips_; ++s) {
        const int end = std::min((s + 1) * kStripWidth, half.width);
        int sum = 0;
        for (int x = s * kStripWidth; x < end; ++x) {
          sum += std::max(inkThreshold - line[x], 0);
        }
        profiles_[static_cast<size_t>(s) * rows_ + y] = sum;
      }
    }
    offsets_.resize(static_cast<size_t>(strips_));
    for (int s = 0; s < strips_; ++s) {
      const int end = std::min((s + 1) * kStripWidth, half.width);
      offsets_[static_cast<size_t>(s)] = (s * kStripWidth + end) / 2.0 - half.width / 2.0;
    }
  }

  // The angle of the sharpest profile within `range` degrees of `estimate`.
  double refine(double estimate, double range) const {
    double best = estimate;
    for (const double step : {0.01, 0.002}) {
      const double centre = best;
      double bestScore = -1;
      for (int i = -static_cast<int>(std::lround(range / step));
           i <= static_cast<int>(std::lround(range / step)); ++i) {
        const double angle = centre + i * step;
        const double value = score(angle);
        if (value > bestScore) {
          bestScore = value;
          best = angle;
        }
      }
      range = step;
    }
    // The vertex of the parabola through the best and its neighbours.
    const double step = 0.002;
    const double left = score(best - step), middle = score(best),
                 right = score(best + step);
    const double curvature = left - 2 * middle + right;
    if (curvature < 0) best += step * 0.5 * (left - right) / curvature;
    return best;
  }

 private:
  static constexpr int kStripWidth = 16;
  static constexpr int kSubRows = 8;
  // Three box passes of 11 eighth-rows: a near-Gaussian of 0.7 rows.
  static constexpr int kBox = 11;
  static constexpr int kBoxPasses = 3;

  double score(double degrees) const {
    const double slope = std::tan(degrees * std::numbers::pi / 180);
    // Room for the moves (within half a page's width times the slope) and
    // the smoothing's reach.
    const int margin = kBoxPasses * kBox + 2;
    std::vector<double> fine(static_cast<size_t>(rows_ * kSubRows + 2 * margin), 0.0);
    for (int s = 0; s < strips_; ++s) {
      // Row y of this strip lies at row y - shift of the straight page.
      const int move = static_cast<int>(
          std::lround(offsets_[static_cast<size_t>(s)] * slope * kSubRows));
      const int* profile = profiles_.data() + static_cast<size_t>(s) * rows_;
      for (int y = 0; y < rows_; ++y) {
        const int at = y * kSubRows - move + margin;
        if (at >= 0 && at < static_cast<int>(fine.size())) {
          fine[static_cast<size_t>(at)] += profile[y];
        }
      }
    }
    std::vector<double> smoothed(fine.size());
    for (int pass = 0; pass < kBoxPasses; ++pass) {
      double window = 0;
      const int half = kBox / 2;
      const int size = static_cast<int>(fine.size());
      for (int i = 0; i < std::min(half, size); ++i) window += fine[static_cast<size_t>(i)];
      for (int i = 0; i < size; ++i) {
        if (i + half < size) window += fine[static_cast<size_t>(i + half)];
        if (i - half - 1 >= 0) window -= fine[static_cast<size_t>(i - half - 1)];
        smoothed[static_cast<size_t>(i)] = window;
      }
      fine.swap(smoothed);
    }
    double squares = 0;
    for (const double value : fine) squares += value * value;
    return squares;
  }

  int rows_ = 0;
  int strips_ = 0;
  std::vector<int> profiles_;    // strip by strip, a row each
  std::vector<double> offsets_;  // each strip's centre from the page's
};

// How far around Leptonica's answer the refinement looks: more than its
// pull toward 0 and its bisection's last step.
constexpr double kRefineRange = 0.1;

double skewOf(const Bitmap& page, const LuminancePlane& half, int inkThreshold) {
  if (page.width() < kMinSkewSide || page.height() < kMinSkewSide) return 0;
  const std::optional<double> found = searchSkew(half, inkThreshold);
  if (!found) return 0;
  return SkewRefiner(half, inkThreshold).refine(*found, kRefineRange);
}

}  // namespace

bool PageAnalysis::hasPaper() const { return whyNoPaper().empty(); }

std::string PageAnalysis::whyNoPaper() const {
  const int luminance = luminanceOf(redOf(paper), greenOf(paper), blueOf(paper));
  if (luminance < kMinPaperLuminance) {
    return formatMessage(
        "no paper found: the page is dark throughout (its commonest colour "
        "has luminance %d)",
        luminance);
  }
  if (paperShare < kMinPaperShare) {
    return formatMessage(
        "no paper found: the commonest light colour covers only %.0f%% of the "
        "page (a photograph?)",
        100 * paperShare);
  }
  return {};
}

PageAnalysis analysePage(const Bitmap& page, const AnalysisSteps& steps) {
  if (page.pixelFormat() != PixelFormat::pf24bit || page.empty()) {
    throw Error("Page analysis needs a 24-bit image with pixels.");
  }
  PageAnalysis analysis;
  analysis.width = page.width();
  analysis.height = page.height();
  const PixPtr half = halfSizeColorPix(page);

  const LuminancePlane luminance = luminancePlane(half.get());
  const Cluster cluster = brightCluster(luminanceHistogram(luminance));
  analysis.paperShare = cluster.share;
  const PaperNoise noise = paperNoise(page, cluster);
  analysis.paper = noise.mean;
  analysis.noiseTolerance = std::clamp(
      static_cast<int>(std::ceil(kNoiseSigmas * noise.sigma)) + kNoiseMargin,
      kMinNoiseTolerance, kMaxNoiseTolerance);

  PaperMap map =
      PaperMap::measure(half.get(), page.width(), page.height(), noise.mean);
  const int paperLuminance = luminanceOf(
      redOf(noise.mean), greenOf(noise.mean), blueOf(noise.mean));
  const int darkest = std::min(map.darkestLuminance(), paperLuminance);
  const int brightest = std::max(map.brightestLuminance(), paperLuminance);
  analysis.lighting = brightest - darkest;
  analysis.fuzziness = std::min(
      255, analysis.noiseTolerance +
               std::max(paperLuminance - darkest, brightest - paperLuminance));

  if (steps.samplePoint) findSamplePoint(luminance, page, noise.mean, analysis);
  if (steps.skew && analysis.hasPaper()) {
    // Ink is what lies darker than the darkest paper and its noise.
    const int threshold =
        std::clamp(darkest - analysis.noiseTolerance, 32, 250);
    analysis.skew = skewOf(page, luminance, threshold);
  }
  if (steps.keepPaperMap) analysis.paperMap = std::move(map);
  return analysis;
}

}  // namespace velumbra
