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

// The fringe's reference: the strongest coverage within 2 pixels, which on
// a stroke of 2 or more pixels is its full-coverage core.
constexpr int kNeighbourhood = 5;
// How much further than its brightness a pixel's hue may stray and still be
// paper, in tolerances.
constexpr int kHueTolerances = 3;
// Coverage 255 in 1/256 steps of the kernels' fixed point.
constexpr int kFullScale = 255 * 256;
// The ramp starts at 90% coverage at the latest, so that even a paper of
// great noise keeps a tenth of the range for its ink's edges.
constexpr uint32_t kLatestRampStart = 229;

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
  const FringeParams paper = fringeParams(params.paper, params.tolerance);
  SoftAlphaRowParams row;
  for (int c = 0; c < 3; ++c) {
    row.paper[c] = static_cast<uint32_t>(paper.paper[c]);
    row.darkScale[c] = paper.darkScale[c];
    row.lightScale[c] = paper.lightScale[c];
    // The coverage of a pixel just outside the tolerance, darker than the
    // paper in one channel: the ramp starts there, so that the alpha grows
    // from 0 at the key's edge instead of jumping.
    const uint32_t edge = static_cast<uint32_t>(std::min<int>(params.tolerance, paper.paper[c]));
    row.rampStart = std::max(row.rampStart, ((edge << 8) * row.darkScale[c]) >> 16);
  }
  row.rampStart = std::min(row.rampStart, kLatestRampStart);
  row.rampScale = (kFullScale + (255 - row.rampStart) / 2) / (255 - row.rampStart);
  std::array<int32_t, 256> inverse{};
  for (int a = 1; a < 256; ++a) inverse[a] = (kFullScale + a / 2) / a;
  row.inverseAlpha = inverse.data();
  if (params.paint) {
    row.paint = true;
    row.paintColor[0] = blueOf(*params.paint);
    row.paintColor[1] = greenOf(*params.paint);
    row.paintColor[2] = redOf(*params.paint);
  }
  Bitmap result(keyed.width(), keyed.height(), PixelFormat::pf32bit);
  const auto width = static_cast<size_t>(keyed.width());
  for (int y = 0; y < keyed.height(); ++y) {
    softAlphaRow(keyed.scanLine(y), result.scanLine(y), width, row);
  }
  return result;
}

}  // namespace velumbra
