// The pixel buffer's conversions and the colour key on an A4 page scanned at
// 300 dpi, each beside a memcpy of the same 32-bit buffer so that the figures
// read as ratios on a busy machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/color_key.h"
#include "engine/pixel_data.h"

namespace velumbra {
namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int64_t kBufferBytes = int64_t{kWidth} * kHeight * 4;

// Off-white paper with a little sensor noise and dark pen strokes: a band
// of handwriting-like diagonal lines every few hundred rows.
const Bitmap& scannedPage() {
  static const Bitmap page = [] {
    Bitmap bitmap(kWidth, kHeight, PixelFormat::pf24bit);
    uint32_t state = 0x12345678;
    auto noise = [&state] {  // xorshift32: cheap and deterministic
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      return state;
    };
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = bitmap.scanLine(y);
      for (int x = 0; x < kWidth; ++x) {
        const uint32_t n = noise();
        const bool stroke = (y % 300) < 80 && ((x + 2 * y) % 97) < 4;
        const int base = stroke ? 35 : 228;
        row[3 * x + 0] = static_cast<uint8_t>(base - 6 + (n & 7));
        row[3 * x + 1] = static_cast<uint8_t>(base - 2 + ((n >> 3) & 7));
        row[3 * x + 2] = static_cast<uint8_t>(base + ((n >> 6) & 7));
      }
    }
    return bitmap;
  }();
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
  Bitmap page = scannedPage();
  TPixelData data;
  GetBitmapPixelData(page, data);
  PixelDataGuard guard(data);
  const int tolerance = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ClearSampleColor(data, 5, 5, tolerance);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_ClearSampleColor)
    ->Arg(0)   // exact pass
    ->Arg(35)  // range pass
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Allocation of the zero-filled buffer and its release are part of the call.
void BM_GetBitmapPixelData(benchmark::State& state) {
  Bitmap page = scannedPage();
  for (auto _ : state) {
    TPixelData data;
    GetBitmapPixelData(page, data);
    benchmark::DoNotOptimize(data.Scan0);
    FreePixelData(data);
  }
  state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_GetBitmapPixelData)->Unit(benchmark::kMillisecond)->UseRealTime();

// What GetBitmapPixelData spends before converting a pixel: a new
// zero-filled buffer, the first touch of each of its pages, and its release.
void BM_NewPixelDataFirstTouch(benchmark::State& state) {
  for (auto _ : state) {
    TPixelData data;
    NewPixelData(kWidth, kHeight, ordinalOf(PixelFormat::pf32bit), data);
    for (int64_t i = 0; i < kBufferBytes; i += 4096) data.Scan0[i] = 1;
    benchmark::DoNotOptimize(data.Scan0);
    FreePixelData(data);
  }
  state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_NewPixelDataFirstTouch)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PixelDataToBitmap(benchmark::State& state) {
  Bitmap page = scannedPage();
  TPixelData data;
  GetBitmapPixelData(page, data);
  PixelDataGuard guard(data);
  Bitmap target(kWidth, kHeight, PixelFormat::pf24bit);
  for (auto _ : state) {
    PixelDataToBitmap(data, &target);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kBufferBytes);
}
BENCHMARK(BM_PixelDataToBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velumbra
