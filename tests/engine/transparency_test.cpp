#include "engine/transparency.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/bitmap_filters.h"
#include "engine/color_key.h"
#include "engine/pixel_data.h"
#include "imaging/draw.h"
#include "toolkit/canvas.h"
#include "toolkit/errors.h"
#include "engine/recording_host.h"

namespace velumbra {
namespace {

constexpr Color kPaper = rgb(200, 196, 190);
constexpr Color kStamp = rgb(210, 30, 40);
constexpr Color kPureBlue = rgb(0, 0, 255);
constexpr Color kDisplay = rgb(0, 128, 0);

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
  const Bitmap result = makeTransparent(page, keepColours(), host);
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

// A key colour replaces the sample: no pixel of exactly that colour is
// needed, the sample point is not read (no notice for one outside the
// picture), and with clearLighterThanKey whatever is lighter goes too.
TEST(MakeTransparentTest, AKeyColourReplacesTheSamplePoint) {
  RecordingHost host;
  Bitmap page = scannedPage();
  page.setPixel(5, 4, rgb(230, 240, 235));  // lighter than the paper
  TransparencyParams params = keepColours(6);
  params.sampleX = 500;
  params.keyColor = rgb(203, 199, 192);  // no pixel has it
  Bitmap result = makeTransparent(page, params, host);
  EXPECT_TRUE(host.events.empty());
  EXPECT_EQ(result.pixel(4, 0), kWhite);
  EXPECT_EQ(result.pixel(5, 4), rgb(230, 240, 235));
  EXPECT_EQ(result.pixel(0, 2), kStamp);
  params.clearLighterThanKey = true;
  result = makeTransparent(page, params, host);
  EXPECT_EQ(result.pixel(5, 4), kWhite);
  EXPECT_EQ(result.pixel(3, 1), kBlackMarker);
  EXPECT_TRUE(host.events.empty());
}

TEST(MakeTransparentTest, PaintingTurnsEverythingNotWhiteIntoTheDisplayColour) {
  RecordingHost host;
  TransparencyParams params = keepColours();
  params.colorMode = 0;
  params.threshold = "0.8";
  params.displayColor = kDisplay;
  const Bitmap result = makeTransparent(scannedPage(), params, host);
  EXPECT_EQ(result.pixel(4, 0), kWhite);
  EXPECT_EQ(result.pixel(3, 1), kDisplay);
  EXPECT_EQ(result.pixel(0, 2), kDisplay) << "the stamp's blue is 40";
  EXPECT_EQ(result.pixel(3, 3), kWhite) << "only blue meets the threshold";
  // At 1.0 only blue 255 stays white: the blue line, not a near-white pixel.
  Bitmap page = scannedPage();
  page.setPixel(5, 4, rgb(255, 255, 254));
  params.threshold = "1.0";
  const Bitmap strict = makeTransparent(page, params, host);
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
      const Bitmap kept = makeTransparent(page, params, host);
      params.colorMode = 0;
      params.threshold = level;
      params.displayColor = display;
      const Bitmap painted = makeTransparent(page, params, host);
      Bitmap thresholded = kept;
      thresholdBitmap(thresholded, thresholdFromText(level));
      Bitmap expected(1, 1, PixelFormat::pf24bit);
      remapColor(thresholded, kBlack, display, expected);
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
    const Bitmap result = makeTransparent(page, params, host);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(result.pixel(x, y), kWhite) << mode << ": " << x << "," << y;
  }
  // Tolerance 0 clears the sample's exact colour only.
  const Bitmap exact = makeTransparent(page, keepColours(0), host);
  EXPECT_EQ(exact.pixel(7, 4), kWhite);
  EXPECT_EQ(exact.pixel(6, 4), rgb(201, 196, 190));
}

TEST(MakeTransparentTest, NoItemSelectedKeepsColours) {
  RecordingHost host;
  TransparencyParams params = keepColours();
  params.colorMode = -1;
  params.threshold = "not read";
  EXPECT_EQ(makeTransparent(scannedPage(), params, host).pixel(3, 1),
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
    const Bitmap result = makeTransparent(scannedPage(c.width, c.height),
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
      makeTransparent(scannedPage(), params, host, random.function());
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
  const Bitmap result = makeTransparent(column, params, host);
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
  EXPECT_EQ(makeTransparent(page, params, host).pixel(3, 2), rgb(40, 40, 40));
  params.median = true;
  EXPECT_EQ(makeTransparent(page, params, host).pixel(3, 2), kWhite);
}

// In 16-bit mode the marker narrows to the darkest red instead of black, so
// black ink survives instead of being taken for cleared paper.
TEST(MakeTransparentTest, SixteenBitModeKeepsBlackInk) {
  RecordingHost host;
  TransparencyParams params = keepColours();
  params.reduceTo16Bit = true;
  const Bitmap kept = makeTransparent(scannedPage(), params, host);
  EXPECT_EQ(kept.pixel(4, 0), kWhite);
  EXPECT_EQ(kept.pixel(3, 1), rgb(8, 0, 0));
  EXPECT_EQ(kept.pixel(3, 3), rgb(0, 0, 248)) << "reduced to 5-6-5";

  params.colorMode = 0;
  params.displayColor = kDisplay;
  const Bitmap painted = makeTransparent(scannedPage(), params, host);
  EXPECT_EQ(painted.pixel(3, 1), kDisplay);
  EXPECT_EQ(painted.pixel(4, 0), kWhite);

  // With the median as well (the median's result is 24-bit again).
  params.median = true;
  Bitmap thick(6, 6, PixelFormat::pf24bit);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      thick.setPixel(x, y, y >= 2 && y <= 4 ? kBlack : kPaper);
  EXPECT_EQ(makeTransparent(thick, params, host).pixel(3, 3), kDisplay);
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
  const Bitmap result = makeTransparent(square, params, host);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(result.pixel(x, y), kWhite);
  params.sampleX = 0;
  EXPECT_EQ(makeTransparent(square, params, host).pixel(1, 1), kStamp);
}

TEST(MakeTransparentTest, ErrorsReachTheCallerBeforeAnyNotice) {
  RecordingHost host;
  TransparencyParams params = keepColours();
  params.sampleX = 100;  // would give a notice
  params.colorMode = 0;
  params.threshold = "0,8";
  try {
    makeTransparent(scannedPage(), params, host);
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("\"0,8\""), std::string::npos)
        << e.what();
  }
  params.threshold = "0.8";
  Square failing;
  failing.fail = true;
  EXPECT_THROW(makeTransparent(failing, params, host), std::runtime_error);
  EXPECT_THROW(makeTransparent(Bitmap(), params, host), Error);
  EXPECT_TRUE(host.events.empty());
}

// ---------------------------------------------------------------------------
// The pipeline works row by row in the working bitmap's own memory; these hold
// it to the bytes of the whole-image computation it replaced.

// The pipeline on whole images: a marked copy, the median into a new bitmap,
// a 32-bit buffer of the whole image keyed at once, copied onto a white
// result with pure black transparent, then thresholded and repainted whole.
// (x, y) is the sample point, already resolved.
Bitmap wholeImagePipeline(const Graphic& picture,
                          const TransparencyParams& params, int x, int y) {
  const int width = picture.width();
  const int height = picture.height();
  const PixelFormat format =
      params.reduceTo16Bit ? PixelFormat::pf16bit : PixelFormat::pf24bit;
  Bitmap work(width, height, format);
  Canvas(work).draw(0, 0, picture);
  Bitmap marked(width, height, format);
  remapColor(work, kBlack, kBlackMarker, marked);
  if (params.median) {
    Bitmap smoothed(width, height, PixelFormat::pf24bit);
    medianBitmap(marked, smoothed, 1);
    marked = std::move(smoothed);
  }
  PixelBuffer pixels = pixelsOf(marked);
  clearSampleColor(pixels.view(), x, y, params.fuzziness);
  Bitmap result(width, height, PixelFormat::pf24bit);
  const std::vector<ColorMap> blackStaysWhite = {{0x00000000u, 0xFFFFFFFFu},
                                                 {0xFF000000u, 0xFFFFFFFFu}};
  for (int row = 0; row < height; ++row) {
    remapRow(pixels.view().row(row), 32, result.scanLine(row), 24, width,
             blackStaysWhite);
  }
  if (params.colorMode == 0) {
    thresholdBitmap(result, thresholdFromText(params.threshold));
    Bitmap painted(width, height, PixelFormat::pf24bit);
    remapColor(result, kBlack, params.displayColor, painted);
    result = std::move(painted);
  }
  return result;
}

// A graphic that blends into what lies below it, as an icon's soft edge
// does: half of its colour over the target's own.
class HalfTransparent : public Graphic {
 public:
  explicit HalfTransparent(Bitmap colours) : colours_(std::move(colours)) {}
  int width() const override { return colours_.width(); }
  int height() const override { return colours_.height(); }
  void drawOn(Bitmap& target, int x, int y) const override {
    for (int row = 0; row < height(); ++row) {
      for (int col = 0; col < width(); ++col) {
        const Color below = target.pixel(x + col, y + row);
        const Color over = colours_.pixel(col, row);
        target.setPixel(x + col, y + row,
                        rgb((redOf(below) + redOf(over)) / 2,
                            (greenOf(below) + greenOf(over)) / 2,
                            (blueOf(below) + blueOf(over)) / 2));
      }
    }
  }
  std::unique_ptr<Graphic> clone() const override {
    return std::make_unique<HalfTransparent>(*this);
  }
  void loadFromFile(const std::string&) override {}
  void saveToFile(const std::string&) const override {}

 private:
  Bitmap colours_;
};

struct SourceKind {
  const char* name;
  PixelFormat format;  // pfCustom: a HalfTransparent graphic over pf24bit
};

std::ostream& operator<<(std::ostream& out, const SourceKind& kind) {
  return out << kind.name;
}

// A scan in miniature: paper with a little noise, black ink, the marker's
// own colour, white, and random colours; alpha random where there is one.
std::unique_ptr<Graphic> randomSource(const SourceKind& kind, int width,
                                      int height, std::mt19937& rng) {
  const bool blend = kind.format == PixelFormat::pfCustom;
  Bitmap bitmap(width, height, blend ? PixelFormat::pf24bit : kind.format);
  if (kind.format == PixelFormat::pf8bit) {
    std::vector<PaletteEntry> palette = {
        {0, 0, 0, 0}, {255, 255, 255, 0}, {1, 0, 0, 0}, {200, 196, 190, 0}};
    while (palette.size() < 256) {
      palette.push_back({static_cast<uint8_t>(rng()),
                         static_cast<uint8_t>(rng()),
                         static_cast<uint8_t>(rng()), 0});
    }
    bitmap.setPalette(palette);
  }
  auto noise = [&rng](int c) { return static_cast<uint8_t>(c + rng() % 5); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Color c;
      switch (rng() % 6) {
        case 0:
          c = kBlack;
          break;
        case 1:
          c = kBlackMarker;
          break;
        case 2:
          c = kWhite;
          break;
        case 3:
          c = rgb(static_cast<uint8_t>(rng()), static_cast<uint8_t>(rng()),
                  static_cast<uint8_t>(rng()));
          break;
        default:
          c = rgb(noise(198), noise(194), noise(188));
      }
      const Pixel32 p =
          pixelFromColor(c, static_cast<uint8_t>(rng() % 2 ? 255 : rng()));
      bitmap.writePixels32(y, x, 1, &p);
    }
  }
  // Row padding as a file may leave it: the result's is 0 all the same.
  const size_t used = (static_cast<size_t>(width) *
                           bitsPerPixel(bitmap.pixelFormat()) +
                       7) /
                      8;
  for (int y = 0; y < height; ++y) {
    for (size_t i = used; i < static_cast<size_t>(bitmap.stride()); ++i) {
      bitmap.scanLine(y)[i] = 0xA5;
    }
  }
  if (blend) return std::make_unique<HalfTransparent>(std::move(bitmap));
  return std::make_unique<Bitmap>(std::move(bitmap));
}

std::vector<uint8_t> memoryOf(const Bitmap& bitmap) {
  return std::vector<uint8_t>(bitmap.bits(),
                              bitmap.bits() + bitmap.byteSize());
}

class RowByRowPipelineTest : public testing::TestWithParam<SourceKind> {};

// Odd widths (rows of 3 to 0 bytes of padding), single rows and columns;
// both modes, with and without the median and the 16-bit mode; sample points
// in the corners, past the edges and before them; tolerances exact, usual,
// everything, negative and wrapping past 16 bits. Both the borrowed picture
// and the picture handed over give the whole-image bytes.
TEST_P(RowByRowPipelineTest, WritesTheBytesOfTheWholeImageComputation) {
  std::mt19937 rng(20240611);
  const int fuzz[] = {0, 35, 255, -3, 65536 + 40};
  int round = 0;
  for (const auto& [width, height] : std::vector<std::pair<int, int>>{
           {1, 1}, {1, 4}, {3, 1}, {5, 3}, {7, 6}, {33, 5}}) {
    const std::unique_ptr<Graphic> source =
        randomSource(GetParam(), width, height, rng);
    const std::pair<int, int> points[] = {{0, 0},
                                          {width - 1, height - 1},
                                          {width - 1, 0},
                                          {0, height - 1},
                                          {width, height},
                                          {-1, 0}};
    for (int mode : {0, 1}) {
      for (bool median : {false, true}) {
        for (bool reduce : {false, true}) {
          for (const auto& [sampleX, sampleY] : points) {
            TransparencyParams params;
            params.colorMode = mode;
            params.median = median;
            params.reduceTo16Bit = reduce;
            params.sampleX = sampleX;
            params.sampleY = sampleY;
            params.fuzziness = fuzz[round % 5];
            params.threshold = round % 2 ? "0.8" : "0.3";
            params.displayColor = kDisplay;
            ++round;
            SCOPED_TRACE(testing::Message()
                         << width << " x " << height << " mode " << mode
                         << " median " << median << " 16-bit " << reduce
                         << " sample " << sampleX << ", " << sampleY
                         << " fuzziness " << params.fuzziness);
            // Points past the edge take the last column or row, which the
            // field's range turns into 1.
            const RandomInt last = [](int n) { return n - 1; };
            const int x = sampleX < width ? sampleX : std::max(width - 1, 1);
            const int y = sampleY < height ? sampleY : std::max(height - 1, 1);
            const Bitmap expected = wholeImagePipeline(*source, params, x, y);
            RecordingHost host;
            const Bitmap borrowed = makeTransparent(*source, params, host, last);
            const Bitmap owned =
                makeTransparent(source->clone(), params, host, last);
            ASSERT_EQ(borrowed.pixelFormat(), PixelFormat::pf24bit);
            ASSERT_EQ(owned.pixelFormat(), PixelFormat::pf24bit);
            ASSERT_EQ(memoryOf(borrowed), memoryOf(expected));
            ASSERT_EQ(memoryOf(owned), memoryOf(expected));
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, RowByRowPipelineTest,
    testing::Values(SourceKind{"Bitmap24", PixelFormat::pf24bit},
                    SourceKind{"Bitmap32WithAlpha", PixelFormat::pf32bit},
                    SourceKind{"DeviceBitmap", PixelFormat::pfDevice},
                    SourceKind{"Indexed8", PixelFormat::pf8bit},
                    SourceKind{"Bitmap16", PixelFormat::pf16bit},
                    SourceKind{"BlendingGraphic", PixelFormat::pfCustom}),
    [](const testing::TestParamInfo<SourceKind>& info) {
      return std::string(info.param.name);
    });

// The page is keyed in runs of rows, one per thread, each reading the raw
// row on either side of it: every split (heights that do not divide evenly,
// runs of a single row) gives the whole-image bytes, with the sample point
// in the first, a middle and the last run and at a random point.
TEST(MakeTransparentTest, AnyNumberOfThreadsGivesTheWholeImageBytes) {
  std::mt19937 rng(7);
  const SourceKind kind{"Bitmap24", PixelFormat::pf24bit};
  for (const auto& [width, height] :
       std::vector<std::pair<int, int>>{{37, 53}, {64, 3}, {5, 41}}) {
    const std::unique_ptr<Graphic> source =
        randomSource(kind, width, height, rng);
    const int randomRow = static_cast<int>(rng() % height);
    for (int threads : {2, 3, 5, 64}) {
      for (int sampleY : {0, height / 2, height - 1, height + 5}) {
        for (int options = 0; options < 8; ++options) {
          TransparencyParams params;
          params.colorMode = options & 1;
          params.median = options & 2;
          params.reduceTo16Bit = options & 4;
          params.sampleX = width / 3;
          params.sampleY = sampleY;
          params.fuzziness = 20 + options;
          params.threshold = options % 3 ? "0.8" : "0.5";
          params.displayColor = kDisplay;
          params.threads = threads;
          SCOPED_TRACE(testing::Message()
                       << width << " x " << height << " threads " << threads
                       << " options " << options << " row " << sampleY);
          const RandomInt drawn = [&](int) { return randomRow; };
          const int y = sampleY < height ? sampleY : std::max(randomRow, 1);
          const Bitmap expected =
              wholeImagePipeline(*source, params, width / 3, y);
          RecordingHost host;
          const Bitmap keyed = makeTransparent(*source, params, host, drawn);
          ASSERT_EQ(memoryOf(keyed), memoryOf(expected));
        }
      }
    }
  }
}

// The clean-up's key colour skips the sample point; threads change nothing.
TEST(MakeTransparentTest, AKeyColourGivesTheSameBytesOnAnyNumberOfThreads) {
  std::mt19937 rng(11);
  const std::unique_ptr<Graphic> source = randomSource(
      SourceKind{"Bitmap24", PixelFormat::pf24bit}, 29, 47, rng);
  for (bool median : {false, true}) {
    TransparencyParams params = keepColours(12);
    params.median = median;
    params.keyColor = rgb(198, 194, 188);
    params.clearLighterThanKey = true;
    params.threads = 1;
    RecordingHost host;
    const Bitmap single = makeTransparent(*source, params, host);
    for (int threads : {2, 4, 47}) {
      params.threads = threads;
      EXPECT_EQ(memoryOf(makeTransparent(*source, params, host)),
                memoryOf(single))
          << "median " << median << " threads " << threads;
    }
  }
}

TEST(MakeTransparentTest, AHandedOverPictureIsCheckedLikeABorrowedOne) {
  RecordingHost host;
  TransparencyParams params = keepColours();
  EXPECT_THROW(makeTransparent(std::unique_ptr<Graphic>(), params, host),
               Error);
  EXPECT_THROW(makeTransparent(std::make_unique<Bitmap>(), params, host),
               Error);
  params.colorMode = 0;
  params.threshold = "2";
  EXPECT_THROW(
      makeTransparent(std::make_unique<Bitmap>(scannedPage()), params, host),
      Error);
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
