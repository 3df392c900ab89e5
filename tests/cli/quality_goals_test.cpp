// The zero-click clean-up holds its quality goals on small scan pages with
// known truth, through the command line as users run it: ink F1 of
// --auto -m keep, --alpha's error over coloured backgrounds, --despeckle's
// specks left and ink lost, analyze's skew, and --deskew's F1 against the
// straight truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli_run.h"
#include "imaging/image_decoder.h"
#include "support/quality_metrics.h"
#include "support/scan_pages.h"
#include "toolkit/temp_dir.h"

namespace velumbra::scan {
namespace {

using testutil::RunResult;
using testutil::runCli;
using testutil::TempDir;

struct PageCase {
  PageKind kind;
  uint32_t seed;
  friend std::ostream& operator<<(std::ostream& out, const PageCase& c) {
    return out << kindName(c.kind) << " seed " << c.seed;
  }
};

class QualityGoals : public testing::TestWithParam<PageCase> {
 protected:
  void SetUp() override {
    PageSpec spec;
    spec.kind = GetParam().kind;
    spec.seed = GetParam().seed;
    // Half an A4 page at 300 dpi: strokes as wide as on a real scan (a page
    // narrower than 1240 pixels is drawn at 150 dpi, where a 1-pixel stroke
    // is all edge), small enough for seconds, and wide enough that 0.1
    // degrees moves a line by several pixels across the page.
    spec.width = 2480;
    spec.height = 1240;
    page_ = makeScanPage(spec);
    input_ = dir_.file("page.jpg");
    testutil::writeBytes(input_, page_.jpegBytes);
  }

  // Runs `process` with the options into a folder of its own; returns the
  // result (page.bmp, or page.png with --alpha) as decoded.
  DecodedImage process(const std::string& name, std::vector<std::string> options) {
    const std::string out = dir_.file(name);
    std::vector<std::string> args = {"process", "-q", "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(input_);
    const RunResult r = runCli(args, dir_);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    const bool alpha = std::find(options.begin(), options.end(), "--alpha") != options.end();
    const std::string file = out + (alpha ? "/page.png" : "/page.bmp");
    return decodeImage(readImageFile(file), file);
  }

  TempDir dir_;
  ScanPage page_;
  std::string input_;
};

TEST_P(QualityGoals, AutoKeepFindsTheInk) {
  const DecodedImage result = process("auto", {"--auto", "-m", "keep"});
  const double f1 = scoreInk(result.bitmap, page_.ink).f1();
  const double defaults = scoreInk(process("defaults", {"-m", "keep"}).bitmap, page_.ink).f1();
  const double otsu = scoreInk(otsuKeyed(page_.page), page_.ink).f1();
  EXPECT_GE(f1, 0.97) << "defaults " << defaults << ", Otsu " << otsu;
}

TEST_P(QualityGoals, AlphaLaidOverColouredPaperShowsNoFringe) {
  DecodedImage result = process("alpha", {"--auto", "--alpha", "-m", "keep"});
  ASSERT_TRUE(result.hasAlpha);
  const Bitmap rgba = toBgra(std::move(result));
  for (const Rgb background : {Rgb{128, 128, 128}, Rgb{40, 120, 200}}) {
    EXPECT_LE(alphaError(rgba, page_.ink, background), 4.0)
        << "over " << int(background.r) << "," << int(background.g) << ","
        << int(background.b);
  }
}

TEST_P(QualityGoals, DespeckleRemovesDustAndKeepsTheInk) {
  const SpeckScore without = scoreSpecks(process("auto", {"--auto", "-m", "keep"}).bitmap, page_);
  const SpeckScore with =
      scoreSpecks(process("despeckle", {"--auto", "-m", "keep", "--despeckle", "12"}).bitmap, page_);
  EXPECT_LE(with.specksLeft, 0.05) << "without --despeckle " << without.specksLeft;
  EXPECT_LE(with.inkLost - without.inkLost, 0.005)
      << "ink lost " << with.inkLost << ", without --despeckle " << without.inkLost;
}

TEST_P(QualityGoals, AnalyzeMeasuresTheSkew) {
  const RunResult r = runCli({"analyze", input_}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t at = r.out.find("\"skew\":");
  ASSERT_NE(at, std::string::npos) << r.out;
  const double skew = std::strtod(r.out.c_str() + at + 7, nullptr);
  EXPECT_NEAR(skew, page_.skewDegrees, 0.1) << r.out;
}

TEST_P(QualityGoals, DeskewStraightensThePage) {
  const DecodedImage result = process("deskew", {"--auto", "-m", "keep", "--deskew"});
  EXPECT_GE(result.bitmap.width(), page_.page.width());
  EXPECT_GE(scoreInk(result.bitmap, page_.straightInk, 2).f1(), 0.95);
}

INSTANTIATE_TEST_SUITE_P(
    SmallPages, QualityGoals,
    testing::Values(PageCase{PageKind::gradient, 1}, PageCase{PageKind::gradient, 2},
                    PageCase{PageKind::gradient, 3}, PageCase{PageKind::fold, 1},
                    PageCase{PageKind::fold, 2}, PageCase{PageKind::fold, 3}),
    [](const auto& info) {
      return std::string(kindName(info.param.kind)) + std::to_string(info.param.seed);
    });

}  // namespace
}  // namespace velumbra::scan
