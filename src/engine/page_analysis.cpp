#include "engine/page_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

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

Histogram luminanceHistogram(PIX* half) {
  Histogram histogram{};
  const int width = pixGetWidth(half);
  const int height = pixGetHeight(half);
  const int wpl = pixGetWpl(half);
  const l_uint32* data = pixGetData(half);
  for (int y = 0; y < height; ++y) {
    const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
    for (int x = 0; x < width; ++x) {
      const l_uint32 p = line[x];
      histogram[luminanceOf(p >> 24, (p >> 16) & 0xFF, (p >> 8) & 0xFF)] += 1;
    }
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
// whose luminance lies in the cluster (every row of a small page, every
// fourth of a large one). The noise is read from the differences of pixels
// two apart, through their median, so that a lighting gradient and the odd
// ink edge do not count.
PaperNoise paperNoise(const Bitmap& page, const Cluster& cluster) {
  const int low = std::max(cluster.low - 4, 0);
  const int high = std::min(cluster.high + 4, 255);
  const int step = page.height() >= 400 ? 4 : 1;
  double sums[3] = {0, 0, 0};
  double count = 0;
  std::array<std::array<double, 256>, 3> differences{};
  double pairs = 0;
  for (int y = 0; y < page.height(); y += step) {
    const uint8_t* line = page.scanLine(y);
    bool before2 = false, before1 = false;  // pixels x-2 and x-1 in range
    for (int x = 0; x < page.width(); ++x) {
      const uint8_t* p = line + 3 * x;
      const int luminance = luminanceOf(p[2], p[1], p[0]);
      const bool inRange = luminance >= low && luminance <= high;
      if (inRange) {
        for (int c = 0; c < 3; ++c) sums[c] += p[c];
        count += 1;
        if (before2) {
          for (int c = 0; c < 3; ++c) differences[c][std::abs(p[c] - p[c - 6])] += 1;
          pairs += 1;
        }
      }
      before2 = before1;
      before1 = inRange;
    }
  }
  PaperNoise noise;
  if (count == 0) return noise;
  auto meanOf = [&](int c) {
    return static_cast<uint8_t>(std::lround(sums[c] / count));
  };
  noise.mean = rgb(meanOf(2), meanOf(1), meanOf(0));
  for (int c = 0; c < 3 && pairs > 0; ++c) {
    // The median of |a - b| for a normal noise of deviation s is
    // 0.954 s; the half-step keeps a median of 0 from hiding a noise
    // that flips between two levels.
    double seen = 0;
    int median = 0;
    while (median < 255 && seen + differences[c][median] < pairs / 2) {
      seen += differences[c][median++];
    }
    const double within = (pairs / 2 - seen) / std::max(differences[c][median], 1.0);
    noise.sigma = std::max(noise.sigma, (median + within) / 0.954);
  }
  return noise;
}

// A point on clean paper: the centre of the 5 x 5 half-size block that
// strays least from the paper's luminance, among blocks on a grid, within
// the sample fields' range; then the pixel of its 2 x 2 full-size block
// nearest to the paper colour.
void findSamplePoint(PIX* half, const Bitmap& page, Color paper,
                     PageAnalysis& analysis) {
  const int width = pixGetWidth(half);
  const int height = pixGetHeight(half);
  const int paperLuminance =
      luminanceOf(redOf(paper), greenOf(paper), blueOf(paper));
  const int wpl = pixGetWpl(half);
  const l_uint32* data = pixGetData(half);
  auto luminanceAt = [&](int x, int y) {
    const l_uint32 p = data[static_cast<ptrdiff_t>(y) * wpl + x];
    return luminanceOf(p >> 24, (p >> 16) & 0xFF, (p >> 8) & 0xFF);
  };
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

// Leptonica's angle turns the image clockwise to straighten it; ours is
// the turn of the content, the opposite.
double skewOf(const Bitmap& page, int inkThreshold) {
  if (page.width() < kMinSkewSide || page.height() < kMinSkewSide) return 0;
  const PixPtr binary = binaryPix(page, [inkThreshold](const uint8_t* bgr) {
    return luminanceOf(bgr[2], bgr[1], bgr[0]) < inkThreshold;
  });
  l_float32 angle = 0, confidence = 0, score = 0;
  // The sweep at a quarter of an A4 page's size, as Leptonica's default,
  // and on smaller pages at no less than 600 pixels across; the bisection at
  // full size, twice its default, down to steps of 0.002 degree, since a
  // page straightened by an angle 0.02 degree off still shows most of a
  // pixel's slope across it.
  const int sweepReduction = page.width() >= 2400 ? 4 : page.width() >= 1200 ? 2 : 1;
  if (pixFindSkewSweepAndSearchScore(binary.get(), &angle, &confidence, &score,
                                     sweepReduction, 1, 0.0f, 7.0f, 1.0f,
                                     0.002f) != 0 ||
      confidence < kMinSkewConfidence) {
    return 0;
  }
  return -static_cast<double>(angle);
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

  const Cluster cluster = brightCluster(luminanceHistogram(half.get()));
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

  if (steps.samplePoint) findSamplePoint(half.get(), page, noise.mean, analysis);
  if (steps.skew && analysis.hasPaper()) {
    // Ink is what lies darker than the darkest paper and its noise.
    const int threshold =
        std::clamp(darkest - analysis.noiseTolerance, 32, 250);
    analysis.skew = skewOf(page, threshold);
  }
  if (steps.keepPaperMap) analysis.paperMap = std::move(map);
  return analysis;
}

}  // namespace velumbra
