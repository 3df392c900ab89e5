// Loading an A4 page scanned at 300 dpi (2480 x 3508) into the bitmap the
// pipeline takes: a JPEG (quality 90) through the general picture loader, a
// PNG through its own loader and a BMP through the general loader. Beside
// them, the bare TurboJPEG decode of the same JPEG into a buffer, so that
// the JPEG figure reads as a ratio on a busy machine. And an EMF logo and a
// one-page EMF (A4 at 96 dpi, a few thousand records) loaded and drawn by
// the metafile class, in turns with the bare JPEG decode.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/imaging/metafile_fixtures.h"
#include "imaging/imaging_formats.h"
#include "imaging/loaders.h"
#include "imaging/png_codec.h"
#include "scanned_page.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/file_io.h"
#include "toolkit/picture.h"
#include "engine/source_processing.h"
#include "paired_timing.h"
#include "silent_host.h"

namespace velumbra {
namespace {

constexpr int kWidth = bench::kPageWidth;
constexpr int kHeight = bench::kPageHeight;
constexpr int64_t kPixelBytes = int64_t{kWidth} * kHeight * 3;

// A form-like drawing of width x height pixels and about `records`
// records: rows of boxes, rules and words in a few colours.
std::vector<uint8_t> metafileDrawing(int width, int height, int records) {
  using testutil::colorRef;
  auto emf = testutil::EmfBuilder::ofPixels(width, height);
  emf.font(1, 12, "DejaVu Sans").select(1).transparentText();
  for (int i = 0; i < 4; ++i) {
    emf.solidBrush(2 + i, colorRef(40 * i, 200 - 30 * i, 120));
  }
  const int columns = (width - 20) / 75;
  for (int n = 0; 8 * n + 12 < records; ++n) {
    const int x = 20 + (n % columns) * 75;
    const int y = 20 + (n / columns) * 22 % (height - 40);
    emf.select(2 + n % 4)
        .rectangle(x, y, x + 60, y + 16)
        .moveTo(x, y + 19)
        .lineTo(x + 70, y + 19)
        .textColor(colorRef(0, 0, n % 200))
        .text(x + 4, y + 2, "Item")
        .moveTo(x + 62, y)
        .lineTo(x + 62, y + 16);
  }
  return emf.build();
}

// The page written once as JPEG, PNG and BMP into a scratch folder that is
// removed when the bench ends.
struct Files {
  std::string folder;
  std::vector<uint8_t> jpeg;
  std::string jpegPath, pngPath, bmpPath;
  std::string emfLogoPath, emfPagePath;

  Files() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velumbra_bench_XXXXXX")
            .string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    const Bitmap page = bench::makeScannedPage();
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    tjCompress2(tj, page.bits(), kWidth, page.stride(), kHeight, TJPF_BGR, &out,
                &size, TJSAMP_420, 90, TJFLAG_BOTTOMUP);
    jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    jpegPath = folder + "/page.jpg";
    pngPath = folder + "/page.png";
    bmpPath = folder + "/page.bmp";
    writeFileReplacing(jpegPath, jpeg);
    writeFileReplacing(pngPath, encodeBitmapAsPng(page));
    writeBmpFile(page, bmpPath);
    emfLogoPath = folder + "/logo.emf";
    emfPagePath = folder + "/page.emf";
    writeFileReplacing(emfLogoPath, metafileDrawing(400, 200, 400));
    writeFileReplacing(emfPagePath, metafileDrawing(794, 1123, 4000));
    registerImagingFormats();
  }
  ~Files() {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
};

const Files& files() {
  static const Files instance;
  return instance;
}

void BM_JpegBareTurboJpegDecode(benchmark::State& state) {
  const Files& f = files();
  const int pitch = static_cast<int>(rowStride(kWidth, 24));
  std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * kHeight);
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    tjDecompressHeader3(tj, f.jpeg.data(), f.jpeg.size(), &width, &height,
                        &subsampling, &colorspace);
    if (tjDecompress2(tj, f.jpeg.data(), f.jpeg.size(), buffer.data(), width,
                      pitch, height, TJPF_BGR, TJFLAG_BOTTOMUP) != 0) {
      state.SkipWithError(tjGetErrorStr2(tj));
      break;
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  tjDestroy(tj);
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}
BENCHMARK(BM_JpegBareTurboJpegDecode)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Through the general loader, as the drivers load a ".jpg" source: the file
// is read, decoded straight into a new bitmap's rows.
void BM_JpegLoadGeneralLoader(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    Picture picture;
    picture.loadFromFile(f.jpegPath);
    benchmark::DoNotOptimize(picture.graphic());
  }
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}
BENCHMARK(BM_JpegLoadGeneralLoader)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Loads `path` through the general loader in turns with the bare decode of
// the page's JPEG within each iteration, so that both see the same moment
// of a shared machine; the iteration time is the load's, and the counter
// `ratio` the ratio of their summed times.
void loadPairedWithBareDecode(benchmark::State& state, const std::string& path,
                              const char* ratio) {
  const Files& f = files();
  const int pitch = static_cast<int>(rowStride(kWidth, 24));
  std::vector<uint8_t> buffer(static_cast<size_t>(pitch) * kHeight);
  tjhandle tj = tjInitDecompress();
  bench::PairedTiming timing;
  for (auto _ : state) {
    timing.run(
        state,
        [&] {
          tjDecompress2(tj, f.jpeg.data(), f.jpeg.size(), buffer.data(),
                        kWidth, pitch, kHeight, TJPF_BGR, TJFLAG_BOTTOMUP);
          benchmark::DoNotOptimize(buffer.data());
        },
        [&] {
          Picture picture;
          picture.loadFromFile(path);
          benchmark::DoNotOptimize(picture.graphic());
        });
  }
  tjDestroy(tj);
  state.counters[ratio] = timing.ratio();
}

// The JPEG's own load beside its bare decode: vs_bare is the loader's cost.
void BM_JpegLoadPairedWithBareDecode(benchmark::State& state) {
  loadPairedWithBareDecode(state, files().jpegPath, "vs_bare");
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}
BENCHMARK(BM_JpegLoadPairedWithBareDecode)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// `analyze` on the page's JPEG from its half-size decode and a few
// full-size rows, in turns with the same analysis of the page decoded
// whole: vs_whole is the ratio of their times.
void BM_AnalyseJpegPairedWithWholeDecode(benchmark::State& state) {
  const Files& f = files();
  bench::PairedTiming timing;
  for (auto _ : state) {
    timing.run(
        state,
        [&] {
          benchmark::DoNotOptimize(
              analysePage(workingBitmap(loadSourceGraphic(f.jpegPath), false)));
        },
        [&] { benchmark::DoNotOptimize(analyseSourceFile(f.jpegPath)); });
  }
  state.counters["vs_whole"] = timing.ratio();
}
BENCHMARK(BM_AnalyseJpegPairedWithWholeDecode)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The whole step of `velumbra-cli process` on the page's JPEG (median,
// paint; arg: threads on the page) in turns with its floor: the bare
// TurboJPEG decode and a write of a 24-bit BMP of the same size. The
// iteration time is the step's; `vs_decode_write` is the ratio of the
// summed times.
void BM_ProcessPagePairedWithDecodeAndWrite(benchmark::State& state) {
  const Files& f = files();
  Bitmap decoded(kWidth, kHeight, PixelFormat::pf24bit);
  const std::string floorPath = f.folder + "/floor.bmp";
  const std::string outFolder = f.folder + "/out";
  ensureFolder(outFolder);
  TransparencyParams params;
  params.median = true;
  params.threads = static_cast<int>(state.range(0));
  bench::SilentHost host;
  tjhandle tj = tjInitDecompress();
  bench::PairedTiming timing;
  for (auto _ : state) {
    timing.run(
        state,
        [&] {
          tjDecompress2(tj, f.jpeg.data(), f.jpeg.size(), decoded.bits(),
                        kWidth, decoded.stride(), kHeight, TJPF_BGR,
                        TJFLAG_BOTTOMUP);
          writeBmpFile(decoded, floorPath);
        },
        [&] { processSourceFile(f.jpegPath, outFolder, params, host); });
  }
  tjDestroy(tj);
  state.counters["vs_decode_write"] = timing.ratio();
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}
BENCHMARK(BM_ProcessPagePairedWithDecodeAndWrite)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_PngLoadPngBitmap(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    Bitmap bitmap;
    loadPngBitmap(f.pngPath, bitmap);
    benchmark::DoNotOptimize(bitmap.bits());
  }
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}
BENCHMARK(BM_PngLoadPngBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BmpLoadGeneralLoader(benchmark::State& state) {
  const Files& f = files();
  for (auto _ : state) {
    Picture picture;
    picture.loadFromFile(f.bmpPath);
    benchmark::DoNotOptimize(picture.graphic());
  }
  state.SetBytesProcessed(state.iterations() * kPixelBytes);
}
BENCHMARK(BM_BmpLoadGeneralLoader)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A logo-sized EMF (400 x 200 pixels, 400 records; argument 0) and a form
// filling an A4 page at 96 dpi (4000 records; argument 1), loaded and drawn
// (screening, libemf2svg, librsvg) beside the bare decode of the A4 JPEG:
// vs_jpeg below 1 means the metafile loads faster than one JPEG decode.
void BM_EmfLoadPairedWithJpegDecode(benchmark::State& state) {
  const Files& f = files();
  const std::string& path = state.range(0) ? f.emfPagePath : f.emfLogoPath;
  loadPairedWithBareDecode(state, path, "vs_jpeg");
  state.SetBytesProcessed(state.iterations() * readFile(path).size());
}
BENCHMARK(BM_EmfLoadPairedWithJpegDecode)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace velumbra
