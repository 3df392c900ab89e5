#include "engine/lighting.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/cleanup_kernels.h"
#include "engine/leptonica_pix.h"
#include "toolkit/errors.h"

namespace velumbra {
namespace {

// The closing's window in map cells, and the map's reduction: at 1/8 of the
// page a window of 9 cells spans 72 page pixels, wider than a pen stroke or
// a line of text at 300 dpi and narrower than a fold's shadow.
constexpr int kClosingCells = 5;
constexpr int kMapScale = 8;
// The box smoothing of the closed map, in cells each side.
constexpr int kSmoothCells = 1;

// One channel of a 32-bit Pix (COLOR_RED ...) closed and smoothed.
PixPtr closedChannel(PIX* reduced, int channel) {
  PixPtr plane = checkedPix(pixGetRGBComponent(reduced, channel),
                            "splitting the colour channels");
  const int width = pixGetWidth(plane.get());
  const int height = pixGetHeight(plane.get());
  // Leptonica wants odd windows; on a tiny page the window shrinks to it.
  const int window = std::max(1, std::min({kClosingCells, width, height}) | 1);
  // Leptonica's closing treats the outside as black, then as white, which
  // lifts the map toward the page's edges: a shadow that deepens to the
  // edge (a fold) would stay grey there. The edge's own values repeated
  // outside keep such a slope as it is.
  const int border = window;
  const PixPtr padded = checkedPix(
      pixAddContinuedBorder(plane.get(), border, border, border, border),
      "padding the paper map");
  const PixPtr closedPadded = checkedPix(
      pixCloseGray(padded.get(), window, window), "closing the paper map");
  PixPtr closed = checkedPix(
      pixRemoveBorder(closedPadded.get(), border), "trimming the paper map");
  if (width > 2 * kSmoothCells + 1 && height > 2 * kSmoothCells + 1) {
    closed = checkedPix(pixBlockconv(closed.get(), kSmoothCells, kSmoothCells),
                        "smoothing the paper map");
  }
  return closed;
}

int percentile(std::vector<int> values, double fraction) {
  if (values.empty()) return 255;
  const auto index = static_cast<size_t>(
      std::clamp(fraction * static_cast<double>(values.size() - 1), 0.0,
                 static_cast<double>(values.size() - 1)));
  std::nth_element(values.begin(), values.begin() + index, values.end());
  return values[index];
}

// For each page coordinate, the map cell before it and the weight (0..256)
// of the cell after it, between cell centres; clamped at the borders.
struct Interpolation {
  std::vector<int> cell;
  std::vector<int> weight;
};

Interpolation interpolation(int pageSize, int cells, int scale) {
  Interpolation result;
  result.cell.resize(static_cast<size_t>(pageSize));
  result.weight.resize(static_cast<size_t>(pageSize));
  for (int p = 0; p < pageSize; ++p) {
    const double at = std::clamp((p + 0.5) / scale - 0.5, 0.0,
                                 static_cast<double>(cells - 1));
    const int cell = std::min(static_cast<int>(at), std::max(cells - 2, 0));
    result.cell[static_cast<size_t>(p)] = cell;
    result.weight[static_cast<size_t>(p)] =
        cells > 1 ? static_cast<int>(std::lround((at - cell) * 256)) : 0;
  }
  return result;
}

}  // namespace

PaperMap PaperMap::measure(PIX* halfPage, int pageWidth, int pageHeight,
                           Color paper) {
  quietLeptonica();
  PaperMap map;
  map.pageWidth_ = pageWidth;
  map.pageHeight_ = pageHeight;
  // Halve the half-size page until the cells are kMapScale page pixels or
  // the page is too small to halve further.
  PixPtr reduced;
  PIX* current = halfPage;
  map.scale_ = 2;
  while (map.scale_ < kMapScale && pixGetWidth(current) >= 8 &&
         pixGetHeight(current) >= 8) {
    reduced = halvedColorPix(current);
    current = reduced.get();
    map.scale_ *= 2;
  }
  const PixPtr planes[3] = {closedChannel(current, COLOR_BLUE),
                            closedChannel(current, COLOR_GREEN),
                            closedChannel(current, COLOR_RED)};
  map.columns_ = pixGetWidth(planes[0].get());
  map.rows_ = pixGetHeight(planes[0].get());
  map.cells_.resize(static_cast<size_t>(map.columns_) * map.rows_);

  // Cells far darker than the paper hold no paper: they take its colour.
  const int paperLuminance =
      luminanceOf(redOf(paper), greenOf(paper), blueOf(paper));
  const float paperChannels[3] = {static_cast<float>(blueOf(paper)),
                                  static_cast<float>(greenOf(paper)),
                                  static_cast<float>(redOf(paper))};
  std::vector<int> luminances;
  luminances.reserve(map.cells_.size());
  double sums[3] = {0, 0, 0};
  size_t paperCells = 0;
  for (int row = 0; row < map.rows_; ++row) {
    for (int column = 0; column < map.columns_; ++column) {
      Cell& cell = map.cells_[static_cast<size_t>(row) * map.columns_ + column];
      int value[3];
      for (int c = 0; c < 3; ++c) {
        const l_uint32* line = pixGetData(planes[c].get()) +
                               static_cast<ptrdiff_t>(row) * pixGetWpl(planes[c].get());
        value[c] = GET_DATA_BYTE(line, column);
      }
      const int luminance = luminanceOf(value[2], value[1], value[0]);
      if (2 * luminance < paperLuminance || luminance == 0) {
        std::copy(paperChannels, paperChannels + 3, cell.channel);
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        cell.channel[c] = static_cast<float>(std::max(value[c], 1));
        sums[c] += value[c];
      }
      luminances.push_back(luminance);
      ++paperCells;
    }
  }
  if (paperCells == 0) {
    map.mean_ = paper;
    map.darkest_ = map.brightest_ = paperLuminance;
    return map;
  }
  auto meanOf = [&](int c) {
    return static_cast<uint8_t>(std::lround(sums[c] / paperCells));
  };
  map.mean_ = rgb(meanOf(2), meanOf(1), meanOf(0));
  map.darkest_ = percentile(luminances, 0.01);
  map.brightest_ = percentile(luminances, 0.99);
  return map;
}

void PaperMap::flatten(Bitmap& page) const {
  if (empty()) return;
  if (page.width() != pageWidth_ || page.height() != pageHeight_ ||
      page.pixelFormat() != PixelFormat::pf24bit) {
    throw Error("The lighting map does not fit the page.");
  }
  // Factors mean / map in 1/1024 steps (cleanup_kernels.h), held below 64
  // (a map value of 1 on a bright paper) so that they fit 16 bits.
  const float mean[3] = {static_cast<float>(blueOf(mean_)),
                         static_cast<float>(greenOf(mean_)),
                         static_cast<float>(redOf(mean_))};
  std::vector<uint16_t> cellFactors(cells_.size() * 3);
  for (size_t i = 0; i < cells_.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      cellFactors[3 * i + c] = static_cast<uint16_t>(std::lround(
          std::min(mean[c] / cells_[i].channel[c], 63.0f) * kFactorOne));
    }
  }
  const Interpolation across = interpolation(pageWidth_, columns_, scale_);
  const int nextColumn = columns_ > 1 ? 3 : 0;
  // Every pixel's factors along the rows of cell centres, the map's rows
  // interpolated across; a page row then only blends the two rows of
  // centres around it.
  auto centreRow = [&](int mapRow, std::vector<uint16_t>& out) {
    const uint16_t* cells = cellFactors.data() + 3 * columns_ * mapRow;
    for (int x = 0; x < pageWidth_; ++x) {
      const uint16_t* left = cells + 3 * across.cell[x];
      const int wx = across.weight[x];
      for (int c = 0; c < 3; ++c) {
        out[3 * x + c] = static_cast<uint16_t>(
            (left[c] * (256 - wx) + left[c + nextColumn] * wx) >> 8);
      }
    }
  };
  const Interpolation down = interpolation(pageHeight_, rows_, scale_);
  const size_t count = static_cast<size_t>(pageWidth_) * 3;
  std::vector<uint16_t> above(count), below(count), factors(count);
  int loaded = -2;  // the map row `above` holds (none yet)
  for (int y = 0; y < pageHeight_; ++y) {
    const int mapRow = down.cell[y];
    if (mapRow != loaded) {
      if (mapRow == loaded + 1) {
        std::swap(above, below);
      } else {
        centreRow(mapRow, above);
      }
      centreRow(std::min(mapRow + 1, rows_ - 1), below);
      loaded = mapRow;
    }
    blendFactorRows(above.data(), below.data(), factors.data(), count,
                    down.weight[y]);
    scaleBytes(page.scanLine(y), factors.data(), count);
  }
}

}  // namespace velumbra
