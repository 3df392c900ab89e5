// The PNG row filter gives, on every SIMD target this machine can run, the
// bytes of its plain form for rows from one pixel past several whole
// vectors, and writes nothing past the row.
#include "export/png_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "hwy/tests/hwy_gtest.h"

namespace velumbra {
namespace {

constexpr size_t kMaxWidth = 203;
constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

class PngFilterKernels : public hwy::TestWithParamTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(PngFilterKernels);

TEST_P(PngFilterKernels, GiveThePlainFormsBytes) {
  std::mt19937 rng(5);
  for (const int channels : {3, 4}) {
    for (size_t width = 1; width <= kMaxWidth; width += (width < 70 ? 1 : 19)) {
      std::vector<uint8_t> pixels(width * channels);
      for (uint8_t& byte : pixels) byte = static_cast<uint8_t>(rng());
      std::vector<uint8_t> simd(1 + width * channels + kGuardBytes, kGuard);
      std::vector<uint8_t> plain = simd;
      filterRowSub(pixels.data(), width, channels, simd.data());
      scalar::filterRowSub(pixels.data(), width, channels, plain.data());
      ASSERT_EQ(simd, plain) << channels << " channels, width " << width;
    }
  }
}

// The plain form as PNG defines Sub, on pixels chosen to wrap around.
TEST(PngFilter, SubtractsTheLeftNeighbourInPngOrder) {
  const uint8_t bgra[] = {10, 20, 30, 40, 5, 25, 255, 0, 6, 25, 0, 1};
  uint8_t rgb[1 + 9];
  scalar::filterRowSub(bgra, 3, 3, rgb);  // read as three 3-byte pixels
  EXPECT_EQ(std::vector<uint8_t>(rgb, rgb + 10),
            (std::vector<uint8_t>{1, 30, 20, 10, 251, 241, 30, 237, 251, 215}));
  uint8_t rgba[1 + 12];
  scalar::filterRowSub(bgra, 3, 4, rgba);
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 13),
            (std::vector<uint8_t>{1, 30, 20, 10, 40, 225, 5, 251, 216, 1, 0, 1, 1}));
}

}  // namespace
}  // namespace velumbra
