// The bitmap filters and the whole transparency pipeline on an A4 page
// scanned at 300 dpi (2480 x 3508): off-white noisy paper, dark text and a
// red stamp. Every bench counts the bytes of the page as a 32-bit image, so
// its bytes per second compare directly with the memcpy of that image run
// first in the same process.
#include <benchmark/benchmark.h>

#include <chrono>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/band_keying.h"
#include "engine/bitmap_filters.h"
#include "engine/color_key.h"
#include "engine/filter_kernels.h"
#include "engine/finish_kernels.h"
#include "engine/transparency.h"
#include "paired_timing.h"
#include "silent_host.h"
#include "toolkit/bitmap.h"

namespace velumbra {
namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr size_t kBytes32 = size_t{kWidth} * kHeight * 4;

uint8_t clampByte(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The page as a 24-bit bitmap, made once.
const Bitmap& scannedPage() {
  static const Bitmap page = [] {
    Bitmap bitmap(kWidth, kHeight, PixelFormat::pf24bit);
    std::mt19937 random(2480);
    std::vector<Pixel32> row(kWidth);
    const int stampX = kWidth * 3 / 4, stampY = kHeight * 4 / 5;
    for (int y = 0; y < kHeight; ++y) {
      // Text lines of 40 rows every 70, with ragged words and strokes.
      const bool textLine = y > 300 && y < kHeight - 300 && (y % 70) < 40;
      for (int x = 0; x < kWidth; ++x) {
        const int noise = static_cast<int>(random() % 13) - 6;
        int r = 236 + noise, g = 233 + noise, b = 224 + noise;
        if (textLine && x > 250 && x < kWidth - 250 && (x / 37) % 5 != 4 &&
            ((x * 7 + y * 3) % 11) < 4) {
          const int ink = 20 + static_cast<int>(random() % 25);
          r = g = b = ink;
          if (random() % 8 == 0) r = g = b = 0;  // pure black
        }
        const double d = std::hypot(x - stampX, y - stampY);
        if (d > 180 && d < 215 && random() % 4 != 0) {
          r = 200 + noise;
          g = 35 + noise;
          b = 45 + noise;
        }
        row[x] = Pixel32{clampByte(b)} | Pixel32{clampByte(g)} << 8 |
                 Pixel32{clampByte(r)} << 16 | 0xFF000000u;
      }
      bitmap.writeRow32(y, row.data());
    }
    return bitmap;
  }();
  return page;
}

// The page as a 32-bit top-down buffer.
struct Page32 {
  Page32() : buffer(kWidth, kHeight, PixelFormat::pf32bit) {
    for (int y = 0; y < kHeight; ++y) {
      scannedPage().readRow32(y, reinterpret_cast<Pixel32*>(data().row(y)));
    }
  }
  PixelView data() { return buffer.view(); }
  PixelBuffer buffer;
};

void BM_Memcpy32(benchmark::State& state) {
  std::vector<uint8_t> from(kBytes32, 0x5A), to(kBytes32);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kBytes32);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes32);
}
BENCHMARK(BM_Memcpy32)->Unit(benchmark::kMillisecond);

void BM_ThresholdBits(benchmark::State& state) {
  Page32 page;
  for (auto _ : state) {
    thresholdBits(page.data(), 204);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes32);
}
BENCHMARK(BM_ThresholdBits)->Unit(benchmark::kMillisecond);

// Radius 1 is the sorting network, radius 3 the sliding histograms. The page
// is restored outside the timing so every run filters the noisy original.
void BM_MedianBits(benchmark::State& state) {
  Page32 page, original;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(page.data().top(), original.data().top(), kBytes32);
    state.ResumeTiming();
    medianBits(page.data(), static_cast<int>(state.range(0)));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes32);
}
BENCHMARK(BM_MedianBits)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_RemapColor(benchmark::State& state) {
  const Bitmap& page = scannedPage();
  Bitmap marked(kWidth, kHeight, PixelFormat::pf24bit);
  for (auto _ : state) {
    remapColor(page, kBlack, kBlackMarker, marked);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes32);
}
BENCHMARK(BM_RemapColor)->Unit(benchmark::kMillisecond);

using bench::SilentHost;

// Args: colour mode (0 paint, 1 keep), median (0, 1).
void BM_MakeTransparent(benchmark::State& state) {
  TransparencyParams params;
  params.colorMode = static_cast<int>(state.range(0));
  params.median = state.range(1) != 0;
  params.sampleX = 5;
  params.sampleY = 5;
  params.fuzziness = 35;
  params.displayColor = rgb(255, 0, 0);
  SilentHost host;
  const Bitmap& page = scannedPage();
  for (auto _ : state) {
    Bitmap result = makeTransparent(page, params, host);
    benchmark::DoNotOptimize(result.bits());
  }
  state.SetBytesProcessed(state.iterations() * kBytes32);
}
BENCHMARK(BM_MakeTransparent)
    ->ArgNames({"mode", "median"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

// The engine function the window calls (median, paint) on two threads in
// turns with one thread, so both see the same moment of a shared machine;
// the iteration time is the two-thread run's, `vs_one_thread` the ratio of
// the summed times.
void BM_MakeTransparentTwoThreadsPaired(benchmark::State& state) {
  TransparencyParams params;
  params.median = true;
  SilentHost host;
  const Bitmap& page = scannedPage();
  TransparencyParams two = params;
  params.threads = 1;
  two.threads = 2;
  bench::PairedTiming timing;
  for (auto _ : state) {
    timing.run(
        state,
        [&] {
          Bitmap result = makeTransparent(page, params, host);
          benchmark::DoNotOptimize(result.bits());
        },
        [&] {
          Bitmap result = makeTransparent(page, two, host);
          benchmark::DoNotOptimize(result.bits());
        });
  }
  state.counters["vs_one_thread"] = timing.ratio();
}
BENCHMARK(BM_MakeTransparentTwoThreadsPaired)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The keyed rows of the page with the median, both ways the engine has run
// them: marked into 32-bit rows, the median, the finish (three passes per
// row, as the 16-bit mode still does), and medianFinishRow's one pass. The
// key is the paper's colour with tolerance 35; no decoding, no threads.
struct KeyedMedianRows {
  explicit KeyedMedianRows(bool paint)
      : target(kWidth, kHeight, PixelFormat::pf24bit),
        key(scannedPage().pixel(5, 5) | 0xFF000000u, 35) {
    params.median = true;
    params.colorMode = paint ? kPaintInDisplayColor : 1;
    params.displayColor = rgb(255, 0, 0);
  }
  const uint8_t* row(int y) const {
    return scannedPage().scanLine(std::clamp(y, 0, kHeight - 1));
  }
  void threeSteps() {
    RowSteps steps(kWidth, params, kThreshold);
    const size_t padded = kWidth + 2;
    std::vector<uint32_t> marked(3 * padded);
    auto load = [&](int y) {
      uint32_t* slot = marked.data() + static_cast<size_t>(y + 3) % 3 * padded;
      steps.markInto(row(y), slot + 1);
      slot[0] = slot[1];
      slot[kWidth + 1] = slot[kWidth];
    };
    load(-1);
    load(0);
    for (int y = 0; y < kHeight; ++y) {
      load(y + 1);
      auto at = [&](int k) {
        return reinterpret_cast<const uint8_t*>(
            marked.data() + static_cast<size_t>(y + k + 3) % 3 * padded);
      };
      medianRow3(at(-1), at(0), at(1), steps.buffer(), kWidth);
      steps.finish(&key, target.scanLine(y));
    }
  }
  void onePass() {
    const RowFinish finish = RowSteps(kWidth, params, kThreshold).finishWith(&key);
    for (int y = 0; y < kHeight; ++y) {
      medianFinishRow(row(y - 1), row(y), row(y + 1), target.scanLine(y), kWidth,
                      finish, argbFromColor(kBlackMarker));
    }
  }

  static constexpr int kThreshold = 204;
  TransparencyParams params;
  Bitmap target;
  ColorKey key;
};

// Args: one pass (0 three steps, 1 one pass), colour mode (0 paint, 1 keep).
void BM_KeyedMedianRows(benchmark::State& state) {
  KeyedMedianRows rows(state.range(1) == 0);
  for (auto _ : state) {
    if (state.range(0) != 0) {
      rows.onePass();
    } else {
      rows.threeSteps();
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBytes32);
}
BENCHMARK(BM_KeyedMedianRows)
    ->ArgNames({"one_pass", "mode"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond);

// Both in turns (keep mode), so that they see the same moment of a shared
// machine: the time is the one pass's, `vs_three_steps` its ratio.
void BM_KeyedMedianRowsPaired(benchmark::State& state) {
  KeyedMedianRows rows(false);
  bench::PairedTiming timing;
  for (auto _ : state) {
    timing.run(state, [&] { rows.threeSteps(); }, [&] { rows.onePass(); });
    benchmark::ClobberMemory();
  }
  state.counters["vs_three_steps"] = timing.ratio();
}
BENCHMARK(BM_KeyedMedianRowsPaired)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace velumbra
