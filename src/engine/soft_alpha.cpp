#include "engine/soft_alpha.h"

#include <algorithm>
#include <array>
#include <cmath>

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

}  // namespace

Bitmap softAlpha(const Bitmap& keyed, const SoftAlphaParams& params) {
  if (keyed.pixelFormat() != PixelFormat::pf24bit) {
    throw Error("Soft alpha needs a 24-bit image.");
  }
  const int paper[3] = {blueOf(params.paper), greenOf(params.paper),
                        redOf(params.paper)};
  const std::array<float, 256> alphas[3] = {
      channelAlphas(paper[0]), channelAlphas(paper[1]), channelAlphas(paper[2])};
  // The alpha of a pixel just outside the tolerance, darker than the paper
  // in one channel: the ramp starts there, so that the alpha grows from 0
  // at the key's edge instead of jumping.
  float start = 0;
  for (int c = 0; c < 3; ++c) {
    start = std::max(start, alphas[c][std::max(paper[c] - params.tolerance, 0)]);
  }
  start = std::min(start, 0.9f);
  const float stretch = 1.0f / (1.0f - start);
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
      float a = std::max({alphas[0][in[0]], alphas[1][in[1]], alphas[2][in[2]]});
      a = std::min((a - start) * stretch, 1.0f);
      const int alpha = in[0] == 255 && in[1] == 255 && in[2] == 255
                            ? 0
                            : static_cast<int>(std::lround(std::max(a, 0.0f) * 255));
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
      // The ink is computed with the alpha as stored, so that the stored
      // pixel laid over the paper gives back the scanned one.
      const float stored = static_cast<float>(alpha) / 255.0f;
      const float inverse = 1.0f / stored;
      for (int c = 0; c < 3; ++c) {
        const float ink = (in[c] - (1.0f - stored) * paper[c]) * inverse;
        out[c] = static_cast<uint8_t>(std::clamp(std::lround(ink), 0L, 255L));
      }
    }
  }
  return result;
}

}  // namespace velumbra
