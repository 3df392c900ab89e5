// Compiled once per SIMD target: foreach_target.h includes this file again
// for each instruction set, and HWY_DYNAMIC_DISPATCH picks one at run time.
#include "engine/finish_kernels.h"

#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/finish_kernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "toolkit/simd_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace velumbra {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Works on planes of bytes (LoadInterleaved4 / StoreInterleaved3), so the
// 24-bit side needs no shuffles and every vector holds whole pixels.
template <class D, class Rest>
HWY_INLINE void FinishVectors(D d, const uint8_t* HWY_RESTRICT source,
                              uint8_t* HWY_RESTRICT target, size_t count,
                              const RowFinish& finish, const Rest& rest) {
  using V = hn::Vec<D>;
  const V zero = hn::Zero(d);
  const V full = hn::Set(d, 0xFF);
  auto byteOf = [&](uint32_t value, int i) {
    return hn::Set(d, static_cast<uint8_t>(value >> (8 * i)));
  };
  V low[4], high[4];
  for (int i = 0; i < 4; ++i) {
    low[i] = byteOf(finish.lower, i);
    high[i] = byteOf(finish.upper, i);
  }
  // Blue below the threshold, for thresholds 1..255; 0 or less makes no ink
  // (nothing is below 0), more than 255 makes every pixel ink.
  const bool allInk = finish.threshold > 255;
  const V limit = hn::Set(
      d, static_cast<uint8_t>(allInk || finish.threshold <= 0 ? 0
                                                              : finish.threshold));
  const V ink[3] = {byteOf(finish.ink, 0), byteOf(finish.ink, 1),
                    byteOf(finish.ink, 2)};
  auto step = [&](size_t i) {
    V p[4];
    hn::LoadInterleaved4(d, source + 4 * i, p[0], p[1], p[2], p[3]);
    const V colour = hn::Or(p[0], hn::Or(p[1], p[2]));
    auto white = hn::And(hn::Eq(colour, zero),
                         hn::Or(hn::Eq(p[3], zero), hn::Eq(p[3], full)));
    if (finish.keys) {
      // Saturating differences are 0 exactly inside the bounds.
      V outside = zero;
      for (int c = 0; c < 4; ++c) {
        outside = hn::Or(outside, hn::Or(hn::SaturatedSub(low[c], p[c]),
                                         hn::SaturatedSub(p[c], high[c])));
      }
      white = hn::Or(white, hn::Eq(outside, zero));
    }
    if (!finish.paint) {
      hn::StoreInterleaved3(hn::IfThenElse(white, full, p[0]),
                            hn::IfThenElse(white, full, p[1]),
                            hn::IfThenElse(white, full, p[2]), d,
                            target + 3 * i);
      return;
    }
    // White is blue 255, never below a limit of 1..255.
    const auto below = hn::Not(hn::Eq(hn::SaturatedSub(limit, p[0]), zero));
    const auto dark = allInk ? hn::Eq(zero, zero) : hn::AndNot(white, below);
    hn::StoreInterleaved3(hn::IfThenElse(dark, ink[0], full),
                          hn::IfThenElse(dark, ink[1], full),
                          hn::IfThenElse(dark, ink[2], full), d,
                          target + 3 * i);
  };
  ForEachVectorThenRest(count, hn::Lanes(d), step, rest);
}

// Wide vectors leave up to 63 pixels of a row; 16-pixel vectors take most
// of them before the scalar form.
void FinishKeyedRow(const uint8_t* HWY_RESTRICT source,
                    uint8_t* HWY_RESTRICT target, size_t count,
                    const RowFinish& finish) {
  auto plain = [&](size_t i, size_t n) {
    scalar::finishKeyedRow(source + 4 * i, target + 3 * i, n, finish);
  };
  FinishVectors(hn::ScalableTag<uint8_t>(), source, target, count, finish,
                [&](size_t i, size_t n) {
                  FinishVectors(hn::CappedTag<uint8_t, 16>(), source + 4 * i,
                                target + 3 * i, n, finish,
                                [&](size_t j, size_t m) { plain(i + j, m); });
                });
}

}  // namespace HWY_NAMESPACE
}  // namespace velumbra
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velumbra {

HWY_EXPORT(FinishKeyedRow);

void finishKeyedRow(const uint8_t* source, uint8_t* target, size_t count,
                    const RowFinish& finish) {
  HWY_DYNAMIC_DISPATCH(FinishKeyedRow)(source, target, count, finish);
}

namespace scalar {

namespace {

bool keyed(uint32_t p, const RowFinish& finish) {
  if (!finish.keys) return false;
  for (int b = 0; b < 32; b += 8) {
    const uint32_t byte = (p >> b) & 0xFF;
    if (byte < ((finish.lower >> b) & 0xFF) ||
        byte > ((finish.upper >> b) & 0xFF)) {
      return false;
    }
  }
  return true;
}

}  // namespace

void finishKeyedRow(const uint8_t* source, uint8_t* target, size_t count,
                    const RowFinish& finish) {
  for (size_t i = 0; i < count; ++i, source += 4, target += 3) {
    uint32_t p;
    std::memcpy(&p, source, 4);
    if (keyed(p, finish)) p = 0;
    uint32_t colour = p == 0 || p == 0xFF000000u ? 0xFFFFFFu : p & 0xFFFFFFu;
    if (finish.paint) {
      colour = static_cast<int>(colour & 0xFF) < finish.threshold
                   ? finish.ink & 0xFFFFFFu
                   : 0xFFFFFFu;
    }
    target[0] = static_cast<uint8_t>(colour);
    target[1] = static_cast<uint8_t>(colour >> 8);
    target[2] = static_cast<uint8_t>(colour >> 16);
  }
}

}  // namespace scalar
}  // namespace velumbra
#endif  // HWY_ONCE
