#include "toolkit/simd_targets.h"

#include "hwy/detect_targets.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace velumbra {
namespace {

enum Register { kEax, kEbx, kEcx, kEdx };

// One feature flag: a bit of a register of one cpuid leaf.
struct Flag {
  uint32_t (CpuIdentity::*leaf)[4];
  Register reg;
  int bit;
};

constexpr auto kLeaf1 = &CpuIdentity::leaf1;
constexpr auto kLeaf7 = &CpuIdentity::leaf7;
constexpr auto kExtended = &CpuIdentity::extendedLeaf1;

// What each target adds to the one below it, best target last. Highway
// 1.0.3 asks exactly these flags (it does not ask GFNI or AVX512CD).
struct Target {
  int64_t bit;
  Flag flags[8];
  int count;
};
constexpr Target kTargets[] = {
    {HWY_SSSE3,
     {{kLeaf1, kEdx, 25}, {kLeaf1, kEdx, 26}, {kLeaf1, kEcx, 0},
      {kLeaf1, kEcx, 9}},  // SSE, SSE2, SSE3, SSSE3
     4},
    {HWY_SSE4,
     {{kLeaf1, kEcx, 19}, {kLeaf1, kEcx, 20}, {kLeaf1, kEcx, 1},
      {kLeaf1, kEcx, 25}},  // SSE4.1, SSE4.2, PCLMULQDQ, AES
     4},
    {HWY_AVX2,
     {{kLeaf1, kEcx, 28}, {kLeaf7, kEbx, 5}, {kLeaf1, kEcx, 29},
      {kLeaf1, kEcx, 12}, {kExtended, kEcx, 5}, {kLeaf7, kEbx, 3},
      {kLeaf7, kEbx, 8}},  // AVX, AVX2, F16C, FMA, LZCNT, BMI1, BMI2
     7},
    {HWY_AVX3,
     {{kLeaf7, kEbx, 16}, {kLeaf7, kEbx, 31}, {kLeaf7, kEbx, 17},
      {kLeaf7, kEbx, 30}},  // AVX-512 F, VL, DQ, BW
     4},
    {HWY_AVX3_DL,
     {{kLeaf7, kEcx, 11}, {kLeaf7, kEcx, 10}, {kLeaf7, kEcx, 1},
      {kLeaf7, kEcx, 6}, {kLeaf7, kEcx, 9}, {kLeaf7, kEcx, 14},
      {kLeaf7, kEcx, 12}},  // VNNI, VPCLMULQDQ, VBMI, VBMI2, VAES,
                            // VPOPCNTDQ, BITALG
     7},
};

bool has(const CpuIdentity& cpu, const Flag& flag) {
  return ((cpu.*flag.leaf)[flag.reg] >> flag.bit) & 1;
}

constexpr int kOsxsaveBit = 27;  // leaf 1, ecx
// XCR0 state components: SSE (XMM), AVX (YMM upper halves), and the three
// AVX-512 ones (opmask, ZMM upper halves, ZMM16-31).
constexpr uint32_t kXmmState = 1u << 1;
constexpr uint32_t kYmmState = 1u << 2;
constexpr uint32_t kZmmState = (1u << 5) | (1u << 6) | (1u << 7);

constexpr int64_t kAvx2AndUp = HWY_AVX2 | HWY_AVX3 | HWY_AVX3_DL;
constexpr int64_t kAvx3AndUp = HWY_AVX3 | HWY_AVX3_DL;

// Highway reports both scalar fallbacks whatever the program was built with.
constexpr int64_t kScalarTargets = HWY_SCALAR | HWY_EMU128;

}  // namespace

CpuIdentity readCpuIdentity() {
  CpuIdentity cpu;
#if defined(__x86_64__)
  const auto query = [](uint32_t leaf, uint32_t* regs) {
    __cpuid_count(leaf, 0, regs[0], regs[1], regs[2], regs[3]);
  };
  query(0, cpu.leaf0);
  query(1, cpu.leaf1);
  if (cpu.leaf0[0] >= 7) query(7, cpu.leaf7);
  uint32_t extendedMax[4];
  query(0x80000000u, extendedMax);
  if (extendedMax[0] >= 0x80000001u) query(0x80000001u, cpu.extendedLeaf1);
  if ((cpu.leaf1[kEcx] >> kOsxsaveBit) & 1) {
    uint32_t high = 0;
    // xgetbv with ecx = 0, spelled as bytes so that no -mxsave is needed.
    asm volatile(".byte 0x0f, 0x01, 0xd0"
                 : "=a"(cpu.xcr0), "=d"(high)
                 : "c"(0));
  }
#endif
  return cpu;
}

int64_t simdTargetsOf(const CpuIdentity& cpu) {
  int64_t targets = kScalarTargets;
  // Each target also needs every flag of the targets below it.
  bool allSoFar = true;
  for (const Target& target : kTargets) {
    for (int i = 0; i < target.count; ++i) {
      allSoFar = allSoFar && has(cpu, target.flags[i]);
    }
    if (allSoFar) targets |= target.bit;
  }
  // Without OSXSAVE the register state cannot be asked for; like Highway,
  // trust the instruction flags alone then.
  if ((cpu.leaf1[kEcx] >> kOsxsaveBit) & 1) {
    if (!(cpu.xcr0 & kXmmState)) return kScalarTargets;
    if (!(cpu.xcr0 & kYmmState)) targets &= ~kAvx2AndUp;
    if ((cpu.xcr0 & kZmmState) != kZmmState) targets &= ~kAvx3AndUp;
  }
  return targets;
}

int64_t supportedSimdTargets() { return simdTargetsOf(readCpuIdentity()); }

}  // namespace velumbra
