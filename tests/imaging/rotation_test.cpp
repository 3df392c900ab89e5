/*
 * Checks the rotation routines against fixed numbers and against a reference assembled from their
 * parts. rotatedBounds is pinned by a table of sizes. centerOnCanvas, rotateBitmap, rotatedPicture
 * and drawRotated are checked pixel by pixel on seeded random patterns or blocks of ink, so every
 * run sees the same pictures. rotatedAsDefined rebuilds the expected rotation from centerOnCanvas,
 * rotatedBounds and scalar::drawRotated, and the threaded and file-based rotations must match it
 * byte for byte at every thread count tried. For non-zero angles rotateBitmap is expected to grow
 * its source by a white border of five pixels on each side.
 */
#include "imaging/rotation.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "toolkit/bmp_codec.h"
#include "toolkit/bmp_fixtures.h"
#include "toolkit/errors.h"
#include "toolkit/temp_dir.h"

namespace velumbra {
namespace {

// One row of the bounds table: a picture size, an angle in degrees, and the size rotatedBounds
// must return for them.
struct BoundsCase {
  int width;
  int height;
  float angle;
  RotatedSize expected;
};

std::ostream& operator<<(std::ostream& os, const BoundsCase& c) {
  return os << c.width << "x" << c.height << " by " << c.angle;
}

class RotatedBoundsSizes : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(RotatedBoundsSizes, MatchTheTurnedCorners) {
  const BoundsCase& c = GetParam();
  EXPECT_EQ(rotatedBounds(c.width, c.height, c.angle), c.expected);
}

// Opposite signs give the same size and whole turns give the unturned size, so the expected bounds
// depend only on |cos| and |sin| of the angle; a 1x1 picture has 0x0 bounds at any angle.
INSTANTIATE_TEST_SUITE_P(
    Angles, RotatedBoundsSizes,
    ::testing::Values(
        // One column and one row fewer than the picture, turned or not.
        BoundsCase{100, 50, 0, {99, 49}}, BoundsCase{100, 50, 30, {110, 92}},
        BoundsCase{100, 50, -30, {110, 92}},
        BoundsCase{100, 50, 45, {105, 105}}, BoundsCase{100, 50, 90, {49, 99}},
        BoundsCase{100, 50, 180, {99, 49}}, BoundsCase{100, 50, 360, {99, 49}},
        BoundsCase{100, 50, -360, {99, 49}},
        // 999 degrees is 279, i.e. -81: |cos| 0.1564, |sin| 0.9877.
        BoundsCase{100, 50, 999, {64, 105}}, BoundsCase{1, 1, 30, {0, 0}},
        BoundsCase{1, 1, 0, {0, 0}}, BoundsCase{110, 60, 90, {59, 109}}));

// A picture whose every pixel is distinct enough to trace.
Bitmap pattern(int width, int height) {
  // Seeding from the size gives each size the same pattern on every run, and the 0xFFFFFF mask
  // keeps each value within 24-bit colour.
  std::mt19937 random(width * 31 + height);
  Bitmap b(width, height, PixelFormat::pf24bit);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.setPixel(x, y, random() & 0xFFFFFF);
  return b;
}

TEST(CenterOnCanvas, CentresCropsAndTruncatesTowardZero) {
  // 13 columns on a canvas of 2: x = (2 - 13) div 2 = -5, not -6.
  const Bitmap picture = pattern(13, 3);
  Bitmap b = picture;
  centerOnCanvas(b, 2, 5);
  ASSERT_EQ(b.width(), 2);
  ASSERT_EQ(b.height(), 5);
  EXPECT_EQ(b.pixelFormat(), PixelFormat::pf24bit);
  // Vertically the offset is (5 - 3) / 2 = 1, so canvas rows 1 to 3 hold picture rows 0 to 2 and
  // rows 0 and 4 stay white; canvas column x shows picture column x + 5.
  for (int x = 0; x < 2; ++x) {
    EXPECT_EQ(b.pixel(x, 0), kWhite);
    for (int y = 1; y <= 3; ++y)
      EXPECT_EQ(b.pixel(x, y), picture.pixel(x + 5, y - 1));
    EXPECT_EQ(b.pixel(x, 4), kWhite);
  }
}

TEST(CenterOnCanvas, GrowsWithAWhiteBorderAt24Bits) {
  Bitmap b(2, 2, PixelFormat::pf8bit);
  b.setPixel(0, 0, kBlack);
  b.setPixel(1, 1, rgb(255, 0, 0));
  centerOnCanvas(b, 7, 6);  // at (2, 2)
  EXPECT_EQ(b.pixelFormat(), PixelFormat::pf24bit);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 7; ++x) {
      Color expected = kWhite;
      if (x == 2 && y == 2) expected = kBlack;
      if (x == 3 && y == 3) expected = rgb(255, 0, 0);
      EXPECT_EQ(b.pixel(x, y), expected) << x << "," << y;
    }
}

// At zero degrees the target takes the source's size and format, replacing its earlier 9x9
// contents, and the source keeps its width of 5 instead of gaining the border.
TEST(RotateBitmap, ZeroCopiesTheSourceUntouched) {
  Bitmap source(5, 4, PixelFormat::pf8bit);
  source.setPixel(1, 2, rgb(255, 0, 0));
  const Bitmap original = source;
  Bitmap target = pattern(9, 9);
  rotateBitmap(source, target, 0.0);
  EXPECT_EQ(source.width(), 5);
  EXPECT_EQ(target.width(), 5);
  EXPECT_EQ(target.height(), 4);
  EXPECT_EQ(target.pixelFormat(), PixelFormat::pf8bit);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(target.pixel(x, y), original.pixel(x, y));
}

// Quarter and half turns move pixels exactly: result(x, y) is the original
// pixel at map(x, y).
struct ExactCase {
  double angle;
  int width;
  int height;
  // The captureless lambdas below convert to these plain function pointers; together they name the
  // original pixel that must land at target pixel (x, y).
  int (*sourceX)(int x, int y);
  int (*sourceY)(int x, int y);
};

std::ostream& operator<<(std::ostream& os, const ExactCase& c) {
  return os << c.angle << " degrees";
}

class RotateExactly : public ::testing::TestWithParam<ExactCase> {};

// ASSERT_EQ inside the loop stops at the first wrong pixel instead of reporting thousands of them.
TEST_P(RotateExactly, MovesEveryPixelWithoutBlur) {
  const ExactCase& c = GetParam();
  const Bitmap original = pattern(100, 50);
  Bitmap source = original;
  Bitmap target;
  rotateBitmap(source, target, c.angle);
  // The source received its white border of 5 pixels.
  ASSERT_EQ(source.width(), 110);
  ASSERT_EQ(source.height(), 60);
  EXPECT_EQ(source.pixel(5, 5), original.pixel(0, 0));
  ASSERT_EQ(target.width(), c.width);
  ASSERT_EQ(target.height(), c.height);
  EXPECT_EQ(target.pixelFormat(), PixelFormat::pf24bit);
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x)
      ASSERT_EQ(target.pixel(x, y),
                original.pixel(c.sourceX(x, y), c.sourceY(x, y)))
          << x << "," << y;
}

// At target (0, 0) the 90-degree map reads original (0, 49), the bottom-left corner, and the
// 180-degree map reads (98, 48), the far corner of the 99x49 bounds.
INSTANTIATE_TEST_SUITE_P(
    Turns, RotateExactly,
    ::testing::Values(
        ExactCase{360, 99, 49, [](int x, int) { return x; },
                  [](int, int y) { return y; }},
        ExactCase{-360, 99, 49, [](int x, int) { return x; },
                  [](int, int y) { return y; }},
        ExactCase{180, 99, 49, [](int x, int) { return 98 - x; },
                  [](int, int y) { return 48 - y; }},
        // Clockwise: the bottom-left corner comes to the top left.
        ExactCase{90, 49, 99, [](int, int y) { return y; },
                  [](int x, int) { return 49 - x; }},
        ExactCase{-90, 49, 99, [](int, int y) { return 98 - y; },
                  [](int x, int) { return x + 1; }}));

// Position of the darkest pixel.
std::pair<int, int> darkest(const Bitmap& b) {
  std::pair<int, int> at{-1, -1};
  int best = 3 * 255 + 1;
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) {
      const Color c = b.pixel(x, y);
      const int sum = redOf(c) + greenOf(c) + blueOf(c);
      if (sum < best) {
        best = sum;
        at = {x, y};
      }
    }
  return at;
}

TEST(RotateBitmap, PositiveAnglesTurnClockwise) {
  // A dot right of the centre moves down for a positive angle and up for a
  // negative one; 30 degrees puts it at (cos 30, sin 30) * 30 from the
  // centre.
  for (const double angle : {30.0, -30.0}) {
    // The 3x3 dot covers columns 79 to 81 of a picture whose centre is 50.5, so its middle at 80.5
    // lies 30 pixels right of centre, the radius used below.
    Bitmap source(101, 101, PixelFormat::pf24bit);
    for (int y = 49; y <= 51; ++y)
      for (int x = 79; x <= 81; ++x) source.setPixel(x, y, kBlack);
    Bitmap target;
    rotateBitmap(source, target, angle);
    const RotatedSize size = rotatedBounds(101, 101, static_cast<float>(angle));
    ASSERT_EQ(target.width(), size.width);
    const auto [x, y] = darkest(target);
    const double cx = target.width() / 2.0, cy = target.height() / 2.0;
    const double turn = angle * M_PI / 180;
    // Adding 0.5 takes the pixel's centre; at 30 degrees the predicted offset is about (26.0,
    // 15.0) and at -30 about (26.0, -15.0), each axis allowed 1.5 pixels.
    EXPECT_NEAR(x + 0.5 - cx, 30 * std::cos(turn), 1.5) << angle;
    EXPECT_NEAR(y + 0.5 - cy, 30 * std::sin(turn), 1.5) << angle;
  }
}

TEST(RotateBitmap, UncoveredCornersAreWhiteAndEdgesFade) {
  Bitmap source(100, 50, PixelFormat::pf24bit);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) source.setPixel(x, y, kBlack);
  Bitmap target;
  rotateBitmap(source, target, 30.0);
  // 100x50 by 30 degrees gives 110x92 as in the bounds table, and (55, 46) is the middle of that
  // canvas, inside the turned picture.
  ASSERT_EQ(target.width(), 110);
  ASSERT_EQ(target.height(), 92);
  EXPECT_EQ(target.pixel(0, 0), kWhite);
  EXPECT_EQ(target.pixel(109, 0), kWhite);
  EXPECT_EQ(target.pixel(0, 91), kWhite);
  EXPECT_EQ(target.pixel(109, 91), kWhite);
  EXPECT_EQ(target.pixel(55, 46), kBlack);
  // Along the middle row the colour falls from white to black through a
  // few greys (r = g = b), without ringing.
  int greys = 0;
  // From the left edge to the centre the red level may never rise, every pixel must be grey, and
  // only one to four pixels may lie strictly between white and black.
  for (int x = 0; x < 55; ++x) {
    const Color c = target.pixel(x, 46);
    EXPECT_EQ(redOf(c), greenOf(c));
    EXPECT_EQ(redOf(c), blueOf(c));
    if (x > 0) {
      EXPECT_LE(redOf(c), redOf(target.pixel(x - 1, 46))) << x;
    }
    if (redOf(c) > 0 && redOf(c) < 255) ++greys;
  }
  EXPECT_GE(greys, 1);
  EXPECT_LE(greys, 4);

  // A white picture's rim vanishes into the white canvas without a seam.
  Bitmap white(100, 50, PixelFormat::pf24bit);
  rotateBitmap(white, target, 30.0);
  for (int y = 0; y < target.height(); ++y)
    for (int x = 0; x < target.width(); ++x)
      ASSERT_EQ(target.pixel(x, y), kWhite) << x << "," << y;
}

TEST(RotateBitmap, OnePixelTurnsToNothing) {
  Bitmap source(1, 1, PixelFormat::pf24bit);
  Bitmap target = pattern(3, 3);
  rotateBitmap(source, target, 45.0);
  EXPECT_EQ(target.width(), 0);
  EXPECT_EQ(target.height(), 0);
  EXPECT_EQ(source.width(), 11);  // the border went on all the same
}

// 999 degrees is 279 after two whole turns, so both calls must give the same size and red channels
// within 2 levels at every pixel.
TEST(RotateBitmap, AnglesBeyondAFullTurnWrap) {
  const Bitmap original = pattern(40, 30);
  Bitmap a = original, b = original, ra, rb;
  rotateBitmap(a, ra, 999.0);
  rotateBitmap(b, rb, 279.0);
  ASSERT_EQ(ra.width(), rb.width());
  ASSERT_EQ(ra.height(), rb.height());
  int differing = 0;
  for (int y = 0; y < ra.height(); ++y)
    for (int x = 0; x < ra.width(); ++x) {
      const Color p = ra.pixel(x, y), q = rb.pixel(x, y);
      differing += std::abs(redOf(p) - redOf(q)) > 2;
    }
  EXPECT_EQ(differing, 0);
}

// rotateBitmap as it is defined: the source with its white border turned by
// the plain sampler onto a white canvas of the bordered picture's bounds,
// which is then cropped, centred, to the bounds of the source's own size.
Bitmap rotatedAsDefined(const Bitmap& original, float angle) {
  Bitmap bordered = original;
  centerOnCanvas(bordered, original.width() + 10, original.height() + 10);
  const RotatedSize bounds =
      rotatedBounds(bordered.width(), bordered.height(), angle);
  Bitmap canvas(bounds.width, bounds.height, PixelFormat::pf24bit);
  // The turn centre is the canvas's exact middle in floats while the offset uses integer division,
  // so an odd size difference such as 111 - 110 places the picture at 0 with the centre at 55.5.
  scalar::drawRotated(canvas, bordered, angle, bounds.width / 2.0f,
                      bounds.height / 2.0f,
                      (bounds.width - bordered.width()) / 2,
                      (bounds.height - bordered.height()) / 2);
  const RotatedSize box =
      rotatedBounds(original.width(), original.height(), angle);
  // The crop uses the bounds of the unbordered size, so 100x50 by 30 degrees ends at 110x92, as in
  // the table.
  centerOnCanvas(canvas, box.width, box.height);
  return canvas;
}

// Copies the raw storage from bits() for byteSize() bytes, so comparisons cover the stored layout
// and not only colours read back.
std::vector<uint8_t> bytesOf(const Bitmap& b) {
  return std::vector<uint8_t>(b.bits(), b.bits() + b.byteSize());
}

// Blocks of ink on white, so that most of the page is filled unsampled.
Bitmap inkedPage(int width, int height, PixelFormat format) {
  // One block per 700 pixels, each up to 40 wide and 12 high, clipped at the right and bottom
  // edges and alternating black and red; a 3x2 page gets 6 / 700 = 0 blocks and stays as
  // constructed.
  std::mt19937 random(width + height);
  Bitmap b(width, height, format);
  for (int i = 0; i < width * height / 700; ++i) {
    const int x0 = static_cast<int>(random() % width);
    const int y0 = static_cast<int>(random() % height);
    const Color c = i % 2 ? kBlack : rgb(220, 20, 30);
    for (int y = y0; y < std::min(height, y0 + 12); ++y)
      for (int x = x0; x < std::min(width, x0 + 40); ++x) b.setPixel(x, y, c);
  }
  return b;
}

TEST(RotatedPicture, IsRotateBitmapsTargetOnAnyThreadsAndKeepsTheSource) {
  const struct {
    int width, height;
    PixelFormat format;
    double angle;
  } cases[] = {{251, 163, PixelFormat::pf24bit, 30},
               {251, 163, PixelFormat::pf24bit, -12.5},
               {90, 301, PixelFormat::pf24bit, 200},
               {97, 61, PixelFormat::pf32bit, 45},
               {97, 61, PixelFormat::pf8bit, -30},
               {3, 2, PixelFormat::pf24bit, 7}};
  // The cases cover 24-, 32- and 8-bit pages, an angle past 180, a negative fractional angle and a
  // 3x2 page; the reference is built once, and every thread count must reproduce it through both
  // rotatedPicture and rotateBitmap.
  for (const auto& c : cases) {
    const Bitmap original = inkedPage(c.width, c.height, c.format);
    const std::vector<uint8_t> expected =
        bytesOf(rotatedAsDefined(original, static_cast<float>(c.angle)));
    for (const int threads : {1, 2, 4}) {
      const Bitmap picture = rotatedPicture(original, c.angle, threads);
      ASSERT_EQ(bytesOf(picture), expected)
          << c.width << "x" << c.height << " by " << c.angle << ", "
          << threads << " threads";
      Bitmap source = original, target;
      rotateBitmap(source, target, c.angle, threads);
      ASSERT_EQ(bytesOf(target), expected);
      EXPECT_EQ(source.width(), c.width + 10);  // the border, as always
    }
    // rotatedPicture takes a const picture, and this copy's bytes must be unchanged after the
    // call.
    const Bitmap kept = original;
    (void)rotatedPicture(kept, c.angle, 2);
    EXPECT_EQ(bytesOf(kept), bytesOf(original));
  }
  const Bitmap small = pattern(5, 4);
  // At zero degrees rotatedPicture must return exactly the picture's bytes, with no border and no
  // shrink to the table's 0-degree bounds.
  EXPECT_EQ(bytesOf(rotatedPicture(small, 0.0, 2)), bytesOf(small));
}

// The picture as a top-down BMP file, the layout writeBmpFile never makes.
std::vector<uint8_t> topDownBmp(const Bitmap& picture) {
  testutil::BmpSpec spec;
  spec.width = picture.width();
  // A negative height marks rows stored top first in the BMP format; rows go in from y = 0
  // downwards, stride bytes each.
  spec.height = -picture.height();
  for (int y = 0; y < picture.height(); ++y) {
    spec.pixels.insert(spec.pixels.end(), picture.scanLine(y),
                       picture.scanLine(y) + picture.stride());
  }
  return testutil::buildBmp(spec);
}

// What rotateBmpFile must write: the source file's picture turned as
// defined, stored at 24 bits.
std::vector<uint8_t> definedRotationFile(const std::string& source,
                                         double angle) {
  const Bitmap picture = readBmpFile(source);
  // Zero keeps the picture as read, with no border and no bounds crop; any other angle goes
  // through rotatedAsDefined, and setPixelFormat then stores even an 8-bit source at 24 bits.
  Bitmap result = angle == 0 ? picture
                             : rotatedAsDefined(picture, static_cast<float>(angle));
  result.setPixelFormat(PixelFormat::pf24bit);
  return encodeBmp(result);
}

TEST(RotateBmpFile, WritesTheDefinedRotationBandByBandOnAnyThreads) {
  testutil::TempDir dir;
  const struct {
    const char* name;
    int width, height;
    PixelFormat format;
    bool topDown;
  } sources[] = {{"24-bit, padded rows", 251, 163, PixelFormat::pf24bit, false},
                 {"24-bit top-down", 90, 301, PixelFormat::pf24bit, true},
                 {"8-bit, read whole", 97, 61, PixelFormat::pf8bit, false},
                 {"less than a band", 3, 2, PixelFormat::pf24bit, false}};
  const std::string in = dir.file("in.bmp"), out = dir.file("out.bmp");
  for (const auto& source : sources) {
    const Bitmap picture = inkedPage(source.width, source.height, source.format);
    if (source.topDown) {
      testutil::writeBytes(in, topDownBmp(picture));
    } else {
      writeBmpFile(picture, in);
    }
    for (const double angle : {0.0, 30.0, 90.0, -45.0, 179.5}) {
      const std::vector<uint8_t> expected = definedRotationFile(in, angle);
      for (const int threads : {1, 2, 3}) {
        // Each angle, 0 and 179.5 included, runs with one to three threads, overwriting the same
        // out.bmp, and must produce exactly the reference file's bytes.
        rotateBmpFile(in, out, angle, threads);
        ASSERT_EQ(testutil::readBytes(out), expected)
            << source.name << " by " << angle << ", " << threads << " threads";
        EXPECT_EQ(dir.entries().size(), 2u);  // no partial file left
      }
    }
  }
}

// The file size limit turns the writes partway through into errors
// (EFBIG) instead of killing the process.
class FileSizeLimit {
 public:
  // Saves the current limit and the SIGXFSZ handler, ignores that signal and lowers only the soft
  // limit; the destructor restores the limit and then the handler, so one object's scope bounds
  // the limit.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int);
};

TEST(RotateBmpFile, AFailureLeavesNoFileAndKeepsTheOldOne) {
  testutil::TempDir dir;
  const std::string in = dir.file("in.bmp"), out = dir.file("out.bmp");
  writeBmpFile(inkedPage(251, 163, PixelFormat::pf24bit), in);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  const auto expectKept = [&] {
    EXPECT_EQ(testutil::readBytes(out), old);
    EXPECT_EQ(dir.entries().size(), 2u);
  };
  testutil::writeBytes(out, old);
  for (const int threads : {1, 2}) {
    // The limit lasts one loop pass, so it is lifted before the next thread count and before
    // expectKept reads the files.
    const FileSizeLimit limit(60000);  // the header and a few bands
    EXPECT_THROW(rotateBmpFile(in, out, 30, threads), FileError);
  }
  expectKept();

  const std::vector<uint8_t> whole = testutil::readBytes(in);
  // Dropping the last 800 bytes must fail as an invalid graphic, and a missing input as a file
  // error; after each failure out.bmp must still hold the three old bytes and no other file may
  // appear.
  testutil::writeBytes(in, std::vector<uint8_t>(whole.begin(), whole.end() - 800));
  EXPECT_THROW(rotateBmpFile(in, out, 30, 2), InvalidGraphicError);
  expectKept();
  EXPECT_THROW(rotateBmpFile(dir.file("none.bmp"), out, 30, 2), FileError);
  expectKept();
}

TEST(DrawRotated, BlendsEdgesIntoTheTargetsOwnColour) {
  Bitmap square(20, 20, PixelFormat::pf24bit);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) square.setPixel(x, y, kBlack);
  for (PixelFormat format :
       {PixelFormat::pf24bit, PixelFormat::pf32bit, PixelFormat::pf16bit}) {
    // Each target is filled red first, so an edge pixel must come out between that red and black.
    Bitmap target(40, 40, format);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) target.setPixel(x, y, rgb(255, 0, 0));
    const Color red = target.pixel(0, 0);  // as the format holds it
    // The 20x20 square turned 45 degrees about (20, 20) becomes a diamond with corners about 14.1
    // pixels from the centre, so along row 20 its left edge falls near x = 5.9, while x = 20 lies
    // inside.
    drawRotated(target, square, 45.0f, 20.0f, 20.0f, 10, 10);
    EXPECT_EQ(target.pixelFormat(), format);
    EXPECT_EQ(target.pixel(0, 0), red);
    EXPECT_EQ(target.pixel(20, 20), kBlack);
    // On an edge: between red and black, no green or blue.
    bool blended = false;
    for (int x = 0; x < 20; ++x) {
      const Color c = target.pixel(x, 20);
      EXPECT_EQ(greenOf(c), 0);
      EXPECT_EQ(blueOf(c), 0);
      // A red level strictly between 8 and 247 counts as blended, and at least one pixel on the
      // row must have one.
      blended |= redOf(c) > 8 && redOf(c) < 247;
    }
    EXPECT_TRUE(blended) << bitsPerPixel(format);
  }
}


}  // namespace
}  // namespace velumbra
