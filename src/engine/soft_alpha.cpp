#include "engine/soft_alpha.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/cleanup_kernels.h"
#include "engine/lighting.h"
#include "toolkit/errors.h"

namespace velumbra {
namespace {

// Per channel value, the least alpha that explains it against the paper's
// value in that channel.
std::array<float, 256> channelAlphas(int paper) {
  std::array<float, 256> alphas{};
  for (int c = 0; c < 256; ++c) {
    if (c < paper) {
      alphas[c] = static_cast<float>(paper - c) / static_cast<float>(paper);
    } else if (c > paper) {
      alphas[c] = static_cast<float>(c - paper) / static_cast<float>(255 - paper);
    }
  }
  return alphas;
}

// The fringe's reference: the strongest coverage within 2 pixels, which on
// a stroke of 2 or more pixels is its full-coverage core.
constexpr int kNeighbourhood = 5;
// How much further than its brightness a pixel's hue may stray and still be
// paper, in tolerances.
constexpr int kHueTolerances = 3;

struct ChannelAlphas {
  std::array<float, 256> channel[3];
  explicit ChannelAlphas(Color paper)
      : channel{channelAlphas(blueOf(paper)), channelAlphas(greenOf(paper)),
                channelAlphas(redOf(paper))} {}
  float of(const uint8_t* bgr) const {
    return std::max(
        {channel[0][bgr[0]], channel[1][bgr[1]], channel[2][bgr[2]]});
  }
};

}  // namespace

namespace {

// Coverage 255 in 1/256 steps of the kernels' fixed point.
constexpr int kFullScale = 255 * 256;

FringeParams fringeParams(Color paper, int tolerance) {
  FringeParams params;
  const int bgr[3] = {blueOf(paper), greenOf(paper), redOf(paper)};
  for (int c = 0; c < 3; ++c) {
    params.paper[c] = static_cast<int16_t>(bgr[c]);
    // Rounded up, so that full ink comes to 255 and not 254.
    const int darkRoom = bgr[c], lightRoom = 255 - bgr[c];
    params.darkScale[c] = static_cast<uint16_t>(
        darkRoom > 0 ? (kFullScale + darkRoom - 1) / darkRoom : 0);
    params.lightScale[c] = static_cast<uint16_t>(
        lightRoom > 0 ? (kFullScale + lightRoom - 1) / lightRoom : 0);
  }
  params.paperLuminance = static_cast<int16_t>(luminanceOf(bgr[2], bgr[1], bgr[0]));
  params.tolerance = static_cast<int16_t>(std::clamp(tolerance, 0, 255));
  params.hueTolerance = static_cast<int16_t>(kHueTolerances * params.tolerance);
  return params;
}

}  // namespace

size_t trimFringes(Bitmap& page, Color paper, int tolerance) {
  if (page.pixelFormat() != PixelFormat::pf24bit) {
    throw Error("Trimming fringes needs a 24-bit image.");
  }
  if (page.empty()) return 0;
  // Paper by its brightness within the tolerance and by its hue within
  // kHueTolerances of it: JPEG keeps colour at a quarter of the resolution
  // and quantises it coarsely, which leaves blotches of tint around
  // coloured ink that a tolerance made for the sensor's noise would take
  // for ink.
  const FringeParams params = fringeParams(paper, tolerance);
  const int width = page.width();
  const int height = page.height();
  const auto bytes = static_cast<size_t>(width);
  constexpr int kReach = kNeighbourhood / 2;
  static_assert(kReach == 2, "the row maximum below spans 5 pixels");
  // One pass down the page: the coverage of each row is measured before
  // the rows kReach above it are cut, so that every row is judged by its
  // neighbours as scanned. The window's strongest coverage is the maximum
  // over kNeighbourhood rows of each row's maximum over kNeighbourhood
  // pixels; outside the page counts as paper (coverage 0).
  std::vector<uint8_t> coverage(kNeighbourhood * bytes);
  std::vector<uint8_t> across(kNeighbourhood * bytes);
  std::vector<uint8_t> padded(bytes + 2 * kReach, 0);
  std::vector<uint8_t> strongest(bytes);
  auto slot = [&](std::vector<uint8_t>& ring, int y) {
    return ring.data() + static_cast<size_t>(y % kNeighbourhood) * bytes;
  };
  auto measureRow = [&](int y) {
    uint8_t* own = slot(coverage, y);
    fringeCoverageRow(page.scanLine(y), own, bytes, params);
    std::copy(own, own + bytes, padded.begin() + kReach);
    uint8_t* out = slot(across, y);
    const uint8_t* in = padded.data() + kReach;
    for (size_t x = 0; x < bytes; ++x) {
      out[x] = std::max({in[x - 2], in[x - 1], in[x], in[x + 1], in[x + 2]});
    }
  };
  size_t trimmed = 0;
  int measured = 0;  // rows [0, measured) have their coverage
  for (int y = 0; y < height; ++y) {
    for (; measured < std::min(y + kReach + 1, height); ++measured) {
      measureRow(measured);
    }
    const int first = std::max(y - kReach, 0);
    const int last = std::min(y + kReach, height - 1);
    std::copy(slot(across, first), slot(across, first) + bytes, strongest.begin());
    for (int r = first + 1; r <= last; ++r) {
      const uint8_t* row = slot(across, r);
      for (size_t x = 0; x < bytes; ++x) strongest[x] = std::max(strongest[x], row[x]);
    }
    trimmed += trimFringeRow(page.scanLine(y), slot(coverage, y),
                             strongest.data(), bytes, params);
  }
  return trimmed;
}

Bitmap softAlpha(const Bitmap& keyed, const SoftAlphaParams& params) {
  if (keyed.pixelFormat() != PixelFormat::pf24bit) {
    throw Error("Soft alpha needs a 24-bit image.");
  }
  const int paper[3] = {blueOf(params.paper), greenOf(params.paper),
                        redOf(params.paper)};
  const ChannelAlphas alphas(params.paper);
  // The alpha of a pixel just outside the tolerance, darker than the paper
  // in one channel: the ramp starts there, so that the alpha grows from 0
  // at the key's edge instead of jumping.
  float start = 0;
  for (int c = 0; c < 3; ++c) {
    start = std::max(
        start, alphas.channel[c][std::max(paper[c] - params.tolerance, 0)]);
  }
  start = std::min(start, 0.9f);
  // Everything by table: each channel's least alpha in 1/255 steps after
  // the ramp (the largest of the three is the pixel's alpha, since the ramp
  // keeps the order), and 255 * 65536 / alpha for taking the paper out.
  std::array<uint8_t, 256> rampedLevels[3];
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      const float a = (alphas.channel[c][v] - start) / (1.0f - start);
      rampedLevels[c][v] =
          static_cast<uint8_t>(std::clamp(a, 0.0f, 1.0f) * 255 + 0.5f);
    }
  }
  std::array<int, 256> inverse{};
  for (int a = 1; a < 256; ++a) inverse[a] = (255 << 16) / a;
  const bool paint = params.paint.has_value();
  const uint8_t paintColor[3] = {
      paint ? blueOf(*params.paint) : uint8_t{0},
      paint ? greenOf(*params.paint) : uint8_t{0},
      paint ? redOf(*params.paint) : uint8_t{0}};

  Bitmap result(keyed.width(), keyed.height(), PixelFormat::pf32bit);
  for (int y = 0; y < keyed.height(); ++y) {
    const uint8_t* in = keyed.scanLine(y);
    uint8_t* out = result.scanLine(y);
    for (int x = 0; x < keyed.width(); ++x, in += 3, out += 4) {
      const bool cleared = (in[0] & in[1] & in[2]) == 255;
      const int alpha =
          cleared ? 0
                  : std::max({rampedLevels[0][in[0]], rampedLevels[1][in[1]],
                              rampedLevels[2][in[2]]});
      if (alpha == 0) {
        out[0] = out[1] = out[2] = 255;
        out[3] = 0;
        continue;
      }
      out[3] = static_cast<uint8_t>(alpha);
      if (paint) {
        std::copy(paintColor, paintColor + 3, out);
        continue;
      }
      // C = a I + (1 - a) P gives I = P + (C - P) / a; with the alpha as
      // stored, so that the pixel laid over the paper gives back the scan.
      for (int c = 0; c < 3; ++c) {
        const int ink = paper[c] + (((in[c] - paper[c]) * inverse[alpha] +
                                     (1 << 15)) >> 16);
        out[c] = static_cast<uint8_t>(std::clamp(ink, 0, 255));
      }
    }
  }
  return result;
}

}  // namespace velumbra
