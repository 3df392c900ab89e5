// The fused finish of a keyed row gives, on every SIMD target this machine
// can run, the bytes of the steps it fuses run one after another (clear the
// key's range, draw on white with black transparent, threshold, paint), for
// row lengths from one pixel past several whole vectors, and writes nothing
// past the row; so do the one passes of marking (and median) and finish
// from 24-bit rows.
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

// ---------------------------------------------------------------------------
// Marking, median and finish in one pass.

constexpr uint32_t kMarker = 0xFF010000u;  // red 1, as black is marked

// Three 24-bit rows the one pass treats differently: runs of one colour, so
// that the median keeps colours whole (the key's colour, its bounds and one
// past them, pure black, the marker itself, near-black, paper), with single
// pixels of noise, and the three rows mostly alike.
std::vector<std::vector<uint8_t>> medianRows(std::mt19937& rng, size_t count,
                                             uint32_t lower, uint32_t upper) {
  const uint32_t colours[] = {kKey,  lower,       upper,       lower - 0x010101u,
                              upper + 0x010101u, 0x000000u, kMarker, 0x000001u,
                              0x000100u,         0xFAF0E6u, 0x010101u};
  auto pick = [&] {
    if (rng() % 8 == 0) return static_cast<uint32_t>(rng());
    uint32_t p = colours[rng() % std::size(colours)];
    // A channel nudged by one, inside or just outside a bound.
    if (rng() % 3 == 0) p ^= 1u << (8 * (rng() % 3));
    return p;
  };
  std::vector<uint8_t> base(count * 3);
  for (size_t i = 0; i < count;) {
    const uint32_t p = pick();
    for (size_t run = 1 + rng() % 5; run > 0 && i < count; --run, ++i) {
      for (int b = 0; b < 3; ++b) base[3 * i + b] = static_cast<uint8_t>(p >> (8 * b));
    }
  }
  std::vector<std::vector<uint8_t>> rows(3, base);
  for (auto& row : rows) {
    for (size_t i = 0; i < count; ++i) {
      if (rng() % 4 != 0) continue;
      const uint32_t p = pick();
      for (int b = 0; b < 3; ++b) row[3 * i + b] = static_cast<uint8_t>(p >> (8 * b));
    }
  }
  return rows;
}

// The steps the one pass fuses: each row marked into 32-bit pixels and
// padded by its end pixels, the median, the finish.
std::vector<uint8_t> markMedianFinish(const std::vector<std::vector<uint8_t>>& rows,
                                      size_t count, const RowFinish& f) {
  std::vector<std::vector<uint8_t>> marked;
  for (const auto& row : rows) {
    std::vector<uint8_t> padded((count + 2) * 4);
    remapRow(row.data(), 24, padded.data() + 4, 32, static_cast<int>(count),
             {{0xFF000000u, kMarker}});
    std::copy_n(padded.begin() + 4, 4, padded.begin());
    std::copy_n(padded.end() - 8, 4, padded.end() - 4);
    marked.push_back(std::move(padded));
  }
  std::vector<uint8_t> median(count * 4);
  medianRow3(marked[0].data(), marked[1].data(), marked[2].data(), median.data(),
             count);
  std::vector<uint8_t> line(count * 3);
  finishKeyedRow(median.data(), line.data(), count, f);
  return line;
}

// Keys as a colour key makes them: exact, with a tolerance, lighter than
// the key, none; and one whose alpha bounds leave opaque pixels out.
std::vector<RowFinish> medianFinishes() {
  std::vector<RowFinish> all;
  const struct { bool keys; uint32_t lower, upper; } keys[] = {
      {false, 0, 0},
      {true, kKey, kKey},
      {true, 0xFFA5A19B, 0xFFEBE7E1},
      {true, 0xE6A5A19B, 0xFFFFFFFF},
      {true, 0x00000000, 0xFE202020}};
  for (const auto& k : keys) {
    for (int threshold : {0, 1, 128, 255, 256, 1000}) {
      for (bool paint : {false, true}) {
        if (!paint && threshold != 0) continue;
        all.push_back({k.keys, k.lower, k.upper, paint, threshold, 0xFF0080FFu});
      }
    }
  }
  return all;
}

std::vector<size_t> medianWidths() {
  std::vector<size_t> widths;
  for (size_t w = 1; w <= 70; ++w) widths.push_back(w);
  // Around whole vectors, the chunks of the one pass, and a page.
  for (size_t w : {127, 128, 129, 255, 256, 257, 300, 511, 512, 513, 2480}) {
    widths.push_back(w);
  }
  return widths;
}

TEST_P(FinishKernels, MedianInOnePassGivesTheBytesOfMarkMedianFinish) {
  std::mt19937 rng(2480);
  for (const RowFinish& f : medianFinishes()) {
    for (size_t width : medianWidths()) {
      const auto rows = medianRows(rng, width, f.lower & 0xFFFFFF, f.upper & 0xFFFFFF);
      std::vector<uint8_t> simd(width * 3 + kGuardBytes, kGuard);
      std::vector<uint8_t> plain = simd;
      medianFinishRow(rows[0].data(), rows[1].data(), rows[2].data(), simd.data(),
                      width, f, kMarker);
      scalar::medianFinishRow(rows[0].data(), rows[1].data(), rows[2].data(),
                              plain.data(), width, f, kMarker);
      const auto where = testing::Message()
                         << "width " << width << " threshold " << f.threshold
                         << " paint " << f.paint << " keys " << f.keys << " "
                         << std::hex << f.lower << ".." << f.upper;
      ASSERT_EQ(simd, plain) << where;
      std::vector<uint8_t> expected = markMedianFinish(rows, width, f);
      expected.resize(width * 3 + kGuardBytes, kGuard);
      ASSERT_EQ(plain, expected) << where;
    }
  }
}

// Without the median: marked, finished, and the same in place.
TEST_P(FinishKernels, MarkingAndFinishInOnePassGiveTheBytesOfBoth) {
  std::mt19937 rng(3508);
  for (const RowFinish& f : medianFinishes()) {
    for (size_t width : medianWidths()) {
      const std::vector<uint8_t> row =
          medianRows(rng, width, f.lower & 0xFFFFFF, f.upper & 0xFFFFFF)[0];
      std::vector<uint8_t> simd(width * 3 + kGuardBytes, kGuard);
      std::vector<uint8_t> plain = simd;
      markFinishRow(row.data(), simd.data(), width, f, kMarker);
      scalar::markFinishRow(row.data(), plain.data(), width, f, kMarker);
      const auto where = testing::Message()
                         << "width " << width << " threshold " << f.threshold
                         << " paint " << f.paint << " keys " << f.keys << " "
                         << std::hex << f.lower << ".." << f.upper;
      ASSERT_EQ(simd, plain) << where;
      std::vector<uint8_t> marked(width * 4);
      remapRow(row.data(), 24, marked.data(), 32, static_cast<int>(width),
               {{0xFF000000u, kMarker}});
      std::vector<uint8_t> expected(width * 3 + kGuardBytes, kGuard);
      finishKeyedRow(marked.data(), expected.data(), width, f);
      ASSERT_EQ(plain, expected) << where;
      std::vector<uint8_t> inPlace = row;
      inPlace.resize(width * 3 + kGuardBytes, kGuard);
      markFinishRow(inPlace.data(), inPlace.data(), width, f, kMarker);
      ASSERT_EQ(inPlace, expected) << where;
    }
  }
}

}  // namespace
}  // namespace velumbra
