// Compiled once per SIMD target: foreach_target.h includes this file again
// for each instruction set, and HWY_DYNAMIC_DISPATCH picks one at run time.
#include "engine/pixel_kernels.h"

#include <cstring>

#undef HWY_TARGET_INCLUDE
// Highway's foreach_target.h reads this macro to find the file it compiles again for each target,
// so it must name this file's own include path; the #undef clears any earlier definition first.
#define HWY_TARGET_INCLUDE "engine/pixel_kernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "toolkit/simd_rows-inl.h"

// The code between this and HWY_AFTER_NAMESPACE is built once per target, each copy compiled for
// that target's instruction set.
HWY_BEFORE_NAMESPACE();
namespace velumbra {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Every loop runs whole vectors and hands the pixels left over to the
// scalar form (ForEachVectorThenRest).

void ConvertRow24To32(const uint8_t* HWY_RESTRICT source,
                      uint8_t* HWY_RESTRICT target, size_t count) {
  // Each step handles Lanes(d) pixels, one per byte lane; with 256-bit vectors that is 32 pixels,
  // reading 96 bytes and writing 128.
  const hn::ScalableTag<uint8_t> d;
  const auto alpha = hn::Set(d, 0xFF);
  hn::Vec<decltype(d)> blue, green, red;
  auto step = [&](size_t i) {
    // The packed blue, green and red bytes are split into three vectors, then woven back with the
    // constant alpha as the fourth byte, so every pixel written is opaque, as in the scalar form.
    hn::LoadInterleaved3(d, source + 3 * i, blue, green, red);
    hn::StoreInterleaved4(blue, green, red, alpha, d, target + 4 * i);
  };
  ForEachVectorThenRest(count, hn::Lanes(d), step, [&](size_t i, size_t n) {
    scalar::convertRow24To32(source + 3 * i, target + 4 * i, n);
  });
}

void ConvertRow32To24(const uint8_t* HWY_RESTRICT source,
                      uint8_t* HWY_RESTRICT target, size_t count) {
  const hn::ScalableTag<uint8_t> d;
  hn::Vec<decltype(d)> blue, green, red, alpha;
  auto step = [&](size_t i) {
    // Alpha is loaded only to keep the four-byte stride and is never stored.
    hn::LoadInterleaved4(d, source + 4 * i, blue, green, red, alpha);
    hn::StoreInterleaved3(blue, green, red, d, target + 3 * i);
  };
  ForEachVectorThenRest(count, hn::Lanes(d), step, [&](size_t i, size_t n) {
    scalar::convertRow32To24(source + 4 * i, target + 3 * i, n);
  });
}

// The comparison covers the whole 32-bit value, alpha included: a pixel with the key's colour but
// another alpha stays. A matching pixel becomes 0 in all four bytes.
void ClearEqualPixels(uint8_t* HWY_RESTRICT row, size_t count, uint32_t color) {
  const hn::ScalableTag<uint32_t> d;
  const auto key = hn::Set(d, color);
  auto* pixels = reinterpret_cast<uint32_t*>(row);
  auto step = [&](size_t i) {
    const auto p = hn::LoadU(d, pixels + i);
    // Every lane is stored, the unmatched ones with their own value, so the row is rewritten in
    // full. LoadU and StoreU do not need vector-aligned addresses.
    hn::StoreU(hn::IfThenZeroElse(hn::Eq(p, key), p), d, pixels + i);
  };
  ForEachVectorThenRest(count, hn::Lanes(d), step, [&](size_t i, size_t n) {
    scalar::clearEqualPixels(row + 4 * i, n, color);
  });
}

// Bounds apply byte by byte: each pixel byte is tested against the same byte of lower and upper.
void ClearPixelsInRange(uint8_t* HWY_RESTRICT row, size_t count, uint32_t lower,
                        uint32_t upper) {
#if HWY_TARGET == HWY_SCALAR
  // One-lane vectors cannot view a pixel as four bytes.
  scalar::clearPixelsInRange(row, count, lower, upper);
#else
  const hn::ScalableTag<uint32_t> d;
  const hn::Repartition<uint8_t, decltype(d)> d8;
  // Bounds and pixels are reinterpreted as bytes the same way, so byte b of each pixel lines up
  // with byte b of the bounds.
  const auto low = hn::BitCast(d8, hn::Set(d, lower));
  const auto high = hn::BitCast(d8, hn::Set(d, upper));
  const auto zero = hn::Zero(d);
  auto* pixels = reinterpret_cast<uint32_t*>(row);
  auto step = [&](size_t i) {
    const auto p = hn::LoadU(d, pixels + i);
    const auto bytes = hn::BitCast(d8, p);
    // Unsigned saturating differences are 0 exactly when low <= byte and
    // byte <= high; a pixel is inside when all four of its bytes are.
    const auto outside =
        hn::Or(hn::SaturatedSub(low, bytes), hn::SaturatedSub(bytes, high));
    // Example: with low 0xF0 and high 0xFF, a byte of 0xF5 gives 0 in both differences, while 0xE0
    // gives 0x10 from low minus byte, so that pixel's lane is nonzero and it is kept.
    const auto inside = hn::Eq(hn::BitCast(d, outside), zero);
    hn::StoreU(hn::IfThenZeroElse(inside, p), d, pixels + i);
  };
  ForEachVectorThenRest(count, hn::Lanes(d), step, [&](size_t i, size_t n) {
    scalar::clearPixelsInRange(row + 4 * i, n, lower, upper);
  });
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace velumbra
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velumbra {

// This block is compiled only once; HWY_EXPORT gathers every target's copy of a function into a
// table for HWY_DYNAMIC_DISPATCH.
HWY_EXPORT(ConvertRow24To32);
HWY_EXPORT(ConvertRow32To24);
HWY_EXPORT(ClearEqualPixels);
HWY_EXPORT(ClearPixelsInRange);

// At run time the dispatch picks the best compiled target the processor supports.
void convertRow24To32(const uint8_t* source, uint8_t* target, size_t count) {
  HWY_DYNAMIC_DISPATCH(ConvertRow24To32)(source, target, count);
}

void convertRow32To24(const uint8_t* source, uint8_t* target, size_t count) {
  HWY_DYNAMIC_DISPATCH(ConvertRow32To24)(source, target, count);
}

void clearEqualPixels(uint8_t* row, size_t count, uint32_t color) {
  HWY_DYNAMIC_DISPATCH(ClearEqualPixels)(row, count, color);
}

void clearPixelsInRange(uint8_t* row, size_t count, uint32_t lower,
                        uint32_t upper) {
  HWY_DYNAMIC_DISPATCH(ClearPixelsInRange)(row, count, lower, upper);
}

namespace scalar {

// The scalar forms also handle the leftover pixels of the vector loops, so both paths must write
// the same bytes.
void convertRow24To32(const uint8_t* source, uint8_t* target, size_t count) {
  for (size_t i = 0; i < count; ++i, source += 3, target += 4) {
    target[0] = source[0];
    target[1] = source[1];
    target[2] = source[2];
    target[3] = 0xFF;
  }
}

void convertRow32To24(const uint8_t* source, uint8_t* target, size_t count) {
  for (size_t i = 0; i < count; ++i, source += 4, target += 3) {
    target[0] = source[0];
    target[1] = source[1];
    target[2] = source[2];
  }
}

void clearEqualPixels(uint8_t* row, size_t count, uint32_t color) {
  for (size_t i = 0; i < count; ++i, row += 4) {
    // memcpy reads the pixel at any alignment.
    uint32_t p;
    std::memcpy(&p, row, 4);
    if (p == color) std::memset(row, 0, 4);
  }
}

void clearPixelsInRange(uint8_t* row, size_t count, uint32_t lower,
                        uint32_t upper) {
  for (size_t i = 0; i < count; ++i, row += 4) {
    bool inside = true;
    // The test stops at the first byte outside its bounds.
    for (int b = 0; b < 4 && inside; ++b) {
      const uint32_t low = (lower >> (8 * b)) & 0xFF;
      const uint32_t high = (upper >> (8 * b)) & 0xFF;
      inside = low <= row[b] && row[b] <= high;
    }
    if (inside) std::memset(row, 0, 4);
  }
}

}  // namespace scalar
}  // namespace velumbra
#endif  // HWY_ONCE
