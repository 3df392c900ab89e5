#include "engine/transparency.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/bitmap_filters.h"
#include "toolkit/errors.h"

namespace velumbra {
namespace {

constexpr Color kPaper = rgb(200, 196, 190);
constexpr Color kStamp = rgb(210, 30, 40);
constexpr Color kPureBlue = rgb(0, 0, 255);
constexpr Color kDisplay = rgb(0, 128, 0);

// Records what the pipeline tells its host, in order.
class RecordingHost : public TransparencyHost {
 public:
  void notice(const std::string& text) override { events.push_back(text); }
  void sampleXChanged(int x) override {
    events.push_back("x=" + std::to_string(x));
  }
  void sampleYChanged(int y) override {
    events.push_back("y=" + std::to_string(y));
  }
  std::vector<std::string> events;
};

// A random source that hands out the given values in turn and remembers
// the limits it was asked for.
struct ScriptedRandom {
  std::vector<int> values;
  std::vector<int> limits;
  RandomInt function() {
    return [this](int n) {
      limits.push_back(n);
      const int v = values.front();
      values.erase(values.begin());
      return v;
    };
  }
};

// Paper with a row of black text at y 1, a stamp pixel and a pure blue line
// at y 3.
Bitmap scannedPage(int width = 8, int height = 5) {
  Bitmap page(width, height, PixelFormat::pf24bit);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) page.setPixel(x, y, kPaper);
  for (int x = 1; x < width - 1; ++x) {
    page.setPixel(x, 1, kBlack);
    page.setPixel(x, 3, kPureBlue);
  }
  page.setPixel(0, 2, kStamp);
  return page;
}

TransparencyParams keepColours(int fuzziness = 30) {
  TransparencyParams params;
  params.colorMode = 1;
  params.fuzziness = fuzziness;
  params.sampleX = 0;
  params.sampleY = 0;
  return params;
}

TEST(MakeTransparentTest, KeepingColoursWhitensPaperAndMarksBlackInk) {
  RecordingHost host;
  const Bitmap page = scannedPage();
  const Bitmap result = MakeTransparent(page, keepColours(), host);
  ASSERT_EQ(result.width(), 8);
  ASSERT_EQ(result.height(), 5);
  EXPECT_EQ(result.pixel(4, 0), kWhite);
  EXPECT_EQ(result.pixel(0, 1), kWhite);
  EXPECT_EQ(result.pixel(3, 1), kBlackMarker) << "black ink is colour 1";
  EXPECT_EQ(result.pixel(0, 2), kStamp);
  EXPECT_EQ(result.pixel(3, 3), kPureBlue);
  EXPECT_TRUE(host.events.empty());
  // The caller's picture is left as it was.
  EXPECT_EQ(page.pixel(3, 1), kBlack);
}

TEST(MakeTransparentTest, PaintingTurnsEverythingNotWhiteIntoTheDisplayColour) {
  RecordingHost host;
  TransparencyParams params = keepColours();
  params.colorMode = 0;
  params.threshold = "0.8";
  params.displayColor = kDisplay;
  const Bitmap result = MakeTransparent(scannedPage(), params, host);
  EXPECT_EQ(result.pixel(4, 0), kWhite);
  EXPECT_EQ(result.pixel(3, 1), kDisplay);
  EXPECT_EQ(result.pixel(0, 2), kDisplay) << "the stamp's blue is 40";
  EXPECT_EQ(result.pixel(3, 3), kWhite) << "only blue meets the threshold";
  // At 1.0 only blue 255 stays white: the blue line, not a near-white pixel.
  Bitmap page = scannedPage();
  page.setPixel(5, 4, rgb(255, 255, 254));
  params.threshold = "1.0";
  const Bitmap strict = MakeTransparent(page, params, host);
  EXPECT_EQ(strict.pixel(3, 3), kWhite);
  EXPECT_EQ(strict.pixel(5, 4), kDisplay);
}

// Painting is the threshold and the remap of black applied to what keeping
// the colours gives, on a picture of every kind of pixel.
TEST(MakeTransparentTest, PaintingIsThresholdThenRemapOfTheKeptColours) {
  Bitmap page(61, 7, PixelFormat::pf24bit);
  std::mt19937 random(17);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 61; ++x)
      page.setPixel(x, y, x % 7 == 0 ? kPaper : (random() & 0xFFFFFF));
  page.setPixel(3, 3, kBlack);
  for (const char* level : {"0", "0.3", "0.5", "1.0"}) {
    for (Color display : {kDisplay, kBlack, kWhite}) {
      SCOPED_TRACE(testing::Message() << level << " " << display);
      RecordingHost host;
      TransparencyParams params = keepColours(40);
      const Bitmap kept = MakeTransparent(page, params, host);
      params.colorMode = 0;
      params.threshold = level;
      params.displayColor = display;
      const Bitmap painted = MakeTransparent(page, params, host);
      Bitmap thresholded = kept;
      ThresholdBitmap(thresholded, thresholdFromText(level));
      Bitmap expected(1, 1, PixelFormat::pf24bit);
      RemapColor(thresholded, kBlack, display, expected);
      for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 61; ++x)
          ASSERT_EQ(painted.pixel(x, y), expected.pixel(x, y)) << x << "," << y;
    }
  }
}

TEST(MakeTransparentTest, ToleranceBounds) {
  RecordingHost host;
  Bitmap page = scannedPage();
  page.setPixel(6, 4, rgb(201, 196, 190));  // one step off the paper
  // Tolerance 255 clears everything, in either mode.
  for (int mode : {0, 1}) {
    TransparencyParams params = keepColours(255);
    params.colorMode = mode;
    const Bitmap result = MakeTransparent(page, params, host);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(result.pixel(x, y), kWhite) << mode << ": " << x << "," << y;
  }
  // Tolerance 0 clears the sample's exact colour only.
  const Bitmap exact = MakeTransparent(page, keepColours(0), host);
  EXPECT_EQ(exact.pixel(7, 4), kWhite);
  EXPECT_EQ(exact.pixel(6, 4), rgb(201, 196, 190));
}

TEST(MakeTransparentTest, NoItemSelectedKeepsColours) {
  RecordingHost host;
  TransparencyParams params = keepColours();
  params.colorMode = -1;
  params.threshold = "not read";
  EXPECT_EQ(MakeTransparent(scannedPage(), params, host).pixel(3, 1),
            kBlackMarker);
}

struct OutOfRangeCase {
  const char* name;
  int width, height;
  int sampleX, sampleY;
  std::vector<int> drawn;           // what the generator hands out
  std::vector<std::string> events;  // what the host sees, in order
  std::vector<int> limits;          // what the generator was asked for
};

// A sample point outside the picture gives the notices, a random point held
// in the fields' range 1..10000, and the write-back, x before y.
TEST(MakeTransparentTest, SamplePointsOutsideThePicture) {
  const std::string nx = kSampleXOutOfRange, ny = kSampleYOutOfRange;
  const OutOfRangeCase cases[] = {
      {"x at the width", 8, 5, 8, 0, {3}, {nx, "x=3"}, {8}},
      {"y past the height", 8, 5, 0, 9, {2}, {ny, "y=2"}, {5}},
      {"both", 8, 5, 8, 5, {6, 0}, {nx, "x=6", ny, "y=1"}, {8, 5}},
      {"random 0 becomes 1", 8, 5, 20, 0, {0}, {nx, "x=1"}, {8}},
      {"above the field's maximum",
       15000,
       2,
       20000,
       0,
       {12000},
       {nx, "x=10000"},
       {15000}},
  };
  for (const OutOfRangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingHost host;
    ScriptedRandom random{c.drawn, {}};
    TransparencyParams params = keepColours(0);
    params.sampleX = c.sampleX;
    params.sampleY = c.sampleY;
    const Bitmap result = MakeTransparent(scannedPage(c.width, c.height),
                                          params, host, random.function());
    EXPECT_EQ(host.events, c.events);
    EXPECT_EQ(random.limits, c.limits);
  }
}

TEST(MakeTransparentTest, KeyUsesTheReplacedPoint) {
  // The new x, 3, lands on the black text of row 1.
  RecordingHost host;
  ScriptedRandom random{{3}, {}};
  TransparencyParams params = keepColours(0);
  params.sampleX = 8;
  params.sampleY = 1;
  const Bitmap result =
      MakeTransparent(scannedPage(), params, host, random.function());
  EXPECT_EQ(result.pixel(3, 1), kWhite) << "the text was sampled and cleared";
  EXPECT_EQ(result.pixel(4, 0), kPaper);
}

TEST(MakeTransparentTest, OnePixelWidePictureKeepsAnOutsidePoint) {
  // x 5 on a picture 1 pixel wide: the only random value is 0, the field
  // holds 1, still outside, so nothing is cleared. The default generator.
  Bitmap column(1, 3, PixelFormat::pf24bit);
  column.setPixel(0, 0, kPaper);
  column.setPixel(0, 1, kBlack);
  column.setPixel(0, 2, kPaper);
  RecordingHost host;
  TransparencyParams params = keepColours(255);
  params.sampleX = 5;
  const Bitmap result = MakeTransparent(column, params, host);
  EXPECT_EQ(host.events, (std::vector<std::string>{kSampleXOutOfRange, "x=1"}));
  EXPECT_EQ(result.pixel(0, 0), kPaper);
  EXPECT_EQ(result.pixel(0, 1), kBlackMarker);
}

TEST(MakeTransparentTest, MedianRemovesALoneDarkPixelBeforeKeying) {
  Bitmap page(6, 6, PixelFormat::pf24bit);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) page.setPixel(x, y, kPaper);
  page.setPixel(3, 2, rgb(40, 40, 40));
  RecordingHost host;
  TransparencyParams params = keepColours(10);
  EXPECT_EQ(MakeTransparent(page, params, host).pixel(3, 2), rgb(40, 40, 40));
  params.median = true;
  EXPECT_EQ(MakeTransparent(page, params, host).pixel(3, 2), kWhite);
}

// In 16-bit mode the marker narrows to the darkest red instead of black, so
// black ink survives instead of being taken for cleared paper.
TEST(MakeTransparentTest, SixteenBitModeKeepsBlackInk) {
  RecordingHost host;
  TransparencyParams params = keepColours();
  params.reduceTo16Bit = true;
  const Bitmap kept = MakeTransparent(scannedPage(), params, host);
  EXPECT_EQ(kept.pixel(4, 0), kWhite);
  EXPECT_EQ(kept.pixel(3, 1), rgb(8, 0, 0));
  EXPECT_EQ(kept.pixel(3, 3), rgb(0, 0, 248)) << "reduced to 5-6-5";

  params.colorMode = 0;
  params.displayColor = kDisplay;
  const Bitmap painted = MakeTransparent(scannedPage(), params, host);
  EXPECT_EQ(painted.pixel(3, 1), kDisplay);
  EXPECT_EQ(painted.pixel(4, 0), kWhite);

  // With the median as well (the median's result is 24-bit again).
  params.median = true;
  Bitmap thick(6, 6, PixelFormat::pf24bit);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      thick.setPixel(x, y, y >= 2 && y <= 4 ? kBlack : kPaper);
  EXPECT_EQ(MakeTransparent(thick, params, host).pixel(3, 3), kDisplay);
}

// Any graphic, not only bitmaps: what it does not draw stays white.
class Square : public Graphic {
 public:
  int width() const override { return 4; }
  int height() const override { return 4; }
  void drawOn(Bitmap& target, int x, int y) const override {
    if (fail) throw std::runtime_error("cannot draw");
    target.setPixel(x + 1, y + 1, kStamp);
  }
  std::unique_ptr<Graphic> clone() const override {
    return std::make_unique<Square>(*this);
  }
  void loadFromFile(const std::string&) override {}
  void saveToFile(const std::string&) const override {}
  bool fail = false;
};

TEST(MakeTransparentTest, DrawsAnyGraphicOnWhite) {
  RecordingHost host;
  Square square;
  TransparencyParams params = keepColours(0);
  params.sampleX = 1;
  params.sampleY = 1;  // samples the stamp pixel itself
  const Bitmap result = MakeTransparent(square, params, host);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(result.pixel(x, y), kWhite);
  params.sampleX = 0;
  EXPECT_EQ(MakeTransparent(square, params, host).pixel(1, 1), kStamp);
}

TEST(MakeTransparentTest, ErrorsReachTheCallerBeforeAnyNotice) {
  RecordingHost host;
  TransparencyParams params = keepColours();
  params.sampleX = 100;  // would give a notice
  params.colorMode = 0;
  params.threshold = "0,8";
  try {
    MakeTransparent(scannedPage(), params, host);
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("\"0,8\""), std::string::npos)
        << e.what();
  }
  params.threshold = "0.8";
  Square failing;
  failing.fail = true;
  EXPECT_THROW(MakeTransparent(failing, params, host), std::runtime_error);
  EXPECT_THROW(MakeTransparent(Bitmap(), params, host), Error);
  EXPECT_TRUE(host.events.empty());
}

TEST(ThresholdFromTextTest, LevelsOfTheList) {
  const std::pair<const char*, int> levels[] = {
      {"0.1", 26},  {"0.2", 51},     {"0.3", 76},    {"0.4", 102},
      {"0.5", 128}, {"0.6", 153},    {"0.7", 178},   {"0.8", 204},
      {"0.9", 230}, {"1.0", 255},    {"0", 0},       {"1", 255},
      {".5", 128},  {" 0.80 ", 204}, {"00.250", 64},  // 63.75
  };
  for (const auto& [text, threshold] : levels) {
    EXPECT_EQ(thresholdFromText(text), threshold) << text;
  }
}

TEST(ThresholdFromTextTest, RefusesWhatIsNotALevel) {
  for (const char* text :
       {"", " ", ".", "abc", "0,8", "0.8.1", "-0.1", "+0.5", "1.5", "2", "0.8x",
        "1e-1", "0.0000000000000000001"}) {
    try {
      thresholdFromText(text);
      ADD_FAILURE() << "accepted \"" << text << "\"";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("\"") + text + "\""),
                std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace velumbra
