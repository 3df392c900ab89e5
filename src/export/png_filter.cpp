// Compiled once per SIMD target: foreach_target.h includes this file again
// for each instruction set, and HWY_DYNAMIC_DISPATCH picks one at run time.
#include "export/png_filter.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "export/png_filter.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "toolkit/simd_rows-inl.h"

#ifndef VELUMBRA_EXPORT_PNG_FILTER_ONCE
#define VELUMBRA_EXPORT_PNG_FILTER_ONCE
namespace velumbra {
namespace {

// The pixels [from, from + count) of the row, the one before `from` (if
// any) being their left neighbour; `out` points at the row's first pixel
// after the filter byte.
void subPixels(const uint8_t* pixels, size_t from, size_t count, int channels,
               uint8_t* out) {
  static constexpr int kPngOrder[4] = {2, 1, 0, 3};
  const size_t bytes = static_cast<size_t>(channels);
  for (size_t x = from; x < from + count; ++x) {
    const uint8_t* pixel = pixels + x * bytes;
    for (int c = 0; c < channels; ++c) {
      const uint8_t left = x > 0 ? pixel[kPngOrder[c] - channels] : 0;
      out[x * bytes + c] = static_cast<uint8_t>(pixel[kPngOrder[c]] - left);
    }
  }
}

}  // namespace
}  // namespace velumbra
#endif  // VELUMBRA_EXPORT_PNG_FILTER_ONCE

HWY_BEFORE_NAMESPACE();
namespace velumbra {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Planes of bytes: each vector holds one channel of whole pixels, and the
// left neighbours are the same load one pixel earlier, so the first pixel
// (whose neighbour is 0) is left to the plain form.
void FilterRowSub(const uint8_t* HWY_RESTRICT pixels, size_t count,
                  int channels, uint8_t* HWY_RESTRICT out) {
  out[0] = 1;
  uint8_t* const data = out + 1;
  subPixels(pixels, 0, count < 1 ? count : 1, channels, data);
  if (count <= 1) return;
  const hn::ScalableTag<uint8_t> d;
  using V = hn::Vec<decltype(d)>;
  const size_t rest = count - 1;
  auto plain = [&](size_t i, size_t n) {
    subPixels(pixels, 1 + i, n, channels, data);
  };
  if (channels == 3) {
    ForEachVectorThenRest(rest, hn::Lanes(d), [&](size_t i) {
      const uint8_t* at = pixels + 3 * (1 + i);
      V b, g, r, lb, lg, lr;
      hn::LoadInterleaved3(d, at, b, g, r);
      hn::LoadInterleaved3(d, at - 3, lb, lg, lr);
      hn::StoreInterleaved3(hn::Sub(r, lr), hn::Sub(g, lg), hn::Sub(b, lb), d,
                            data + 3 * (1 + i));
    }, plain);
    return;
  }
  ForEachVectorThenRest(rest, hn::Lanes(d), [&](size_t i) {
    const uint8_t* at = pixels + 4 * (1 + i);
    V b, g, r, a, lb, lg, lr, la;
    hn::LoadInterleaved4(d, at, b, g, r, a);
    hn::LoadInterleaved4(d, at - 4, lb, lg, lr, la);
    hn::StoreInterleaved4(hn::Sub(r, lr), hn::Sub(g, lg), hn::Sub(b, lb),
                          hn::Sub(a, la), d, data + 4 * (1 + i));
  }, plain);
}

}  // namespace HWY_NAMESPACE
}  // namespace velumbra
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velumbra {

HWY_EXPORT(FilterRowSub);

void filterRowSub(const uint8_t* pixels, size_t count, int channels,
                  uint8_t* out) {
  HWY_DYNAMIC_DISPATCH(FilterRowSub)(pixels, count, channels, out);
}

namespace scalar {

void filterRowSub(const uint8_t* pixels, size_t count, int channels,
                  uint8_t* out) {
  out[0] = 1;
  subPixels(pixels, 0, count, channels, out + 1);
}

}  // namespace scalar
}  // namespace velumbra
#endif  // HWY_ONCE
