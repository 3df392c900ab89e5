#include "imaging/rotation.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "toolkit/errors.h"

namespace velumbra {
namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Transparent margin around the sampled copy of the source: with it every
// 4 x 4 neighbourhood that touches the picture lies inside the copy.
constexpr int kPad = 3;

// Sub-pixel positions are rounded to 1/1024 pixel.
constexpr int kPhaseBits = 10;
constexpr int kPhases = 1 << kPhaseBits;
// Coordinates step along a row in 32.32 fixed point, so that thousands of
// steps add no visible drift and an exact quarter turn stays exact.
constexpr int kFixedBits = 32;

// Catmull-Rom weights (the cubic convolution kernel with a = -0.5) of the
// four taps around each phase. It interpolates: phase 0 takes the pixel
// itself, so quarter turns move pixels without blurring them. The weights of
// a phase add up to exactly 1, so flat areas keep their colour.
using Weights = std::array<float, 4>;

const std::array<Weights, kPhases>& cubicWeights() {
  static const std::array<Weights, kPhases> table = [] {
    std::array<Weights, kPhases> t{};
    for (int i = 0; i < kPhases; ++i) {
      const double x = static_cast<double>(i) / kPhases;
      const double w0 = 0.5 * (-x * x * x + 2 * x * x - x);
      const double w2 = 0.5 * (-3 * x * x * x + 4 * x * x + x);
      const double w3 = 0.5 * (x * x * x - x * x);
      t[i] = {static_cast<float>(w0), 0.0f, static_cast<float>(w2),
              static_cast<float>(w3)};
      t[i][1] = 1.0f - t[i][0] - t[i][2] - t[i][3];
    }
    return t;
  }();
  return table;
}

inline float channel(uint32_t pixel, int shift) {
  return static_cast<float>((pixel >> shift) & 0xFF);
}

inline uint32_t toByte(float value) {
  return static_cast<uint32_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f);
}

// Narrows the range of x in [xmin, xmax] to where lo <= start + step * x <=
// hi.
void clipToRange(double start, double step, double lo, double hi, double& xmin,
                 double& xmax) {
  if (std::abs(step) < 1e-12) {
    if (start < lo || start > hi) xmax = xmin - 1;
    return;
  }
  const double a = (lo - start) / step;
  const double b = (hi - start) / step;
  xmin = std::max(xmin, std::min(a, b));
  xmax = std::min(xmax, std::max(a, b));
}

// The source as premultiplied blue, green, red, alpha with a transparent
// margin of kPad pixels. The source counts as opaque.
std::vector<uint32_t> paddedCopy(const Bitmap& source, int paddedWidth,
                                 int paddedHeight) {
  std::vector<uint32_t> padded;
  try {
    padded.assign(static_cast<size_t>(paddedWidth) * paddedHeight, 0);
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError(
        formatMessage("Not enough memory to rotate an image of %d x %d pixels.",
                      source.width(), source.height()));
  }
  for (int y = 0; y < source.height(); ++y) {
    uint32_t* row =
        padded.data() + static_cast<size_t>(y + kPad) * paddedWidth + kPad;
    source.readRow32(y, row);
    for (int x = 0; x < source.width(); ++x) row[x] |= 0xFF000000u;
  }
  return padded;
}

// True when all 16 pixels of the 4 x 4 block at p are equal.
inline bool uniformBlock(const uint32_t* p, size_t stride) {
  const uint32_t first = p[0];
  uint32_t diff = 0;
  for (int r = 0; r < 4; ++r, p += stride) {
    diff |= (p[0] ^ first) | (p[1] ^ first) | (p[2] ^ first) | (p[3] ^ first);
  }
  return diff == 0;
}

// The block at p sampled with the weights, composed over the target pixel.
inline uint32_t sampleOver(const uint32_t* p, size_t stride, const Weights& wx,
                           const Weights& wy, uint32_t under) {
  float acc[4] = {0, 0, 0, 0};
  for (int r = 0; r < 4; ++r, p += stride) {
    float h[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      for (int c = 0; c < 4; ++c) h[c] += wx[k] * channel(p[k], 8 * c);
    }
    for (int c = 0; c < 4; ++c) acc[c] += wy[r] * h[c];
  }
  // The cubic's negative lobes can push coverage past 0..1 near an edge;
  // clamping each premultiplied channel into 0..alpha keeps a white picture
  // from darkening its surroundings.
  const float alpha = std::clamp(acc[3], 0.0f, 255.0f);
  const float rest = 1.0f - alpha / 255.0f;
  uint32_t out = 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const float own = std::clamp(acc[c], 0.0f, alpha);
    out |= toByte(own + rest * channel(under, 8 * c)) << (8 * c);
  }
  return out;
}

}  // namespace

RotatedSize RotatedBounds(int width, int height, float angle) {
  const long double theta = static_cast<long double>(angle) / 180.0L * kPi;
  const long double s = std::sin(theta);
  const long double c = std::cos(theta);
  const long double hw = (static_cast<long double>(width) - 1) / 2;
  const long double hh = (static_cast<long double>(height) - 1) / 2;
  struct Point {
    long double x, y;
  };
  const auto turn = [&](long double x, long double y) {
    return Point{c * x + s * y, -s * x + c * y};
  };
  const Point p1 = turn(-hw, hh), p2 = turn(hw, hh);
  const Point p3 = turn(-hw, -hh), p4 = turn(hw, -hh);
  const long double w =
      std::max(std::abs(p4.x - p1.x), std::abs(p3.x - p2.x)) + 0.5L;
  const long double h =
      std::max(std::abs(p4.y - p1.y), std::abs(p3.y - p2.y)) + 0.5L;
  return RotatedSize{static_cast<int>(std::trunc(w)),
                     static_cast<int>(std::trunc(h))};
}

void CenterOnCanvas(Bitmap& bitmap, int width, int height) {
  Bitmap canvas(std::max(width, 0), std::max(height, 0), PixelFormat::pf24bit);
  if (bitmap.width() > 0 && bitmap.height() > 0) {
    // Integer division truncates toward zero: -11 / 2 = -5.
    bitmap.drawOn(canvas, (canvas.width() - bitmap.width()) / 2,
                  (canvas.height() - bitmap.height()) / 2);
  }
  bitmap = std::move(canvas);
}

void drawRotated(Bitmap& target, const Bitmap& source, float angle,
                 float centerX, float centerY, int left, int top) {
  const int targetWidth = target.width();
  const int targetHeight = target.height();
  if (targetWidth <= 0 || targetHeight <= 0 || source.width() <= 0 ||
      source.height() <= 0) {
    return;
  }
  const int paddedWidth = source.width() + 2 * kPad;
  const int paddedHeight = source.height() + 2 * kPad;
  const std::vector<uint32_t> padded =
      paddedCopy(source, paddedWidth, paddedHeight);
  const size_t stride = static_cast<size_t>(paddedWidth);
  const auto& weights = cubicWeights();

  // Target point q maps back to the source through the inverse turn about
  // the centre; (u, v) are then taken as pixel-centre coordinates of the
  // padded copy.
  const double theta = static_cast<double>(angle) * std::acos(-1.0) / 180.0;
  const double s = std::sin(theta);
  const double c = std::cos(theta);
  const double scale = std::ldexp(1.0, kFixedBits);
  const int64_t stepU = std::llround(c * scale);
  const int64_t stepV = std::llround(-s * scale);
  const double offsetU = centerX - left - 0.5 + kPad;
  const double offsetV = centerY - top - 0.5 + kPad;
  // A block whose top-left tap lies outside [0, padded - 4] has no source
  // pixel under it, so the sampled pixel is transparent.
  const int64_t lastU = paddedWidth - 3;
  const int64_t lastV = paddedHeight - 3;
  constexpr int kRoundShift = kFixedBits - kPhaseBits;

  std::vector<Pixel32> row(static_cast<size_t>(targetWidth));
  for (int y = 0; y < targetHeight; ++y) {
    const double qy = y + 0.5 - centerY;
    const double qx0 = 0.5 - centerX;
    const double u0 = c * qx0 + s * qy + offsetU;
    const double v0 = -s * qx0 + c * qy + offsetV;
    // The columns whose sample can reach the picture, with a pixel to spare;
    // the exact test below decides each pixel.
    double xmin = 0, xmax = targetWidth - 1;
    clipToRange(u0, c, 0.0, static_cast<double>(lastU) + 1, xmin, xmax);
    clipToRange(v0, -s, 0.0, static_cast<double>(lastV) + 1, xmin, xmax);
    if (xmin > xmax) continue;
    const int xs = std::max(0, static_cast<int>(std::floor(xmin)) - 1);
    const int xe =
        std::min(targetWidth - 1, static_cast<int>(std::ceil(xmax)) + 1);
    if (xs > xe) continue;

    int64_t u = std::llround(u0 * scale) + stepU * xs;
    int64_t v = std::llround(v0 * scale) + stepV * xs;
    const int count = xe - xs + 1;
    target.readPixels32(y, xs, count, row.data());
    bool changed = false;
    for (int i = 0; i < count; ++i, u += stepU, v += stepV) {
      const int64_t pu = (u + (int64_t{1} << (kRoundShift - 1))) >> kRoundShift;
      const int64_t pv = (v + (int64_t{1} << (kRoundShift - 1))) >> kRoundShift;
      const int64_t iu = pu >> kPhaseBits;
      const int64_t iv = pv >> kPhaseBits;
      if (iu < 1 || iu > lastU || iv < 1 || iv > lastV) continue;
      const uint32_t* block =
          padded.data() + static_cast<size_t>(iv - 1) * stride + (iu - 1);
      if (uniformBlock(block, stride)) {
        const uint32_t pixel = block[0];
        if ((pixel >> 24) == 0) continue;  // wholly outside the picture
        row[i] = pixel;
      } else {
        row[i] = sampleOver(block, stride, weights[pu & (kPhases - 1)],
                            weights[pv & (kPhases - 1)], row[i]);
      }
      changed = true;
    }
    if (changed) target.writePixels32(y, xs, count, row.data());
  }
}

void RotateBitmap(Bitmap& source, Bitmap& target, double angle) {
  if (angle == 0) {
    target = source;
    return;
  }
  const float turn = static_cast<float>(angle);
  const RotatedSize box = RotatedBounds(source.width(), source.height(), turn);
  CenterOnCanvas(source, source.width() + 10, source.height() + 10);
  const RotatedSize bounds =
      RotatedBounds(source.width(), source.height(), turn);
  Bitmap result(bounds.width, bounds.height, PixelFormat::pf24bit);
  drawRotated(result, source, turn, static_cast<float>(bounds.width) / 2,
              static_cast<float>(bounds.height) / 2,
              (bounds.width - source.width()) / 2,
              (bounds.height - source.height()) / 2);
  CenterOnCanvas(result, box.width, box.height);
  target = std::move(result);
}

std::optional<int32_t> parseWholeNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // "+-5" is no number.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

bool IsWholeNumber(std::string_view text) {
  return parseWholeNumber(text).has_value();
}

}  // namespace velumbra
