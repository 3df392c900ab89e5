// The converters on a processed A4 page at 300 dpi (2480 x 3508): GIF export
// with its octree feed alone beside it, PNG export beside libpng writing the
// same rows with the same settings (on generated scans as the pipeline
// leaves them, and on the synthetic page), and a 30-degree rotation beside a
// memcpy of the picture and its sampling beside the sampling's scalar form.
#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "export/color_quantizer.h"
#include "export/floyd_steinberg.h"
#include "export/gif_builder.h"
#include "engine/transparency.h"
#include "export/png_writer.h"
#include "imaging/rotation.h"
#include "silent_host.h"
#include "support/scan_pages.h"

namespace velumbra {
namespace {

constexpr int kWidth = 2480;
constexpr int kHeight = 3508;
constexpr int64_t kPixels = int64_t{kWidth} * kHeight;

// White paper, lines of dark "text" and a red stamp ring, both drawn with
// coverage-based anti-aliasing, so the picture holds a few hundred colours:
// the kind of page the transparency pipeline leaves behind. Its "text" is
// one stroke repeated every 23 pixels on every line, each line the last one
// shifted: a strictly periodic pattern no scan has, which compressors with
// a deep match search reward out of proportion (see scanOutput).
const Bitmap& processedPage() {
  static const Bitmap page = [] {
    Bitmap bitmap(kWidth, kHeight, PixelFormat::pf24bit);
    const double stampX = kWidth * 0.7, stampY = kHeight * 0.8;
    for (int y = 0; y < kHeight; ++y) {
      uint8_t* row = bitmap.scanLine(y);
      for (int x = 0; x < kWidth; ++x) {
        // Ink: slanted strokes in text lines 60 px apart, 30 px tall.
        double ink = 0;
        const int line = y % 60;
        if (line >= 10 && line < 40 && x > 150 && x < kWidth - 150) {
          const double phase =
              std::fmod(x + 0.35 * line + (y / 60) * 13.0, 23.0);
          ink = std::clamp(2.2 - std::abs(phase - 6.0) * 0.8, 0.0, 1.0);
        }
        // Stamp: a ring of radius 180 and width 12.
        const double d = std::hypot(x - stampX, y - stampY);
        const double stamp =
            std::clamp((6.5 - std::abs(d - 180.0)) * 0.6, 0.0, 1.0);
        // Coverage in 1/64 steps, as a renderer's anti-aliasing gives.
        const double a = std::round(ink * 64) / 64;
        const double s = std::round(stamp * 64) / 64;
        double r = 255, g = 255, b = 255;
        r = r * (1 - a) + 25 * a;
        g = g * (1 - a) + 25 * a;
        b = b * (1 - a) + 40 * a;
        r = r * (1 - s) + 205 * s;
        g = g * (1 - s) + 30 * s;
        b = b * (1 - s) + 45 * s;
        row[3 * x + 0] = static_cast<uint8_t>(std::lround(b));
        row[3 * x + 1] = static_cast<uint8_t>(std::lround(g));
        row[3 * x + 2] = static_cast<uint8_t>(std::lround(r));
      }
    }
    return bitmap;
  }();
  return page;
}

void setPageCounters(benchmark::State& state) {
  state.SetBytesProcessed(state.iterations() * kPixels * 3);
}

void BM_PageColours(benchmark::State& state) {
  const Bitmap& page = processedPage();
  size_t colours = 0;
  for (auto _ : state) {
    std::set<Color> seen;
    for (int y = 0; y < kHeight; y += 1)
      for (int x = 0; x < kWidth; ++x) {
        const uint8_t* p = page.scanLine(y) + 3 * x;
        seen.insert(rgb(p[2], p[1], p[0]));
      }
    colours = seen.size();
  }
  state.counters["colours"] = static_cast<double>(colours);
}
BENCHMARK(BM_PageColours)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- GIF ---------------------------------------------------------------------

void BM_GifExport(benchmark::State& state) {
  const Bitmap& page = processedPage();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> file =
        bitmapToGifPicture(page, true, kWhite)->bytes();
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  setPageCounters(state);
  state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GifExport)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_GifOctreeFeed(benchmark::State& state) {
  const Bitmap& page = processedPage();
  for (auto _ : state) {
    ColorQuantizer quantizer;
    quantizer.addBitmap(page);
    benchmark::DoNotOptimize(quantizer.leafCount());
  }
  setPageCounters(state);
}
BENCHMARK(BM_GifOctreeFeed)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_GifDither(benchmark::State& state) {
  const Bitmap& page = processedPage();
  ColorQuantizer quantizer;
  quantizer.addBitmap(page);
  const std::vector<PaletteEntry> palette =
      gifExportPalette(quantizer.colors());
  std::vector<uint8_t> indices(static_cast<size_t>(kPixels));
  for (auto _ : state) {
    TFloydSteinbergDitherer ditherer(palette);
    ditherer.dither(page, indices.data());
    benchmark::DoNotOptimize(indices.data());
  }
  setPageCounters(state);
}
BENCHMARK(BM_GifDither)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_GifStream(benchmark::State& state) {
  GifImage image;
  GifFrame frame = gifFrameFromBitmap(processedPage());
  frame.extensions = {GifLoopExtension{0}, GifGraphicControl{}};
  image.addFrame(std::move(frame));
  for (auto _ : state) {
    const std::vector<uint8_t> file = encodeGifStream(image);
    benchmark::DoNotOptimize(file.data());
  }
  setPageCounters(state);
}
BENCHMARK(BM_GifStream)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// --- PNG ---------------------------------------------------------------------

// Generated A4 scans (tests/support/scan_pages.h: paper, lighting, noise,
// anti-aliased text, stamp, signature, rules, dust, skew, a JPEG round
// trip) as the pipeline leaves them: what the PNG export is given in use.
// Made once and never destroyed, like the other pages.
const Bitmap& scanOutput(unsigned content, int colorMode) {
  static std::map<std::pair<unsigned, int>, const Bitmap*> made;
  const Bitmap*& page = made[{content, colorMode}];
  if (!page) {
    scan::PageSpec spec;
    spec.seed = 3;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.content = content;
    const scan::ScanPage scan = scan::makeScanPage(spec);
    TransparencyParams params;
    params.median = true;
    params.colorMode = colorMode;
    bench::SilentHost host;
    page = new Bitmap(makeTransparent(scan.page, params, host));
  }
  return *page;
}

// The pages of the PNG rows, by the bench's argument.
enum PngPage : int { kScanPaint, kScanKeep, kStampKeep, kSynthetic };

const Bitmap& pngPage(const benchmark::State& state) {
  switch (state.range(0)) {
    case kScanPaint:
      return scanOutput(scan::kAllContent, kPaintInDisplayColor);
    case kScanKeep:
      return scanOutput(scan::kAllContent, kKeepColors);
    case kStampKeep:
      return scanOutput(scan::kStamp | scan::kSignature, kKeepColors);
    default:
      return processedPage();
  }
}

void pngPageArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgName("page");
  for (const int page : {kScanPaint, kScanKeep, kStampKeep, kSynthetic}) {
    bench->Arg(page);
  }
}

void setPngCounters(benchmark::State& state, const Bitmap& page,
                    size_t fileBytes) {
  state.SetBytesProcessed(state.iterations() * page.width() *
                          int64_t{page.height()} * 3);
  state.counters["file_bytes"] = static_cast<double>(fileBytes);
}

void timePngExport(benchmark::State& state, int threads) {
  const Bitmap& page = pngPage(state);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::vector<uint8_t> file =
        encodeTransparentPng(page, true, kWhite, threads);
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  setPngCounters(state, page, bytes);
}

void BM_PngExport(benchmark::State& state) { timePngExport(state, 1); }
BENCHMARK(BM_PngExport)->Apply(pngPageArgs)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The same on two threads (pieces compressed at once): wall time counts.
void BM_PngExportOnThreads(benchmark::State& state) { timePngExport(state, 2); }
BENCHMARK(BM_PngExportOnThreads)
    ->Apply(pngPageArgs)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0)
    ->UseRealTime();

struct MemoryPng {
  std::vector<uint8_t> bytes;
};

void appendPng(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<MemoryPng*>(png_get_io_ptr(png));
  out->bytes.insert(out->bytes.end(), data, data + length);
}
void flushPng(png_structp) {}

// libpng on its own, from ready red-green-blue rows: level 7, the Sub filter,
// zlib's default strategy, window and memory, 65535-byte IDAT chunks.
bool libpngWrite(int width, const std::vector<png_bytep>& rows,
                 MemoryPng* out) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, appendPng, flushPng);
  png_set_compression_level(png, 7);
  png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
  png_set_compression_window_bits(png, 15);
  png_set_compression_mem_level(png, 8);
  png_set_compression_buffer_size(png, 65535);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width),
               static_cast<png_uint_32>(rows.size()), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_color_16 white{0, 255, 255, 255, 0};
  png_set_tRNS(png, info, nullptr, 0, &white);
  png_write_info(png, info);
  png_write_image(png, const_cast<png_bytepp>(rows.data()));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

void BM_PngLibpngReference(benchmark::State& state) {
  const Bitmap& page = pngPage(state);
  const int width = page.width(), height = page.height();
  std::vector<uint8_t> rgbRows(static_cast<size_t>(width) * height * 3);
  std::vector<png_bytep> rows(static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = page.scanLine(y);
    uint8_t* out = &rgbRows[static_cast<size_t>(y) * width * 3];
    for (int x = 0; x < width; ++x) {
      out[3 * x] = in[3 * x + 2];
      out[3 * x + 1] = in[3 * x + 1];
      out[3 * x + 2] = in[3 * x];
    }
    rows[y] = out;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    MemoryPng out;
    if (!libpngWrite(width, rows, &out)) {
      state.SkipWithError("libpng failed");
      break;
    }
    bytes = out.bytes.size();
  }
  setPngCounters(state, page, bytes);
}
BENCHMARK(BM_PngLibpngReference)->Apply(pngPageArgs)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// --- Rotation ----------------------------------------------------------------

void BM_Rotate30(benchmark::State& state) {
  const Bitmap& page = processedPage();
  for (auto _ : state) {
    Bitmap source = page;  // the rotation gives the source its border
    Bitmap target;
    rotateBitmap(source, target, 30.0);
    benchmark::DoNotOptimize(target.bits());
  }
  setPageCounters(state);
}
BENCHMARK(BM_Rotate30)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The sampling alone, dispatched (arg 1) beside its scalar form (arg 0): the
// page drawn turned by 30 degrees onto a white canvas of its own size.
void BM_DrawRotated30(benchmark::State& state) {
  const Bitmap& page = processedPage();
  const bool simd = state.range(0) != 0;
  Bitmap canvas(kWidth, kHeight, PixelFormat::pf24bit);
  for (auto _ : state) {
    if (simd) {
      drawRotated(canvas, page, 30.0f, kWidth / 2.0f, kHeight / 2.0f, 0, 0);
    } else {
      scalar::drawRotated(canvas, page, 30.0f, kWidth / 2.0f, kHeight / 2.0f, 0,
                          0);
    }
    benchmark::DoNotOptimize(canvas.bits());
  }
  setPageCounters(state);
}
BENCHMARK(BM_DrawRotated30)
    ->ArgName("simd")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_PageMemcpy(benchmark::State& state) {
  const Bitmap& page = processedPage();
  std::vector<uint8_t> to(page.byteSize());
  for (auto _ : state) {
    std::memcpy(to.data(), page.bits(), page.byteSize());
    benchmark::DoNotOptimize(to.data());
  }
  setPageCounters(state);
}
BENCHMARK(BM_PageMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velumbra
