// Compiled once per SIMD target: foreach_target.h includes this file again
// for each instruction set, and HWY_DYNAMIC_DISPATCH picks one at run time.
#include "engine/finish_kernels.h"

#include <algorithm>
#include <cstring>
#include <utility>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/finish_kernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "toolkit/simd_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace velumbra {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// What the finish needs in every lane, made once per row.
template <class D>
struct FinishConstants {
  using V = hn::Vec<D>;
  FinishConstants(D d, const RowFinish& finish)
      : paint(finish.paint), allInk(finish.threshold > 255) {
    auto byteOf = [&](uint32_t value, int i) {
      return hn::Set(d, static_cast<uint8_t>(value >> (8 * i)));
    };
    for (int i = 0; i < 4; ++i) {
      low[i] = byteOf(finish.lower, i);
      high[i] = byteOf(finish.upper, i);
    }
    for (int i = 0; i < 3; ++i) ink[i] = byteOf(finish.ink, i);
    // Blue below the threshold, for thresholds 1..255; 0 or less makes no
    // ink (nothing is below 0), more than 255 makes every pixel ink.
    limit = hn::Set(d, static_cast<uint8_t>(
                           allInk || finish.threshold <= 0 ? 0 : finish.threshold));
  }

  // Whether each of the first `channels` planes lies within the key's bounds.
  template <size_t channels>
  HWY_INLINE hn::Mask<D> inKey(D d, const V* p) const {
    // Saturating differences are 0 exactly inside the bounds.
    V outside = hn::Zero(d);
    for (size_t c = 0; c < channels; ++c) {
      outside = hn::Or(outside, hn::Or(hn::SaturatedSub(low[c], p[c]),
                                       hn::SaturatedSub(p[c], high[c])));
    }
    return hn::Eq(outside, hn::Zero(d));
  }

  // Writes blue, green and red of the pixels as 24-bit pixels: white where
  // `white`, else their colour, or in paint mode ink or white by blue.
  HWY_INLINE void store(D d, const V* p, hn::Mask<D> white,
                        uint8_t* HWY_RESTRICT target) const {
    const V full = hn::Set(d, 0xFF);
    if (!paint) {
      hn::StoreInterleaved3(hn::IfThenElse(white, full, p[0]),
                            hn::IfThenElse(white, full, p[1]),
                            hn::IfThenElse(white, full, p[2]), d, target);
      return;
    }
    // White is blue 255, never below a limit of 1..255.
    const V zero = hn::Zero(d);
    const auto below = hn::Not(hn::Eq(hn::SaturatedSub(limit, p[0]), zero));
    const auto dark = allInk ? hn::Eq(zero, zero) : hn::AndNot(white, below);
    hn::StoreInterleaved3(hn::IfThenElse(dark, ink[0], full),
                          hn::IfThenElse(dark, ink[1], full),
                          hn::IfThenElse(dark, ink[2], full), d, target);
  }

  V low[4], high[4], ink[3], limit;
  bool paint;
  bool allInk;
};

// The finish of pixels read from a 24-bit row: opaque, pure black marked.
template <class D>
struct OpaqueFinish {
  using V = hn::Vec<D>;
  OpaqueFinish(D d, const RowFinish& finish, uint32_t markerBytes)
      : constants(d, finish),
        // An opaque pixel is keyed only when 255 lies within the alpha bounds.
        keys(finish.keys && (finish.upper >> 24) == 0xFF),
        marker{hn::Set(d, static_cast<uint8_t>(markerBytes)),
               hn::Set(d, static_cast<uint8_t>(markerBytes >> 8)),
               hn::Set(d, static_cast<uint8_t>(markerBytes >> 16))} {}

  // Pure black becomes the marker.
  HWY_INLINE void mark(D d, V* p) const {
    const auto black = hn::Eq(hn::Or(p[0], hn::Or(p[1], p[2])), hn::Zero(d));
    for (int c = 0; c < 3; ++c) p[c] = hn::IfThenElse(black, marker[c], p[c]);
  }

  // As FinishVectors with alpha 255: black is colour 0.
  HWY_INLINE void store(D d, const V* p, uint8_t* target) const {
    auto white = hn::Eq(hn::Or(p[0], hn::Or(p[1], p[2])), hn::Zero(d));
    if (keys) white = hn::Or(white, constants.template inKey<3>(d, p));
    constants.store(d, p, white, target);
  }

  FinishConstants<D> constants;
  bool keys;
  V marker[3];
};

// Works on planes of bytes (LoadInterleaved4 / StoreInterleaved3), so the
// 24-bit side needs no shuffles and every vector holds whole pixels.
template <class D, class Rest>
HWY_INLINE void FinishVectors(D d, const uint8_t* HWY_RESTRICT source,
                              uint8_t* HWY_RESTRICT target, size_t count,
                              const RowFinish& finish, const Rest& rest) {
  using V = hn::Vec<D>;
  const V zero = hn::Zero(d);
  const V full = hn::Set(d, 0xFF);
  const FinishConstants<D> constants(d, finish);
  auto step = [&](size_t i) {
    V p[4];
    hn::LoadInterleaved4(d, source + 4 * i, p[0], p[1], p[2], p[3]);
    const V colour = hn::Or(p[0], hn::Or(p[1], p[2]));
    auto white = hn::And(hn::Eq(colour, zero),
                         hn::Or(hn::Eq(p[3], zero), hn::Eq(p[3], full)));
    if (finish.keys) white = hn::Or(white, constants.template inKey<4>(d, p));
    constants.store(d, p, white, target + 3 * i);
  };
  ForEachVectorThenRest(count, hn::Lanes(d), step, rest);
}

// Wide vectors leave up to 63 pixels of a row; 16-pixel vectors take most
// of them before the scalar form. vectors(d, i, n, rest) runs the kernel's
// vectors of tag d over pixels [i, i + n).
template <class Vectors, class Plain>
HWY_INLINE void WideThenNarrowThenPlain(size_t count, const Vectors& vectors,
                                        const Plain& plain) {
  vectors(hn::ScalableTag<uint8_t>(), 0, count, [&](size_t i, size_t n) {
    vectors(hn::CappedTag<uint8_t, 16>(), i, n,
            [&](size_t j, size_t m) { plain(i + j, m); });
  });
}

void FinishKeyedRow(const uint8_t* HWY_RESTRICT source,
                    uint8_t* HWY_RESTRICT target, size_t count,
                    const RowFinish& finish) {
  WideThenNarrowThenPlain(
      count,
      [&](auto d, size_t from, size_t n, const auto& rest) {
        FinishVectors(d, source + 4 * from, target + 3 * from, n, finish, rest);
      },
      [&](size_t i, size_t n) {
        scalar::finishKeyedRow(source + 4 * i, target + 3 * i, n, finish);
      });
}

// In place, each vector's pixels are loaded before they are stored.
void MarkFinishRow(const uint8_t* source, uint8_t* target, size_t count,
                   const RowFinish& finish, uint32_t marker) {
  WideThenNarrowThenPlain(
      count,
      [&](auto d, size_t from, size_t n, const auto& rest) {
        using D = decltype(d);
        const OpaqueFinish<D> opaque(d, finish, marker);
        ForEachVectorThenRest(n, hn::Lanes(d), [&](size_t i) {
          hn::Vec<D> p[3];
          hn::LoadInterleaved3(d, source + 3 * (from + i), p[0], p[1], p[2]);
          opaque.mark(d, p);
          opaque.store(d, p, target + 3 * (from + i));
        }, rest);
      },
      [&](size_t i, size_t n) {
        scalar::markFinishRow(source + 3 * i, target + 3 * i, n, finish, marker);
      });
}

// The median and the finish from 24-bit rows, a chunk of pixels at a time.
// First each pixel's column of three (above, middle, below) is read, marked
// and sorted channel by channel into planes of column minima, middles and
// maxima, small enough to stay in L1; then each output pixel takes the three
// columns around it from the planes at offsets -1, 0 and 1 (the median of
// nine is the median of the largest minimum, the median middle and the
// smallest maximum), is finished and stored. A row narrower than a vector
// goes to the scalar form; the last vector of a chunk, and the last chunk of
// a row, overlap the one before, which rewrites the same bytes.
constexpr size_t kMedianChunk = 512;

// Calls step(i) for vectors of `lanes` pixels covering [0, count), the last
// one ending at count; count >= lanes.
template <class Step>
HWY_INLINE void ForEachOverlappingVector(size_t count, size_t lanes,
                                         const Step& step) {
  size_t i = 0;
  for (; i + lanes <= count; i += lanes) step(i);
  if (i < count) step(count - lanes);
}

// Planes of sorted columns: plane 3 * rank + channel (rank 0 the minimum,
// 1 the middle, 2 the maximum); at(plane)[j] holds pixel start + j, for j
// from -1 to the chunk's length. Whole vectors from at(plane) on are
// aligned, so storing them never splits a cache line.
struct SortedColumns {
  static constexpr size_t kLead = 64;  // the widest vector's bytes
  static constexpr size_t kStride = kLead + kMedianChunk + kLead;
  uint8_t* at(size_t plane) { return planes + plane * kStride + kLead; }
  alignas(64) uint8_t planes[9 * kStride];
};

// Sorts one column of pixel x from plain bytes: the chunk's neighbours.
HWY_INLINE void SortColumnAt(const uint8_t* const rows[3], size_t x,
                             uint32_t marker, SortedColumns& sorted,
                             ptrdiff_t j) {
  uint8_t v[3][3];
  for (int k = 0; k < 3; ++k) {
    const uint8_t* p = rows[k] + 3 * x;
    const bool black = (p[0] | p[1] | p[2]) == 0;
    for (int c = 0; c < 3; ++c) {
      v[c][k] = black ? static_cast<uint8_t>(marker >> (8 * c)) : p[c];
    }
  }
  for (int c = 0; c < 3; ++c) {
    uint8_t* col = v[c];
    if (col[0] > col[1]) std::swap(col[0], col[1]);
    if (col[1] > col[2]) std::swap(col[1], col[2]);
    if (col[0] > col[1]) std::swap(col[0], col[1]);
    for (int rank = 0; rank < 3; ++rank) sorted.at(3 * rank + c)[j] = col[rank];
  }
}

template <class D>
HWY_INLINE void MedianFinishChunk(D d, const uint8_t* const rows[3],
                                  size_t count, size_t start, size_t length,
                                  const OpaqueFinish<D>& opaque,
                                  uint32_t markerBytes, SortedColumns& sorted,
                                  uint8_t* HWY_RESTRICT out) {
  using V = hn::Vec<D>;
  const size_t lanes = hn::Lanes(d);
  ForEachOverlappingVector(length, lanes, [&](size_t i) {
    V column[3][3];  // [row][channel]
    for (int k = 0; k < 3; ++k) {
      V* p = column[k];
      hn::LoadInterleaved3(d, rows[k] + 3 * (start + i), p[0], p[1], p[2]);
      opaque.mark(d, p);
    }
    for (int c = 0; c < 3; ++c) {
      const V a = column[0][c], b = column[1][c], e = column[2][c];
      const V abLow = hn::Min(a, b);
      const V abHigh = hn::Max(a, b);
      const V rest = hn::Min(abHigh, e);
      hn::StoreU(hn::Min(abLow, rest), d, sorted.at(c) + i);
      hn::StoreU(hn::Max(abLow, rest), d, sorted.at(3 + c) + i);
      hn::StoreU(hn::Max(abHigh, e), d, sorted.at(6 + c) + i);
    }
  });
  // The columns either side, the end pixel standing in past the row.
  SortColumnAt(rows, start == 0 ? 0 : start - 1, markerBytes, sorted, -1);
  SortColumnAt(rows, std::min(start + length, count - 1), markerBytes, sorted,
               static_cast<ptrdiff_t>(length));
  auto median3 = [](V a, V b, V c) {
    return hn::Max(hn::Min(a, b), hn::Min(hn::Max(a, b), c));
  };
  ForEachOverlappingVector(length, lanes, [&](size_t i) {
    V p[3];
    for (int c = 0; c < 3; ++c) {
      const uint8_t* low = sorted.at(c) + i - 1;
      const uint8_t* mid = sorted.at(3 + c) + i - 1;
      const uint8_t* high = sorted.at(6 + c) + i - 1;
      const V lows = hn::Max(hn::LoadU(d, low),
                             hn::Max(hn::LoadU(d, low + 1), hn::LoadU(d, low + 2)));
      const V highs = hn::Min(hn::LoadU(d, high), hn::Min(hn::LoadU(d, high + 1),
                                                          hn::LoadU(d, high + 2)));
      const V mids =
          median3(hn::LoadU(d, mid), hn::LoadU(d, mid + 1), hn::LoadU(d, mid + 2));
      p[c] = median3(lows, mids, highs);
    }
    opaque.store(d, p, out + 3 * (start + i));
  });
}

void MedianFinishRow(const uint8_t* HWY_RESTRICT above,
                     const uint8_t* HWY_RESTRICT middle,
                     const uint8_t* HWY_RESTRICT below,
                     uint8_t* HWY_RESTRICT out, size_t count,
                     const RowFinish& finish, uint32_t marker) {
  using D = hn::ScalableTag<uint8_t>;
  const D d;
  const size_t lanes = hn::Lanes(d);
  if (count < lanes || lanes > kMedianChunk) {
    scalar::medianFinishRow(above, middle, below, out, count, finish, marker);
    return;
  }
  const OpaqueFinish<D> opaque(d, finish, marker);
  const uint8_t* const rows[3] = {above, middle, below};
  SortedColumns sorted;
  for (size_t start = 0; start < count; start += kMedianChunk) {
    size_t length = std::min(kMedianChunk, count - start);
    if (length < lanes) {  // overlaps the chunk before by less than a vector
      start = count - lanes;
      length = lanes;
    }
    MedianFinishChunk(d, rows, count, start, length, opaque, marker, sorted,
                      out);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace velumbra
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velumbra {

HWY_EXPORT(FinishKeyedRow);
HWY_EXPORT(MedianFinishRow);
HWY_EXPORT(MarkFinishRow);

void finishKeyedRow(const uint8_t* source, uint8_t* target, size_t count,
                    const RowFinish& finish) {
  HWY_DYNAMIC_DISPATCH(FinishKeyedRow)(source, target, count, finish);
}

void medianFinishRow(const uint8_t* above, const uint8_t* middle,
                     const uint8_t* below, uint8_t* out, size_t count,
                     const RowFinish& finish, uint32_t marker) {
  HWY_DYNAMIC_DISPATCH(MedianFinishRow)(above, middle, below, out, count,
                                        finish, marker);
}

void markFinishRow(const uint8_t* source, uint8_t* target, size_t count,
                   const RowFinish& finish, uint32_t marker) {
  HWY_DYNAMIC_DISPATCH(MarkFinishRow)(source, target, count, finish, marker);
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

// A 24-bit pixel read as opaque, pure black as the marker.
uint32_t markedPixel(const uint8_t* p, uint32_t marker) {
  if ((p[0] | p[1] | p[2]) == 0) return marker | 0xFF000000u;
  return p[0] | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | 0xFF000000u;
}

void finishPixel(uint32_t pixel, uint8_t* target, const RowFinish& finish) {
  uint8_t bytes[4];
  std::memcpy(bytes, &pixel, 4);
  scalar::finishKeyedRow(bytes, target, 1, finish);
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

void medianFinishRow(const uint8_t* above, const uint8_t* middle,
                     const uint8_t* below, uint8_t* out, size_t count,
                     const RowFinish& finish, uint32_t marker) {
  const uint8_t* const rows[3] = {above, middle, below};
  for (size_t x = 0; x < count; ++x) {
    uint32_t pixel = 0xFF000000u;
    for (size_t c = 0; c < 3; ++c) {
      uint8_t v[9];
      for (size_t k = 0; k < 3; ++k) {
        for (size_t dx = 0; dx < 3; ++dx) {
          // The end pixel stands in for the one past it.
          const size_t at = std::clamp(x + dx, size_t{1}, count) - 1;
          v[3 * k + dx] =
              static_cast<uint8_t>(markedPixel(rows[k] + 3 * at, marker) >> (8 * c));
        }
      }
      std::nth_element(v, v + 4, v + 9);
      pixel |= uint32_t{v[4]} << (8 * c);
    }
    finishPixel(pixel, out + 3 * x, finish);
  }
}

void markFinishRow(const uint8_t* source, uint8_t* target, size_t count,
                   const RowFinish& finish, uint32_t marker) {
  for (size_t i = 0; i < count; ++i) {
    finishPixel(markedPixel(source + 3 * i, marker), target + 3 * i, finish);
  }
}

}  // namespace scalar
}  // namespace velumbra
#endif  // HWY_ONCE
