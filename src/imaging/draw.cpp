#include "imaging/draw.h"

#include <algorithm>
#include <cstring>

#include "imaging/gdiplus_error.h"

// Compiled once per SIMD target by Highway's foreach_target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "imaging/draw.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

#ifndef VELUMBRA_IMAGING_DRAW_ONCE
#define VELUMBRA_IMAGING_DRAW_ONCE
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

inline Pixel32 remapPixel(Pixel32 p, const ColorMap* table, size_t entries) {
  for (size_t e = 0; e < entries; ++e) {
    if (p == table[e].oldColor) return table[e].newColor;
  }
  return p;
}

// Pixels [from, count) of a row, one at a time.
void remapTail(const uint8_t* source, int sourceBits, uint8_t* target,
               int targetBits, size_t from, size_t count, const ColorMap* table,
               size_t entries) {
  for (size_t i = from; i < count; ++i) {
    storePixel(target, targetBits, i,
               remapPixel(loadPixel(source, sourceBits, i), table, entries));
  }
}

}  // namespace
}  // namespace velumbra
#endif  // VELUMBRA_IMAGING_DRAW_ONCE

HWY_BEFORE_NAMESPACE();
namespace velumbra {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// 32-bit rows on both sides: whole pixels as 32-bit lanes, so no shuffles.
void Remap32To32(const uint8_t* source, uint8_t* target, size_t count,
                 const ColorMap* table, size_t entries) {
  const hn::ScalableTag<uint32_t> d;
  const size_t lanes = hn::Lanes(d);
  size_t i = 0;
  if (entries == 1) {
    const auto oldColor = hn::Set(d, table[0].oldColor);
    const auto newColor = hn::Set(d, table[0].newColor);
    for (; i + lanes <= count; i += lanes) {
      const auto p =
          hn::LoadU(d, reinterpret_cast<const uint32_t*>(source + 4 * i));
      hn::StoreU(hn::IfThenElse(hn::Eq(p, oldColor), newColor, p), d,
                 reinterpret_cast<uint32_t*>(target + 4 * i));
    }
  } else {
    for (; i + lanes <= count; i += lanes) {
      const auto p =
          hn::LoadU(d, reinterpret_cast<const uint32_t*>(source + 4 * i));
      auto out = p;
      auto done = hn::FirstN(d, 0);  // no entry has matched yet
      for (size_t e = 0; e < entries; ++e) {
        const auto hit =
            hn::AndNot(done, hn::Eq(p, hn::Set(d, table[e].oldColor)));
        out = hn::IfThenElse(hit, hn::Set(d, table[e].newColor), out);
        done = hn::Or(done, hit);
      }
      hn::StoreU(out, d, reinterpret_cast<uint32_t*>(target + 4 * i));
    }
  }
  remapTail(source, 32, target, 32, i, count, table, entries);
}

// A 24-bit row on either side: pixels split into blue, green, red and alpha
// planes of bytes.
template <int kSourceBits, int kTargetBits>
void RemapPlanes(const uint8_t* source, uint8_t* target, size_t count,
                 const ColorMap* table, size_t entries) {
  const hn::ScalableTag<uint8_t> d;
  const size_t lanes = hn::Lanes(d);
  constexpr size_t kSourceBytes = kSourceBits / 8;
  constexpr size_t kTargetBytes = kTargetBits / 8;
  auto byteOf = [](Argb c, int shift) {
    return static_cast<uint8_t>(c >> shift);
  };
  size_t i = 0;
  for (; i + lanes <= count; i += lanes) {
    hn::Vec<decltype(d)> b, g, r, a;
    if constexpr (kSourceBits == 24) {
      hn::LoadInterleaved3(d, source + kSourceBytes * i, b, g, r);
      a = hn::Set(d, 255);
    } else {
      hn::LoadInterleaved4(d, source + kSourceBytes * i, b, g, r, a);
    }
    auto ob = b, og = g, orr = r, oa = a;
    auto done = hn::FirstN(d, 0);
    for (size_t e = 0; e < entries; ++e) {
      const Argb from = table[e].oldColor;
      const Argb to = table[e].newColor;
      auto hit = hn::And(hn::And(hn::Eq(b, hn::Set(d, byteOf(from, 0))),
                                 hn::Eq(g, hn::Set(d, byteOf(from, 8)))),
                         hn::And(hn::Eq(r, hn::Set(d, byteOf(from, 16))),
                                 hn::Eq(a, hn::Set(d, byteOf(from, 24)))));
      hit = hn::AndNot(done, hit);
      ob = hn::IfThenElse(hit, hn::Set(d, byteOf(to, 0)), ob);
      og = hn::IfThenElse(hit, hn::Set(d, byteOf(to, 8)), og);
      orr = hn::IfThenElse(hit, hn::Set(d, byteOf(to, 16)), orr);
      oa = hn::IfThenElse(hit, hn::Set(d, byteOf(to, 24)), oa);
      done = hn::Or(done, hit);
    }
    if constexpr (kTargetBits == 24) {
      hn::StoreInterleaved3(ob, og, orr, d, target + kTargetBytes * i);
    } else {
      hn::StoreInterleaved4(ob, og, orr, oa, d, target + kTargetBytes * i);
    }
  }
  remapTail(source, kSourceBits, target, kTargetBits, i, count, table, entries);
}

void RemapRowImpl(const uint8_t* source, int sourceBits, uint8_t* target,
                  int targetBits, size_t count, const ColorMap* table,
                  size_t entries) {
  if (sourceBits == 32 && targetBits == 32) {
    Remap32To32(source, target, count, table, entries);
  } else if (sourceBits == 24 && targetBits == 24) {
    RemapPlanes<24, 24>(source, target, count, table, entries);
  } else if (sourceBits == 24) {
    RemapPlanes<24, 32>(source, target, count, table, entries);
  } else {
    RemapPlanes<32, 24>(source, target, count, table, entries);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace velumbra
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velumbra {

HWY_EXPORT(RemapRowImpl);

void RemapRow(const uint8_t* source, int sourceBits, uint8_t* target,
              int targetBits, int count, const std::vector<ColorMap>& table) {
  if (count <= 0) return;
  HWY_DYNAMIC_DISPATCH(RemapRowImpl)
  (source, sourceBits, target, targetBits, static_cast<size_t>(count),
   table.data(), table.size());
}

void RemapRowReference(const uint8_t* source, int sourceBits, uint8_t* target,
                       int targetBits, int count,
                       const std::vector<ColorMap>& table) {
  if (count <= 0) return;
  remapTail(source, sourceBits, target, targetBits, 0,
            static_cast<size_t>(count), table.data(), table.size());
}

namespace {

// Formats whose rows the row kernel reads and writes directly. pfDevice is
// left to the general path on both sides: its fourth byte is not alpha (the
// source counts as opaque), and touching a target's memory directly would
// turn it into pf32bit.
bool direct(PixelFormat format) {
  return format == PixelFormat::pf24bit || format == PixelFormat::pf32bit;
}

}  // namespace

void DrawImage(Bitmap& target, int x, int y, const Bitmap& source,
               const TGpImageAttributes* attributes) {
  if (source.byteSize() == 0) {
    throw EGdiplusException(GpStatus::InvalidParameter);
  }
  if (&target == &source) {  // draw from a snapshot, as the library does
    const Bitmap snapshot(source);
    DrawImage(target, x, y, snapshot, attributes);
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
      RemapRow(source.scanLine(ty - y) + sourceX * (sourceBits / 8), sourceBits,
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
    if (!table.empty()) RemapRow(bytes, 32, bytes, 32, count, table);
    target.writePixels32(ty, left, count, row.data());
  }
}

}  // namespace velumbra
#endif  // HWY_ONCE
