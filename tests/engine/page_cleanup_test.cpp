// The automatic clean-up against scan pages with known truth: the goals
// hold on small pages of both lighting kinds.
#include "engine/page_cleanup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "support/quality_metrics.h"
#include "support/scan_pages.h"

namespace velumbra {
namespace {

using scan::PageKind;

class QuietHost : public TransparencyHost {
 public:
  void notice(const std::string& text) override { notices.push_back(text); }
  void sampleXChanged(int) override {}
  void sampleYChanged(int) override {}
  std::vector<std::string> notices;
};

struct QualityCase {
  PageKind kind;
  uint32_t seed;
};

std::ostream& operator<<(std::ostream& out, const QualityCase& c) {
  return out << scan::kindName(c.kind) << "_" << c.seed;
}

// Half an A4 page at 300 dpi: the writing has the stroke widths of a real
// scan (the goals are about those, and thinner strokes are mostly edge),
// at half the time.
class CleanupQuality : public testing::TestWithParam<QualityCase> {
 protected:
  void SetUp() override {
    scan::PageSpec spec;
    spec.kind = GetParam().kind;
    spec.seed = GetParam().seed;
    spec.width = 2480;
    spec.height = 1240;
    page_ = scan::makeScanPage(spec);
  }

  CleanedPage clean(const CleanupParams& cleanup) {
    TransparencyParams params;
    params.colorMode = kKeepColors;
    QuietHost host;
    CleanedPage cleaned = cleanPage(page_.page, params, cleanup, host);
    EXPECT_TRUE(host.notices.empty());
    return cleaned;
  }

  scan::ScanPage page_;
};

// Every goal on one page, so that each page is drawn once; the figures
// are printed beside the peers'.
TEST_P(CleanupQuality, MeetsTheGoals) {
  CleanupParams automatic;
  automatic.autoPaper = true;
  const CleanedPage keyed = clean(automatic);
  {
    SCOPED_TRACE("--auto -m keep: ink F1");
    const double f1 = scan::scoreInk(keyed.image, page_.ink).f1();
    TransparencyParams defaults;
    defaults.colorMode = kKeepColors;
    QuietHost host;
    const double defaultsF1 =
        scan::scoreInk(makeTransparent(page_.page, defaults, host), page_.ink).f1();
    const double otsuF1 =
        scan::scoreInk(scan::otsuKeyed(page_.page), page_.ink).f1();
    std::printf("ink F1: auto %.4f, defaults %.4f, Otsu %.4f\n", f1,
                defaultsF1, otsuF1);
    EXPECT_GE(f1, 0.97);
  }
  {
    SCOPED_TRACE("--alpha over two backgrounds");
    CleanupParams alpha = automatic;
    alpha.alpha = true;
    const Bitmap result = clean(alpha).image;
    ASSERT_EQ(result.pixelFormat(), PixelFormat::pf32bit);
    for (const scan::Rgb background :
         {scan::Rgb{128, 128, 128}, scan::Rgb{40, 120, 200}}) {
      const double error = scan::alphaError(result, page_.ink, background);
      std::printf("alpha error over (%d, %d, %d): %.2f levels\n", background.r,
                  background.g, background.b, error);
      EXPECT_LE(error, 4.0);
    }
  }
  {
    SCOPED_TRACE("--despeckle 12");
    CleanupParams despeckled = automatic;
    despeckled.despeckle = 12;
    const scan::SpeckScore before = scan::scoreSpecks(keyed.image, page_);
    const scan::SpeckScore after =
        scan::scoreSpecks(clean(despeckled).image, page_);
    std::printf("specks left %.4f -> %.4f, ink lost %.4f -> %.4f\n",
                before.specksLeft, after.specksLeft, before.inkLost,
                after.inkLost);
    EXPECT_LE(after.specksLeft, 0.05);
    EXPECT_LE(after.inkLost - before.inkLost, 0.005);
  }
  {
    SCOPED_TRACE("analysis: skew");
    const PageAnalysis analysis = analysePage(page_.page);
    std::printf("skew %.3f, truth %.3f\n", analysis.skew, page_.skewDegrees);
    EXPECT_NEAR(analysis.skew, page_.skewDegrees, 0.1);
    EXPECT_TRUE(analysis.hasPaper());
  }
  {
    SCOPED_TRACE("--deskew: F1 against the straight ink");
    CleanupParams deskewed = automatic;
    deskewed.deskew = true;
    const CleanedPage cleaned = clean(deskewed);
    EXPECT_GE(cleaned.image.width(), page_.page.width());
    const double f1 = scan::scoreInk(cleaned.image, page_.straightInk, 3).f1();
    std::printf("deskewed ink F1 %.4f\n", f1);
    EXPECT_GE(f1, 0.95);
  }
}

// A page turned by a hair: the straightened page keeps every line where
// the truth has it, not half a pixel off and smeared over two rows.
TEST(CleanupDeskew, ASlightTurnKeepsTheLinesSharp) {
  for (const double skew : {0.05, -0.08}) {
    SCOPED_TRACE(skew);
    scan::PageSpec spec;
    spec.seed = 6;
    spec.width = 2480;
    spec.height = 1240;
    spec.skewDegrees = skew;
    const scan::ScanPage page = scan::makeScanPage(spec);
    TransparencyParams params;
    params.colorMode = kKeepColors;
    CleanupParams cleanup;
    cleanup.autoPaper = true;
    cleanup.deskew = true;
    QuietHost host;
    const CleanedPage cleaned = cleanPage(page.page, params, cleanup, host);
    EXPECT_NEAR(cleaned.turnedBy, skew, 0.01);
    // Before the page's centre was kept on the pixel grid and the skew
    // measured from the ink's grey levels, these pages scored 0.87..0.92.
    EXPECT_GE(scan::scoreInk(cleaned.image, page.straightInk, 3).f1(), 0.95);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, CleanupQuality,
    testing::Values(QualityCase{PageKind::gradient, 1},
                    QualityCase{PageKind::gradient, 7},
                    QualityCase{PageKind::fold, 2},
                    QualityCase{PageKind::fold, 11}),
    [](const testing::TestParamInfo<QualityCase>& info) {
      std::ostringstream name;
      name << info.param;
      return name.str();
    });

}  // namespace
}  // namespace velumbra
