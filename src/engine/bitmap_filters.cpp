#include "engine/bitmap_filters.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/filter_kernels.h"
#include "engine/pixel_data.h"
#include "engine/pixel_kernels.h"
#include "imaging/draw.h"
#include "imaging/gdiplus_error.h"
#include "toolkit/canvas.h"
#include "toolkit/errors.h"

namespace velumbra {
namespace {

// The filters read and write 32-bit pixels only.
void require32(ConstPixelView pixels) {
  if (pixels.format() != PixelFormat::pf32bit) {
    throw Error(kPixelFormatNotSupported);
  }
}

// 3 x 3 median through the sorting network over `height` rows of `width`
// pixels. loadRow(y, pixels) puts image row y as 32-bit pixels into
// `pixels`; storeRow(y, pixels) takes output row y. Each output row needs the
// rows above and below it, so three source rows are kept, edge-padded, in a
// ring of row buffers: every row is loaded once, and before its output is
// stored, which lets the filter work in place.
template <typename LoadRow, typename StoreRow>
void median3Rows(int width, int height, LoadRow loadRow, StoreRow storeRow) {
  const size_t count = static_cast<size_t>(width);
  const size_t padded = count + 2;
  std::vector<uint32_t> buffers(4 * padded);
  uint32_t* rows[3] = {buffers.data(), buffers.data() + padded,
                       buffers.data() + 2 * padded};
  uint32_t* out = buffers.data() + 3 * padded;
  auto load = [&](int y, uint32_t* slot) {
    loadRow(std::clamp(y, 0, height - 1), slot + 1);
    slot[0] = slot[1];
    slot[count + 1] = slot[count];
  };
  load(-1, rows[0]);
  load(0, rows[1]);
  load(1, rows[2]);
  for (int y = 0; y < height; ++y) {
    medianRow3(reinterpret_cast<const uint8_t*>(rows[0]),
               reinterpret_cast<const uint8_t*>(rows[1]),
               reinterpret_cast<const uint8_t*>(rows[2]),
               reinterpret_cast<uint8_t*>(out), count);
    if (y + 1 < height) {
      std::rotate(rows, rows + 1, rows + 3);
      load(y + 2, rows[2]);
    }
    storeRow(y, out);
  }
}

void medianBits3(PixelView image) {
  const size_t rowBytes = 4 * static_cast<size_t>(image.width());
  median3Rows(
      image.width(), image.height(),
      [&](int y, uint32_t* pixels) {
        std::memcpy(pixels, image.row(y), rowBytes);
      },
      [&](int y, const uint32_t* pixels) {
        std::memcpy(image.row(y), pixels, rowBytes);
      });
}

// Image row y of a bitmap as 32-bit pixels, alpha 255 unless the bitmap is
// pf32bit (which keeps its own): what view32Of shows of it.
void readOpaqueRow(const Bitmap& bitmap, int y, uint32_t* pixels) {
  const size_t count = static_cast<size_t>(bitmap.width());
  switch (bitmap.pixelFormat()) {
    case PixelFormat::pf24bit:
      convertRow24To32(bitmap.scanLine(y), reinterpret_cast<uint8_t*>(pixels),
                       count);
      break;
    case PixelFormat::pfDevice:
      bitmap.readPixels32(y, 0, bitmap.width(), pixels);
      for (size_t x = 0; x < count; ++x) pixels[x] |= 0xFF000000u;
      break;
    default:
      bitmap.readPixels32(y, 0, bitmap.width(), pixels);
  }
}

// A pf32bit copy of a bitmap made row by row, as view32Of leaves it: alpha
// 255 unless the bitmap was pf32bit.
Bitmap opaqueCopy32(const Bitmap& bitmap) {
  Bitmap wide(bitmap.width(), bitmap.height(), PixelFormat::pf32bit);
  for (int y = 0; y < bitmap.height(); ++y) {
    readOpaqueRow(bitmap, y, reinterpret_cast<uint32_t*>(wide.scanLine(y)));
  }
  return wide;
}

}  // namespace

PixelView view32Of(Bitmap& bitmap) {
  const PixelFormat before = bitmap.pixelFormat();
  if (before == PixelFormat::pfDevice) {
    // Already 32-bit memory: settled as pf32bit, then made opaque in one run
    // over memory (32-bit rows have no bytes beyond their pixels).
    bitmap.setPixelFormat(PixelFormat::pf32bit);
    auto* pixels = reinterpret_cast<uint32_t*>(bitmap.bits());
    const size_t count = static_cast<size_t>(bitmap.width()) * bitmap.height();
    for (size_t i = 0; i < count; ++i) pixels[i] |= 0xFF000000u;
  } else if (before != PixelFormat::pf32bit) {
    // The toolkit's conversion, row by row with the vector kernels.
    bitmap = opaqueCopy32(bitmap);
  }
  return viewOf(bitmap);
}

PixelBuffer paddedCopy(ConstPixelView image, int radius) {
  require32(image);
  if (image.empty()) throw Error(kPixelFormatNotSupported);
  const int64_t r = std::max(radius, 0);
  const int64_t width = image.width() + 2 * r;
  const int64_t height = image.height() + 2 * r;
  // The same ceiling as any bitmap: a huge radius must not take the machine.
  if (width * 4 > kMaxBitmapBytes || height > kMaxBitmapBytes / (width * 4)) {
    throw OutOfMemoryError(kScanLineAllocationFailed);
  }
  // Every byte is written below (32-bit rows have no padding).
  PixelBuffer buffer(static_cast<int>(width), static_cast<int>(height),
                     PixelFormat::pf32bit, PixelBuffer::Contents::unset);
  const PixelView padded = buffer.view();
  const size_t rowBytes = 4 * static_cast<size_t>(image.width());
  for (int y = 0; y < image.height(); ++y) {
    const uint8_t* from = image.row(y);
    auto* to = reinterpret_cast<uint32_t*>(padded.row(static_cast<int>(r + y)));
    uint32_t first, last;
    std::memcpy(&first, from, 4);
    std::memcpy(&last, from + rowBytes - 4, 4);
    std::fill(to, to + r, first);
    std::memcpy(to + r, from, rowBytes);
    std::fill(to + r + image.width(), to + width, last);
  }
  const size_t paddedBytes = 4 * static_cast<size_t>(width);
  for (int64_t i = 0; i < r; ++i) {
    std::memcpy(padded.row(static_cast<int>(r + image.height() + i)),
                padded.row(static_cast<int>(r + image.height() - 1)),
                paddedBytes);
    std::memcpy(padded.row(static_cast<int>(i)),
                padded.row(static_cast<int>(r)), paddedBytes);
  }
  return buffer;
}

void thresholdBits(PixelView pixels, int threshold) {
  require32(pixels);
  if (pixels.empty()) return;
  for (int y = 0; y < pixels.height(); ++y) {
    thresholdRow(pixels.row(y), static_cast<size_t>(pixels.width()), threshold);
  }
}

int medianLevel(ConstPixelView pixels) {
  require32(pixels);
  if (pixels.empty()) return 255;
  const int columns = std::max(pixels.width() / 8, 1);
  const int rows = std::max(pixels.height() / 8, 1);
  int64_t histogram[256] = {};
  for (int row = 0; row < rows; ++row) {
    const uint8_t* line = pixels.row(8 * row);
    for (int column = 0; column < columns; ++column) {
      const uint8_t* p = line + 32 * static_cast<size_t>(column);
      ++histogram[p[0]];
      ++histogram[p[1]];
      ++histogram[p[2]];
    }
  }
  const int64_t samples = int64_t{pixels.width() / 8} * (pixels.height() / 8);
  const int64_t target = samples * 3 / 2;
  int64_t sum = 0;
  int level = 255;
  for (; level > 0; --level) {
    sum += histogram[level];
    if (sum >= target) break;
  }
  return level;
}

void medianBits(PixelView pixels, int radius) {
  require32(pixels);
  if (pixels.empty()) return;
  if (radius <= 1) {
    medianBits3(pixels);
  } else {
    medianBitsSliding(pixels, radius);
  }
}

void medianBitsSliding(PixelView pixels, int radius) {
  require32(pixels);
  if (pixels.empty()) return;
  const int r = std::max(radius, 1);
  const PixelBuffer padded = paddedCopy(pixels, r);
  const ConstPixelView window = padded.view();
  const int n = 2 * r + 1;
  const int rank = (n * n + 1) / 2;
  // Both walks find the same value since n * n is odd; starting at the end
  // nearer the typical brightness only makes the walk shorter.
  const bool upward = medianLevel(pixels) < 128;
  int histogram[3][256];
  auto medianOf = [&](const int* counts) {
    int sum = 0;
    if (upward) {
      for (int level = 0; level < 255; ++level) {
        sum += counts[level];
        if (sum >= rank) return level;
      }
      return 255;
    }
    for (int level = 255; level > 0; --level) {
      sum += counts[level];
      if (sum >= rank) return level;
    }
    return 0;
  };
  for (int y = 0; y < pixels.height(); ++y) {
    std::memset(histogram, 0, sizeof histogram);
    for (int wy = 0; wy < n; ++wy) {
      const uint8_t* p = window.row(y + wy);
      for (int wx = 0; wx < n; ++wx, p += 4) {
        ++histogram[0][p[0]];
        ++histogram[1][p[1]];
        ++histogram[2][p[2]];
      }
    }
    uint8_t* out = pixels.row(y);
    for (int x = 0; x < pixels.width(); ++x, out += 4) {
      for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<uint8_t>(medianOf(histogram[c]));
      }
      if (x + 1 == pixels.width()) break;
      // Slide right: drop the window's left column, take the next one.
      for (int wy = 0; wy < n; ++wy) {
        const uint8_t* row = window.row(y + wy);
        const uint8_t* leaving = row + 4 * static_cast<size_t>(x);
        const uint8_t* entering = row + 4 * static_cast<size_t>(x + n);
        for (int c = 0; c < 3; ++c) {
          --histogram[c][leaving[c]];
          ++histogram[c][entering[c]];
        }
      }
    }
  }
}

void remapColor(const Bitmap& source, Color oldColor, Color newColor,
                Bitmap& destination) {
  // The library refuses a source without pixels before the destination is
  // touched.
  if (source.byteSize() == 0) {
    throw GdiplusException(GpStatus::InvalidParameter);
  }
  TGpImageAttributes attributes;
  attributes.setRemapTable(
      {ColorMap{argbFromColor(oldColor), argbFromColor(newColor)}});
  destination.setSize(source.width(), source.height());
  drawImage(destination, 0, 0, source, &attributes);
}

void thresholdInto(const Bitmap& source, Bitmap& destination, int threshold) {
  // Copying, viewing as 32 bits and thresholding, in one pass: each row
  // is converted straight into the 32-bit copy and thresholded there.
  Bitmap wide(source.width(), source.height(), PixelFormat::pf32bit);
  for (int y = 0; y < source.height(); ++y) {
    auto* row = wide.scanLine(y);
    readOpaqueRow(source, y, reinterpret_cast<uint32_t*>(row));
    thresholdRow(row, static_cast<size_t>(source.width()), threshold);
  }
  destination = std::move(wide);
}

void thresholdBitmap(Bitmap& bitmap, int threshold) {
  Bitmap temporary;
  thresholdInto(bitmap, temporary, threshold);
  bitmap = std::move(temporary);
}

void medianBitmap(const Bitmap& source, Bitmap& destination, int radius) {
  const bool inPlace = &source == &destination;
  destination.setSize(source.width(), source.height());
  if (radius == 1 && destination.pixelFormat() == PixelFormat::pf24bit &&
      !destination.empty()) {
    // Drawing into a 24-bit bitmap, converting to 32 bits, filtering and
    // going back to 24 bits keeps blue, green and red as the source has them:
    // filter the source's rows straight into the destination instead. Every
    // row is read before its output is stored, so this works in place too.
    const size_t count = static_cast<size_t>(source.width());
    median3Rows(
        source.width(), source.height(),
        [&](int y, uint32_t* pixels) { readOpaqueRow(source, y, pixels); },
        [&](int y, const uint32_t* pixels) {
          convertRow32To24(reinterpret_cast<const uint8_t*>(pixels),
                           destination.scanLine(y), count);
        });
    return;
  }
  if (inPlace) {  // filter a snapshot, not a moving target
    const Bitmap snapshot(source);
    medianBitmap(snapshot, destination, radius);
    return;
  }
  Canvas(destination).draw(0, 0, source);
  if (radius < 1 || radius > 256) return;
  medianBits(view32Of(destination), radius);
  destination.setPixelFormat(PixelFormat::pf24bit);
}

}  // namespace velumbra
