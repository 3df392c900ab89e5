// The automatic clean-up against scan pages with known truth: the goals
// hold on small pages of both lighting kinds.
#include "engine/page_cleanup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <utility>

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
// at half the time. Each page is drawn once for all its tests, and kept to
// the end: bitmaps must not outlive the pixel memory's per-thread cache,
// which static destructors would do.
const scan::ScanPage& pageFor(const QualityCase& c) {
  static auto& pages = *new std::map<std::pair<int, uint32_t>, scan::ScanPage>;
  const auto key = std::make_pair(static_cast<int>(c.kind), c.seed);
  auto it = pages.find(key);
  if (it == pages.end()) {
    scan::PageSpec spec;
    spec.kind = c.kind;
    spec.seed = c.seed;
    spec.width = 2480;
    spec.height = 1240;
    it = pages.emplace(key, scan::makeScanPage(spec)).first;
  }
  return it->second;
}

class CleanupQuality : public testing::TestWithParam<QualityCase> {
 protected:
  void SetUp() override { page_ = pageFor(GetParam()); }

  CleanedPage clean(const CleanupParams& cleanup, int mode = kKeepColors) {
    TransparencyParams params;
    params.colorMode = mode;
    QuietHost host;
    CleanedPage cleaned = cleanPage(page_.page, params, cleanup, host);
    EXPECT_TRUE(host.notices.empty());
    return cleaned;
  }

  scan::ScanPage page_;
};

TEST_P(CleanupQuality, AutoKeepsTheInkAndClearsThePaper) {
  CleanupParams cleanup;
  cleanup.autoPaper = true;
  const scan::InkScore score = scan::scoreInk(clean(cleanup).image, page_.ink);
  const double f1 = score.f1();
  std::printf("precision %.4f recall %.4f\n", score.precision(), score.recall());
  TransparencyParams defaults;
  defaults.colorMode = kKeepColors;
  QuietHost host;
  const double defaultsF1 =
      scan::scoreInk(makeTransparent(page_.page, defaults, host), page_.ink).f1();
  const double otsuF1 =
      scan::scoreInk(scan::otsuKeyed(page_.page), page_.ink).f1();
  std::printf("F1 auto %.4f, defaults %.4f, Otsu %.4f\n", f1, defaultsF1, otsuF1);
  EXPECT_GE(f1, 0.97);
}

TEST_P(CleanupQuality, AlphaLaidOverColoursMatchesTheTruth) {
  CleanupParams cleanup;
  cleanup.autoPaper = true;
  cleanup.alpha = true;
  const Bitmap result = clean(cleanup).image;
  ASSERT_EQ(result.pixelFormat(), PixelFormat::pf32bit);
  for (const scan::Rgb background : {scan::Rgb{128, 128, 128}, scan::Rgb{40, 120, 200}}) {
    const double error = scan::alphaError(result, page_.ink, background);
    std::printf("alpha error over (%d,%d,%d): %.2f\n", background.r,
                background.g, background.b, error);
    EXPECT_LE(error, 4.0);
  }
}

TEST_P(CleanupQuality, DespeckleRemovesTheDustNotTheInk) {
  CleanupParams cleanup;
  cleanup.autoPaper = true;
  const scan::SpeckScore before = scan::scoreSpecks(clean(cleanup).image, page_);
  cleanup.despeckle = 12;
  const scan::SpeckScore after = scan::scoreSpecks(clean(cleanup).image, page_);
  std::printf("specks left %.4f -> %.4f, ink lost %.4f -> %.4f\n",
              before.specksLeft, after.specksLeft, before.inkLost, after.inkLost);
  EXPECT_LE(after.specksLeft, 0.05);
  EXPECT_LE(after.inkLost - before.inkLost, 0.005);
}

TEST_P(CleanupQuality, AnalysisFindsTheSkew) {
  const PageAnalysis analysis = analysePage(page_.page);
  std::printf("skew %.3f, truth %.3f; paper %06X lighting %d fuzz %d noise %d\n",
              analysis.skew, page_.skewDegrees, analysis.paper,
              analysis.lighting, analysis.fuzziness, analysis.noiseTolerance);
  EXPECT_NEAR(analysis.skew, page_.skewDegrees, 0.1);
  EXPECT_TRUE(analysis.hasPaper());
}

TEST_P(CleanupQuality, DeskewStraightensThePage) {
  CleanupParams cleanup;
  cleanup.autoPaper = true;
  cleanup.deskew = true;
  const CleanedPage cleaned = clean(cleanup);
  EXPECT_GT(cleaned.image.width(), page_.page.width() - 1);
  const double f1 = scan::scoreInk(cleaned.image, page_.straightInk, 3).f1();
  std::printf("deskewed F1 %.4f\n", f1);
  EXPECT_GE(f1, 0.95);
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
