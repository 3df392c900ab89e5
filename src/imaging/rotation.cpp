#include "imaging/rotation.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "imaging/rotation_sampling.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/errors.h"
#include "toolkit/pixel_format.h"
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

PixelBlock allocateWords(size_t words, int width, int height) {
  PixelBlock block(reinterpret_cast<uint32_t*>(
      allocatePixels(words * sizeof(uint32_t), false)));
  if (!block) {
    throw OutOfMemoryError(formatMessage(
        "Not enough memory to rotate an image of %d x %d pixels.", width,
        height));
  }
  return block;
}

constexpr size_t roundUpToCell(size_t n) {
  return (n + kCell - 1) / kCell * kCell;
}

// Runs work(i) for every i in [0, count) on `threads` threads, this one
// among them, each taking the next index when it is free; makeWork() gives
// each thread its own work (and with it its own buffers). Threads that
// cannot be started leave their share to the others. The first error stops
// the handing out of indices and is raised here once every thread is done.
template <class MakeWork>
void shareIndices(int threads, int count, const MakeWork& makeWork) {
  std::atomic<int> next{0};
  std::exception_ptr failure;
  std::mutex failureLock;
  const auto run = [&] {
    try {
      auto work = makeWork();
      for (int i = next++; i < count; i = next++) work(i);
    } catch (...) {
      next = count;
      const std::lock_guard<std::mutex> hold(failureLock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  for (int t = 1; t < std::min(threads, count); ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;
    }
  }
  run();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

// The picture whose padded copy is made, as opaque premultiplied pixels.
class PictureRows {
 public:
  virtual ~PictureRows() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // The picture rows [top, top + count), row i at out + i * stride. Called
  // from several threads at once, each with its own scratch memory.
  virtual void read(int top, int count, uint32_t* out, size_t stride,
                    std::vector<uint8_t>& scratch) const = 0;
};

class BitmapRows : public PictureRows {
 public:
  explicit BitmapRows(const Bitmap& picture) : picture_(picture) {}
  int width() const override { return picture_.width(); }
  int height() const override { return picture_.height(); }
  void read(int top, int count, uint32_t* out, size_t stride,
            std::vector<uint8_t>&) const override {
    const size_t width = static_cast<size_t>(picture_.width());
    for (int i = 0; i < count; ++i, out += stride) {
      if (picture_.pixelFormat() == PixelFormat::pf24bit) {
        expandOpaqueRow(picture_.scanLine(top + i), width, out);
        continue;
      }
      picture_.readRow32(top + i, reinterpret_cast<Pixel32*>(out));
      for (size_t x = 0; x < width; ++x) out[x] |= 0xFF000000u;
    }
  }

 private:
  const Bitmap& picture_;
};

// The rows of a 24-bit BMP file, read by each thread for the rows it pads:
// the picture is never held whole.
class BmpFileRows : public PictureRows {
 public:
  explicit BmpFileRows(const PlainBmpFile& file) : file_(file) {}
  int width() const override { return file_.width(); }
  int height() const override { return file_.height(); }
  void read(int top, int count, uint32_t* out, size_t stride,
            std::vector<uint8_t>& scratch) const override {
    scratch.resize(static_cast<size_t>(count) * file_.rowBytes());
    const PlainBmpFile::Rows rows = file_.readRows(top, count, scratch.data());
    for (int i = 0; i < count; ++i, out += stride) {
      expandOpaqueRow(rows.first + i * rows.step,
                      static_cast<size_t>(file_.width()), out);
    }
  }

 private:
  const PlainBmpFile& file_;
};

// The picture as premultiplied blue, green, red, alpha (opaque) inside
// `border` white pixels and a transparent margin of kPad pixels, and the
// colours of its kCell x kCell cells. Rows and columns are rounded up to
// whole cells with more transparent pixels, which no block reads. Runs of
// rows are made on `threads` threads.
class PaddedSource {
 public:
  PaddedSource(const PictureRows& picture, int border, int threads)
      : width_(picture.width() + 2 * (border + kPad)),
        height_(picture.height() + 2 * (border + kPad)),
        stride_(roundUpToCell(width_)),
        cellStride_(stride_ / kCell),
        pixels_(allocateWords(stride_ * roundUpToCell(height_),
                              picture.width(), picture.height())),
        cells_(allocateWords(cellStride_ * (roundUpToCell(height_) / kCell),
                             picture.width(), picture.height())),
        runs_(allocateWords(cellStride_ * (roundUpToCell(height_) / kCell),
                            picture.width(), picture.height())) {
    const int rows = static_cast<int>(roundUpToCell(height_));
    shareIndices(threads, (rows + kRunRows - 1) / kRunRows, [&] {
      return [&, scratch = std::vector<uint8_t>()](int run) mutable {
        padRows(picture, border, run * kRunRows,
                std::min(rows, (run + 1) * kRunRows), scratch);
      };
    });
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
  // Padded rows made at a time: whole cells, and few enough that the
  // picture's rows read for them are still in the cache when summarised.
  static constexpr int kRunRows = 8 * kCell;

  // The padded rows [y0, y1), a whole number of cells high, and their cells.
  void padRows(const PictureRows& picture, int border, int y0, int y1,
               std::vector<uint8_t>& scratch) {
    const int pictureTop = kPad + border;
    const int pictureBottom = pictureTop + picture.height();
    const int boxRight = width_ - kPad;  // past the border's last column
    for (int y = y0; y < y1; ++y) {
      uint32_t* row = pixels_.get() + static_cast<size_t>(y) * stride_;
      if (y < kPad || y >= height_ - kPad) {
        std::fill_n(row, stride_, 0u);
        continue;
      }
      std::fill_n(row, kPad, 0u);
      if (y < pictureTop || y >= pictureBottom) {
        std::fill_n(row + kPad, boxRight - kPad, kOpaqueWhite);
      } else {
        std::fill_n(row + kPad, border, kOpaqueWhite);
        std::fill_n(row + boxRight - border, border, kOpaqueWhite);
      }
      std::fill_n(row + boxRight, stride_ - boxRight, 0u);
    }
    const int top = std::max(y0, pictureTop);
    const int bottom = std::min(y1, pictureBottom);
    if (top < bottom) {
      picture.read(top - pictureTop, bottom - top,
                   pixels_.get() + static_cast<size_t>(top) * stride_ + kPad +
                       border,
                   stride_, scratch);
    }
    for (int y = y0; y < y1; y += kCell) {
      const size_t at = static_cast<size_t>(y / kCell) * cellStride_;
      uniformCells(pixels_.get() + static_cast<size_t>(y) * stride_, stride_,
                   cellStride_, cells_.get() + at);
      countRuns(cells_.get() + at, runs_.get() + at);
    }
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

// Where the turned rows go, a band at a time; each thread writes its
// bands through a writer of its own.
class BandWriter {
 public:
  virtual ~BandWriter() = default;
  // Points rows[i] at the target row y0 + i, as 3- or 4-byte pixels
  // (bytesPerPixel) holding what lies there.
  virtual void open(int y0, int count, uint8_t** rows) = 0;
  // The band's rows are done; spans[i] tells which columns of row i changed.
  virtual void close(int y0, int count, const RowSpan* spans) = 0;
};

class BandTarget {
 public:
  virtual ~BandTarget() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual int bytesPerPixel() const = 0;
  // Whether bands may be written by several threads at once.
  virtual bool shared() const = 0;
  virtual std::unique_ptr<BandWriter> writer() const = 0;
};

// A bitmap: 24- and 32-bit rows are written in place by any thread; other
// formats go through 32-bit copies of the band's rows, on one thread.
// `whitenRows`: the 24-bit target's memory was left unfilled, and each row
// is made white (padding zero) by the thread that opens its band, in
// cache, instead of by a page-sized fill beforehand. Only for a walk that
// opens every row of the target.
class BitmapBands : public BandTarget {
 public:
  explicit BitmapBands(Bitmap& target, bool whitenRows = false)
      : target_(target), whitenRows_(whitenRows && direct24()) {}
  int width() const override { return target_.width(); }
  int height() const override { return target_.height(); }
  int bytesPerPixel() const override { return direct24() ? 3 : 4; }
  bool shared() const override { return direct24() || direct32(); }
  std::unique_ptr<BandWriter> writer() const override {
    if (shared()) return std::make_unique<InPlace>(target_, whitenRows_);
    return std::make_unique<Converted>(target_);
  }

 private:
  bool direct24() const { return target_.pixelFormat() == PixelFormat::pf24bit; }
  bool direct32() const {
    return target_.pixelFormat() == PixelFormat::pf32bit ||
           target_.pixelFormat() == PixelFormat::pfDevice;
  }

  class InPlace : public BandWriter {
   public:
    InPlace(Bitmap& target, bool whiten) : target_(target), whiten_(whiten) {}
    void open(int y0, int count, uint8_t** rows) override {
      const size_t used = 3 * static_cast<size_t>(target_.width());
      const size_t stride = static_cast<size_t>(target_.stride());
      for (int i = 0; i < count; ++i) {
        rows[i] = target_.scanLine(y0 + i);
        if (whiten_) {
          std::memset(rows[i], 0xFF, used);
          std::memset(rows[i] + used, 0, stride - used);
        }
      }
    }
    void close(int, int, const RowSpan*) override {}

   private:
    Bitmap& target_;
    bool whiten_;
  };

  class Converted : public BandWriter {
   public:
    explicit Converted(Bitmap& target)
        : target_(target),
          buffer_(static_cast<size_t>(target.width()) * kBandRows) {}
    void open(int y0, int count, uint8_t** rows) override {
      for (int i = 0; i < count; ++i) {
        Pixel32* row = buffer_.data() + static_cast<size_t>(i) * target_.width();
        target_.readRow32(y0 + i, row);
        rows[i] = reinterpret_cast<uint8_t*>(row);
      }
    }
    void close(int y0, int count, const RowSpan* spans) override {
      for (int i = 0; i < count; ++i) {
        if (spans[i].last >= spans[i].first) {
          target_.writeRow32(
              y0 + i, buffer_.data() + static_cast<size_t>(i) * target_.width());
        }
      }
    }

   private:
    Bitmap& target_;
    std::vector<Pixel32> buffer_;
  };

  Bitmap& target_;
  bool whitenRows_;
};

// A 24-bit BMP file on a white page, written band by band as soon as each
// band is made, by the thread that made it: the page is never held whole.
class BmpFileBands : public BandTarget {
 public:
  BmpFileBands(BmpBandSink& sink, int width, int height)
      : sink_(sink), width_(width), height_(height) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  int bytesPerPixel() const override { return 3; }
  bool shared() const override { return true; }
  std::unique_ptr<BandWriter> writer() const override {
    return std::make_unique<Writer>(sink_, width_);
  }

 private:
  class Writer : public BandWriter {
   public:
    Writer(BmpBandSink& sink, int width)
        : sink_(sink),
          used_(static_cast<size_t>(width) * 3),
          stride_(static_cast<size_t>(rowStride(width, 24))),
          buffer_(stride_ * kBandRows) {}
    void open(int, int count, uint8_t** rows) override {
      // The file's order: the band's bottom row first.
      for (int i = 0; i < count; ++i) {
        uint8_t* row = buffer_.data() + static_cast<size_t>(count - 1 - i) * stride_;
        std::memset(row, 0xFF, used_);
        std::memset(row + used_, 0, stride_ - used_);
        rows[i] = row;
      }
    }
    void close(int y0, int count, const RowSpan*) override {
      sink_.putBand(y0, count, buffer_.data());
    }

   private:
    BmpBandSink& sink_;
    size_t used_, stride_;
    std::vector<uint8_t> buffer_;
  };

  BmpBandSink& sink_;
  int width_, height_;
};

// drawRotated limited to the target columns [clipLeft, clipRight) and rows
// [clipTop, clipBottom), onto which the padded picture is turned.
void drawRotatedClipped(const BandTarget& target, const PaddedSource& source,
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

  const int bands = (clipBottom - clipTop + kBandRows - 1) / kBandRows;
  shareIndices(target.shared() ? walk.threads : 1, bands, [&] {
    return [&, writer = target.writer(), spans = std::vector<RowSpan>(kBandRows),
            rows = std::vector<uint8_t*>(kBandRows)](int b) mutable {
      const Band band{job,         source,       walk.sample,
                      target.bytesPerPixel(), spans.data(), rows.data()};
      const int y0 = clipTop + b * kBandRows;
      const int count = std::min(kBandRows, clipBottom - y0);
      for (int i = 0; i < count; ++i) spans[i] = spanOf(y0 + i);
      writer->open(y0, count, rows.data());
      walkBand(band, count, walk.fillUniformTiles);
      writer->close(y0, count, spans.data());
    };
  });
}

void drawRotatedWith(Bitmap& target, const Bitmap& source, float angle,
                     float centerX, float centerY, int left, int top,
                     const Walk& walk) {
  if (source.width() <= 0 || source.height() <= 0) return;
  const PaddedSource padded(BitmapRows(source), 0, walk.threads);
  drawRotatedClipped(BitmapBands(target), padded, angle, centerX, centerY,
                     left, top, 0, 0, target.width(), target.height(), walk);
}

// The white border rotateBitmap gives the source on each side.
constexpr int kBorder = 5;

// Turns a width x height picture by `turn` degrees onto `target`, which is
// white and of rotatedBounds' box size. `picture` gives the picture with
// `border` white pixels around it already, 0 or kBorder; the padded copy
// adds the rest.
void turnOntoBox(const PictureRows& picture, int border, int width, int height,
                 float turn, const BandTarget& target, int threads) {
  const RotatedSize bounds =
      rotatedBounds(width + 2 * kBorder, height + 2 * kBorder, turn);
  const PaddedSource padded(picture, kBorder - border, threads);
  // The picture is turned onto a white bounds-sized canvas, which is then
  // centred (cropped) on a box-sized one. Drawing straight onto the box,
  // shifted by the crop offset and clipped to where the canvas lies, gives
  // the same pixels without the larger canvas. The canvas is never smaller
  // than the box, so every row of the box is walked.
  const int shiftX = (target.width() - bounds.width) / 2;
  const int shiftY = (target.height() - bounds.height) / 2;
  drawRotatedClipped(
      target, padded, turn, static_cast<float>(bounds.width) / 2 + shiftX,
      static_cast<float>(bounds.height) / 2 + shiftY,
      (bounds.width - width - 2 * kBorder) / 2 + shiftX,
      (bounds.height - height - 2 * kBorder) / 2 + shiftY, shiftX, shiftY,
      shiftX + bounds.width, shiftY + bounds.height,
      Walk{sampleRotatedSpan, true, threads});
}

// turnOntoBox for a picture in memory. A 24-bit picture reads the same with
// its border added on the way into the padded copy; other formats are first
// drawn on the white canvas the border makes, as they would be.
void turnBitmapOntoBox(const Bitmap& source, float turn,
                       const BandTarget& target, int threads) {
  const int width = source.width(), height = source.height();
  if (source.pixelFormat() == PixelFormat::pf24bit) {
    turnOntoBox(BitmapRows(source), 0, width, height, turn, target, threads);
    return;
  }
  Bitmap canvas(source);
  centerOnCanvas(canvas, width + 2 * kBorder, height + 2 * kBorder);
  turnOntoBox(BitmapRows(canvas), kBorder, width, height, turn, target,
              threads);
}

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
  const RotatedSize box = rotatedBounds(source.width(), source.height(), turn);
  // Every row of the box is walked (see turnOntoBox) when there is a
  // picture to turn, so its rows are whitened band by band as they are
  // drawn; an empty picture gets the plain white page.
  if (source.width() <= 0 || source.height() <= 0) {
    return Bitmap(box.width, box.height, PixelFormat::pf24bit);
  }
  Bitmap result =
      Bitmap::unfilled(box.width, box.height, PixelFormat::pf24bit);
  turnBitmapOntoBox(source, turn, BitmapBands(result, true), threads);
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

void rotateBmpFile(const std::string& input, const std::string& output,
                   double angle, int threads) {
  if (angle == 0) {
    Bitmap copy = readBmpFile(input);
    copy.setPixelFormat(PixelFormat::pf24bit);
    writeBmpFile(copy, output);
    return;
  }
  // A plain 24-bit file is read by the threads straight into the padded
  // copy; any other is decoded whole first.
  std::unique_ptr<PlainBmpFile> file = PlainBmpFile::open(input);
  std::optional<Bitmap> whole;
  if (!file || file->bitsPerPixel() != 24) {
    file.reset();
    whole = readBmpFile(input);
  }
  const int width = file ? file->width() : whole->width();
  const int height = file ? file->height() : whole->height();
  const float turn = static_cast<float>(angle);
  const RotatedSize box = rotatedBounds(width, height, turn);
  writeBmp24Bands(output, box.width, box.height, [&](BmpBandSink& sink) {
    const BmpFileBands target(sink, box.width, box.height);
    if (file) {
      turnOntoBox(BmpFileRows(*file), 0, width, height, turn, target, threads);
    } else {
      turnBitmapOntoBox(*whole, turn, target, threads);
    }
  });
}

}  // namespace velumbra
