// The rotation's sampling gives the same bytes on every SIMD target this
// machine can run as its scalar form: whole rotations of random pictures at
// odd sizes and many angles, and single spans with guard bytes past the row.
#include "imaging/rotation_sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "hwy/tests/hwy_gtest.h"
#include "imaging/rotation.h"

namespace velumbra {
namespace {

// Noise over patches of one colour, so that the walk meets blocks it samples
// and blocks it copies unsampled, with a few pure black and white pixels.
Bitmap patchyPicture(std::mt19937& random, int width, int height) {
  Bitmap b(width, height, PixelFormat::pf24bit);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool patch = ((x / 6) + (y / 5)) % 2 == 0;
      Color c = patch ? rgb(200, 40, 90) : random() & 0xFFFFFF;
      if (random() % 50 == 0) c = random() % 2 ? kBlack : kWhite;
      b.setPixel(x, y, c);
    }
  }
  return b;
}

Bitmap filled(std::mt19937& random, int width, int height, PixelFormat format) {
  Bitmap b(width, height, format);
  const Color background = random() & 0xFFFFFF;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.setPixel(x, y, background);
  return b;
}

std::vector<uint8_t> bytesOf(const Bitmap& b) {
  return std::vector<uint8_t>(b.bits(), b.bits() + b.byteSize());
}

class RotationSampling : public hwy::TestWithParamTarget {};
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(RotationSampling);

TEST_P(RotationSampling, DrawRotatedMatchesScalar) {
  std::mt19937 random(2024);
  const float angles[] = {0,   90,  -90, 1,     -1,    45, -30,
                          179, 180, 270, 7.25f, -0.5f, 123};
  const struct {
    int width, height;
  } sizes[] = {{1, 1}, {2, 3}, {7, 5}, {17, 13}, {37, 29}, {64, 3}};
  const PixelFormat formats[] = {PixelFormat::pf24bit, PixelFormat::pf32bit,
                                 PixelFormat::pf16bit};
  for (const auto& size : sizes) {
    const Bitmap source = patchyPicture(random, size.width, size.height);
    for (const float angle : angles) {
      for (const PixelFormat format : formats) {
        // A target with room around the turned picture and an odd width, and
        // a centre off the pixel grid.
        const int side = size.width + size.height + 7;
        Bitmap simd = filled(random, side, side - 2, format);
        Bitmap plain = simd;
        const float cx = side / 2.0f + 0.3f, cy = side / 2.0f - 0.7f;
        const int left = (side - size.width) / 2;
        const int top = (side - size.height) / 2 - 1;
        drawRotated(simd, source, angle, cx, cy, left, top);
        scalar::drawRotated(plain, source, angle, cx, cy, left, top);
        ASSERT_EQ(bytesOf(simd), bytesOf(plain))
            << size.width << "x" << size.height << " by " << angle << " at "
            << bitsPerPixel(format) << " bits";
      }
    }
  }
}

// Pages as the rotation meets them: large areas of one colour (paper, solid
// ink) with sharp and soft edges, at sizes that are no multiple of the cells
// or tiles, so that whole tiles, pieces and single pixels are filled without
// sampling beside pixels that are sampled.
Bitmap blockyPage(std::mt19937& random, int width, int height) {
  Bitmap b(width, height, PixelFormat::pf24bit);
  const Color ink[] = {rgb(200, 30, 36), kBlack, rgb(28, 42, 150)};
  for (int i = 0; i < width * height / 900; ++i) {
    const int x0 = static_cast<int>(random() % width);
    const int y0 = static_cast<int>(random() % height);
    const int w = 3 + static_cast<int>(random() % 60);
    const int h = 2 + static_cast<int>(random() % 25);
    const Color c = ink[random() % 3];
    for (int y = y0; y < std::min(height, y0 + h); ++y)
      for (int x = x0; x < std::min(width, x0 + w); ++x) b.setPixel(x, y, c);
  }
  for (int i = 0; i < width * height / 2000; ++i) {  // specks
    b.setPixel(static_cast<int>(random() % width),
               static_cast<int>(random() % height), random() & 0xFFFFFF);
  }
  return b;
}

TEST_P(RotationSampling, FlatAreasFilledAsSampledOnAnyThreads) {
  std::mt19937 random(31337);
  const struct {
    int width, height;
  } sizes[] = {{301, 197}, {130, 411}, {67, 66}};
  const float angles[] = {30, -30, 90, 1.5f, -177.25f};
  for (const auto& size : sizes) {
    const Bitmap source = blockyPage(random, size.width, size.height);
    for (const float angle : angles) {
      for (const PixelFormat format :
           {PixelFormat::pf24bit, PixelFormat::pf32bit}) {
        const int side = size.width + size.height + 3;
        Bitmap plain = filled(random, side, side + 5, format);
        const float cx = side / 2.0f - 0.2f, cy = side / 2.0f + 2.6f;
        const int left = (side - size.width) / 2 + 1;
        const int top = (side - size.height) / 2;
        const Bitmap canvas = plain;
        scalar::drawRotated(plain, source, angle, cx, cy, left, top);
        for (const int threads : {1, 2, 3}) {
          Bitmap fast = canvas;
          drawRotated(fast, source, angle, cx, cy, left, top, threads);
          ASSERT_EQ(bytesOf(fast), bytesOf(plain))
              << size.width << "x" << size.height << " by " << angle << " at "
              << bitsPerPixel(format) << " bits on " << threads << " threads";
        }
      }
    }
  }
}

TEST_P(RotationSampling, PaddedRowsAndCellsMatchScalar) {
  std::mt19937 random(5);
  for (const size_t count : {1u, 15u, 16u, 63u, 64u, 65u, 200u}) {
    std::vector<uint8_t> bgr(3 * count);
    for (auto& b : bgr) b = static_cast<uint8_t>(random());
    std::vector<uint32_t> simd(count + 1, 7u), plain(count + 1, 7u);
    expandOpaqueRow(bgr.data(), count, simd.data());
    scalar::expandOpaqueRow(bgr.data(), count, plain.data());
    ASSERT_EQ(simd, plain) << count;
    EXPECT_EQ(plain[0], 0xFF000000u | bgr[2] << 16 | bgr[1] << 8 | bgr[0]);
    EXPECT_EQ(plain[count], 7u);  // nothing written past the row
  }
  // Strips of four rows: uniform cells of several colours (the margin's 0
  // among them) and cells with one pixel changed in each position.
  for (const size_t cells : {1u, 3u, 4u, 5u, 17u, 33u}) {
    const size_t stride = kCell * cells + 3;
    std::vector<uint32_t> strip(kCell * stride);
    for (size_t i = 0; i < cells; ++i) {
      const uint32_t colour = i % 3 == 0 ? 0u : (random() | 0xFF000000u);
      for (int r = 0; r < kCell; ++r)
        for (int c = 0; c < kCell; ++c) strip[r * stride + kCell * i + c] = colour;
      if (i % 2 == 1) strip[(random() % kCell) * stride + kCell * i + random() % kCell] ^= 1u << (random() % 32);
    }
    std::vector<uint32_t> simd(cells + 1, 9u), plain(cells + 1, 9u);
    uniformCells(strip.data(), stride, cells, simd.data());
    scalar::uniformCells(strip.data(), stride, cells, plain.data());
    ASSERT_EQ(simd, plain) << cells;
    for (size_t i = 0; i < cells; ++i) {
      EXPECT_EQ(plain[i] == kMixedCell, i % 2 == 1) << i;
    }
    EXPECT_EQ(plain[cells], 9u);
  }
}

// One span of a made-up job straight into a row with guard bytes on both
// sides: columns outside [from, to] and the guards keep their bytes.
TEST_P(RotationSampling, SpansMatchScalarAndStayInside) {
  std::mt19937 random(77);
  constexpr int kSource = 24;  // padded copy, transparent margin of 3
  constexpr int kGuard = 16;
  std::vector<uint32_t> padded(kSource * kSource, 0);
  for (int y = 3; y < kSource - 3; ++y)
    for (int x = 3; x < kSource - 3; ++x)
      padded[y * kSource + x] =
          ((x / 4 + y / 4) % 2 ? random() : 0x00C08040u) | 0xFF000000u;
  std::vector<CubicWeights> weights(kPhases);
  for (auto& w : weights) {
    const float a = static_cast<float>(random() % 1000) / 1000 - 0.2f;
    const float b = static_cast<float>(random() % 1000) / 2000;
    w = {-a * b, 1 - a, a + b / 2, -b / 4};
  }
  RotationJob job;
  job.padded = padded.data();
  job.stride = kSource;
  job.lastU = job.lastV = kSource - 3;
  job.weights = weights.data();
  // A value of [low, high) pixels in 32.32 fixed point.
  auto fixed = [&](double low, double high) {
    return static_cast<int64_t>(
        std::uniform_real_distribution<double>(low, high)(random) *
        4294967296.0);
  };
  size_t sampled = 0;
  for (int bytes : {3, 4}) {
    for (int width = 1; width <= 67; ++width) {
      // Steps of any direction and size below two pixels, from a start a
      // little outside the copy, so that spans enter and leave it.
      job.stepU = fixed(-1.5, 1.5);
      job.stepV = fixed(-1.5, 1.5);
      RowSpan span;
      span.first = 0;
      span.last = width - 1;
      span.u = fixed(-2, kSource + 2);
      span.v = fixed(-2, kSource + 2);
      const int from = static_cast<int>(random() % width);
      const int to = from + static_cast<int>(random() % (width - from));
      std::vector<uint8_t> row(kGuard + width * bytes + kGuard);
      for (auto& b : row) b = static_cast<uint8_t>(random());
      std::vector<uint8_t> simd = row, plain = row;
      sampleRotatedSpan(job, span, from, to, simd.data() + kGuard, bytes);
      scalar::sampleRotatedSpan(job, span, from, to, plain.data() + kGuard,
                                bytes);
      ASSERT_EQ(simd, plain) << bytes << " bytes, width " << width;
      for (size_t i = 0; i < row.size(); ++i) {
        const bool inside = i >= kGuard + size_t(from) * bytes &&
                            i < kGuard + size_t(to + 1) * bytes;
        if (!inside) {
          ASSERT_EQ(plain[i], row[i]) << "byte " << i;
        }
        sampled += inside && plain[i] != row[i];
      }
    }
  }
  // The spans must reach the picture, or equality would prove little.
  EXPECT_GT(sampled, 200u);
}

}  // namespace
}  // namespace velumbra
