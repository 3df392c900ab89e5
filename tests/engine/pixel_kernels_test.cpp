// The dispatched row kernels give the same bytes as their scalar forms on
// every SIMD target this machine can run, for every row length from a single
// pixel past several whole vectors, and write nothing past the row.
#include "engine/pixel_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "hwy/tests/hwy_gtest.h"

namespace velumbra {
namespace {

constexpr size_t kMaxWidth = 67;
constexpr size_t kRowsPerWidth = 5;
constexpr uint8_t kGuard = 0xA5;  // bytes behind the row that must survive
constexpr size_t kGuardBytes = 64;

std::vector<uint8_t> randomRow(std::mt19937& rng, size_t bytes) {
  std::vector<uint8_t> row(bytes + kGuardBytes, kGuard);
  for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(rng());
  return row;
}

// Pixels drawn around a key colour so that the clearing passes meet pixels
// they clear and pixels one byte away from being cleared: the key itself,
// the key with one byte moved by up to 2, with every byte moved, or noise.
std::vector<uint8_t> rowNear(std::mt19937& rng, size_t count, uint32_t key) {
  std::vector<uint8_t> row(count * 4 + kGuardBytes, kGuard);
  for (size_t i = 0; i < count; ++i) {
    const unsigned kind = rng() % 4;
    const unsigned moved = rng() % 4;
    for (unsigned b = 0; b < 4; ++b) {
      int value = (key >> (8 * b)) & 0xFF;
      if (kind == 3) value = static_cast<int>(rng() & 0xFF);
      if (kind == 2 || (kind == 1 && b == moved)) {
        value += static_cast<int>(rng() % 5) - 2;
      }
      row[i * 4 + b] = static_cast<uint8_t>(std::clamp(value, 0, 255));
    }
  }
  return row;
}

// Pixels of a row that a pass set to 0 although they were not 0 before.
size_t clearedCount(const std::vector<uint8_t>& before,
                    const std::vector<uint8_t>& after, size_t count) {
  size_t cleared = 0;
  for (size_t i = 0; i < count * 4; i += 4) {
    const bool zero =
        !after[i] && !after[i + 1] && !after[i + 2] && !after[i + 3];
    const bool wasZero =
        !before[i] && !before[i + 1] && !before[i + 2] && !before[i + 3];
    cleared += zero && !wasZero;
  }
  return cleared;
}

class PixelKernels : public hwy::TestWithParamTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(PixelKernels);

TEST_P(PixelKernels, ConversionsMatchScalar) {
  std::mt19937 rng(1234);
  for (size_t width = 1; width <= kMaxWidth; ++width) {
    for (size_t r = 0; r < kRowsPerWidth; ++r) {
      const std::vector<uint8_t> row24 = randomRow(rng, width * 3);
      std::vector<uint8_t> simd32(width * 4 + kGuardBytes, kGuard);
      std::vector<uint8_t> plain32 = simd32;
      convertRow24To32(row24.data(), simd32.data(), width);
      scalar::convertRow24To32(row24.data(), plain32.data(), width);
      ASSERT_EQ(simd32, plain32) << "24 to 32, width " << width;

      const std::vector<uint8_t> row32 = randomRow(rng, width * 4);
      std::vector<uint8_t> simd24(width * 3 + kGuardBytes, kGuard);
      std::vector<uint8_t> plain24 = simd24;
      convertRow32To24(row32.data(), simd24.data(), width);
      scalar::convertRow32To24(row32.data(), plain24.data(), width);
      ASSERT_EQ(simd24, plain24) << "32 to 24, width " << width;
    }
  }
}

TEST_P(PixelKernels, ClearingPassesMatchScalar) {
  std::mt19937 rng(99);
  const uint32_t keys[] = {0xFF808080, 0x00000000, 0xFFFFFFFF, 0x7F01FE10};
  size_t pixels = 0, clearedExact = 0, clearedRange = 0;
  for (size_t width = 1; width <= kMaxWidth; ++width) {
    for (size_t r = 0; r < kRowsPerWidth; ++r) {
      const uint32_t key = keys[(width + r) % 4];
      const std::vector<uint8_t> row = rowNear(rng, width, key);

      std::vector<uint8_t> simd = row, plain = row;
      clearEqualPixels(simd.data(), width, key);
      scalar::clearEqualPixels(plain.data(), width, key);
      ASSERT_EQ(simd, plain) << "exact, width " << width;
      clearedExact += clearedCount(row, plain, width);
      pixels += width;

      // Bounds of one or two steps around the key, clamped at 0 and 255.
      const int t = 1 + static_cast<int>(r % 2);
      uint32_t lower = 0, upper = 0;
      for (int b = 0; b < 4; ++b) {
        const int c = (key >> (8 * b)) & 0xFF;
        lower |= static_cast<uint32_t>(std::max(c - t, 0)) << (8 * b);
        upper |= static_cast<uint32_t>(std::min(c + t, 255)) << (8 * b);
      }
      simd = row;
      plain = row;
      clearPixelsInRange(simd.data(), width, lower, upper);
      scalar::clearPixelsInRange(plain.data(), width, lower, upper);
      ASSERT_EQ(simd, plain) << "range, width " << width;
      clearedRange += clearedCount(row, plain, width);
    }
  }
  // The data must exercise both outcomes, or equality would prove little.
  EXPECT_GT(clearedExact, pixels / 8);
  EXPECT_LT(clearedExact, pixels / 2);
  EXPECT_GT(clearedRange, clearedExact);
  EXPECT_LT(clearedRange, pixels * 3 / 4);
}

// The scalar forms themselves, on one pixel whose bytes are all distinct, so
// that a swapped channel or a shifted bound shows.
TEST(PixelKernelsScalar, DefineTheResult) {
  const uint8_t bgr[3] = {1, 2, 3};
  uint8_t bgra[4] = {};
  scalar::convertRow24To32(bgr, bgra, 1);
  EXPECT_EQ(std::vector<uint8_t>(bgra, bgra + 4),
            (std::vector<uint8_t>{1, 2, 3, 255}));
  uint8_t back[3] = {};
  const uint8_t withAlpha[4] = {4, 5, 6, 7};
  scalar::convertRow32To24(withAlpha, back, 1);
  EXPECT_EQ(std::vector<uint8_t>(back, back + 3),
            (std::vector<uint8_t>{4, 5, 6}));

  // Pixel bytes 10, 20, 30, 40 against bounds that admit each byte exactly
  // at an edge, and bounds that miss one byte by one.
  const struct {
    uint32_t lower, upper;
    bool cleared;
  } cases[] = {
      {0x281E140A, 0x281E140A, true},   // all four on both edges
      {0x281E140B, 0x281E14FF, false},  // blue one below
      {0x00000000, 0x271E140A, false},  // alpha one above
      {0x00000000, 0xFFFFFFFF, true},
  };
  for (const auto& c : cases) {
    uint8_t pixel[4] = {10, 20, 30, 40};
    scalar::clearPixelsInRange(pixel, 1, c.lower, c.upper);
    const bool cleared =
        pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0 && pixel[3] == 0;
    EXPECT_EQ(cleared, c.cleared) << std::hex << c.lower << ".." << c.upper;
  }
}

}  // namespace
}  // namespace velumbra
