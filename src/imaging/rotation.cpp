#include "imaging/rotation.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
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
std::unique_ptr<uint32_t[]> paddedCopy(const Bitmap& source, int paddedWidth,
                                       int paddedHeight) {
  const size_t stride = static_cast<size_t>(paddedWidth);
  // Left uninitialised: every pixel is written below, the margins as zero.
  std::unique_ptr<uint32_t[]> padded(new (std::nothrow)
                                         uint32_t[stride * paddedHeight]);
  if (!padded) {
    throw OutOfMemoryError(
        formatMessage("Not enough memory to rotate an image of %d x %d pixels.",
                      source.width(), source.height()));
  }
  std::fill_n(padded.get(), stride * kPad, 0u);
  std::fill_n(padded.get() + stride * (paddedHeight - kPad), stride * kPad, 0u);
  for (int y = 0; y < source.height(); ++y) {
    uint32_t* row = padded.get() + static_cast<size_t>(y + kPad) * stride;
    std::fill_n(row, kPad, 0u);
    source.readRow32(y, row + kPad);
    for (int x = 0; x < source.width(); ++x) row[kPad + x] |= 0xFF000000u;
    std::fill_n(row + kPad + source.width(), kPad, 0u);
  }
  return padded;
}

// Four channels side by side; GCC and Clang map these onto SSE or NEON.
using Vec4f = float __attribute__((vector_size(16)));
using Vec4u = uint32_t __attribute__((vector_size(16)));
using Vec4u8 = uint8_t __attribute__((vector_size(4)));

// True when all 16 pixels of the 4 x 4 block at p are equal: four row loads
// compared with the first pixel.
inline bool uniformBlock(const uint32_t* p, size_t stride) {
  const Vec4u first = Vec4u{} + p[0];
  Vec4u diff = {};
  for (int r = 0; r < 4; ++r, p += stride) {
    Vec4u row;
    std::memcpy(&row, p, sizeof row);
    diff |= row ^ first;
  }
  uint64_t halves[2];
  std::memcpy(halves, &diff, sizeof halves);
  return (halves[0] | halves[1]) == 0;
}

inline Vec4f channels(uint32_t pixel) {
  Vec4u8 bytes;
  std::memcpy(&bytes, &pixel, sizeof bytes);
  return __builtin_convertvector(bytes, Vec4f);
}

// The block at p sampled with the weights (blue, green, red, alpha,
// premultiplied), composed over the target pixel `under`.
inline uint32_t sampleOver(const uint32_t* p, size_t stride, const Weights& wx,
                           const Weights& wy, uint32_t under) {
  Vec4f acc = {0, 0, 0, 0};
  for (int r = 0; r < 4; ++r, p += stride) {
    const Vec4f h = wx[0] * channels(p[0]) + wx[1] * channels(p[1]) +
                    wx[2] * channels(p[2]) + wx[3] * channels(p[3]);
    acc += wy[r] * h;
  }
  // The cubic's negative lobes can push coverage past 0..1 near an edge;
  // clamping each premultiplied channel into 0..alpha keeps a white picture
  // from darkening its surroundings.
  const float alpha = std::clamp(acc[3], 0.0f, 255.0f);
  const float rest = 1.0f - alpha / 255.0f;
  const Vec4f below = channels(under);
  uint32_t out = 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const float own = std::clamp(acc[c], 0.0f, alpha);
    out |= toByte(own + rest * below[c]) << (8 * c);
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

namespace {

// The inverse mapping of one target row: its columns that can reach the
// picture and the padded-source position of the first of them.
struct RowSpan {
  int first = 0;
  int last = -1;  // empty when last < first
  int64_t u = 0;  // 32.32 fixed point at `first`
  int64_t v = 0;
};

// Target rows are walked in bands and the bands in column tiles, so that the
// source pixels one tile reads stay in the cache although a rotated row
// crosses many source rows.
constexpr int kBandRows = 32;
constexpr int kTileColumns = 64;
constexpr int kPrefetchAhead = 16;

struct RotationJob {
  const uint32_t* padded;
  size_t stride;
  int64_t stepU, stepV;
  int64_t lastU, lastV;
  const std::array<Weights, kPhases>* weights;
};

// Samples the columns [from, to] of one row. kBytes is 3 for blue, green,
// red rows and 4 for 32-bit rows (alpha becomes 255).
template <int kBytes>
void sampleSpan(const RotationJob& job, const RowSpan& span, int from, int to,
                uint8_t* row) {
  constexpr int kRoundShift = kFixedBits - kPhaseBits;
  constexpr int64_t kHalf = int64_t{1} << (kRoundShift - 1);
  int64_t u = span.u + job.stepU * (from - span.first);
  int64_t v = span.v + job.stepV * (from - span.first);
  uint8_t* out = row + static_cast<size_t>(from) * kBytes;
  for (int x = from; x <= to;
       ++x, u += job.stepU, v += job.stepV, out += kBytes) {
    const int64_t pu = (u + kHalf) >> kRoundShift;
    const int64_t pv = (v + kHalf) >> kRoundShift;
    const int64_t iu = pu >> kPhaseBits;
    const int64_t iv = pv >> kPhaseBits;
    {
      // A rotated walk defeats the hardware prefetcher: ask for the rows
      // of a block some pixels ahead.
      const int64_t au = (u + kPrefetchAhead * job.stepU) >> kFixedBits;
      const int64_t av = (v + kPrefetchAhead * job.stepV) >> kFixedBits;
      if (au >= 1 && au <= job.lastU && av >= 1 && av <= job.lastV) {
        const uint32_t* ahead =
            job.padded + static_cast<size_t>(av - 1) * job.stride + (au - 1);
        for (int r = 0; r < 4; ++r) __builtin_prefetch(ahead + r * job.stride);
      }
    }
    if (iu < 1 || iu > job.lastU || iv < 1 || iv > job.lastV) continue;
    const uint32_t* block =
        job.padded + static_cast<size_t>(iv - 1) * job.stride + (iu - 1);
    uint32_t pixel;
    if (uniformBlock(block, job.stride)) {
      pixel = block[0];
      if ((pixel >> 24) == 0) continue;  // wholly outside the picture
    } else {
      uint32_t under = 0xFF000000u;
      std::memcpy(&under, out, kBytes);
      pixel = sampleOver(block, job.stride, (*job.weights)[pu & (kPhases - 1)],
                         (*job.weights)[pv & (kPhases - 1)], under);
    }
    pixel |= 0xFF000000u;
    std::memcpy(out, &pixel, kBytes);  // little-endian: blue, green, red
  }
}

template <int kBytes>
void sampleBand(const RotationJob& job, const RowSpan* spans, uint8_t** rows,
                int count) {
  int first = INT32_MAX, last = -1;
  for (int i = 0; i < count; ++i) {
    if (spans[i].last < spans[i].first) continue;
    first = std::min(first, spans[i].first);
    last = std::max(last, spans[i].last);
  }
  for (int tile = first; tile <= last; tile += kTileColumns) {
    const int tileEnd = std::min(last, tile + kTileColumns - 1);
    for (int i = 0; i < count; ++i) {
      const int from = std::max(tile, spans[i].first);
      const int to = std::min(tileEnd, spans[i].last);
      if (from <= to) sampleSpan<kBytes>(job, spans[i], from, to, rows[i]);
    }
  }
}

}  // namespace

// drawRotated limited to the target columns [clipLeft, clipRight) and rows
// [clipTop, clipBottom).
void drawRotatedClipped(Bitmap& target, const Bitmap& source, float angle,
                        float centerX, float centerY, int left, int top,
                        int clipLeft, int clipTop, int clipRight,
                        int clipBottom) {
  const int targetWidth = target.width();
  clipLeft = std::max(clipLeft, 0);
  clipTop = std::max(clipTop, 0);
  clipRight = std::min(clipRight, targetWidth);
  clipBottom = std::min(clipBottom, target.height());
  if (clipLeft >= clipRight || clipTop >= clipBottom || source.width() <= 0 ||
      source.height() <= 0) {
    return;
  }
  const int paddedWidth = source.width() + 2 * kPad;
  const int paddedHeight = source.height() + 2 * kPad;
  const std::unique_ptr<uint32_t[]> padded =
      paddedCopy(source, paddedWidth, paddedHeight);

  // Target point q maps back to the source through the inverse turn about
  // the centre; (u, v) are then taken as pixel-centre coordinates of the
  // padded copy.
  const double theta = static_cast<double>(angle) * std::acos(-1.0) / 180.0;
  const double s = std::sin(theta);
  const double c = std::cos(theta);
  const double scale = std::ldexp(1.0, kFixedBits);
  RotationJob job;
  job.padded = padded.get();
  job.stride = static_cast<size_t>(paddedWidth);
  job.stepU = std::llround(c * scale);
  job.stepV = std::llround(-s * scale);
  // A block whose top-left tap lies outside [0, padded - 4] has no source
  // pixel under it, so the sampled pixel is transparent.
  job.lastU = paddedWidth - 3;
  job.lastV = paddedHeight - 3;
  job.weights = &cubicWeights();
  const double offsetU = centerX - left - 0.5 + kPad;
  const double offsetV = centerY - top - 0.5 + kPad;

  auto spanOf = [&](int y) {
    const double qy = y + 0.5 - centerY;
    const double qx0 = 0.5 - centerX;
    const double u0 = c * qx0 + s * qy + offsetU;
    const double v0 = -s * qx0 + c * qy + offsetV;
    // The columns whose sample can reach the picture, with a pixel to
    // spare; sampleSpan decides each pixel exactly.
    RowSpan span;
    double xmin = clipLeft, xmax = clipRight - 1;
    clipToRange(u0, c, 0.0, static_cast<double>(job.lastU) + 1, xmin, xmax);
    clipToRange(v0, -s, 0.0, static_cast<double>(job.lastV) + 1, xmin, xmax);
    if (xmin > xmax) return span;
    span.first = std::max(clipLeft, static_cast<int>(std::floor(xmin)) - 1);
    span.last = std::min(clipRight - 1, static_cast<int>(std::ceil(xmax)) + 1);
    span.u = std::llround(u0 * scale) + job.stepU * span.first;
    span.v = std::llround(v0 * scale) + job.stepV * span.first;
    return span;
  };

  // 24- and 32-bit targets are written in place; other formats go through
  // 32-bit copies of the band's rows.
  const PixelFormat format = target.pixelFormat();
  const bool direct24 = format == PixelFormat::pf24bit;
  const bool direct32 =
      format == PixelFormat::pf32bit || format == PixelFormat::pfDevice;
  std::vector<Pixel32> buffer(
      direct24 || direct32 ? 0 : static_cast<size_t>(targetWidth) * kBandRows);
  RowSpan spans[kBandRows];
  uint8_t* rows[kBandRows];
  for (int y0 = clipTop; y0 < clipBottom; y0 += kBandRows) {
    const int count = std::min(kBandRows, clipBottom - y0);
    for (int i = 0; i < count; ++i) {
      spans[i] = spanOf(y0 + i);
      if (direct24 || direct32) {
        rows[i] = target.scanLine(y0 + i);
      } else {
        Pixel32* row = buffer.data() + static_cast<size_t>(i) * targetWidth;
        target.readRow32(y0 + i, row);
        rows[i] = reinterpret_cast<uint8_t*>(row);
      }
    }
    if (direct24) {
      sampleBand<3>(job, spans, rows, count);
    } else {
      sampleBand<4>(job, spans, rows, count);
    }
    if (!direct24 && !direct32) {
      for (int i = 0; i < count; ++i) {
        if (spans[i].last >= spans[i].first) {
          target.writeRow32(y0 + i, reinterpret_cast<Pixel32*>(rows[i]));
        }
      }
    }
  }
}

void drawRotated(Bitmap& target, const Bitmap& source, float angle,
                 float centerX, float centerY, int left, int top) {
  drawRotatedClipped(target, source, angle, centerX, centerY, left, top, 0, 0,
                     target.width(), target.height());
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
  // The picture is turned onto a white bounds-sized canvas, which is then
  // centred (cropped) on a box-sized one. Drawing straight onto the box,
  // shifted by the crop offset and clipped to where the canvas lies, gives
  // the same pixels without the larger canvas.
  const int shiftX = (box.width - bounds.width) / 2;
  const int shiftY = (box.height - bounds.height) / 2;
  Bitmap result(box.width, box.height, PixelFormat::pf24bit);
  drawRotatedClipped(result, source, turn,
                     static_cast<float>(bounds.width) / 2 + shiftX,
                     static_cast<float>(bounds.height) / 2 + shiftY,
                     (bounds.width - source.width()) / 2 + shiftX,
                     (bounds.height - source.height()) / 2 + shiftY, shiftX,
                     shiftY, shiftX + bounds.width, shiftY + bounds.height);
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
