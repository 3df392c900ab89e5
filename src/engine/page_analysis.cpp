#include "engine/page_analysis.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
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

// The paper's levels as the full-size rows are read: the cluster and a
// margin for the full size's stronger noise.
struct PaperRange {
  int low = 0;
  int high = 255;
  explicit PaperRange(const Cluster& cluster)
      : low(std::max(cluster.low - 4, 0)), high(std::min(cluster.high + 4, 255)) {}
};

// The paper's mean colour: that of the half-size pixels in its range,
// over the whole page (lighting included, as the paper map's mean is).
Color paperMean(PIX* half, const LuminancePlane& plane, const PaperRange& range) {
  uint64_t sums[3] = {0, 0, 0};
  uint64_t count = 0;
  const int wpl = pixGetWpl(half);
  const l_uint32* data = pixGetData(half);
  for (int y = 0; y < plane.height; ++y) {
    const l_uint32* line = data + static_cast<ptrdiff_t>(y) * wpl;
    const uint8_t* levels = plane.row(y);
    for (int x = 0; x < plane.width; ++x) {
      // Out of range counts as nothing: no branch for the odd ink pixel.
      const uint32_t inside = levels[x] >= range.low && levels[x] <= range.high;
      const l_uint32 p = line[x] & (0u - inside);
      sums[0] += p >> 24;
      sums[1] += (p >> 16) & 0xFF;
      sums[2] += (p >> 8) & 0xFF;
      count += inside;
    }
  }
  if (count == 0) return kWhite;
  auto meanOf = [&](int c) {
    return static_cast<uint8_t>(
        std::lround(static_cast<double>(sums[c]) / static_cast<double>(count)));
  };
  return rgb(meanOf(0), meanOf(1), meanOf(2));
}

// Full-size rows the paper's noise is read from: bands of rows spread
// evenly from the top to the bottom of the page (every row of a small
// one), each starting on a multiple of its height, read from the top until
// enough pairs of paper pixels are seen. Whole bands near the top rather
// than rows spread over the page: a JPEG decoder decodes 8 or 16 rows at a
// time and must pass over all data before the last row it delivers, so a
// page that is not decoded whole needs only its first few block rows.
constexpr int kNoiseBands = 32;
constexpr int kNoiseBandRows = 16;
// Pairs whose differences give the noise's median to a small fraction of
// a level: a few bands of an A4 page at 300 dpi.
constexpr uint64_t kEnoughNoisePairs = 1u << 17;

std::vector<int> noiseRows(int height) {
  std::vector<int> rows;
  if (height <= kNoiseBands * kNoiseBandRows) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  for (int band = 0; band < kNoiseBands; ++band) {
    const int64_t spread = static_cast<int64_t>(band) * (height - kNoiseBandRows) /
                           (kNoiseBands - 1);
    const int first = static_cast<int>(spread) / kNoiseBandRows * kNoiseBandRows;
    for (int y = std::max(first, rows.empty() ? 0 : rows.back() + 1);
         y < std::min(first + kNoiseBandRows, height); ++y) {
      rows.push_back(y);
    }
  }
  return rows;
}

// The paper's noise, from full-size rows: the differences of pixels two
// apart that both lie in the paper's range, through their median, so that a
// lighting gradient and the odd ink edge do not count.
class PaperNoiseTally {
 public:
  explicit PaperNoiseTally(const PaperRange& range) : range_(range) {}

  void addRow(const uint8_t* line, int width) {
    bool before2 = false, before1 = false;  // pixels x-2 and x-1 in range
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = line + 3 * x;
      const int luminance = luminanceOf(p[2], p[1], p[0]);
      const bool inRange = luminance >= range_.low && luminance <= range_.high;
      if (inRange && before2) {
        for (int c = 0; c < 3; ++c) differences_[c][std::abs(p[c] - p[c - 6])] += 1;
        ++pairs_;
      }
      before2 = before1;
      before1 = inRange;
    }
  }

  bool enough() const { return pairs_ >= kEnoughNoisePairs; }

  // Deviation of the noisiest channel.
  double sigma() const {
    double sigma = 0;
    for (int c = 0; c < 3 && pairs_ > 0; ++c) {
      // The median of |a - b| for a normal noise of deviation s is
      // 0.954 s; the half-step keeps a median of 0 from hiding a noise
      // that flips between two levels.
      const double halfPairs = static_cast<double>(pairs_) / 2;
      double seen = 0;
      int median = 0;
      while (median < 255 && seen + differences_[c][median] < halfPairs) {
        seen += differences_[c][median++];
      }
      const double within =
          (halfPairs - seen) / std::max<double>(differences_[c][median], 1.0);
      sigma = std::max(sigma, (median + within) / 0.954);
    }
    return sigma;
  }

 private:
  PaperRange range_;
  std::array<std::array<uint32_t, 256>, 3> differences_{};
  uint64_t pairs_ = 0;
};

// A point on clean paper, in two steps: the topmost 5 x 5 half-size block
// that strays least (or a level more) from the paper's luminance, among
// blocks on a grid, within the sample fields' range; then, once the full-size rows are read, the
// pixel of its 2 x 2 full-size block nearest to the paper colour.
class SamplePoint {
 public:
  SamplePoint(const LuminancePlane& half, int paperLuminance, int pageWidth,
              int pageHeight) {
    const int width = half.width;
    const int height = half.height;
    // Half-size coordinates whose full-size pixels lie in the fields' range.
    const int firstX = std::min(1, width - 1);
    const int firstY = std::min(1, height - 1);
    const int lastX = std::min(width - 1, kSampleX.maximum / 2 - 1);
    const int lastY = std::min(height - 1, kSampleY.maximum / 2 - 1);
    const int step = std::max(1, std::min(width, height) / 64);
    struct Block {
      int x, y, stray;
    };
    std::vector<Block> blocks;
    int leastStray = std::numeric_limits<int>::max();
    for (int y = firstY; y <= lastY; y += step) {
      for (int x = firstX; x <= lastX; x += step) {
        int stray = 0;
        for (int dy = -2; dy <= 2; ++dy) {
          for (int dx = -2; dx <= 2; ++dx) {
            const int sx = std::clamp(x + dx, 0, width - 1);
            const int sy = std::clamp(y + dy, 0, height - 1);
            stray = std::max(stray, std::abs(int{half.at(sx, sy)} - paperLuminance));
          }
        }
        blocks.push_back({x, y, stray});
        leastStray = std::min(leastStray, stray);
      }
    }
    // The topmost of the cleanest blocks, a level of noise allowed: its
    // full-size rows then lie among the first ones a decoder delivers.
    const Block& best = *std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) {
      return b.stray <= leastStray + 1;
    });
    const int bestX = best.x, bestY = best.y;
    left_ = 2 * bestX;
    right_ = std::min(2 * bestX + 1, pageWidth - 1);
    top_ = 2 * bestY;
    bottom_ = std::min(2 * bestY + 1, pageHeight - 1);
  }

  int top() const { return top_; }
  int bottom() const { return bottom_; }
  bool complete() const {
    return candidates_.size() ==
           static_cast<size_t>((right_ - left_ + 1) * (bottom_ - top_ + 1));
  }

  // Row y of the full-size page, when it is one of the block's.
  void takeRow(int y, const uint8_t* line) {
    if (y < top_ || y > bottom_) return;
    for (int x = left_; x <= right_; ++x) {
      const uint8_t* p = line + 3 * x;
      candidates_.push_back({x, y, rgb(p[2], p[1], p[0])});
    }
  }

  void pick(Color paper, PageAnalysis& analysis) const {
    int nearest = std::numeric_limits<int>::max();
    for (const Candidate& candidate : candidates_) {
      const Color c = candidate.color;
      const int distance = std::abs(redOf(c) - redOf(paper)) +
                           std::abs(greenOf(c) - greenOf(paper)) +
                           std::abs(blueOf(c) - blueOf(paper));
      if (distance < nearest) {
        nearest = distance;
        analysis.sampleX = candidate.x;
        analysis.sampleY = candidate.y;
      }
    }
  }

 private:
  struct Candidate {
    int x, y;
    Color color;
  };
  int left_ = 0, right_ = 0, top_ = 0, bottom_ = 0;
  std::vector<Candidate> candidates_;
};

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
  // A row's ink as bytes of 0 and 1 (a loop the compiler widens), then
  // packed eight at a time by one multiplication that gathers each byte's
  // low bit into the top byte, the leftmost pixel highest, as Leptonica's
  // 1-bit words hold it.
  static_assert(std::endian::native == std::endian::little,
                "the packing reads eight bytes as one little-endian word");
  std::vector<uint8_t> ink(static_cast<size_t>(wpl) * 32, 0);
  for (int y = 0; y < half.height; ++y) {
    const uint8_t* line = half.row(y);
    for (int x = 0; x < half.width; ++x) {
      ink[static_cast<size_t>(x)] = line[x] < inkThreshold;
    }
    l_uint32* words = data + static_cast<ptrdiff_t>(y) * wpl;
    for (int w = 0; w < wpl; ++w) {
      uint32_t word = 0;
      for (int b = 0; b < 4; ++b) {
        uint64_t eight;
        std::memcpy(&eight, ink.data() + 32 * w + 8 * b, 8);
        word = (word << 8) | static_cast<uint32_t>((eight * 0x8040201008040201ull) >> 56);
      }
      words[w] = word;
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
    // the smoothing's reach; moves beyond it fall off the profile.
    const int margin = kBoxPasses * kBox + 2;
    const int size = rows_ * kSubRows + 2 * margin;
    // Row y of a strip moved by `move` eighths lands on eighth row
    // 8 y + margin - move: each strip adds its whole profile, unbroken, to
    // one of eight interleaved grids, which keeps the adds sequential.
    const int gridRows = size / kSubRows + 2;
    interleaved_.assign(static_cast<size_t>(kSubRows) * gridRows, 0);
    for (int s = 0; s < strips_; ++s) {
      // Row y of this strip lies at row y - shift of the straight page.
      const int move = static_cast<int>(
          std::lround(offsets_[static_cast<size_t>(s)] * slope * kSubRows));
      const int shift = margin - move;
      const int residue = ((shift % kSubRows) + kSubRows) % kSubRows;
      const int base = (shift - residue) / kSubRows;
      // Rows whose eighth row lies within [0, size).
      const int first = std::max(0, -base);
      const int end = std::min(rows_, (size - residue + kSubRows - 1) / kSubRows - base);
      const int* profile = profiles_.data() + static_cast<size_t>(s) * rows_;
      int64_t* grid = interleaved_.data() + static_cast<size_t>(residue) * gridRows + base;
      for (int y = first; y < end; ++y) grid[y] += profile[y];
    }
    fine_.resize(static_cast<size_t>(size));
    for (int at = 0; at < size; ++at) {
      fine_[static_cast<size_t>(at)] =
          interleaved_[static_cast<size_t>(at % kSubRows) * gridRows + at / kSubRows];
    }
    // Whole numbers throughout: exact, and integer adds keep the running
    // sums' chain short.
    std::vector<int64_t>& fine = fine_;
    smoothed_.resize(fine.size());
    std::vector<int64_t>& smoothed = smoothed_;
    for (int pass = 0; pass < kBoxPasses; ++pass) {
      int64_t window = 0;
      const int half = kBox / 2;
      for (int i = 0; i < std::min(half, size); ++i) window += fine[static_cast<size_t>(i)];
      for (int i = 0; i < size; ++i) {
        if (i + half < size) window += fine[static_cast<size_t>(i + half)];
        if (i - half - 1 >= 0) window -= fine[static_cast<size_t>(i - half - 1)];
        smoothed[static_cast<size_t>(i)] = window;
      }
      fine.swap(smoothed);
    }
    double squares = 0;
    for (const int64_t value : fine) {
      const double v = static_cast<double>(value);
      squares += v * v;
    }
    return squares;
  }

  int rows_ = 0;
  int strips_ = 0;
  std::vector<int> profiles_;    // strip by strip, a row each
  std::vector<double> offsets_;  // each strip's centre from the page's
  // Working memory of score(), kept between the calls of one refinement.
  mutable std::vector<int64_t> interleaved_;
  mutable std::vector<int64_t> fine_;
  mutable std::vector<int64_t> smoothed_;
};

// How far around Leptonica's answer the refinement looks: more than its
// pull toward 0 and its bisection's last step.
constexpr double kRefineRange = 0.1;

double skewOf(int width, int height, const LuminancePlane& half,
              int inkThreshold) {
  if (width < kMinSkewSide || height < kMinSkewSide) return 0;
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

PageAnalysis analysePage(const HalfSizePage& page, const AnalysisSteps& steps) {
  if (page.width <= 0 || page.height <= 0 || !page.half ||
      pixGetDepth(page.half.get()) != 32 ||
      pixGetWidth(page.half.get()) != (page.width + 1) / 2 ||
      pixGetHeight(page.half.get()) != (page.height + 1) / 2) {
    throw Error("Page analysis needs the page's half-size colour copy.");
  }
  PageAnalysis analysis;
  analysis.width = page.width;
  analysis.height = page.height;

  const LuminancePlane luminance = luminancePlane(page.half.get());
  const Histogram histogram = luminanceHistogram(luminance);
  const Cluster cluster = brightCluster(histogram);
  analysis.paperShare = cluster.share;

  const PaperRange range(cluster);
  analysis.paper = paperMean(page.half.get(), luminance, range);
  const int paperLuminance = luminanceOf(
      redOf(analysis.paper), greenOf(analysis.paper), blueOf(analysis.paper));

  // The full-size rows, read once and in order: the noise's bands and the
  // sample point's pair.
  std::optional<SamplePoint> sample;
  if (steps.samplePoint) {
    sample.emplace(luminance, paperLuminance, page.width, page.height);
  }
  std::vector<int> rows = noiseRows(page.height);
  std::vector<bool> forNoise(static_cast<size_t>(page.height), false);
  for (const int y : rows) forNoise[static_cast<size_t>(y)] = true;
  if (sample) {
    for (int y = sample->top(); y <= sample->bottom(); ++y) rows.push_back(y);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  }
  PaperNoiseTally tally(range);
  page.readRows(rows, [&](int y, const uint8_t* bgr) {
    if (forNoise[static_cast<size_t>(y)] && !tally.enough()) {
      tally.addRow(bgr, page.width);
    }
    if (sample) sample->takeRow(y, bgr);
    return !tally.enough() || (sample && !sample->complete());
  });
  analysis.noiseTolerance = std::clamp(
      static_cast<int>(std::ceil(kNoiseSigmas * tally.sigma())) + kNoiseMargin,
      kMinNoiseTolerance, kMaxNoiseTolerance);

  PaperMap map =
      PaperMap::measure(page.half.get(), page.width, page.height, analysis.paper);
  const int darkest = std::min(map.darkestLuminance(), paperLuminance);
  const int brightest = std::max(map.brightestLuminance(), paperLuminance);
  analysis.lighting = brightest - darkest;
  analysis.fuzziness = std::min(
      255, analysis.noiseTolerance +
               std::max(paperLuminance - darkest, brightest - paperLuminance));

  if (sample) sample->pick(analysis.paper, analysis);
  if (steps.skew && analysis.hasPaper()) {
    // Ink is what lies darker than the darkest paper and its noise.
    const int threshold =
        std::clamp(darkest - analysis.noiseTolerance, 32, 250);
    analysis.skew = skewOf(page.width, page.height, luminance, threshold);
  }
  if (steps.keepPaperMap) analysis.paperMap = std::move(map);
  return analysis;
}

PageAnalysis analysePage(const Bitmap& page, const AnalysisSteps& steps) {
  if (page.pixelFormat() != PixelFormat::pf24bit || page.empty()) {
    throw Error("Page analysis needs a 24-bit image with pixels.");
  }
  HalfSizePage half;
  half.width = page.width();
  half.height = page.height();
  half.half = halfSizeColorPix(page);
  half.readRows = [&page](std::span<const int> rows, const RowUser& use) {
    for (const int y : rows) {
      if (!use(y, page.scanLine(y))) return;
    }
  };
  return analysePage(half, steps);
}

}  // namespace velumbra
