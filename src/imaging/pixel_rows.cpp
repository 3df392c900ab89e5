// Compiled once per SIMD target: foreach_target.h includes this file again
// for each instruction set, and HWY_DYNAMIC_DISPATCH picks one at run time.
#include "imaging/pixel_rows.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/pixel_rows.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "toolkit/simd_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace velumbra {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Works on 16-bit lanes so that alpha times channel fits; the 8-bit pixels
// are read as half vectors and widened.
void ComposeOverWhiteRow(const uint8_t* HWY_RESTRICT bgra,
                         uint8_t* HWY_RESTRICT bgr, size_t count) {
  const hn::ScalableTag<uint16_t> d16;
  const hn::Rebind<int16_t, decltype(d16)> di16;
  const hn::Rebind<uint8_t, decltype(d16)> d8;
  const auto k255 = hn::Set(d16, 255);
  const auto k128 = hn::Set(d16, 128);
  // 255 - round(a * (255 - c) / 255); the division by 255 with rounding is
  // (y + 128 + ((y + 128) >> 8)) >> 8, exact for y <= 255 * 255.
  // The result is at most 255, so narrowing through signed 16 bits (the
  // narrowing the library offers) loses nothing.
  const auto blend = [&](auto c, auto a) {
    const auto y = hn::Add(hn::Mul(a, hn::Sub(k255, c)), k128);
    const auto v =
        hn::Sub(k255, hn::ShiftRight<8>(hn::Add(y, hn::ShiftRight<8>(y))));
    return hn::DemoteTo(d8, hn::BitCast(di16, v));
  };
  auto step = [&](size_t i) {
    hn::Vec<decltype(d8)> b, g, r, a;
    hn::LoadInterleaved4(d8, bgra + 4 * i, b, g, r, a);
    const auto a16 = hn::PromoteTo(d16, a);
    hn::StoreInterleaved3(blend(hn::PromoteTo(d16, b), a16),
                          blend(hn::PromoteTo(d16, g), a16),
                          blend(hn::PromoteTo(d16, r), a16), d8, bgr + 3 * i);
  };
  ForEachVectorThenRest(count, hn::Lanes(d16), step, [&](size_t i, size_t n) {
    scalar::composeOverWhiteRow(bgra + 4 * i, bgr + 3 * i, n);
  });
}

void RgbaToBgrRow(const uint8_t* HWY_RESTRICT rgba, uint8_t* HWY_RESTRICT bgr,
                  size_t count) {
  const hn::ScalableTag<uint8_t> d8;
  auto step = [&](size_t i) {
    hn::Vec<decltype(d8)> r, g, b, a;
    hn::LoadInterleaved4(d8, rgba + 4 * i, r, g, b, a);
    hn::StoreInterleaved3(b, g, r, d8, bgr + 3 * i);
  };
  ForEachVectorThenRest(count, hn::Lanes(d8), step, [&](size_t i, size_t n) {
    scalar::rgbaToBgrRow(rgba + 4 * i, bgr + 3 * i, n);
  });
}

}  // namespace HWY_NAMESPACE
}  // namespace velumbra
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velumbra {

HWY_EXPORT(ComposeOverWhiteRow);
HWY_EXPORT(RgbaToBgrRow);

void composeOverWhiteRow(const uint8_t* bgra, uint8_t* bgr, size_t count) {
  HWY_DYNAMIC_DISPATCH(ComposeOverWhiteRow)(bgra, bgr, count);
}

void rgbaToBgrRow(const uint8_t* rgba, uint8_t* bgr, size_t count) {
  HWY_DYNAMIC_DISPATCH(RgbaToBgrRow)(rgba, bgr, count);
}

namespace scalar {

void composeOverWhiteRow(const uint8_t* bgra, uint8_t* bgr, size_t count) {
  for (size_t i = 0; i < count; ++i, bgra += 4, bgr += 3) {
    const unsigned a = bgra[3];
    for (int c = 0; c < 3; ++c) {
      bgr[c] = static_cast<uint8_t>(255 - (a * (255u - bgra[c]) + 127) / 255);
    }
  }
}

void rgbaToBgrRow(const uint8_t* rgba, uint8_t* bgr, size_t count) {
  for (size_t i = 0; i < count; ++i, rgba += 4, bgr += 3) {
    bgr[0] = rgba[2];
    bgr[1] = rgba[1];
    bgr[2] = rgba[0];
  }
}

}  // namespace scalar
}  // namespace velumbra
#endif  // HWY_ONCE
