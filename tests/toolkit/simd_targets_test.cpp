#include "toolkit/simd_targets.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "hwy/targets.h"

namespace velumbra {
namespace {

// Feature flags by name, as (leaf, register, bit).
struct FlagBit {
  uint32_t (CpuIdentity::*leaf)[4];
  int reg;  // eax, ebx, ecx, edx
  int bit;
};
constexpr FlagBit kSse{&CpuIdentity::leaf1, 3, 25}, kSse2{&CpuIdentity::leaf1, 3, 26},
    kSse3{&CpuIdentity::leaf1, 2, 0}, kSsse3{&CpuIdentity::leaf1, 2, 9},
    kSse41{&CpuIdentity::leaf1, 2, 19}, kSse42{&CpuIdentity::leaf1, 2, 20},
    kClmul{&CpuIdentity::leaf1, 2, 1}, kAes{&CpuIdentity::leaf1, 2, 25},
    kAvx{&CpuIdentity::leaf1, 2, 28}, kF16c{&CpuIdentity::leaf1, 2, 29},
    kFma{&CpuIdentity::leaf1, 2, 12}, kOsxsave{&CpuIdentity::leaf1, 2, 27},
    kLzcnt{&CpuIdentity::extendedLeaf1, 2, 5}, kAvx2{&CpuIdentity::leaf7, 1, 5},
    kBmi1{&CpuIdentity::leaf7, 1, 3}, kBmi2{&CpuIdentity::leaf7, 1, 8},
    kAvx512F{&CpuIdentity::leaf7, 1, 16}, kAvx512Dq{&CpuIdentity::leaf7, 1, 17},
    kAvx512Bw{&CpuIdentity::leaf7, 1, 30}, kAvx512Vl{&CpuIdentity::leaf7, 1, 31},
    kVbmi{&CpuIdentity::leaf7, 2, 1}, kVbmi2{&CpuIdentity::leaf7, 2, 6},
    kVaes{&CpuIdentity::leaf7, 2, 9}, kVpclmul{&CpuIdentity::leaf7, 2, 10},
    kVnni{&CpuIdentity::leaf7, 2, 11}, kBitalg{&CpuIdentity::leaf7, 2, 12},
    kPopcntdq{&CpuIdentity::leaf7, 2, 14};

// An Ice Lake class CPU: every flag of every target, OSXSAVE, and an OS
// that saves XMM, YMM and the AVX-512 state.
CpuIdentity fullCpu() {
  CpuIdentity cpu;
  for (const FlagBit& f :
       {kSse, kSse2, kSse3, kSsse3, kSse41, kSse42, kClmul, kAes, kAvx, kF16c,
        kFma, kOsxsave, kLzcnt, kAvx2, kBmi1, kBmi2, kAvx512F, kAvx512Dq,
        kAvx512Bw, kAvx512Vl, kVbmi, kVbmi2, kVaes, kVpclmul, kVnni, kBitalg,
        kPopcntdq}) {
    (cpu.*f.leaf)[f.reg] |= 1u << f.bit;
  }
  cpu.leaf0[0] = 7;
  cpu.xcr0 = 0xE7;
  return cpu;
}

CpuIdentity without(CpuIdentity cpu, const FlagBit& f) {
  (cpu.*f.leaf)[f.reg] &= ~(1u << f.bit);
  return cpu;
}

CpuIdentity withXcr0(CpuIdentity cpu, uint32_t xcr0) {
  cpu.xcr0 = xcr0;
  return cpu;
}

constexpr int64_t kScalar = HWY_SCALAR | HWY_EMU128;
constexpr int64_t kUpToSse4 = kScalar | HWY_SSSE3 | HWY_SSE4;
constexpr int64_t kUpToAvx2 = kUpToSse4 | HWY_AVX2;
constexpr int64_t kUpToAvx3 = kUpToAvx2 | HWY_AVX3;
constexpr int64_t kAll = kUpToAvx3 | HWY_AVX3_DL;

struct Case {
  std::string name;
  CpuIdentity cpu;
  int64_t targets;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class SimdTargets : public testing::TestWithParam<Case> {};

TEST_P(SimdTargets, FollowHighwaysRules) {
  EXPECT_EQ(simdTargetsOf(GetParam().cpu), GetParam().targets);
}

INSTANTIATE_TEST_SUITE_P(
    Cpus, SimdTargets,
    testing::Values(
        Case{"every_flag", fullCpu(), kAll},
        Case{"no_cpu_flags", CpuIdentity{}, kScalar},
        // The OS must save each register file the target uses.
        Case{"os_saves_no_zmm", withXcr0(fullCpu(), 0x07), kUpToAvx2},
        Case{"os_saves_opmask_but_not_zmm_high", withXcr0(fullCpu(), 0x27),
             kUpToAvx2},
        Case{"os_saves_no_ymm", withXcr0(fullCpu(), 0x03), kUpToSse4},
        Case{"os_saves_no_xmm", withXcr0(fullCpu(), 0xE5), kScalar},
        // Without OSXSAVE the state cannot be asked; the flags decide.
        Case{"no_osxsave", withXcr0(without(fullCpu(), kOsxsave), 0), kAll},
        // A target needs every flag of its own and of those below it.
        Case{"avx2_without_bmi2", without(fullCpu(), kBmi2), kUpToSse4},
        Case{"avx2_without_lzcnt", without(fullCpu(), kLzcnt), kUpToSse4},
        Case{"avx512_without_vnni", without(fullCpu(), kVnni), kUpToAvx3},
        Case{"avx512_without_bw", without(fullCpu(), kAvx512Bw), kUpToAvx2},
        Case{"sse4_without_aes", without(fullCpu(), kAes),
             kScalar | HWY_SSSE3},
        Case{"no_ssse3", without(fullCpu(), kSsse3), kScalar}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Built against Highway's own library, this test binary can ask it: both
// must name the same targets on the machine the suite runs on.
TEST(SimdTargetsOfThisCpu, AgreeWithHighwaysLibrary) {
  EXPECT_EQ(supportedSimdTargets(), hwy::SupportedTargets());
}

}  // namespace
}  // namespace velumbra
