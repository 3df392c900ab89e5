// Which SIMD targets this CPU runs, in Highway's target bits (HWY_SSSE3,
// HWY_SSE4, HWY_AVX2, HWY_AVX3, HWY_AVX3_DL plus the scalar fallback), as
// Highway's own run-time detection reports them. The programs dispatch
// their kernels with these bits through a small runtime of ours instead of
// loading libhwy.so, whose start-up work costs more than the rest of a
// short run; tests keep libhwy.so for its per-target test support.
#pragma once

#include <cstdint>

namespace velumbra {

// The CPU's answers that decide the targets: cpuid leaves 0, 1, 7
// (subleaf 0) and 0x80000001 as {eax, ebx, ecx, edx}, and the low half of
// XCR0 (the register state the OS saves), read only when leaf 1 reports
// OSXSAVE.
struct CpuIdentity {
  uint32_t leaf0[4] = {};
  uint32_t leaf1[4] = {};
  uint32_t leaf7[4] = {};
  uint32_t extendedLeaf1[4] = {};
  uint32_t xcr0 = 0;
};

// Reads the identity of the CPU this runs on (zeros off x86-64).
CpuIdentity readCpuIdentity();

// The targets `cpu` supports: a target needs every instruction group up to
// it (AVX2 also BMI1/2, FMA, F16C and LZCNT; AVX3 the AVX-512 F/VL/DQ/BW
// foundation; AVX3_DL the Ice Lake extensions), and when the CPU reports
// OSXSAVE, the OS must save the registers the target uses (XMM for every
// target, YMM for AVX2 and up, opmask and ZMM for AVX3 and up). The
// scalar fallback is always included.
int64_t simdTargetsOf(const CpuIdentity& cpu);

// simdTargetsOf(readCpuIdentity()): what Highway's SupportedTargets()
// reports on this machine.
int64_t supportedSimdTargets();

}  // namespace velumbra
