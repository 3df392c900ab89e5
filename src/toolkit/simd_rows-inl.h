// The one loop every SIMD row kernel runs: whole vectors, then the scalar
// form of the same kernel for the pixels left over. Included inside a kernel
// file after hwy/highway.h and compiled once per target, like Highway's own
// -inl.h headers.
//
// Why the scalar form and not a masked last vector: the kernels load and
// store interleaved 24-bit pixels, read neighbours past the current vector
// (the median) or fetch 16 bytes for 12 (the 24-bit remap), and Highway's
// masked loads of bytes may read the whole vector on x86. The scalar form
// touches exactly the leftover pixels, so nothing past the row is read or
// written, and the leftovers get the very bytes the reference defines.

// Per-target include guard.
#if defined(VELUMBRA_TOOLKIT_SIMD_ROWS_INL_H_) == defined(HWY_TARGET_TOGGLE)
#ifdef VELUMBRA_TOOLKIT_SIMD_ROWS_INL_H_
#undef VELUMBRA_TOOLKIT_SIMD_ROWS_INL_H_
#else
#define VELUMBRA_TOOLKIT_SIMD_ROWS_INL_H_
#endif

#include <cstddef>

#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace velumbra {
namespace HWY_NAMESPACE {

// Calls vectorStep(i) for i = 0, step, 2 * step, ... while the pixels
// [i, i + reach) lie inside the row of `count` pixels, then rest(i, n) once
// for the n > 0 pixels [i, count) left over. `step` is the pixels one call of
// vectorStep handles (> 0); `reach` (>= step) the pixels its loads and stores
// touch, larger when a vector reads or writes a little past its own pixels.
template <class VectorStep, class Rest>
HWY_INLINE void ForEachVectorThenRest(size_t count, size_t step, size_t reach,
                                      const VectorStep& vectorStep,
                                      const Rest& rest) {
  size_t i = 0;
  if (count >= reach) {
    for (; i <= count - reach; i += step) vectorStep(i);
  }
  if (i < count) rest(i, count - i);
}

// The common case: each call touches exactly its own `step` pixels.
template <class VectorStep, class Rest>
HWY_INLINE void ForEachVectorThenRest(size_t count, size_t step,
                                      const VectorStep& vectorStep,
                                      const Rest& rest) {
  ForEachVectorThenRest(count, step, step, vectorStep, rest);
}

}  // namespace HWY_NAMESPACE
}  // namespace velumbra
HWY_AFTER_NAMESPACE();

#endif  // VELUMBRA_TOOLKIT_SIMD_ROWS_INL_H_
