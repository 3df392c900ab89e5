#include "imaging/draw.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "imaging/gdiplus_error.h"

// Compiled once per SIMD target: foreach_target.h includes this file again
// for each instruction set, and HWY_DYNAMIC_DISPATCH picks one at run time.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/draw.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "toolkit/simd_rows-inl.h"

HWY_BEFORE_NAMESPACE();
namespace velumbra {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR  // the scalar target has no 128-bit vectors

// Whole 32-bit pixels in lanes, remapped: the first entry whose old colour
// equals the pixel gives its new colour.
template <class D>
HWY_INLINE hn::Vec<D> RemapLanes(D d, hn::Vec<D> p, const ColorMap* table,
                                 size_t entries) {
  auto out = p;
  auto done = hn::FirstN(d, 0);  // no entry has matched yet
  for (size_t e = 0; e < entries; ++e) {
    const auto hit = hn::AndNot(done, hn::Eq(p, hn::Set(d, table[e].oldColor)));
    out = hn::IfThenElse(hit, hn::Set(d, table[e].newColor), out);
    done = hn::Or(done, hit);
  }
  return out;
}

// A row through vectors, the pixels left over through `rest`. 32-bit rows
// on both sides use full vectors of 32-bit lanes. A 24-bit side goes four
// pixels at a time through 128-bit vectors, whose byte shuffle turns 12 bytes
// into four 32-bit pixels and back; those loads and stores reach 4 bytes past
// the four pixels, which the loop keeps inside the row.
template <int kSourceBits, int kTargetBits, class D, class Remap, class Rest>
void RemapVectors(D d, const uint8_t* HWY_RESTRICT source, uint8_t* target,
                  size_t count, const Remap& remap, const Rest& rest) {
  const size_t lanes = hn::Lanes(d);
  constexpr bool kAny24 = kSourceBits == 24 || kTargetBits == 24;
  const size_t reach = kAny24 ? lanes + 2 : lanes;  // 16 bytes = 5.3 pixels
  const hn::Full128<uint8_t> d8;  // a 24-bit side always has 128-bit D
  alignas(16) static constexpr uint8_t kUnpack[16] = {
      0, 1, 2, 0x80, 3, 4, 5, 0x80, 6, 7, 8, 0x80, 9, 10, 11, 0x80};
  alignas(16) static constexpr uint8_t kPack[16] = {
      0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 0x80, 0x80, 0x80, 0x80};
  const auto unpack = hn::Load(d8, kUnpack);
  const auto pack = hn::Load(d8, kPack);
  const auto opaque = hn::Set(d, 0xFF000000u);
  auto step = [&](size_t i) {
    hn::Vec<D> p;
    if constexpr (kSourceBits == 24) {
      const auto bytes = hn::LoadU(d8, source + 3 * i);
      p = hn::Or(hn::BitCast(d, hn::TableLookupBytesOr0(bytes, unpack)),
                 opaque);
    } else {
      p = hn::LoadU(d, reinterpret_cast<const uint32_t*>(source + 4 * i));
    }
    p = remap(p);
    if constexpr (kTargetBits == 24) {
      hn::StoreU(hn::TableLookupBytesOr0(hn::BitCast(d8, p), pack), d8,
                 target + 3 * i);
    } else {
      hn::StoreU(p, d, reinterpret_cast<uint32_t*>(target + 4 * i));
    }
  };
  ForEachVectorThenRest(count, lanes, reach, step, rest);
}

#endif  // HWY_TARGET != HWY_SCALAR

template <int kSourceBits, int kTargetBits>
void RemapRowAs(const uint8_t* source, uint8_t* target, size_t count,
                const std::vector<ColorMap>& table) {
  auto rest = [&](size_t i, size_t n) {
    scalar::remapRow(source + i * (kSourceBits / 8), kSourceBits,
                     target + i * (kTargetBits / 8), kTargetBits,
                     static_cast<int>(n), table);
  };
#if HWY_TARGET == HWY_SCALAR
  rest(0, count);
#else
  using D =
      std::conditional_t<kSourceBits == 32 && kTargetBits == 32,
                         hn::ScalableTag<uint32_t>, hn::Full128<uint32_t> >;
  const D d;
  const ColorMap* entries = table.data();
  if (table.empty()) {
    RemapVectors<kSourceBits, kTargetBits>(
        d, source, target, count, [](hn::Vec<D> p) { return p; }, rest);
  } else if (table.size() == 1) {
    const auto from = hn::Set(d, entries[0].oldColor);
    const auto to = hn::Set(d, entries[0].newColor);
    RemapVectors<kSourceBits, kTargetBits>(
        d, source, target, count,
        [&](hn::Vec<D> p) { return hn::IfThenElse(hn::Eq(p, from), to, p); },
        rest);
  } else {
    RemapVectors<kSourceBits, kTargetBits>(
        d, source, target, count,
        [&](hn::Vec<D> p) { return RemapLanes(d, p, entries, table.size()); },
        rest);
  }
#endif
}

void RemapRowImpl(const uint8_t* source, int sourceBits, uint8_t* target,
                  int targetBits, size_t count,
                  const std::vector<ColorMap>& table) {
  if (sourceBits == 32 && targetBits == 32) {
    RemapRowAs<32, 32>(source, target, count, table);
  } else if (sourceBits == 24 && targetBits == 24) {
    RemapRowAs<24, 24>(source, target, count, table);
  } else if (sourceBits == 24) {
    RemapRowAs<24, 32>(source, target, count, table);
  } else {
    RemapRowAs<32, 24>(source, target, count, table);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace velumbra
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velumbra {
namespace {

inline Pixel32 loadPixel(const uint8_t* row, int bits, size_t i) {
  if (bits == 24) {
    const uint8_t* p = row + 3 * i;
    return Pixel32{p[0]} | (Pixel32{p[1]} << 8) | (Pixel32{p[2]} << 16) |
           0xFF000000u;
  }
  Pixel32 p;
  std::memcpy(&p, row + 4 * i, 4);
  return p;
}

inline void storePixel(uint8_t* row, int bits, size_t i, Pixel32 p) {
  if (bits == 24) {
    uint8_t* q = row + 3 * i;
    q[0] = static_cast<uint8_t>(p);
    q[1] = static_cast<uint8_t>(p >> 8);
    q[2] = static_cast<uint8_t>(p >> 16);
  } else {
    std::memcpy(row + 4 * i, &p, 4);
  }
}

inline Pixel32 remapPixel(Pixel32 p, const std::vector<ColorMap>& table) {
  for (const ColorMap& entry : table) {
    if (p == entry.oldColor) return entry.newColor;
  }
  return p;
}

}  // namespace

HWY_EXPORT(RemapRowImpl);

void remapRow(const uint8_t* source, int sourceBits, uint8_t* target,
              int targetBits, int count, const std::vector<ColorMap>& table) {
  if (count <= 0) return;
  HWY_DYNAMIC_DISPATCH(RemapRowImpl)
  (source, sourceBits, target, targetBits, static_cast<size_t>(count), table);
}

namespace scalar {

void remapRow(const uint8_t* source, int sourceBits, uint8_t* target,
              int targetBits, int count, const std::vector<ColorMap>& table) {
  for (int i = 0; i < count; ++i) {
    storePixel(target, targetBits, i,
               remapPixel(loadPixel(source, sourceBits, i), table));
  }
}

}  // namespace scalar

namespace {

// Formats whose rows the row kernel reads and writes directly. pfDevice is
// left to the general path on both sides: its fourth byte is not alpha (the
// source counts as opaque), and touching a target's memory directly would
// turn it into pf32bit.
bool direct(PixelFormat format) {
  return format == PixelFormat::pf24bit || format == PixelFormat::pf32bit;
}

}  // namespace

void drawImage(Bitmap& target, int x, int y, const Bitmap& source,
               const TGpImageAttributes* attributes) {
  if (source.byteSize() == 0) {
    throw GdiplusException(GpStatus::InvalidParameter);
  }
  if (&target == &source) {  // draw from a snapshot, as the library does
    const Bitmap snapshot(source);
    drawImage(target, x, y, snapshot, attributes);
    return;
  }
  if (target.byteSize() == 0) return;
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  const int right = static_cast<int>(
      std::min<int64_t>(int64_t{x} + source.width(), target.width()));
  const int bottom = static_cast<int>(
      std::min<int64_t>(int64_t{y} + source.height(), target.height()));
  if (left >= right || top >= bottom) return;
  const int count = right - left;
  const int sourceX = left - x;

  static const std::vector<ColorMap> kNoRemap;
  const std::vector<ColorMap>& table =
      attributes ? attributes->remapTable() : kNoRemap;
  const int sourceBits = bitsPerPixel(source.pixelFormat());
  const int targetBits = bitsPerPixel(target.pixelFormat());

  if (direct(source.pixelFormat()) && direct(target.pixelFormat())) {
    for (int ty = top; ty < bottom; ++ty) {
      remapRow(source.scanLine(ty - y) + sourceX * (sourceBits / 8), sourceBits,
               target.scanLine(ty) + left * (targetBits / 8), targetBits, count,
               table);
    }
    return;
  }
  // Every other pair goes through 32-bit rows and the toolkit's conversions,
  // which narrow a non-zero channel to a non-zero value.
  const bool opaque = source.pixelFormat() == PixelFormat::pfDevice;
  std::vector<Pixel32> row(static_cast<size_t>(count));
  auto* bytes = reinterpret_cast<uint8_t*>(row.data());
  for (int ty = top; ty < bottom; ++ty) {
    source.readPixels32(ty - y, sourceX, count, row.data());
    if (opaque) {
      for (Pixel32& p : row) p |= 0xFF000000u;
    }
    if (!table.empty()) remapRow(bytes, 32, bytes, 32, count, table);
    target.writePixels32(ty, left, count, row.data());
  }
}

}  // namespace velumbra
#endif  // HWY_ONCE
