#include "engine/streamed_keying.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/source_processing.h"
#include "imaging/gdip_bitmap.h"
#include "imaging/imaging_formats.h"
#include "imaging/jpeg_codec.h"
#include "imaging/row_source.h"
#include "toolkit/file_io.h"
#include "engine/recording_host.h"
#include "engine/temp_folder.h"

namespace velumbra {
namespace {

// Noisy paper with dark strokes, pure black and a few coloured blots, so
// that the key, the marker, the median and the threshold all have work.
std::vector<uint8_t> pageRows(int width, int height, int channels,
                              std::mt19937& rng) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * channels);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * channels;
      const unsigned pick = rng() % 16;
      for (int c = 0; c < channels; ++c) {
        p[c] = pick == 0   ? 0
               : pick == 1 ? static_cast<uint8_t>(rng())
               : (x + y) % 11 == 0
                   ? static_cast<uint8_t>(30 + rng() % 40)
                   : static_cast<uint8_t>(200 + c * 10 + rng() % 12);
      }
    }
  }
  return pixels;
}

// A JPEG of the page: colour 4:2:0, or greyscale; progressive on request.
std::vector<uint8_t> jpegOf(int width, int height, bool gray,
                            bool progressive, std::mt19937& rng) {
  const std::vector<uint8_t> pixels = pageRows(width, height, gray ? 1 : 3, rng);
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int result = tjCompress2(
      tj, pixels.data(), width, 0, height, gray ? TJPF_GRAY : TJPF_BGR, &out,
      &size, gray ? TJSAMP_GRAY : TJSAMP_420, 88,
      progressive ? TJFLAG_PROGRESSIVE : 0);
  std::vector<uint8_t> bytes;
  if (result == 0) bytes.assign(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

// A TIFF of the page in strips of `rowsPerStrip` rows: RGB or grey (black
// at 0), in the given compression; tiled (32 x 32) on request.
std::vector<uint8_t> tiffOf(const std::string& path, int width, int height,
                            bool gray, int rowsPerStrip, uint16_t compression,
                            std::mt19937& rng, bool tiled = false) {
  const int channels = gray ? 1 : 3;
  const std::vector<uint8_t> pixels = pageRows(width, height, channels, rng);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  const size_t rowBytes = static_cast<size_t>(width) * channels;
  if (tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 32);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 32);
    std::vector<uint8_t> tile(32 * 32 * channels);
    for (int ty = 0; ty < height; ty += 32) {
      for (int tx = 0; tx < width; tx += 32) {
        std::fill(tile.begin(), tile.end(), 0);
        for (int y = ty; y < std::min(height, ty + 32); ++y) {
          for (int x = tx; x < std::min(width, tx + 32); ++x) {
            for (int c = 0; c < channels; ++c) {
              tile[((y - ty) * 32 + (x - tx)) * channels + c] =
                  pixels[y * rowBytes + x * channels + c];
            }
          }
        }
        TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
      }
    }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    for (int y = 0; y < height; ++y) {
      TIFFWriteScanline(tif, const_cast<uint8_t*>(pixels.data() + y * rowBytes),
                        y, 0);
    }
  }
  TIFFClose(tif);
  return readFile(path);
}

// The whole-page path: naming the output folder late keeps the page whole.
std::vector<uint8_t> wholePageOutput(const std::string& source,
                                     const std::string& folder,
                                     const TransparencyParams& params,
                                     const RandomInt& random,
                                     std::vector<std::string>* events) {
  ensureFolder(folder);
  RecordingHost host;
  SourceFileHooks hooks;
  hooks.outputFolder = [&] { return folder; };
  const std::string output =
      processSourceFile(source, folder, params, host, random, hooks);
  if (events) *events = host.events;
  return readFile(output);
}

class StreamedKeyingTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { registerImagingFormats(); }
  TempFolder temp_;
};



// Pages whose heights are no multiple of the band; bands of 16 and of 5
// rows; one to three threads (runs of rows on readers of their own); every
// option the banded path takes; the sample point in the first band (its
// rows kept), a middle and the last band (the reader started again), and a
// random one below a page smaller than the point. Each output is the whole
// page's.
TEST_F(StreamedKeyingTest, BandsGiveTheBytesOfTheWholePage) {
  std::mt19937 rng(5);
  // TIFFs in strips of a few rows, so that runs and sample rows start
  // inside a strip.
  struct Page {
    int width, height;
    bool gray;
    int tiffStrip;  // 0: JPEG
    uint16_t compression;
  };
  for (const Page& page :
       {Page{131, 77, false, 0, 0}, Page{64, 3, false, 0, 0},
        Page{45, 50, true, 0, 0}, Page{67, 61, false, 4, COMPRESSION_LZW},
        Page{45, 50, true, 7, COMPRESSION_ADOBE_DEFLATE},
        Page{33, 40, false, 3, COMPRESSION_NONE}}) {
    const std::string source =
        temp_.file(page.tiffStrip ? "page.tif" : "page.jpg");
    if (page.tiffStrip) {
      tiffOf(source, page.width, page.height, page.gray, page.tiffStrip,
             page.compression, rng);
    } else {
      writeFileReplacing(source, jpegOf(page.width, page.height, page.gray,
                                        false, rng));
    }
    const int randomRow = static_cast<int>(rng() % page.height);
    const RandomInt random = [&](int) { return randomRow; };
    // Row 15 with bands of 16: the most rows kept from reading the sample.
    for (int sampleY :
         {1, 15, page.height / 2, page.height - 1, page.height + 20}) {
      for (int options = 0; options < 8; ++options) {
        TransparencyParams params;
        params.colorMode = options & 1;
        params.median = options & 2;
        params.reduceTo16Bit = options & 4;
        params.sampleX = page.width / 2;
        params.sampleY = sampleY;
        params.fuzziness = 18 + 3 * options;
        params.threshold = options % 3 ? "0.8" : "0.4";
        params.displayColor = rgb(0, 90, 200);
        SCOPED_TRACE(testing::Message()
                     << page.width << " x " << page.height << " strips "
                     << page.tiffStrip << " gray "
                     << page.gray << " options " << options << " row "
                     << sampleY);
        std::vector<std::string> wholeEvents;
        const std::vector<uint8_t> whole = wholePageOutput(
            source, temp_.file("whole"), params, random, &wholeEvents);
        for (int threads : {1, 2, 3}) {
          for (int bandRows : {16, 5}) {
            params.threads = threads;
            const std::unique_ptr<RowSource> rows = openRowSource(source);
            ASSERT_TRUE(rows);
            RecordingHost host;
            const std::string output = temp_.file("banded.bmp");
            keyRowsIntoBmp(*rows, params, host, random, output, bandRows);
            ASSERT_EQ(readFile(output), whole)
                << "threads " << threads << " band " << bandRows;
            EXPECT_EQ(host.events, wholeEvents);
          }
        }
        // The per-file step takes the banded path by itself.
        RecordingHost host;
        ensureFolder(temp_.file("streamed"));
        const std::string written = processSourceFile(
            source, temp_.file("streamed"), params, host, random);
        ASSERT_EQ(readFile(written), whole);
      }
    }
  }
}

// A truncated file fails as the whole-page decoder fails it, and leaves no
// output; a progressive JPEG has no row reader and is loaded whole.
TEST_F(StreamedKeyingTest, TruncatedFilesFailAndProgressiveOnesLoadWhole) {
  std::mt19937 rng(9);
  std::vector<uint8_t> bytes = jpegOf(120, 90, false, false, rng);
  bytes.resize(bytes.size() / 2);
  const std::string source = temp_.file("cut.jpg");
  writeFileReplacing(source, bytes);
  TransparencyParams params;
  std::string wholeMessage;
  try {
    wholePageOutput(source, temp_.path, params, RandomInt(), nullptr);
  } catch (const GdipBitmapError& e) {
    wholeMessage = e.reason();
  }
  ASSERT_NE(wholeMessage.find("truncated"), std::string::npos) << wholeMessage;
  RecordingHost host;
  try {
    processSourceFile(source, temp_.path, params, host);
    FAIL() << "a truncated file was written";
  } catch (const GdipBitmapError& e) {
    EXPECT_EQ(e.reason(), wholeMessage);
    EXPECT_EQ(e.fileName(), source);
  }
  EXPECT_FALSE(std::filesystem::exists(temp_.file("cut.bmp")));

  const std::string progressive = temp_.file("progressive.jpg");
  writeFileReplacing(progressive, jpegOf(50, 40, false, true, rng));
  EXPECT_EQ(openRowSource(progressive), nullptr);
  ensureFolder(temp_.file("p"));
  EXPECT_EQ(readFile(processSourceFile(progressive, temp_.file("p"), params,
                                       host)),
            wholePageOutput(progressive, temp_.file("q"), params, RandomInt(),
                            nullptr));
}

// A tiled TIFF (which the row reader does not take) is loaded whole; a
// damaged one fails at the row loading it whole fails at, and leaves no
// output.
TEST_F(StreamedKeyingTest, TiffsItCannotReadByRowsLoadWholeAndCutOnesFail) {
  std::mt19937 rng(21);
  TransparencyParams params;
  params.median = true;
  const std::string tiled = temp_.file("tiled.tif");
  tiffOf(tiled, 70, 45, false, 0, COMPRESSION_LZW, rng, true);
  EXPECT_EQ(openRowSource(tiled), nullptr);
  RecordingHost host;
  ensureFolder(temp_.file("t"));
  EXPECT_EQ(readFile(processSourceFile(tiled, temp_.file("t"), params, host)),
            wholePageOutput(tiled, temp_.file("u"), params, RandomInt(),
                            nullptr));

  // Deflated strips of 10 rows, the data of the middle ones overwritten.
  const std::string cut = temp_.file("cut.tif");
  std::vector<uint8_t> bytes =
      tiffOf(cut, 300, 200, false, 10, COMPRESSION_ADOBE_DEFLATE, rng);
  std::fill(bytes.begin() + bytes.size() / 2, bytes.begin() + bytes.size() / 2 + 400, 0x5A);
  writeFileReplacing(cut, bytes);
  ASSERT_NE(openRowSource(cut), nullptr);
  std::string wholeFailure;
  try {
    wholePageOutput(cut, temp_.file("w"), params, RandomInt(), nullptr);
  } catch (const GdipBitmapError& e) {
    wholeFailure = e.reason();
  }
  ASSERT_FALSE(wholeFailure.empty());
  try {
    ensureFolder(temp_.file("c"));
    processSourceFile(cut, temp_.file("c"), params, host);
    FAIL() << "a truncated TIFF was written";
  } catch (const GdipBitmapError& e) {
    EXPECT_EQ(e.fileName(), cut);
    // The same account of the same row; decoding a row at a time, zlib adds
    // its own detail.
    const std::string account = wholeFailure.substr(0, wholeFailure.size() - 1);
    EXPECT_EQ(e.reason().substr(0, account.size()), account) << e.reason();
  }
  EXPECT_FALSE(std::filesystem::exists(temp_.file("c/cut.bmp")));
}

}  // namespace
}  // namespace velumbra
