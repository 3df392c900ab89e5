// The automatic clean-up on the generated A4 page at 300 dpi
// (bench/scanned_page.h), each step beside the pipeline with fixed
// parameters on the same page in the same run, so the figures read as
// ratios: --auto should cost at most twice the fixed pipeline, --alpha and
// --despeckle one pass each, the analysis under 150 ms. The conversion to
// Leptonica's Pix is timed alone. The pipeline keys a page on every core,
// so its entries and the despeckling they are held against count the
// whole process's CPU time, not only the calling thread's.
#include <benchmark/benchmark.h>

#include "scanned_page.h"
#include "silent_host.h"
#include "engine/despeckle.h"
#include "engine/leptonica_pix.h"
#include "engine/page_analysis.h"
#include "engine/page_cleanup.h"
#include "engine/soft_alpha.h"
#include "engine/transparency.h"

namespace velumbra {
namespace {

// Made once and never destroyed: a static bitmap's destructor would run
// after the pixel memory's per-thread cache is gone.
const Bitmap& page() {
  static const Bitmap& bitmap = *new Bitmap(bench::makeScannedPage());
  return bitmap;
}

using QuietHost = bench::SilentHost;

void setPageBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          page().width() * page().height() * 3);
}

// The reference: the pipeline with fixed parameters, keep mode.
void BM_FixedPipeline(benchmark::State& state) {
  TransparencyParams params;
  params.colorMode = kKeepColors;
  QuietHost host;
  for (auto _ : state) {
    benchmark::DoNotOptimize(makeTransparent(page(), params, host));
  }
  setPageBytes(state);
}
BENCHMARK(BM_FixedPipeline)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

// --auto, --auto --alpha, --auto --despeckle 12, --deskew alone.
void BM_Cleanup(benchmark::State& state) {
  TransparencyParams params;
  params.colorMode = kKeepColors;
  CleanupParams cleanup;
  cleanup.autoPaper = state.range(0) != 3;
  cleanup.alpha = state.range(0) == 1;
  cleanup.despeckle = state.range(0) == 2 ? 12 : 0;
  cleanup.deskew = state.range(0) == 3;
  QuietHost host;
  for (auto _ : state) {
    benchmark::DoNotOptimize(cleanPage(page(), params, cleanup, host));
  }
  setPageBytes(state);
}
BENCHMARK(BM_Cleanup)
    ->ArgName("auto0_alpha1_despeckle2_deskew3")
    ->DenseRange(0, 3)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

void BM_AnalysePage(benchmark::State& state) {
  AnalysisSteps steps;
  steps.skew = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(analysePage(page(), steps));
  setPageBytes(state);
}
BENCHMARK(BM_AnalysePage)->ArgName("skew")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HalfSizePix(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(halfSizeColorPix(page()));
  setPageBytes(state);
}
BENCHMARK(BM_HalfSizePix)->Unit(benchmark::kMillisecond);

void BM_FlattenLighting(benchmark::State& state) {
  AnalysisSteps steps;
  steps.skew = false;
  steps.keepPaperMap = true;
  const PageAnalysis analysis = analysePage(page(), steps);
  Bitmap work = page();
  for (auto _ : state) analysis.paperMap.flatten(work);
  setPageBytes(state);
}
BENCHMARK(BM_FlattenLighting)->Unit(benchmark::kMillisecond);

void BM_TrimFringes(benchmark::State& state) {
  Bitmap work = page();
  for (auto _ : state) {
    benchmark::DoNotOptimize(trimFringes(work, rgb(236, 233, 224), 16));
  }
  setPageBytes(state);
}
BENCHMARK(BM_TrimFringes)->Unit(benchmark::kMillisecond);

void BM_SoftAlpha(benchmark::State& state) {
  SoftAlphaParams params;
  params.paper = rgb(236, 233, 224);
  params.tolerance = 16;
  for (auto _ : state) benchmark::DoNotOptimize(softAlpha(page(), params));
  setPageBytes(state);
}
BENCHMARK(BM_SoftAlpha)->Unit(benchmark::kMillisecond);

// The page keyed with fixed parameters, as despeckling finds it.
Bitmap keyedPage() {
  TransparencyParams params;
  params.colorMode = kKeepColors;
  params.fuzziness = 20;
  QuietHost host;
  return makeTransparent(page(), params, host);
}

// Despeckles a fresh copy of `keyed` each time; the copy is not timed.
void timeDespeckle(benchmark::State& state, const Bitmap& keyed, int minPixels) {
  for (auto _ : state) {
    state.PauseTiming();
    Bitmap work = keyed;
    state.ResumeTiming();
    benchmark::DoNotOptimize(despeckle(work, minPixels));
  }
  setPageBytes(state);
}

void BM_Despeckle(benchmark::State& state) { timeDespeckle(state, keyedPage(), 12); }
BENCHMARK(BM_Despeckle)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The hard case for the neighbourhood test: the keyed page strewn with
// single-pixel dust (1 pixel in 150, some 58,000, most of them on paper),
// the speck size 12, 1000 and 100000 (reach 5, 33 and 318 rows). At 1000
// and more the strokes are small pieces too, so everything is erased.
void BM_DespeckleDustyPage(benchmark::State& state) {
  Bitmap dusty = keyedPage();
  uint32_t noise = 0x9e3779b9;  // xorshift32, as the page's own noise
  for (int y = 0; y < dusty.height(); ++y) {
    for (int x = 0; x < dusty.width(); ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      if (noise % 150 == 0) dusty.setPixel(x, y, rgb(0, 0, 0));
    }
  }
  timeDespeckle(state, dusty, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_DespeckleDustyPage)
    ->ArgName("pixels")
    ->Arg(12)
    ->Arg(1000)
    ->Arg(100000)
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velumbra
