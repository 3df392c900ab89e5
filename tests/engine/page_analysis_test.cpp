#include "engine/page_analysis.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "engine/page_cleanup.h"
#include "imaging/rotation.h"
#include "toolkit/errors.h"

namespace velumbra {
namespace {

class QuietHost : public TransparencyHost {
 public:
  void notice(const std::string&) override {}
  void sampleXChanged(int) override {}
  void sampleYChanged(int) override {}
};

Bitmap filled(int width, int height,
              const std::function<Color(int x, int y)>& color) {
  Bitmap page(width, height, PixelFormat::pf24bit);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) page.setPixel(x, y, color(x, y));
  return page;
}

// Cream paper with +-4 of noise and lines of dark "text" blocks.
Bitmap textPage(int width, int height) {
  std::mt19937 random(7);
  return filled(width, height, [&](int x, int y) {
    const int n = static_cast<int>(random() % 9) - 4;
    const bool ink = y > 40 && y < height - 40 && (y % 24) < 6 && x > 30 &&
                     x < width - 30 && (x / 9) % 4 != 3;
    return ink ? rgb(30, 30, 35) : rgb(236 + n, 228 + n, 210 + n);
  });
}

TEST(PageAnalysis, PaperNoiseAndACleanSamplePoint) {
  const Bitmap page = textPage(400, 300);
  const PageAnalysis analysis = analysePage(page);
  EXPECT_EQ(analysis.width, 400);
  EXPECT_EQ(analysis.height, 300);
  EXPECT_NEAR(redOf(analysis.paper), 236, 2);
  EXPECT_NEAR(greenOf(analysis.paper), 228, 2);
  EXPECT_NEAR(blueOf(analysis.paper), 210, 2);
  // Covers +-4 but stays far below the ink's distance.
  EXPECT_GE(analysis.noiseTolerance, 5);
  EXPECT_LE(analysis.noiseTolerance, 30);
  EXPECT_LE(analysis.lighting, 4);
  EXPECT_TRUE(analysis.hasPaper());
  // The sample is paper, and in the sample fields' range.
  const Color sample = page.pixel(analysis.sampleX, analysis.sampleY);
  EXPECT_NEAR(redOf(sample), 236, 4);
  EXPECT_GE(analysis.sampleX, 1);
  EXPECT_GE(analysis.sampleY, 1);
}

// The content turned clockwise by our rotation reads as a positive skew.
TEST(PageAnalysis, SkewIsTheContentsClockwiseTurn) {
  for (const double angle : {2.5, -1.5}) {
    Bitmap page = textPage(900, 700);
    Bitmap turned;
    rotateBitmap(page, turned, angle);
    EXPECT_NEAR(analysePage(turned).skew, angle, 0.1) << angle;
  }
}

// A lighting gradient across the page: the plain key's fuzziness covers it,
// and the page's lighting says how much there is.
TEST(PageAnalysis, FuzzinessCoversTheLighting) {
  const Bitmap page = filled(400, 300, [](int x, int) {
    const int v = 230 - x * 30 / 400;
    return rgb(v, v, v);
  });
  const PageAnalysis analysis = analysePage(page);
  EXPECT_NEAR(analysis.lighting, 30, 4);
  TransparencyParams params;
  params.sampleX = analysis.sampleX;
  params.sampleY = analysis.sampleY;
  params.fuzziness = analysis.fuzziness;
  params.colorMode = kKeepColors;
  QuietHost host;
  const Bitmap keyed = makeTransparent(page, params, host);
  for (int x = 0; x < 400; x += 7) EXPECT_EQ(keyed.pixel(x, 150), kWhite) << x;
}

struct BadPage {
  const char* name;
  std::function<Bitmap()> make;
  bool hasPaper;
  const char* why;  // part of the message when there is no paper
};

std::ostream& operator<<(std::ostream& out, const BadPage& page) {
  return out << page.name;
}

class BadPages : public testing::TestWithParam<BadPage> {};

// Every step on pages with nothing to find: numbers, never a crash; the
// automatic key either whitens the page or says why it cannot.
TEST_P(BadPages, GiveASensibleResultOrSayWhy) {
  const Bitmap page = GetParam().make();
  const PageAnalysis analysis = analysePage(page);
  EXPECT_EQ(analysis.hasPaper(), GetParam().hasPaper);
  EXPECT_EQ(analysis.skew, 0);
  EXPECT_GE(analysis.fuzziness, 0);
  EXPECT_LE(analysis.fuzziness, 255);
  EXPECT_LT(analysis.sampleX, page.width());
  EXPECT_LT(analysis.sampleY, page.height());

  CleanupParams cleanup;
  cleanup.autoPaper = true;
  cleanup.alpha = true;
  cleanup.despeckle = 12;
  cleanup.deskew = true;
  QuietHost host;
  if (GetParam().hasPaper) {
    const CleanedPage cleaned = cleanPage(page, TransparencyParams(), cleanup, host);
    ASSERT_EQ(cleaned.image.width(), page.width());
    for (int y = 0; y < page.height(); ++y) {
      for (int x = 0; x < page.width(); ++x) {
        Pixel32 pixel;
        cleaned.image.readPixels32(y, x, 1, &pixel);
        ASSERT_EQ(pixel >> 24, 0u) << x << "," << y;  // all paper
      }
    }
  } else {
    try {
      cleanPage(page, TransparencyParams(), cleanup, host);
      FAIL() << "cleaned a page without paper";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(GetParam().why), std::string::npos)
          << e.what();
    }
    // Without --auto the page is still straightened and keyed as asked.
    cleanup.autoPaper = false;
    EXPECT_NO_THROW(cleanPage(page, TransparencyParams(), cleanup, host));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BadPages,
    testing::Values(
        BadPage{"AllWhite", [] { return filled(300, 200, [](int, int) { return kWhite; }); }, true, ""},
        BadPage{"OnePixel", [] { return filled(1, 1, [](int, int) { return rgb(200, 190, 180); }); }, true, ""},
        BadPage{"OneRow", [] { return filled(97, 1, [](int x, int) { return x % 10 ? rgb(220, 220, 220) : rgb(221, 219, 220); }); }, true, ""},
        BadPage{"AllBlack", [] { return filled(300, 200, [](int, int) { return kBlack; }); }, false, "dark throughout"},
        BadPage{"Photo", [] {
          std::mt19937 random(3);
          return filled(300, 200, [&](int x, int y) {
            return rgb((x * 255 / 300 + random() % 40) & 0xFF,
                       (y * 255 / 200 + random() % 40) & 0xFF,
                       ((x + y) % 256 + random() % 40) & 0xFF);
          });
        }, false, "covers only"}),
    [](const testing::TestParamInfo<BadPage>& info) { return std::string(info.param.name); });

TEST(PageAnalysis, RefusesAnotherFormat) {
  EXPECT_THROW(analysePage(Bitmap(10, 10, PixelFormat::pf32bit)), Error);
  EXPECT_THROW(analysePage(Bitmap()), Error);
}

}  // namespace
}  // namespace velumbra
