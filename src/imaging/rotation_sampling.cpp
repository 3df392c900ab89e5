// Compiled once per SIMD target: foreach_target.h includes this file again
// for each instruction set, and HWY_DYNAMIC_DISPATCH picks one at run time.

// Every product and every sum rounds on its own, on every target, as in the
// scalar form: a target with fused multiply-add would otherwise round a
// product and sum once (GCC fuses by default in C++) and change bytes.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif

#include "imaging/rotation_sampling.h"

#include <algorithm>
#include <cstring>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/rotation_sampling.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "toolkit/simd_rows-inl.h"

#ifndef VELUMBRA_IMAGING_ROTATION_SAMPLING_ONCE
#define VELUMBRA_IMAGING_ROTATION_SAMPLING_ONCE
namespace velumbra {
namespace {

// Columns walked at a time: the blocks of one piece are found first, then
// sampled, so the walk is written once for every target.
constexpr int kPieceColumns = 64;
constexpr int kPrefetchAhead = 16;

// One target pixel and the 4 x 4 block of the padded source it samples.
struct Tap {
  const uint32_t* block;  // top-left pixel of the block
  const CubicWeights* wx;
  const CubicWeights* wy;
  uint8_t* out;
};

// The taps of the columns [from, to] (at most kPieceColumns) whose block
// lies inside the padded copy; returns their number.
template <int kBytes>
int findTaps(const RotationJob& job, const RowSpan& span, int from, int to,
             uint8_t* row, Tap* taps) {
  int64_t u = span.u + job.stepU * (from - span.first);
  int64_t v = span.v + job.stepV * (from - span.first);
  uint8_t* out = row + static_cast<size_t>(from) * kBytes;
  int count = 0;
  for (int x = from; x <= to;
       ++x, u += job.stepU, v += job.stepV, out += kBytes) {
    const int64_t pu = phasePosition(u);
    const int64_t pv = phasePosition(v);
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
    taps[count++] =
        Tap{job.padded + static_cast<size_t>(iv - 1) * job.stride + (iu - 1),
            &job.weights[pu & (kPhases - 1)], &job.weights[pv & (kPhases - 1)],
            out};
  }
  return count;
}

// The target pixel under a tap, as 32 bits with alpha 255.
template <int kBytes>
inline uint32_t pixelAt(const uint8_t* out) {
  uint32_t pixel = 0xFF000000u;
  std::memcpy(&pixel, out, kBytes);
  return pixel;
}

template <int kBytes>
inline void storePixel(uint8_t* out, uint32_t pixel) {
  pixel |= 0xFF000000u;
  std::memcpy(out, &pixel, kBytes);  // little-endian: blue, green, red
}

// A block of one colour gives that colour without sampling: it is quicker,
// and flat areas stay exact whatever the float products add up to. A block
// wholly in the transparent margin leaves the target pixel alone. Returns
// false when the block must be sampled.
template <int kBytes>
inline bool takeUniform(const Tap& tap, bool uniform) {
  if (!uniform) return false;
  const uint32_t pixel = tap.block[0];
  if ((pixel >> 24) != 0) storePixel<kBytes>(tap.out, pixel);
  return true;
}

// Runs taps(from, to) over [from, to] in pieces of kPieceColumns columns.
template <class Piece>
inline void forEachPiece(int from, int to, const Piece& piece) {
  for (int start = from; start <= to; start += kPieceColumns) {
    piece(start, std::min(to, start + kPieceColumns - 1));
  }
}

}  // namespace
}  // namespace velumbra
#endif  // VELUMBRA_IMAGING_ROTATION_SAMPLING_ONCE

HWY_BEFORE_NAMESPACE();
namespace velumbra {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR && !HWY_HAVE_SCALABLE

// The sampling works on 32-bit float lanes, one 128-bit block per target
// pixel: lane c of a block is channel c (blue, green, red, alpha) of that
// pixel. A vector of 2^k blocks samples 2^k pixels at once, each lane with
// exactly the scalar form's operations in the scalar form's order: a product
// and a sum, never a fused multiply-add, so the bytes agree.
using DF = hn::ScalableTag<float>;

// 16 bytes from each of from[0..] plus `offset` elements, into consecutive
// blocks of a vector.
template <class D, typename T>
HWY_INLINE hn::Vec<D> LoadBlocks(D d, const T* const* from, size_t offset) {
  if constexpr (hn::MaxLanes(D()) * sizeof(T) <= 16) {
    return hn::LoadU(d, from[0] + offset);
  } else {
    const hn::Half<D> dh;
    constexpr size_t kHalfBlocks = hn::MaxLanes(D()) * sizeof(T) / 32;
    return hn::Combine(d, LoadBlocks(dh, from + kHalfBlocks, offset),
                       LoadBlocks(dh, from, offset));
  }
}

// True when all 16 pixels of the block are equal.
HWY_INLINE bool UniformBlock(const uint32_t* p, size_t stride) {
  const hn::Full128<uint32_t> d;
  const auto first = hn::Set(d, p[0]);
  auto diff = hn::Xor(hn::LoadU(d, p), first);
  diff = hn::Or(diff, hn::Xor(hn::LoadU(d, p + stride), first));
  diff = hn::Or(diff, hn::Xor(hn::LoadU(d, p + 2 * stride), first));
  diff = hn::Or(diff, hn::Xor(hn::LoadU(d, p + 3 * stride), first));
  return hn::AllTrue(d, hn::Eq(diff, hn::Zero(d)));
}

// Samples the first `valid` taps, at most one per block of a vector (the
// blocks left over repeat the first tap and are not stored), and composes
// them over their target pixels.
template <int kBytes>
void SampleGroup(const Tap* taps, size_t valid, size_t stride) {
  const DF df;
  const hn::RebindToSigned<DF> di;
  const hn::Repartition<uint8_t, DF> d8;
  using VF = hn::Vec<DF>;
  constexpr size_t kGroup = hn::MaxLanes(DF()) / 4;
  const uint8_t* rows[kGroup];
  const float* wx[kGroup];
  const float* wy[kGroup];
  alignas(HWY_MAX_BYTES) float below[4 * kGroup];
  for (size_t k = 0; k < kGroup; ++k) {
    const Tap& tap = taps[k < valid ? k : 0];
    rows[k] = reinterpret_cast<const uint8_t*>(tap.block);
    wx[k] = tap.wx->data();
    wy[k] = tap.wy->data();
    const uint32_t under = pixelAt<kBytes>(tap.out);
    for (int c = 0; c < 4; ++c) {
      below[4 * k + c] = static_cast<float>((under >> (8 * c)) & 0xFF);
    }
  }
  // Byte shuffles that spread the blue, green, red and alpha bytes of tap
  // column t of a block row over the four 32-bit lanes of its block.
  alignas(16) static constexpr uint8_t kSpread[4][16] = {
      {0, 128, 128, 128, 1, 128, 128, 128, 2, 128, 128, 128, 3, 128, 128, 128},
      {4, 128, 128, 128, 5, 128, 128, 128, 6, 128, 128, 128, 7, 128, 128, 128},
      {8, 128, 128, 128, 9, 128, 128, 128, 10, 128, 128, 128, 11, 128, 128,
       128},
      {12, 128, 128, 128, 13, 128, 128, 128, 14, 128, 128, 128, 15, 128, 128,
       128}};
  const auto spread0 = hn::LoadDup128(d8, kSpread[0]);
  const auto spread1 = hn::LoadDup128(d8, kSpread[1]);
  const auto spread2 = hn::LoadDup128(d8, kSpread[2]);
  const auto spread3 = hn::LoadDup128(d8, kSpread[3]);
  const VF wxAll = LoadBlocks(df, wx, 0);
  const VF wyAll = LoadBlocks(df, wy, 0);
  const VF wx0 = hn::Broadcast<0>(wxAll), wx1 = hn::Broadcast<1>(wxAll);
  const VF wx2 = hn::Broadcast<2>(wxAll), wx3 = hn::Broadcast<3>(wxAll);
  auto channels = [&](hn::Vec<decltype(d8)> bytes, hn::Vec<decltype(d8)> at) {
    return hn::ConvertTo(df,
                         hn::BitCast(di, hn::TableLookupBytesOr0(bytes, at)));
  };
  auto blockRow = [&](size_t r, VF wy) {
    const auto bytes = LoadBlocks(d8, rows, 4 * r * stride);
    const VF h =
        hn::Add(hn::Add(hn::Add(hn::Mul(wx0, channels(bytes, spread0)),
                                hn::Mul(wx1, channels(bytes, spread1))),
                        hn::Mul(wx2, channels(bytes, spread2))),
                hn::Mul(wx3, channels(bytes, spread3)));
    return hn::Mul(wy, h);
  };
  VF acc = hn::Zero(df);
  acc = hn::Add(acc, blockRow(0, hn::Broadcast<0>(wyAll)));
  acc = hn::Add(acc, blockRow(1, hn::Broadcast<1>(wyAll)));
  acc = hn::Add(acc, blockRow(2, hn::Broadcast<2>(wyAll)));
  acc = hn::Add(acc, blockRow(3, hn::Broadcast<3>(wyAll)));

  // As in the scalar form: coverage clamped to 0..255, each premultiplied
  // channel to 0..coverage, then the pixel below shows through the rest.
  const VF zero = hn::Zero(df);
  const VF k255 = hn::Set(df, 255.0f);
  const VF alpha = hn::Min(hn::Max(hn::Broadcast<3>(acc), zero), k255);
  const VF rest = hn::Sub(hn::Set(df, 1.0f), hn::Div(alpha, k255));
  const VF own = hn::Min(hn::Max(acc, zero), alpha);
  const VF value = hn::Add(own, hn::Mul(rest, hn::Load(df, below)));
  const VF rounded =
      hn::Add(hn::Min(hn::Max(value, zero), k255), hn::Set(df, 0.5f));
  // Truncation of a value in 0.5..255.5, as the scalar form's cast.
  const auto bytes = hn::BitCast(d8, hn::ConvertTo(di, rounded));
  // Blue, green and red of each block into the first bytes of its block.
  alignas(16) static constexpr uint8_t kPack[16] = {
      0, 4, 8, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128};
  const hn::Repartition<uint32_t, DF> du;
  alignas(HWY_MAX_BYTES) uint32_t packed[4 * kGroup];
  hn::Store(hn::BitCast(
                du, hn::TableLookupBytesOr0(bytes, hn::LoadDup128(d8, kPack))),
            du, packed);
  for (size_t k = 0; k < valid; ++k) {
    storePixel<kBytes>(taps[k].out, packed[4 * k]);
  }
}

template <int kBytes>
void SampleSpanAs(const RotationJob& job, const RowSpan& span, int from, int to,
                  uint8_t* row) {
  constexpr size_t kGroup = hn::MaxLanes(DF()) / 4;
  forEachPiece(from, to, [&](int start, int end) {
    Tap taps[kPieceColumns];
    const int found = findTaps<kBytes>(job, span, start, end, row, taps);
    Tap pending[kGroup];
    size_t waiting = 0;
    for (int i = 0; i < found; ++i) {
      if (takeUniform<kBytes>(taps[i], UniformBlock(taps[i].block, job.stride)))
        continue;
      pending[waiting++] = taps[i];
      if (waiting == kGroup) {
        SampleGroup<kBytes>(pending, kGroup, job.stride);
        waiting = 0;
      }
    }
    if (waiting > 0) SampleGroup<kBytes>(pending, waiting, job.stride);
  });
}

void SampleRotatedSpan(const RotationJob& job, const RowSpan& span, int from,
                       int to, uint8_t* row, int bytesPerPixel) {
  if (bytesPerPixel == 3) {
    SampleSpanAs<3>(job, span, from, to, row);
  } else {
    SampleSpanAs<4>(job, span, from, to, row);
  }
}

void ExpandOpaqueRow(const uint8_t* HWY_RESTRICT bgr, size_t count,
                     uint32_t* HWY_RESTRICT out) {
  const hn::ScalableTag<uint8_t> d8;
  const auto opaque = hn::Set(d8, 0xFF);
  auto step = [&](size_t i) {
    hn::Vec<decltype(d8)> b, g, r;
    hn::LoadInterleaved3(d8, bgr + 3 * i, b, g, r);
    hn::StoreInterleaved4(b, g, r, opaque, d8,
                          reinterpret_cast<uint8_t*>(out + i));
  };
  ForEachVectorThenRest(count, hn::Lanes(d8), step, [&](size_t i, size_t n) {
    scalar::expandOpaqueRow(bgr + 3 * i, n, out + i);
  });
}

// One cell per 128-bit block of 32-bit lanes: each lane is compared with
// the block's first lane over the strip's rows, and the differences are
// gathered across the block.
void UniformCells(const uint32_t* strip, size_t stride, size_t cells,
                  uint32_t* out) {
  static_assert(kCell == 4, "a cell row is one 128-bit block");
  const hn::ScalableTag<uint32_t> du;
  constexpr size_t kMaxLanes = hn::MaxLanes(du);
  const size_t lanes = hn::Lanes(du);
  const auto mixed = hn::Set(du, kMixedCell);
  auto step = [&](size_t cell) {
    const uint32_t* p = strip + kCell * cell;
    const auto top = hn::LoadU(du, p);
    const auto first = hn::Broadcast<0>(top);
    auto diff = hn::Xor(top, first);
    for (int r = 1; r < kCell; ++r) {
      diff = hn::Or(diff, hn::Xor(hn::LoadU(du, p + r * stride), first));
    }
    diff = hn::Or(diff, hn::Shuffle2301(diff));
    diff = hn::Or(diff, hn::Shuffle1032(diff));
    alignas(HWY_MAX_BYTES) uint32_t colours[kMaxLanes];
    hn::Store(hn::IfThenElse(hn::Eq(diff, hn::Zero(du)), first, mixed), du,
              colours);
    for (size_t k = 0; k < lanes / kCell; ++k) out[cell + k] = colours[kCell * k];
  };
  ForEachVectorThenRest(cells, lanes / kCell, step, [&](size_t cell, size_t n) {
    scalar::uniformCells(strip + kCell * cell, stride, n, out + cell);
  });
}

#else  // one-lane or scalable vectors: the scalar form

void SampleRotatedSpan(const RotationJob& job, const RowSpan& span, int from,
                       int to, uint8_t* row, int bytesPerPixel) {
  scalar::sampleRotatedSpan(job, span, from, to, row, bytesPerPixel);
}

void ExpandOpaqueRow(const uint8_t* bgr, size_t count, uint32_t* out) {
  scalar::expandOpaqueRow(bgr, count, out);
}

void UniformCells(const uint32_t* strip, size_t stride, size_t cells,
                  uint32_t* out) {
  scalar::uniformCells(strip, stride, cells, out);
}

#endif

}  // namespace HWY_NAMESPACE
}  // namespace velumbra
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velumbra {

HWY_EXPORT(SampleRotatedSpan);
HWY_EXPORT(ExpandOpaqueRow);
HWY_EXPORT(UniformCells);

void sampleRotatedSpan(const RotationJob& job, const RowSpan& span, int from,
                       int to, uint8_t* row, int bytesPerPixel) {
  HWY_DYNAMIC_DISPATCH(SampleRotatedSpan)
  (job, span, from, to, row, bytesPerPixel);
}

void expandOpaqueRow(const uint8_t* bgr, size_t count, uint32_t* out) {
  HWY_DYNAMIC_DISPATCH(ExpandOpaqueRow)(bgr, count, out);
}

void uniformCells(const uint32_t* strip, size_t stride, size_t cells,
                  uint32_t* out) {
  HWY_DYNAMIC_DISPATCH(UniformCells)(strip, stride, cells, out);
}

namespace scalar {
namespace {

inline float channel(uint32_t pixel, int c) {
  return static_cast<float>((pixel >> (8 * c)) & 0xFF);
}

inline uint32_t toByte(float value) {
  return static_cast<uint32_t>(std::clamp(value, 0.0f, 255.0f) + 0.5f);
}

// True when all 16 pixels of the block at p are equal.
bool uniformBlock(const uint32_t* p, size_t stride) {
  const uint32_t first = p[0];
  uint32_t diff = 0;
  for (int r = 0; r < 4; ++r, p += stride) {
    for (int t = 0; t < 4; ++t) diff |= p[t] ^ first;
  }
  return diff == 0;
}

// The block at p sampled with the weights (blue, green, red, alpha,
// premultiplied), composed over the target pixel `under`.
uint32_t sampleOver(const uint32_t* p, size_t stride, const CubicWeights& wx,
                    const CubicWeights& wy, uint32_t under) {
  float acc[4] = {0, 0, 0, 0};
  for (int r = 0; r < 4; ++r, p += stride) {
    for (int c = 0; c < 4; ++c) {
      const float h = wx[0] * channel(p[0], c) + wx[1] * channel(p[1], c) +
                      wx[2] * channel(p[2], c) + wx[3] * channel(p[3], c);
      acc[c] += wy[r] * h;
    }
  }
  // The cubic's negative lobes can push coverage past 0..1 near an edge;
  // clamping each premultiplied channel into 0..alpha keeps a white picture
  // from darkening its surroundings.
  const float alpha = std::clamp(acc[3], 0.0f, 255.0f);
  const float rest = 1.0f - alpha / 255.0f;
  uint32_t out = 0xFF000000u;
  for (int c = 0; c < 3; ++c) {
    const float own = std::clamp(acc[c], 0.0f, alpha);
    out |= toByte(own + rest * channel(under, c)) << (8 * c);
  }
  return out;
}

template <int kBytes>
void sampleSpanAs(const RotationJob& job, const RowSpan& span, int from, int to,
                  uint8_t* row) {
  forEachPiece(from, to, [&](int start, int end) {
    Tap taps[kPieceColumns];
    const int found = findTaps<kBytes>(job, span, start, end, row, taps);
    for (int i = 0; i < found; ++i) {
      const Tap& tap = taps[i];
      if (takeUniform<kBytes>(tap, uniformBlock(tap.block, job.stride))) {
        continue;
      }
      storePixel<kBytes>(tap.out,
                         sampleOver(tap.block, job.stride, *tap.wx, *tap.wy,
                                    pixelAt<kBytes>(tap.out)));
    }
  });
}

}  // namespace

void sampleRotatedSpan(const RotationJob& job, const RowSpan& span, int from,
                       int to, uint8_t* row, int bytesPerPixel) {
  if (bytesPerPixel == 3) {
    sampleSpanAs<3>(job, span, from, to, row);
  } else {
    sampleSpanAs<4>(job, span, from, to, row);
  }
}

void expandOpaqueRow(const uint8_t* bgr, size_t count, uint32_t* out) {
  for (size_t i = 0; i < count; ++i, bgr += 3) {
    out[i] = 0xFF000000u | uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 |
             bgr[0];
  }
}

void uniformCells(const uint32_t* strip, size_t stride, size_t cells,
                  uint32_t* out) {
  for (size_t i = 0; i < cells; ++i) {
    const uint32_t* p = strip + kCell * i;
    const uint32_t first = p[0];
    uint32_t diff = 0;
    for (int r = 0; r < kCell; ++r) {
      for (int c = 0; c < kCell; ++c) diff |= p[r * stride + c] ^ first;
    }
    out[i] = diff == 0 ? first : kMixedCell;
  }
}

}  // namespace scalar
}  // namespace velumbra
#endif  // HWY_ONCE
