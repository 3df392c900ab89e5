// The clean-up's row kernels: the dispatched forms give the bytes of the
// scalar forms on every SIMD target this machine runs, for every row length
// from one element past several vectors, and write nothing past the row;
// the scalar forms compute what their contracts say.
#include "engine/cleanup_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "hwy/tests/hwy_gtest.h"

namespace velumbra {
namespace {

// Every row length from 1 to this is tried, so rows shorter than one vector, rows of whole vectors
// and rows with a partial tail all occur.
constexpr size_t kMaxCount = 150;
constexpr size_t kGuard = 64;  // elements behind the row that must survive

template <typename T>
std::vector<T> randomRow(std::mt19937& rng, size_t count, int low, int high) {
  std::uniform_int_distribution<int> value(low, high);
  // The kGuard elements behind the row keep 0xA5, so comparing whole vectors also catches any
  // write past `count`, as in the in-place scaleBytes check.
  std::vector<T> row(count + kGuard, static_cast<T>(0xA5));
  for (size_t i = 0; i < count; ++i) row[i] = static_cast<T>(value(rng));
  return row;
}

FringeParams paperParams(int blue, int green, int red, int tolerance) {
  FringeParams params;
  const int bgr[3] = {blue, green, red};
  for (int c = 0; c < 3; ++c) {
    params.paper[c] = static_cast<int16_t>(bgr[c]);
    // Rounded-up 65280 / value, and 0 where the value is 0, which avoids dividing by zero; blue
    // 224 gives (65280 + 223) / 224 = 292.
    params.darkScale[c] =
        static_cast<uint16_t>(bgr[c] ? (65280 + bgr[c] - 1) / bgr[c] : 0);
    // Rounded-up 65280 / (255 - value), and 0 for 255; blue 224 gives (65280 + 30) / 31 = 2106.
    params.lightScale[c] = static_cast<uint16_t>(
        bgr[c] < 255 ? (65280 + 254 - bgr[c]) / (255 - bgr[c]) : 0);
  }
  // The weights 77, 150 and 29 sum to 256, so this is a rounded weighted mean; white gives (256 *
  // 255 + 128) >> 8 = 255.
  params.paperLuminance =
      static_cast<int16_t>((77 * red + 150 * green + 29 * blue + 128) >> 8);
  params.tolerance = static_cast<int16_t>(tolerance);
  params.hueTolerance = static_cast<int16_t>(3 * tolerance);
  return params;
}

// Pixels near the paper (noise of a few levels), ink of any colour, and
// pixels on the tolerance's edges, so both outcomes of each test occur.
std::vector<uint8_t> pageRow(std::mt19937& rng, size_t count,
                             const FringeParams& params) {
  std::vector<uint8_t> row(3 * count + kGuard, 0xA5);
  for (size_t i = 0; i < count; ++i) {
    const unsigned kind = rng() % 3;
    // Kind 0 is paper noise within 3 levels, kind 1 reaches just past the tolerance on either
    // side, and kind 2 may be any byte.
    const int spread = kind == 0 ? 3 : kind == 1 ? params.tolerance + 2 : 255;
    for (int c = 0; c < 3; ++c) {
      // An offset drawn from -spread to +spread, clamped to a byte; paper 250 with spread 3 gives
      // 247 to 253.
      const int value = params.paper[c] + static_cast<int>(rng() % (2 * spread + 1)) - spread;
      row[3 * i + c] = static_cast<uint8_t>(std::clamp(value, 0, 255));
    }
  }
  return row;
}

// Highway's parameterised suite runs each TEST_P once per SIMD target that is compiled in and that
// this CPU supports.
class CleanupKernels : public hwy::TestWithParamTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(CleanupKernels);

TEST_P(CleanupKernels, LightingKernelsMatchScalar) {
  std::mt19937 rng(5);
  for (size_t count = 1; count <= kMaxCount; ++count) {
    // The weights are the ends 0 and 256, their neighbours 1 and 255, and 128, which the scalar
    // test below shows gives the mean.
    for (const int weight : {0, 1, 77, 128, 255, 256}) {
      const auto above = randomRow<uint16_t>(rng, count, 0, 65535);
      const auto below = randomRow<uint16_t>(rng, count, 0, 65535);
      // Both outputs start as 7 over the guard too, so a stray write shows as a mismatch.
      std::vector<uint16_t> simd(count + kGuard, 7), plain = simd;
      blendFactorRows(above.data(), below.data(), simd.data(), count, weight);
      scalar::blendFactorRows(above.data(), below.data(), plain.data(), count,
                              weight);
      ASSERT_EQ(simd, plain) << "blend, count " << count << ", weight " << weight;
    }
    const auto bytes = randomRow<uint8_t>(rng, count, 0, 255);
    const auto factors = randomRow<uint16_t>(rng, count, 0, 65535);
    std::vector<uint8_t> simd = bytes, plain = bytes;
    scaleBytes(simd.data(), factors.data(), count);
    scalar::scaleBytes(plain.data(), factors.data(), count);
    ASSERT_EQ(simd, plain) << "scale, count " << count;
  }
}

TEST_P(CleanupKernels, SoftAlphaMatchesScalar) {
  std::mt19937 rng(8);
  std::array<int32_t, 256> inverse{};
  // Rounded 65280 / a for each alpha a; index 0 stays 0, and a = 2 gives 32640.
  for (int a = 1; a < 256; ++a) inverse[a] = (65280 + a / 2) / a;
  const FringeParams papers[] = {paperParams(224, 233, 236, 12),
                                 paperParams(255, 255, 255, 4),
                                 paperParams(0, 128, 250, 30)};
  size_t transparent = 0, pixels = 0;
  for (size_t count = 1; count <= kMaxCount; ++count) {
    // The three papers take turns as the length grows, so each meets lengths of every remainder.
    const FringeParams& paper = papers[count % 3];
    SoftAlphaRowParams params;
    for (int c = 0; c < 3; ++c) {
      params.paper[c] = static_cast<uint32_t>(paper.paper[c]);
      params.darkScale[c] = paper.darkScale[c];
      params.lightScale[c] = paper.lightScale[c];
    }
    params.rampStart = static_cast<uint32_t>(count % 40);
    // With rampStart from 0 to 39, this runs from 65280 / 255 = 256 down to 65280 / 216 = 302.
    params.rampScale = 65280 / (255 - params.rampStart);
    params.inverseAlpha = inverse.data();
    // Painting is on for every fourth length only, so both paths are compared.
    params.paint = count % 4 == 0;
    params.paintColor[0] = 7;
    params.paintColor[2] = 200;
    std::vector<uint8_t> row = pageRow(rng, count, paper);
    // Every seventh pixel is made pure white, so each row holds that case.
    for (size_t i = 0; i < count; i += 7) std::fill_n(&row[3 * i], 3, 255);
    // The output has four bytes per pixel, and byte 3 is the one counted below as transparent.
    std::vector<uint8_t> simd(4 * count + kGuard, 0x5A), plain = simd;
    softAlphaRow(row.data(), simd.data(), count, params);
    scalar::softAlphaRow(row.data(), plain.data(), count, params);
    ASSERT_EQ(simd, plain) << "count " << count;
    for (size_t i = 0; i < count; ++i) transparent += plain[4 * i + 3] == 0;
    pixels += count;
  }
  // These two bounds show both outcomes occurred, so a match is not trivial.
  EXPECT_GT(transparent, pixels / 10);
  EXPECT_LT(transparent, pixels * 9 / 10);
}

TEST_P(CleanupKernels, InkMaskMatchesScalar) {
  std::mt19937 rng(12);
  for (size_t count = 1; count <= kMaxCount; ++count) {
    // Bytes from 250 to 255 stay close to white, so one channel a step below 255 decides the bit.
    std::vector<uint8_t> row = randomRow<uint8_t>(rng, 3 * count, 250, 255);
    for (size_t i = 0; i < count; i += 2) std::fill_n(&row[3 * i], 3, 255);
    // One bit per pixel, rounded up to whole bytes; 10 pixels take 2.
    const size_t bytes = (count + 7) / 8;
    std::vector<uint8_t> simd(bytes + kGuard, 0xA5), plain = simd;
    inkMaskRow(row.data(), count, simd.data());
    scalar::inkMaskRow(row.data(), count, plain.data());
    ASSERT_EQ(simd, plain) << "count " << count;
  }
  // Pixel 0 white, 1 ink (one channel 254), 2 white, 3..9 ink: bits
  // 0b11111010 and 0b11, nothing past the row.
  std::vector<uint8_t> row(30, 255);
  row[3 + 1] = 254;
  std::fill(row.begin() + 9, row.end(), 0);
  // Starting from 0xFF shows that the kernel writes the unused high bits of the last byte as zero
  // and does not leave them set.
  uint8_t bits[2] = {0xFF, 0xFF};
  scalar::inkMaskRow(row.data(), 10, bits);
  EXPECT_EQ(bits[0], 0b11111010);
  EXPECT_EQ(bits[1], 0b11);
}

TEST_P(CleanupKernels, HalvingMatchesScalar) {
  std::mt19937 rng(3);
  for (size_t count = 1; count <= kMaxCount; ++count) {
    const auto top = randomRow<uint8_t>(rng, 3 * count, 0, 255);
    const auto bottom = randomRow<uint8_t>(rng, 3 * count, 0, 255);
    // An odd count keeps its lone last column, so 3 pixels halve to 2.
    const size_t half = (count + 1) / 2;
    std::vector<uint32_t> simd(half + kGuard, 0xA5A5A5A5), plain = simd;
    halfSizeRow(top.data(), bottom.data(), simd.data(), count);
    scalar::halfSizeRow(top.data(), bottom.data(), plain.data(), count);
    ASSERT_EQ(simd, plain) << "count " << count;
  }
}

TEST_P(CleanupKernels, FringeKernelsMatchScalar) {
  std::mt19937 rng(11);
  const FringeParams papers[] = {paperParams(224, 233, 236, 12),
                                 paperParams(255, 255, 255, 4),
                                 paperParams(0, 128, 250, 30)};
  size_t pixels = 0, paperPixels = 0, changed = 0;
  for (size_t count = 1; count <= kMaxCount; ++count) {
    const FringeParams& params = papers[count % 3];
    const std::vector<uint8_t> row = pageRow(rng, count, params);
    std::vector<uint8_t> simd(count + kGuard, 0x5A), plain = simd;
    fringeCoverageRow(row.data(), simd.data(), count, params);
    scalar::fringeCoverageRow(row.data(), plain.data(), count, params);
    ASSERT_EQ(simd, plain) << "coverage, count " << count;
    // Coverage 0 marks a pixel taken as paper; counted over the row only, not the guard.
    paperPixels += std::count(plain.begin(), plain.begin() + count, 0);
    pixels += count;

    const auto strongest = randomRow<uint8_t>(rng, count, 0, 255);
    std::vector<uint8_t> simdRow = row, plainRow = row;
    // Both trims read the scalar coverage, so any difference lies in the trim alone.
    const size_t simdChanged = trimFringeRow(simdRow.data(), plain.data(),
                                             strongest.data(), count, params);
    const size_t plainChanged = scalar::trimFringeRow(
        plainRow.data(), plain.data(), strongest.data(), count, params);
    ASSERT_EQ(simdRow, plainRow) << "trim, count " << count;
    ASSERT_EQ(simdChanged, plainChanged) << "trim, count " << count;
    changed += plainChanged;
  }
  EXPECT_GT(paperPixels, pixels / 5);
  EXPECT_LT(paperPixels, pixels * 4 / 5);
  // At least a third of the pixels must change, so the cutting path is really exercised.
  EXPECT_GT(changed, pixels / 3);
}

TEST(CleanupKernelsScalar, HalvingAveragesEachBlock) {
  // Three pixels: one 2 x 2 block and the odd last column, counted twice.
  const uint8_t top[9] = {10, 20, 30, 11, 21, 31, 100, 200, 250};
  const uint8_t bottom[9] = {12, 22, 32, 13, 23, 33, 101, 201, 251};
  uint32_t out[2] = {};
  scalar::halfSizeRow(top, bottom, out, 3);
  // Blue goes in bits 8 to 15, green in 16 to 23 and red in 24 to 31, with the low byte zero;
  // green is (20+21+22+23+2)/4 = 22.
  EXPECT_EQ(out[0], 32u << 24 | 22u << 16 | 12u << 8);  // (10+11+12+13+2)/4 = 12
  // The odd column counts each of its two pixels twice: blue is (100+100+101+101+2)/4 = 101.
  EXPECT_EQ(out[1], 251u << 24 | 201u << 16 | 101u << 8);
}

TEST(CleanupKernelsScalar, LightingFactorsScaleAndBlend) {
  uint16_t above[] = {1024, 2048, 0};
  uint16_t below[] = {2048, 1024, 65535};
  uint16_t out[3] = {};
  // Weight 128 gives the mean: (1024+2048)/2 = 1536, and 0 with 65535 gives 32767, with the half
  // dropped.
  scalar::blendFactorRows(above, below, out, 3, 128);
  EXPECT_EQ(std::vector<uint16_t>(out, out + 3),
            (std::vector<uint16_t>{1536, 1536, 32767}));
  // 1 leaves a byte as it is, 1.5 and 2 raise it, rounded, held at 255;
  // 0.5 halves it.
  const struct {
    uint8_t byte;
    // Factors are fixed point, with 1024 standing for 1.
    uint16_t factor;
    uint8_t scaled;
  } cases[] = {{0, 1024, 0},   {255, 1024, 255}, {100, 1536, 150},
               {101, 1536, 152}, {200, 2048, 255}, {101, 512, 50}};
  for (const auto& c : cases) {
    uint8_t byte = c.byte;
    scalar::scaleBytes(&byte, &c.factor, 1);
    EXPECT_EQ(byte, c.scaled) << int(c.byte) << " x " << c.factor;
  }
}

TEST(CleanupKernelsScalar, CoverageAndTrimFollowThePaper) {
  const FringeParams params = paperParams(200, 220, 240, 6);
  const struct {
    uint8_t bgr[3];
    uint8_t coverage;
  } cases[] = {
      {{200, 220, 240}, 0},    // the paper itself
      {{203, 223, 243}, 0},    // lighter within the tolerance
      {{0, 0, 0}, 255},        // black: full coverage
      {{100, 110, 120}, 127},  // half way to black
      {{200, 220, 200}, 42},   // a blue-green tint beyond the hue tolerance
      {{255, 220, 240}, 255},  // pure blue where the paper has 200
  };
  for (const auto& c : cases) {
    // 0xA5 matches no expected value, so the check also proves the byte was written.
    uint8_t coverage = 0xA5;
    scalar::fringeCoverageRow(c.bgr, &coverage, 1, params);
    EXPECT_EQ(coverage, c.coverage)
        << int(c.bgr[0]) << "," << int(c.bgr[1]) << "," << int(c.bgr[2]);
  }
  // Cut: no coverage, or less than half the strongest near it.
  const struct {
    uint8_t coverage, strongest;
    bool cut;
  } rules[] = {{0, 0, true}, {10, 10, false}, {10, 21, true},
               {10, 20, false}, {128, 255, false}, {127, 255, true}};
  for (const auto& r : rules) {
    uint8_t pixel[3] = {1, 2, 3};
    const size_t changed = scalar::trimFringeRow(pixel, &r.coverage,
                                                 &r.strongest, 1, params);
    EXPECT_EQ(changed, r.cut ? 1u : 0u) << int(r.coverage) << " of " << int(r.strongest);
    // A cut pixel takes the paper's colour, whose blue is 200; a kept one keeps its 1.
    EXPECT_EQ(pixel[0], r.cut ? 200 : 1);
  }
}

}  // namespace
}  // namespace velumbra
