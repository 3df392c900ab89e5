#include "engine/soft_alpha.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "engine/leptonica_pix.h"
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

size_t trimFringes(Bitmap& page, Color paper, int tolerance) {
  if (page.pixelFormat() != PixelFormat::pf24bit) {
    throw Error("Trimming fringes needs a 24-bit image.");
  }
  if (page.empty()) return 0;
  quietLeptonica();
  // The coverage in 1/255 steps as an 8-bit Pix, so that Leptonica's grey
  // dilation finds each pixel's strongest neighbour.
  std::array<uint8_t, 256> levels[3];
  const ChannelAlphas alphas(paper);
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      levels[c][v] = static_cast<uint8_t>(std::lround(alphas.channel[c][v] * 255));
    }
  }
  const PixPtr coverage = checkedPix(
      pixCreate(page.width(), page.height(), 8), "allocating the coverage");
  l_uint32* data = pixGetData(coverage.get());
  const int wpl = pixGetWpl(coverage.get());
  const uint8_t paperBgr[3] = {blueOf(paper), greenOf(paper), redOf(paper)};
  const int paperLuminance = luminanceOf(paperBgr[2], paperBgr[1], paperBgr[0]);
  // Paper by its brightness within the tolerance and by its hue within
  // kHueTolerances of it: JPEG keeps colour at a quarter of the resolution
  // and quantises it coarsely, which leaves blotches of tint around
  // coloured ink that a tolerance made for the sensor's noise would take
  // for ink.
  const auto isPaper = [&](const uint8_t* bgr) {
    const int shift = luminanceOf(bgr[2], bgr[1], bgr[0]) - paperLuminance;
    if (std::abs(shift) > tolerance) return false;
    for (int c = 0; c < 3; ++c) {
      if (std::abs(bgr[c] - paperBgr[c] - shift) > kHueTolerances * tolerance)
        return false;
    }
    return true;
  };
  for (int y = 0; y < page.height(); ++y) {
    const uint8_t* in = page.scanLine(y);
    l_uint32* out = data + static_cast<ptrdiff_t>(y) * wpl;
    for (int x = 0; x < page.width(); ++x, in += 3) {
      // 0 marks paper, which takes the paper's colour below.
      const uint8_t level =
          isPaper(in) ? 0
                      : std::max({levels[0][in[0]], levels[1][in[1]],
                                  levels[2][in[2]]});
      SET_DATA_BYTE(out, x, level);
    }
  }
  const PixPtr strongest = checkedPix(
      pixDilateGray(coverage.get(), kNeighbourhood, kNeighbourhood),
                                      "finding the strongest neighbours");
  const l_uint32* strongData = pixGetData(strongest.get());
  size_t trimmed = 0;
  for (int y = 0; y < page.height(); ++y) {
    const l_uint32* own = data + static_cast<ptrdiff_t>(y) * wpl;
    const l_uint32* near = strongData + static_cast<ptrdiff_t>(y) * wpl;
    uint8_t* line = page.scanLine(y);
    for (int x = 0; x < page.width(); ++x, line += 3) {
      const int level = GET_DATA_BYTE(own, x);
      if (2 * level < static_cast<int>(GET_DATA_BYTE(near, x)) || level == 0) {
        trimmed += line[0] != paperBgr[0] || line[1] != paperBgr[1] ||
                   line[2] != paperBgr[2];
        std::copy(paperBgr, paperBgr + 3, line);
      }
    }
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
