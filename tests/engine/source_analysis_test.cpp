// The analysis of a JPEG file from its reduced decode against the analysis
// of the same file decoded whole.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/page_analysis.h"
#include "engine/source_processing.h"
#include "engine/temp_folder.h"
#include "imaging/decoded_image.h"
#include "imaging/imaging_formats.h"
#include "support/scan_pages.h"
#include "toolkit/errors.h"
#include "toolkit/file_io.h"

namespace velumbra {
namespace {

enum class Coding { Colour420, Colour444, Grey, Progressive };

// The page as a JPEG at quality 85 in the given coding.
std::vector<uint8_t> jpegOf(const Bitmap& page, Coding coding) {
  std::vector<uint8_t> pixels;
  const bool grey = coding == Coding::Grey;
  for (int y = 0; y < page.height(); ++y) {
    const uint8_t* row = page.scanLine(y);
    for (int x = 0; x < page.width(); ++x) {
      if (grey) {
        pixels.push_back(row[3 * x + 1]);
      } else {
        pixels.insert(pixels.end(), row + 3 * x, row + 3 * x + 3);
      }
    }
  }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int sampling = grey                        ? TJSAMP_GRAY
                       : coding == Coding::Colour444 ? TJSAMP_444
                                                     : TJSAMP_420;
  const int result = tjCompress2(
      tj, pixels.data(), page.width(), 0, page.height(),
      grey ? TJPF_GRAY : TJPF_BGR, &out, &size, sampling, 85,
      coding == Coding::Progressive ? TJFLAG_PROGRESSIVE : 0);
  std::vector<uint8_t> bytes;
  if (result == 0) bytes.assign(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return bytes;
}

// A scan-like page: coloured paper, lighting, text, a known skew.
Bitmap scanPage(int width, int height, double skew, uint32_t seed) {
  scan::PageSpec spec;
  spec.seed = seed;
  spec.width = width;
  spec.height = height;
  spec.skewDegrees = skew;
  spec.jpeg = false;
  return scan::makeScanPage(spec).page;
}

// Plain paper with noise, for pages too small for a scan's layout.
Bitmap plainPage(int width, int height) {
  Bitmap page(width, height, PixelFormat::pf24bit);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int n = (x * 7 + y * 13) % 5 - 2;
      page.setPixel(x, y, rgb(230 + n, 222 + n, 200 + n));
    }
  }
  return page;
}

class SourceAnalysis : public testing::Test {
 protected:
  static void SetUpTestSuite() { registerImagingFormats(); }

  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = temp_.file(name);
    writeFileReplacing(path, bytes);
    return path;
  }

  TempFolder temp_;
};

struct Case {
  const char* name;
  int width;
  int height;
  double skew;
  Coding coding;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.name; }

class ReducedDecode : public SourceAnalysis,
                      public testing::WithParamInterface<Case> {};

// What the file's analysis prints agrees with the whole page's: the same
// size, the paper within a level or two, the skew within hundredths.
TEST_P(ReducedDecode, AgreesWithTheWholeDecode) {
  const Case& c = GetParam();
  const Bitmap page = c.width >= 32 && c.height >= 32
                          ? scanPage(c.width, c.height, c.skew, 11)
                          : plainPage(c.width, c.height);
  const std::string path = write("page.jpg", jpegOf(page, c.coding));
  const PageAnalysis whole =
      analysePage(workingBitmap(loadSourceGraphic(path), false));
  const PageAnalysis reduced = analyseSourceFile(path);
  // Progressive files are decoded whole; the rest take the reduced decode.
  const std::optional<HalfSizePage> half = halfSizeJpegPage(path);
  ASSERT_EQ(half.has_value(), c.coding != Coding::Progressive);
  if (half) {
    const PageAnalysis direct = analysePage(*half);
    EXPECT_EQ(direct.paper, reduced.paper);
    EXPECT_EQ(direct.skew, reduced.skew);
  }

  EXPECT_EQ(reduced.width, c.width);
  EXPECT_EQ(reduced.height, c.height);
  EXPECT_NEAR(redOf(reduced.paper), redOf(whole.paper), 2);
  EXPECT_NEAR(greenOf(reduced.paper), greenOf(whole.paper), 2);
  EXPECT_NEAR(blueOf(reduced.paper), blueOf(whole.paper), 2);
  EXPECT_NEAR(reduced.fuzziness, whole.fuzziness, 3);
  EXPECT_NEAR(reduced.lighting, whole.lighting, 3);
  EXPECT_EQ(reduced.hasPaper(), whole.hasPaper());
  EXPECT_NEAR(reduced.skew, whole.skew, 0.02);
  if (c.skew != 0) {
    EXPECT_NEAR(reduced.skew, c.skew, 0.1);
  }
  // The sample point is a full-size pixel on paper.
  ASSERT_LT(reduced.sampleX, c.width);
  ASSERT_LT(reduced.sampleY, c.height);
  const Bitmap decoded = workingBitmap(loadSourceGraphic(path), false);
  const Color sample = decoded.pixel(reduced.sampleX, reduced.sampleY);
  EXPECT_NEAR(redOf(sample), redOf(reduced.paper), reduced.noiseTolerance);
  EXPECT_NEAR(greenOf(sample), greenOf(reduced.paper), reduced.noiseTolerance);
  EXPECT_NEAR(blueOf(sample), blueOf(reduced.paper), reduced.noiseTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Jpegs, ReducedDecode,
    testing::Values(Case{"Turned", 1200, 1600, 1.7, Coding::Colour420},
                    Case{"TurnedBack", 1200, 900, -2.4, Coding::Colour444},
                    Case{"OddSides", 1001, 777, 0.8, Coding::Colour420},
                    Case{"Grey", 900, 700, -1.2, Coding::Grey},
                    Case{"Progressive", 900, 700, 3.0, Coding::Progressive},
                    Case{"SevenByThree", 7, 3, 0, Coding::Colour420},
                    Case{"OnePixel", 1, 1, 0, Coding::Colour420}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Damaged files fail as loading them whole fails, in the same words.
TEST_F(SourceAnalysis, DamagedJpegFailsAsItsLoadDoes) {
  const std::vector<uint8_t> bytes =
      jpegOf(scanPage(600, 800, 1.0, 5), Coding::Colour420);
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } damaged[] = {
      // Fails in the reduced decode.
      {"truncated.jpg", {bytes.begin(), bytes.begin() + bytes.size() / 2}},
      // Fails before: the row reader cannot start.
      {"header.jpg", {bytes.begin(), bytes.begin() + 200}},
  };
  for (const auto& file : damaged) {
    const std::string path = write(file.name, file.bytes);
    std::string expected;
    try {
      loadSourceGraphic(path);
    } catch (const std::exception& e) {
      expected = describeFailure(e);
    }
    ASSERT_FALSE(expected.empty()) << file.name;
    try {
      analyseSourceFile(path);
      ADD_FAILURE() << file.name << " analysed";
    } catch (const std::exception& e) {
      EXPECT_EQ(describeFailure(e), expected) << file.name;
    }
  }
  EXPECT_THROW(halfSizeJpegPage(temp_.file("truncated.jpg")), Error);
}

}  // namespace
}  // namespace velumbra
