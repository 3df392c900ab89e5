// The pixel buffer's conversions and the colour key on an A4 page scanned at
// 300 dpi, each beside a memcpy of the same 32-bit buffer so that the figures
// read as ratios on a busy machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/color_key.h"
#include "engine/pixel_data.h"
#include "scanned_page.h"

namespace velumbra {
namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int64_t kBufferBytes = int64_t{kWidth} * kHeight * 4;

const Bitmap& scannedPage() {
  static const Bitmap page = bench::makeScannedPage(kWidth, kHeight);
  return page;
}

void BM_PixelBufferMemcpy(benchmark::State& state) {
  std::vector<uint8_t> from(kBufferBytes, 1), to(kBufferBytes, 2);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_PixelBufferMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

// The passes do the same work whatever the pixels hold, so the buffer is not
// restored between iterations (after the first, the sample is a cleared
// pixel and the pass clears the cleared ones again).
void BM_ClearSampleColor(benchmark::State& state) {
  PixelBuffer pixels = pixelsOf(scannedPage());
  const int tolerance = static_cast<int>(state.range(0));
  for (auto _ : state) {
    clearSampleColor(pixels.view(), 5, 5, tolerance);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_ClearSampleColor)
    ->Arg(0)   // exact pass
    ->Arg(35)  // range pass
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Allocation of the buffer and its release are part of the call.
void BM_PixelsOf(benchmark::State& state) {
  const Bitmap& page = scannedPage();
  for (auto _ : state) {
    const PixelBuffer pixels = pixelsOf(page);
    benchmark::DoNotOptimize(pixels.view().top());
  }
  state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_PixelsOf)->Unit(benchmark::kMillisecond)->UseRealTime();

// What pixelsOf spends before converting a pixel: a new zero-filled buffer,
// the first touch of each of its pages, and its release.
void BM_NewPixelBufferFirstTouch(benchmark::State& state) {
  for (auto _ : state) {
    PixelBuffer pixels(kWidth, kHeight, PixelFormat::pf32bit);
    uint8_t* memory = pixels.view().top();
    for (int64_t i = 0; i < kBufferBytes; i += 4096) memory[i] = 1;
    benchmark::DoNotOptimize(memory);
  }
  state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_NewPixelBufferFirstTouch)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_WriteToBitmap(benchmark::State& state) {
  const PixelBuffer pixels = pixelsOf(scannedPage());
  Bitmap target(kWidth, kHeight, PixelFormat::pf24bit);
  for (auto _ : state) {
    writeToBitmap(pixels.view(), &target);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_WriteToBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velumbra
