// Compiled once per SIMD target: foreach_target.h includes this file again
// for each instruction set, and HWY_DYNAMIC_DISPATCH picks one at run time.
#include "engine/filter_kernels.h"

#include <algorithm>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/filter_kernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "toolkit/simd_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace velumbra {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Both loops run whole vectors and hand the pixels left over to the scalar
// form (ForEachVectorThenRest).

void ThresholdRow(uint8_t* HWY_RESTRICT row, size_t count, int threshold) {
  const hn::ScalableTag<uint32_t> d;
  // Blue is 0..255, so any threshold above 255 acts as 256.
  const auto limit =
      hn::Set(d, static_cast<uint32_t>(std::clamp(threshold, 0, 256)));
  const auto blueMask = hn::Set(d, 0xFFu);
  const auto alphaMask = hn::Set(d, 0xFF000000u);
  const auto colourMask = hn::Set(d, 0x00FFFFFFu);
  auto* pixels = reinterpret_cast<uint32_t*>(row);
  auto step = [&](size_t i) {
    const auto p = hn::LoadU(d, pixels + i);
    const auto dark = hn::Lt(hn::And(p, blueMask), limit);
    hn::StoreU(
        hn::IfThenElse(dark, hn::And(p, alphaMask), hn::Or(p, colourMask)), d,
        pixels + i);
  };
  ForEachVectorThenRest(count, hn::Lanes(d), step, [&](size_t i, size_t n) {
    scalar::thresholdRow(row + 4 * i, n, threshold);
  });
}

// The median of nine values without sorting them: sort each column of three,
// then the median is the median of (the largest of the column minima, the
// median of the column middles, the smallest of the column maxima). Works on
// bytes, so blue, green, red and alpha of 32-bit pixels are separate lanes and
// the neighbour to the left or right is four bytes away.
void MedianRow3(const uint8_t* HWY_RESTRICT above,
                const uint8_t* HWY_RESTRICT middle,
                const uint8_t* HWY_RESTRICT below, uint8_t* HWY_RESTRICT out,
                size_t count) {
  const hn::ScalableTag<uint8_t> d;
  // A vector holds whole pixels, so the alpha pattern fits every vector (not
  // so on the scalar target's one-lane vectors).
  const size_t pixelsPerVector = hn::Lanes(d) / 4;
  if (pixelsPerVector == 0) {
    scalar::medianRow3(above, middle, below, out, count);
    return;
  }
  const hn::Repartition<uint32_t, decltype(d)> d32;
  const auto alphaBytes = hn::BitCast(d, hn::Set(d32, 0xFF000000u));
  using V = hn::Vec<decltype(d)>;
  // Column k (0: left neighbour, 1: the pixel, 2: right neighbour) sorted
  // into its low, middle and high value.
  auto column = [&](size_t j, V& low, V& mid, V& high) {
    const V a = hn::LoadU(d, above + j);
    const V b = hn::LoadU(d, middle + j);
    const V c = hn::LoadU(d, below + j);
    const V ab_low = hn::Min(a, b);
    const V ab_high = hn::Max(a, b);
    high = hn::Max(ab_high, c);
    const V rest = hn::Min(ab_high, c);
    low = hn::Min(ab_low, rest);
    mid = hn::Max(ab_low, rest);
  };
  auto median3 = [](V a, V b, V c) {
    return hn::Max(hn::Min(a, b), hn::Min(hn::Max(a, b), c));
  };
  auto step = [&](size_t x) {
    const size_t j = 4 * x;  // pixel x of the output, x + 1 of the inputs
    V low0, mid0, high0, low1, mid1, high1, low2, mid2, high2;
    column(j, low0, mid0, high0);
    column(j + 4, low1, mid1, high1);
    column(j + 8, low2, mid2, high2);
    const V lows = hn::Max(low0, hn::Max(low1, low2));
    const V highs = hn::Min(high0, hn::Min(high1, high2));
    const V mids = median3(mid0, mid1, mid2);
    const V median = median3(lows, mids, highs);
    const V centre = hn::LoadU(d, middle + j + 4);
    hn::StoreU(hn::IfVecThenElse(alphaBytes, centre, median), d, out + j);
  };
  ForEachVectorThenRest(count, pixelsPerVector, step, [&](size_t x, size_t n) {
    scalar::medianRow3(above + 4 * x, middle + 4 * x, below + 4 * x,
                       out + 4 * x, n);
  });
}

}  // namespace HWY_NAMESPACE
}  // namespace velumbra
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velumbra {

HWY_EXPORT(ThresholdRow);
HWY_EXPORT(MedianRow3);

void thresholdRow(uint8_t* row, size_t count, int threshold) {
  HWY_DYNAMIC_DISPATCH(ThresholdRow)(row, count, threshold);
}

void medianRow3(const uint8_t* above, const uint8_t* middle,
                const uint8_t* below, uint8_t* out, size_t count) {
  HWY_DYNAMIC_DISPATCH(MedianRow3)(above, middle, below, out, count);
}

namespace scalar {

void thresholdRow(uint8_t* row, size_t count, int threshold) {
  for (size_t i = 0; i < count; ++i) {
    uint8_t* p = row + 4 * i;
    const uint8_t level = p[0] < threshold ? 0 : 255;
    p[0] = p[1] = p[2] = level;
  }
}

void medianRow3(const uint8_t* above, const uint8_t* middle,
                const uint8_t* below, uint8_t* out, size_t count) {
  for (size_t x = 0; x < count; ++x) {
    for (size_t c = 0; c < 3; ++c) {
      uint8_t v[9];
      for (size_t k = 0; k < 3; ++k) {
        const size_t j = 4 * (x + k) + c;
        v[3 * k] = above[j];
        v[3 * k + 1] = middle[j];
        v[3 * k + 2] = below[j];
      }
      std::nth_element(v, v + 4, v + 9);
      out[4 * x + c] = v[4];
    }
    out[4 * x + 3] = middle[4 * (x + 1) + 3];
  }
}

}  // namespace scalar
}  // namespace velumbra
#endif  // HWY_ONCE
