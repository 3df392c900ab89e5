#include "imaging/rotation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "imaging/rotation_sampling.h"
#include "toolkit/errors.h"
#include "toolkit/pixel_memory.h"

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

struct PixelsReleaser {
  void operator()(uint32_t* p) const {
    releasePixels(reinterpret_cast<uint8_t*>(p));
  }
};
using PixelBlock = std::unique_ptr<uint32_t[], PixelsReleaser>;

PixelBlock allocateWords(size_t words, const Bitmap& source) {
  PixelBlock block(reinterpret_cast<uint32_t*>(
      allocatePixels(words * sizeof(uint32_t), false)));
  if (!block) {
    throw OutOfMemoryError(
        formatMessage("Not enough memory to rotate an image of %d x %d pixels.",
                      source.width(), source.height()));
  }
  return block;
}

constexpr size_t roundUpToCell(size_t n) {
  return (n + kCell - 1) / kCell * kCell;
}

// The picture as premultiplied blue, green, red, alpha (opaque) inside
// `border` white pixels and a transparent margin of kPad pixels, and the
// colours of its kCell x kCell cells. Rows and columns are rounded up to
// whole cells with more transparent pixels, which no block reads.
class PaddedSource {
 public:
  PaddedSource(const Bitmap& picture, int border)
      : width_(picture.width() + 2 * (border + kPad)),
        height_(picture.height() + 2 * (border + kPad)),
        stride_(roundUpToCell(width_)),
        cellStride_(stride_ / kCell),
        pixels_(allocateWords(stride_ * roundUpToCell(height_), picture)),
        cells_(allocateWords(cellStride_ * (roundUpToCell(height_) / kCell),
                             picture)),
        runs_(allocateWords(cellStride_ * (roundUpToCell(height_) / kCell),
                            picture)) {
    const int rows = static_cast<int>(roundUpToCell(height_));
    const int pictureTop = kPad + border;
    const int pictureBottom = pictureTop + picture.height();
    const int boxRight = width_ - kPad;  // past the border's last column
    for (int y = 0; y < rows; ++y) {
      uint32_t* row = pixels_.get() + static_cast<size_t>(y) * stride_;
      if (y < kPad || y >= height_ - kPad) {
        std::fill_n(row, stride_, 0u);
      } else {
        std::fill_n(row, kPad, 0u);
        if (y < pictureTop || y >= pictureBottom) {
          std::fill_n(row + kPad, boxRight - kPad, kOpaqueWhite);
        } else {
          std::fill_n(row + kPad, border, kOpaqueWhite);
          readOpaqueRow(picture, y - pictureTop, row + kPad + border);
          std::fill_n(row + boxRight - border, border, kOpaqueWhite);
        }
        std::fill_n(row + boxRight, stride_ - boxRight, 0u);
      }
      if ((y + 1) % kCell == 0) {
        const size_t at = static_cast<size_t>(y / kCell) * cellStride_;
        uniformCells(row - (kCell - 1) * stride_, stride_, cellStride_,
                     cells_.get() + at);
        countRuns(cells_.get() + at, runs_.get() + at);
      }
    }
  }

  int width() const { return width_; }
  int height() const { return height_; }
  size_t stride() const { return stride_; }
  const uint32_t* pixels() const { return pixels_.get(); }

  // The colour of every cell under the padded columns [u0, u1] and rows
  // [v0, v1] when they all have one, else kMixedCell.
  uint32_t colourUnder(int64_t u0, int64_t u1, int64_t v0, int64_t v1) const {
    const int64_t first = u0 >> kCellBits;
    const uint32_t needed = static_cast<uint32_t>((u1 >> kCellBits) - first);
    size_t at = static_cast<size_t>(v0 >> kCellBits) * cellStride_ + first;
    const uint32_t colour = cells_[at];
    for (int64_t cy = v0 >> kCellBits; cy <= v1 >> kCellBits;
         ++cy, at += cellStride_) {
      if (cells_[at] != colour || runs_[at] < needed) return kMixedCell;
    }
    return colour;
  }

 private:
  static constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

  static void readOpaqueRow(const Bitmap& picture, int y, uint32_t* out) {
    if (picture.pixelFormat() == PixelFormat::pf24bit) {
      expandOpaqueRow(picture.scanLine(y), static_cast<size_t>(picture.width()),
                      out);
      return;
    }
    picture.readRow32(y, reinterpret_cast<Pixel32*>(out));
    for (int x = 0; x < picture.width(); ++x) out[x] |= 0xFF000000u;
  }

  // runs[i]: how many cells right of cell i have its colour without a break
  // (a mixed cell has none), so that one look tells whether a row of cells
  // is of one colour.
  void countRuns(const uint32_t* cells, uint32_t* runs) const {
    uint32_t run = 0;
    for (size_t i = cellStride_; i-- > 0;) {
      const bool continues = i + 1 < cellStride_ && cells[i] != kMixedCell &&
                             cells[i + 1] == cells[i];
      run = continues ? run + 1 : 0;
      runs[i] = run;
    }
  }

  int width_, height_;
  size_t stride_, cellStride_;
  PixelBlock pixels_, cells_, runs_;
};

using SpanSampler = void (*)(const RotationJob&, const RowSpan&, int, int,
                             uint8_t*, int);

// How the target's pixels are found: the sampler, whether tiles over cells
// of one colour are filled without sampling, and the threads that share the
// rows.
struct Walk {
  SpanSampler sample;
  bool fillUniformTiles;
  int threads;
};

// Target rows are walked in bands and the bands in column tiles, so that the
// source pixels one tile reads stay in the cache although a rotated row
// crosses many source rows. A tile is first tried whole for one colour, then
// in smaller pieces; only the smallest pieces that see more than one colour
// are sampled.
constexpr int kBandRows = 32;
constexpr int kTileColumns = 64;
struct PieceSize {
  int columns, rows;
};
constexpr PieceSize kPieces[] = {{64, 8}, {16, 8}, {4, 4}};
constexpr int kPieceLevels = sizeof(kPieces) / sizeof(kPieces[0]);

struct Band {
  const RotationJob& job;
  const PaddedSource& source;
  SpanSampler sample;
  int bytesPerPixel;
  const RowSpan* spans;
  uint8_t* const* rows;
};

void fillColumns(uint8_t* row, int from, int to, uint32_t colour, int bytes) {
  colour |= 0xFF000000u;
  uint8_t* out = row + static_cast<size_t>(from) * bytes;
  const size_t count = static_cast<size_t>(to - from + 1);
  if (colour == 0xFFFFFFFFu) {
    std::memset(out, 0xFF, count * bytes);
    return;
  }
  for (size_t i = 0; i < count; ++i, out += bytes) {
    std::memcpy(out, &colour, bytes);  // little-endian: blue, green, red
  }
}

// Gives the columns [c0, c1] of the band's rows [r0, r1) the colour of the
// cells under every block they sample and returns true, when those cells
// have one colour and every block lies inside the padded copy: each pixel
// then gets exactly what sampling it would give (a block of one colour
// gives that colour; one wholly in the margin leaves the pixel alone).
// Returns false, touching nothing, otherwise.
bool fillUniform(const Band& band, int r0, int r1, int c0, int c1) {
  const RotationJob& job = band.job;
  int64_t uMin = INT64_MAX, uMax = INT64_MIN, vMin = INT64_MAX,
          vMax = INT64_MIN;
  for (int i = r0; i < r1; ++i) {
    const RowSpan& span = band.spans[i];
    const int from = std::max(c0, span.first), to = std::min(c1, span.last);
    if (from > to) continue;
    // Block indices grow or fall steadily along a row: the ends bound them.
    const int64_t u = span.u + job.stepU * (from - span.first);
    const int64_t v = span.v + job.stepV * (from - span.first);
    for (const int64_t iu : {blockIndex(u), blockIndex(u + job.stepU * (to - from))}) {
      uMin = std::min(uMin, iu);
      uMax = std::max(uMax, iu);
    }
    for (const int64_t iv : {blockIndex(v), blockIndex(v + job.stepV * (to - from))}) {
      vMin = std::min(vMin, iv);
      vMax = std::max(vMax, iv);
    }
  }
  if (uMin > uMax) return true;  // no column of these rows reaches the copy
  if (uMin < 1 || uMax > job.lastU || vMin < 1 || vMax > job.lastV) {
    return false;
  }
  const uint32_t colour =
      band.source.colourUnder(uMin - 1, uMax + 2, vMin - 1, vMax + 2);
  if (colour == kMixedCell) return false;
  if ((colour >> 24) == 0) return true;
  for (int i = r0; i < r1; ++i) {
    const RowSpan& span = band.spans[i];
    const int from = std::max(c0, span.first), to = std::min(c1, span.last);
    if (from <= to) {
      fillColumns(band.rows[i], from, to, colour, band.bytesPerPixel);
    }
  }
  return true;
}

void sampleColumns(const Band& band, int r0, int r1, int c0, int c1) {
  for (int i = r0; i < r1; ++i) {
    const RowSpan& span = band.spans[i];
    const int from = std::max(c0, span.first), to = std::min(c1, span.last);
    if (from <= to) {
      band.sample(band.job, span, from, to, band.rows[i], band.bytesPerPixel);
    }
  }
}

// Fills or samples the columns [c0, c1] of the rows [r0, r1), a piece of
// kPieces[level]'s size or less: whole when it sees one colour, else in
// pieces of the next level. The smallest pieces that must be sampled are
// sampled together where they adjoin in a row.
void walkPiece(const Band& band, int r0, int r1, int c0, int c1, int level) {
  if (fillUniform(band, r0, r1, c0, c1)) return;
  if (level + 1 == kPieceLevels) {
    sampleColumns(band, r0, r1, c0, c1);
    return;
  }
  const PieceSize size = kPieces[level + 1];
  for (int y = r0; y < r1; y += size.rows) {
    const int yEnd = std::min(r1, y + size.rows);
    int pending = -1;  // first column of the run of pieces to sample
    for (int x = c0; x <= c1; x += size.columns) {
      const int xEnd = std::min(c1, x + size.columns - 1);
      if (level + 2 < kPieceLevels) {
        walkPiece(band, y, yEnd, x, xEnd, level + 1);
      } else if (fillUniform(band, y, yEnd, x, xEnd)) {
        if (pending >= 0) sampleColumns(band, y, yEnd, pending, x - 1);
        pending = -1;
      } else if (pending < 0) {
        pending = x;
      }
    }
    if (pending >= 0) sampleColumns(band, y, yEnd, pending, c1);
  }
}

void walkBand(const Band& band, int count, bool fillUniformTiles) {
  int first = INT32_MAX, last = -1;
  for (int i = 0; i < count; ++i) {
    if (band.spans[i].last < band.spans[i].first) continue;
    first = std::min(first, band.spans[i].first);
    last = std::max(last, band.spans[i].last);
  }
  for (int tile = first; tile <= last; tile += kTileColumns) {
    const int tileEnd = std::min(last, tile + kTileColumns - 1);
    if (!fillUniformTiles) {
      sampleColumns(band, 0, count, tile, tileEnd);
      continue;
    }
    for (int r0 = 0; r0 < count; r0 += kPieces[0].rows) {
      walkPiece(band, r0, std::min(count, r0 + kPieces[0].rows), tile,
                tileEnd, 0);
    }
  }
}

// Calls work() on `threads` threads, this one among them; threads that
// cannot be started leave their share to the others.
template <class Work>
void onThreads(int threads, const Work& work) {
  std::vector<std::thread> helpers;
  for (int t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
}

// drawRotated limited to the target columns [clipLeft, clipRight) and rows
// [clipTop, clipBottom), onto which the padded picture is turned.
void drawRotatedClipped(Bitmap& target, const PaddedSource& source,
                        float angle, float centerX, float centerY, int left,
                        int top, int clipLeft, int clipTop, int clipRight,
                        int clipBottom, const Walk& walk) {
  const int targetWidth = target.width();
  clipLeft = std::max(clipLeft, 0);
  clipTop = std::max(clipTop, 0);
  clipRight = std::min(clipRight, targetWidth);
  clipBottom = std::min(clipBottom, target.height());
  if (clipLeft >= clipRight || clipTop >= clipBottom) return;

  // Target point q maps back to the source through the inverse turn about
  // the centre; (u, v) are then taken as pixel-centre coordinates of the
  // padded copy.
  const double theta = static_cast<double>(angle) * std::acos(-1.0) / 180.0;
  const double s = std::sin(theta);
  const double c = std::cos(theta);
  const double scale = std::ldexp(1.0, kFixedBits);
  RotationJob job;
  job.padded = source.pixels();
  job.stride = source.stride();
  job.stepU = std::llround(c * scale);
  job.stepV = std::llround(-s * scale);
  // A block whose top-left tap lies outside [0, padded - 4] has no source
  // pixel under it, so the sampled pixel is transparent.
  job.lastU = source.width() - 3;
  job.lastV = source.height() - 3;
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

  // 24- and 32-bit targets are written in place, each band by whichever
  // thread takes it; other formats go through 32-bit copies of the band's
  // rows, on one thread.
  const PixelFormat format = target.pixelFormat();
  const bool direct24 = format == PixelFormat::pf24bit;
  const bool direct32 =
      format == PixelFormat::pf32bit || format == PixelFormat::pfDevice;
  const int bands = (clipBottom - clipTop + kBandRows - 1) / kBandRows;
  const int threads =
      direct24 || direct32 ? std::clamp(walk.threads, 1, bands) : 1;
  std::atomic<int> nextBand{0};
  onThreads(threads, [&] {
    std::vector<Pixel32> buffer(
        direct24 || direct32 ? 0
                             : static_cast<size_t>(targetWidth) * kBandRows);
    RowSpan spans[kBandRows];
    uint8_t* rows[kBandRows];
    const Band band{job, source, walk.sample, direct24 ? 3 : 4, spans, rows};
    for (int b = nextBand++; b < bands; b = nextBand++) {
      const int y0 = clipTop + b * kBandRows;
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
      walkBand(band, count, walk.fillUniformTiles);
      if (!direct24 && !direct32) {
        for (int i = 0; i < count; ++i) {
          if (spans[i].last >= spans[i].first) {
            target.writeRow32(y0 + i, reinterpret_cast<Pixel32*>(rows[i]));
          }
        }
      }
    }
  });
}

void drawRotatedWith(Bitmap& target, const Bitmap& source, float angle,
                     float centerX, float centerY, int left, int top,
                     const Walk& walk) {
  if (source.width() <= 0 || source.height() <= 0) return;
  const PaddedSource padded(source, 0);
  drawRotatedClipped(target, padded, angle, centerX, centerY, left, top, 0, 0,
                     target.width(), target.height(), walk);
}

// The white border rotateBitmap gives the source on each side.
constexpr int kBorder = 5;

}  // namespace

void drawRotated(Bitmap& target, const Bitmap& source, float angle,
                 float centerX, float centerY, int left, int top,
                 int threads) {
  drawRotatedWith(target, source, angle, centerX, centerY, left, top,
                  Walk{sampleRotatedSpan, true, threads});
}

namespace scalar {

void drawRotated(Bitmap& target, const Bitmap& source, float angle,
                 float centerX, float centerY, int left, int top) {
  drawRotatedWith(target, source, angle, centerX, centerY, left, top,
                  Walk{scalar::sampleRotatedSpan, false, 1});
}

}  // namespace scalar

Bitmap rotatedPicture(const Bitmap& source, double angle, int threads) {
  if (angle == 0) return source;
  const float turn = static_cast<float>(angle);
  const int width = source.width(), height = source.height();
  const RotatedSize box = rotatedBounds(width, height, turn);
  const RotatedSize bounds =
      rotatedBounds(width + 2 * kBorder, height + 2 * kBorder, turn);
  // A 24-bit picture reads the same with its border added on the way into
  // the padded copy; other formats are first drawn on the white canvas the
  // border makes, as they would be.
  std::optional<Bitmap> canvas;
  if (source.pixelFormat() != PixelFormat::pf24bit) {
    canvas.emplace(source);
    centerOnCanvas(*canvas, width + 2 * kBorder, height + 2 * kBorder);
  }
  const PaddedSource padded(canvas ? *canvas : source, canvas ? 0 : kBorder);
  // The picture is turned onto a white bounds-sized canvas, which is then
  // centred (cropped) on a box-sized one. Drawing straight onto the box,
  // shifted by the crop offset and clipped to where the canvas lies, gives
  // the same pixels without the larger canvas.
  const int shiftX = (box.width - bounds.width) / 2;
  const int shiftY = (box.height - bounds.height) / 2;
  Bitmap result(box.width, box.height, PixelFormat::pf24bit);
  drawRotatedClipped(
      result, padded, turn, static_cast<float>(bounds.width) / 2 + shiftX,
      static_cast<float>(bounds.height) / 2 + shiftY,
      (bounds.width - width - 2 * kBorder) / 2 + shiftX,
      (bounds.height - height - 2 * kBorder) / 2 + shiftY, shiftX, shiftY,
      shiftX + bounds.width, shiftY + bounds.height,
      Walk{sampleRotatedSpan, true, threads});
  return result;
}

void rotateBitmap(Bitmap& source, Bitmap& target, double angle, int threads) {
  if (angle == 0) {
    target = source;
    return;
  }
  Bitmap result = rotatedPicture(source, angle, threads);
  centerOnCanvas(source, source.width() + 2 * kBorder,
                 source.height() + 2 * kBorder);
  target = std::move(result);
}

}  // namespace velumbra
