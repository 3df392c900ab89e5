#include "imaging/rotation.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "imaging/rotation_sampling.h"
#include "toolkit/errors.h"

namespace velumbra {
namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Transparent margin around the sampled copy of the source: with it every
// 4 x 4 neighbourhood that touches the picture lies inside the copy.
constexpr int kPad = 3;

// Catmull-Rom weights (the cubic convolution kernel with a = -0.5) of the
// four taps around each phase. It interpolates: phase 0 takes the pixel
// itself, so quarter turns move pixels without blurring them. The weights of
// a phase add up to exactly 1, so flat areas keep their colour.
const std::array<CubicWeights, kPhases>& cubicWeights() {
  static const std::array<CubicWeights, kPhases> table = [] {
    std::array<CubicWeights, kPhases> t{};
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

}  // namespace

RotatedSize rotatedBounds(int width, int height, float angle) {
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

void centerOnCanvas(Bitmap& bitmap, int width, int height) {
  Bitmap canvas(std::max(width, 0), std::max(height, 0), PixelFormat::pf24bit);
  if (bitmap.width() > 0 && bitmap.height() > 0) {
    // Integer division truncates toward zero: -11 / 2 = -5.
    bitmap.drawOn(canvas, (canvas.width() - bitmap.width()) / 2,
                  (canvas.height() - bitmap.height()) / 2);
  }
  bitmap = std::move(canvas);
}

namespace {

// Target rows are walked in bands and the bands in column tiles, so that the
// source pixels one tile reads stay in the cache although a rotated row
// crosses many source rows.
constexpr int kBandRows = 32;
constexpr int kTileColumns = 64;

using SpanSampler = void (*)(const RotationJob&, const RowSpan&, int, int,
                             uint8_t*, int);

void sampleBand(SpanSampler sample, const RotationJob& job,
                const RowSpan* spans, uint8_t** rows, int count,
                int bytesPerPixel) {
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
      if (from <= to) sample(job, spans[i], from, to, rows[i], bytesPerPixel);
    }
  }
}

// drawRotated limited to the target columns [clipLeft, clipRight) and rows
// [clipTop, clipBottom), its pixels sampled by `sample`.
void drawRotatedClipped(Bitmap& target, const Bitmap& source, float angle,
                        float centerX, float centerY, int left, int top,
                        int clipLeft, int clipTop, int clipRight,
                        int clipBottom, SpanSampler sample) {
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
  job.weights = cubicWeights().data();
  const double offsetU = centerX - left - 0.5 + kPad;
  const double offsetV = centerY - top - 0.5 + kPad;

  auto spanOf = [&](int y) {
    const double qy = y + 0.5 - centerY;
    const double qx0 = 0.5 - centerX;
    const double u0 = c * qx0 + s * qy + offsetU;
    const double v0 = -s * qx0 + c * qy + offsetV;
    // The columns whose sample can reach the picture, with a pixel to
    // spare; sampleRotatedSpan decides each pixel exactly.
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
    sampleBand(sample, job, spans, rows, count, direct24 ? 3 : 4);
    if (!direct24 && !direct32) {
      for (int i = 0; i < count; ++i) {
        if (spans[i].last >= spans[i].first) {
          target.writeRow32(y0 + i, reinterpret_cast<Pixel32*>(rows[i]));
        }
      }
    }
  }
}

}  // namespace

void drawRotated(Bitmap& target, const Bitmap& source, float angle,
                 float centerX, float centerY, int left, int top) {
  drawRotatedClipped(target, source, angle, centerX, centerY, left, top, 0, 0,
                     target.width(), target.height(), sampleRotatedSpan);
}

void scalar::drawRotated(Bitmap& target, const Bitmap& source, float angle,
                         float centerX, float centerY, int left, int top) {
  drawRotatedClipped(target, source, angle, centerX, centerY, left, top, 0, 0,
                     target.width(), target.height(),
                     scalar::sampleRotatedSpan);
}

void rotateBitmap(Bitmap& source, Bitmap& target, double angle) {
  if (angle == 0) {
    target = source;
    return;
  }
  const float turn = static_cast<float>(angle);
  const RotatedSize box = rotatedBounds(source.width(), source.height(), turn);
  centerOnCanvas(source, source.width() + 10, source.height() + 10);
  const RotatedSize bounds =
      rotatedBounds(source.width(), source.height(), turn);
  // The picture is turned onto a white bounds-sized canvas, which is then
  // centred (cropped) on a box-sized one. Drawing straight onto the box,
  // shifted by the crop offset and clipped to where the canvas lies, gives
  // the same pixels without the larger canvas.
  const int shiftX = (box.width - bounds.width) / 2;
  const int shiftY = (box.height - bounds.height) / 2;
  Bitmap result(box.width, box.height, PixelFormat::pf24bit);
  drawRotatedClipped(
      result, source, turn, static_cast<float>(bounds.width) / 2 + shiftX,
      static_cast<float>(bounds.height) / 2 + shiftY,
      (bounds.width - source.width()) / 2 + shiftX,
      (bounds.height - source.height()) / 2 + shiftY, shiftX, shiftY,
      shiftX + bounds.width, shiftY + bounds.height, sampleRotatedSpan);
  target = std::move(result);
}


}  // namespace velumbra
