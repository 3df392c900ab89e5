// The fused finish of a keyed row gives, on every SIMD target this machine
// can run, the bytes of the steps it fuses run one after another (clear the
// key's range, draw on white with black transparent, threshold, paint), for
// row lengths from one pixel past several whole vectors, and writes nothing
// past the row.
#include "engine/finish_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/filter_kernels.h"
#include "engine/pixel_kernels.h"
#include "hwy/tests/hwy_gtest.h"
#include "imaging/draw.h"

namespace velumbra {
namespace {

constexpr size_t kMaxWidth = 131;
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;
constexpr uint32_t kKey = 0xFFC8C4BE;

// Pixels the finish treats differently: the key and its neighbours, pure
// black opaque or transparent, zero colour with odd alpha, near-threshold
// blues, noise.
std::vector<uint8_t> mixedRow(std::mt19937& rng, size_t count) {
  std::vector<uint8_t> row(count * 4);
  for (size_t i = 0; i < count; ++i) {
    uint32_t p = 0;
    switch (rng() % 6) {
      case 0: p = kKey; break;
      case 1: p = kKey + ((rng() % 5) << (8 * (rng() % 4))) - 0x02020202u; break;
      case 2: p = (rng() % 3 == 0) ? 0u : (rng() % 2 ? 0xFF000000u : 0x80000000u); break;
      case 3: p = 0xFF000000u | (static_cast<uint32_t>(200 + rng() % 8)) | (rng() & 0xFFFF00u); break;
      default: p = static_cast<uint32_t>(rng()); break;
    }
    for (int b = 0; b < 4; ++b) row[4 * i + b] = static_cast<uint8_t>(p >> (8 * b));
  }
  return row;
}

// The steps the finish fuses, through the kernels they used to run in.
std::vector<uint8_t> stepByStep(std::vector<uint8_t> row, size_t count,
                                const RowFinish& f) {
  if (f.keys) clearPixelsInRange(row.data(), count, f.lower, f.upper);
  std::vector<uint8_t> line(count * 3);
  remapRow(row.data(), 32, line.data(), 24, static_cast<int>(count),
           {{0x00000000u, 0xFFFFFFFFu}, {0xFF000000u, 0xFFFFFFFFu}});
  if (f.paint) {
    remapRow(line.data(), 24, row.data(), 32, static_cast<int>(count), {});
    thresholdRow(row.data(), count, f.threshold);
    remapRow(row.data(), 32, line.data(), 24, static_cast<int>(count),
             {{0xFF000000u, f.ink}});
  }
  return line;
}

std::vector<RowFinish> finishes() {
  std::vector<RowFinish> all;
  const struct { bool keys; uint32_t lower, upper; } keys[] = {
      {false, 0, 0}, {true, kKey, kKey}, {true, 0xFFA5A19B, 0xFFEBE7E1},
      {true, 0x00A5A19B, 0xFFFFFFFF}};
  for (const auto& k : keys) {
    for (int threshold : {-1, 0, 1, 204, 255, 256, 1000}) {
      for (bool paint : {false, true}) {
        if (!paint && threshold != 0) continue;
        all.push_back({k.keys, k.lower, k.upper, paint, threshold, 0xFF0080FFu});
      }
    }
  }
  return all;
}

class FinishKernels : public hwy::TestWithParamTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(FinishKernels);

TEST_P(FinishKernels, GiveTheBytesOfTheStepsTheyFuse) {
  std::mt19937 rng(77);
  for (const RowFinish& f : finishes()) {
    for (size_t width = 1; width <= kMaxWidth; width += (width < 40 ? 1 : 13)) {
      const std::vector<uint8_t> row = mixedRow(rng, width);
      std::vector<uint8_t> simd(width * 3 + kGuardBytes, kGuard);
      std::vector<uint8_t> plain = simd;
      finishKeyedRow(row.data(), simd.data(), width, f);
      scalar::finishKeyedRow(row.data(), plain.data(), width, f);
      ASSERT_EQ(simd, plain) << "width " << width << " threshold " << f.threshold;
      std::vector<uint8_t> expected = stepByStep(row, width, f);
      expected.resize(width * 3 + kGuardBytes, kGuard);
      ASSERT_EQ(plain, expected) << "width " << width << " threshold "
                                 << f.threshold << " paint " << f.paint
                                 << " keys " << f.keys;
    }
  }
}

}  // namespace
}  // namespace velumbra
