/*
 * Tests the 32-bit pixel views the filters work on, edge padding, the blue-channel threshold, the
 * median filters and the whole-bitmap operations built on them, all against small painted images
 * whose right answers can be worked out by hand. Pixels are packed words with blue in the low byte
 * and alpha in the top byte; helpers read and write them through views with memcpy, so top-down
 * buffers and bottom-up bitmap memory are read the same way. The vector kernels are checked
 * against their scalar versions on every SIMD target the machine offers. A brute-force median is
 * the reference for the fast median paths.
 */
#include "engine/bitmap_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/filter_kernels.h"
#include "hwy/tests/hwy_gtest.h"
#include "imaging/gdiplus_error.h"
#include "imaging/painted_bitmap.h"
#include "toolkit/errors.h"

namespace velumbra {
namespace {

// The exact message the filters throw for views that are not 32-bit; the refusal tests compare it
// character by character.
constexpr char kUnsupported[] = "Does not support the pixel format images.";

// Alpha goes through uint32_t so that 255 << 24 cannot overflow int; for example, bgra(0, 0, 255)
// is 0xFFFF0000.
constexpr Pixel32 bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
  return b | (g << 8) | (r << 16) | (uint32_t{a} << 24);
}

constexpr Pixel32 kRed = bgra(0, 0, 255);
constexpr Pixel32 kBlue = bgra(255, 0, 0);
constexpr Pixel32 kWhitePixel = bgra(255, 255, 255);
constexpr Pixel32 kBlackPixel = bgra(0, 0, 0);

using testutil::paintedBitmap;

Pixel32 pixelAt(const Bitmap& bitmap, int x, int y) {
  return testutil::pixel32At(bitmap, x, y);
}

// Offset 4 * x holds because every view read here is 32-bit; row(y) already follows the view's
// stride, negative or not.
Pixel32 pixelAt(ConstPixelView pixels, int x, int y) {
  Pixel32 p;
  std::memcpy(&p, pixels.row(y) + 4 * x, 4);
  return p;
}

void setPixel(PixelView pixels, int x, int y, Pixel32 p) {
  std::memcpy(pixels.row(y) + 4 * x, &p, 4);
}

// A 32-bit buffer filled pixel by pixel, and its view.
struct OwnedImage {
  // The paint function is called once per pixel in row order, so a random paint draws its numbers
  // in a fixed order and the same seed gives the same image.
  template <typename Paint>
  OwnedImage(int width, int height, Paint paint)
      : buffer(width, height, PixelFormat::pf32bit), data(buffer.view()) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) setPixel(data, x, y, paint(x, y));
  }

  // Top row first, left to right: the same order as bruteForceMedian's output, so the two vectors
  // can be compared directly.
  std::vector<Pixel32> pixels() const {
    std::vector<Pixel32> all;
    for (int y = 0; y < data.height(); ++y)
      for (int x = 0; x < data.width(); ++x) all.push_back(pixelAt(data, x, y));
    return all;
  }

  // buffer must stay declared before data, because data is initialised from buffer.view().
  PixelBuffer buffer;
  const PixelView data;
};

// The alpha byte is random as well, so the tests also cover alpha handling.
Pixel32 randomPixel(std::mt19937& random) {
  return static_cast<Pixel32>(random());
}

// ------------------------------------------------------------- bitmap views

TEST(View32OfTest, ConvertedViewIsTopDownOverTheBitmapsMemory) {
  Bitmap bitmap = paintedBitmap(3, 2, PixelFormat::pf24bit, [](int x, int y) {
    return bgra(static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7);
  });
  const PixelView data = view32Of(bitmap);
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::pf32bit);
  EXPECT_EQ(data.width(), 3);
  EXPECT_EQ(data.height(), 2);
  // Three pixels of four bytes make 12; the sign is negative because the bitmap's memory runs
  // bottom-up.
  EXPECT_EQ(data.stride(), -12);
  EXPECT_EQ(data.format(), PixelFormat::pf32bit);
  EXPECT_EQ(data.top(), bitmap.scanLine(0)) << "top() is the top row";
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(pixelAt(data, x, y), bgra(x, y, 7)) << "alpha 255 everywhere";
  // Writing through the view is writing into the bitmap.
  setPixel(data, 2, 1, kRed);
  EXPECT_EQ(pixelAt(bitmap, 2, 1), kRed);
}

TEST(View32OfTest, ThirtyTwoBitBitmapsKeepTheirAlpha) {
  // Alpha becomes 0 and 9; a 32-bit bitmap is viewed without forcing alpha to 255, so even alpha 0
  // survives.
  Bitmap bitmap = paintedBitmap(2, 1, PixelFormat::pf32bit, [](int x, int) {
    return bgra(1, 2, 3, x * 9);
  });
  const PixelView data = view32Of(bitmap);
  EXPECT_EQ(pixelAt(data, 0, 0), bgra(1, 2, 3, 0));
  EXPECT_EQ(pixelAt(data, 1, 0), bgra(1, 2, 3, 9));
}

TEST(ViewOfTest, PlainViewHasTheBitmapsDepthWhichTheFiltersRefuse) {
  Bitmap bitmap(5, 4, PixelFormat::pf24bit);
  const PixelView data = viewOf(bitmap);
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::pf24bit);
  EXPECT_EQ(data.format(), PixelFormat::pf24bit);
  // 5 pixels of 3 bytes are 15 bytes, rounded up to a multiple of four.
  EXPECT_EQ(data.stride(), -16) << "5 x 3 bytes padded to 16";
  EXPECT_EQ(data.top(), bitmap.scanLine(0));
  // The filters want 32-bit pixels.
  EXPECT_THROW(thresholdBits(data, 10), Error);
  try {
    medianBits(data, 1);
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), kUnsupported);
  }
}

// Padding reads image rows from the top, whichever way the memory runs: a
// buffer and a bitmap's bottom-up memory give the same result.
TEST(PaddedCopyTest, EveryAddedPixelRepeatsTheNearestEdgePixel) {
  auto paint = [](int x, int y) { return bgra(x, y, 0, 9); };
  OwnedImage image(3, 2, paint);
  Bitmap bitmap = paintedBitmap(3, 2, PixelFormat::pf32bit, paint);
  for (ConstPixelView source :
       {ConstPixelView(image.data), viewOf(std::as_const(bitmap))}) {
    SCOPED_TRACE(source.stride());
    // A radius of 2 adds two pixels on each side: 3 + 4 = 7 wide and 2 + 4 = 6 high.
    const PixelBuffer buffer = paddedCopy(source, 2);
    const ConstPixelView padded = buffer.view();
    ASSERT_EQ(padded.width(), 7);
    ASSERT_EQ(padded.height(), 6);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 7; ++x) {
        // Clamping maps a padded position back to its source pixel; for example, padded (0, 5)
        // comes from source (0, 1).
        const int sx = std::clamp(x - 2, 0, 2), sy = std::clamp(y - 2, 0, 1);
        EXPECT_EQ(pixelAt(padded, x, y), bgra(sx, sy, 0, 9)) << x << "," << y;
      }
    }
  }
}

TEST(PaddedCopyTest, RefusesOtherDepthsEmptyViewsAndHugeRadii) {
  OwnedImage image(1, 1, [](int, int) { return kRed; });
  try {
    // A radius of 20000 asks for a buffer 40001 pixels on each side, about 6.4 GB at four bytes a
    // pixel, which is expected to fail with this message.
    paddedCopy(image.data, 20000);
    FAIL();
  } catch (const OutOfMemoryError& e) {
    EXPECT_STREQ(e.what(), "Scan line image memory allocation failed.");
  }
  const Bitmap rgb24(2, 2, PixelFormat::pf24bit);
  // A 24-bit view and a default empty view are both refused with the same message.
  for (ConstPixelView refused : {viewOf(rgb24), ConstPixelView()}) {
    try {
      paddedCopy(refused, 1);
      FAIL();
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), kUnsupported);
    }
  }
}

// The vector kernels run on every SIMD target this machine offers.
class FilterKernels : public hwy::TestWithParamTarget {};
// Creates one instance of each FilterKernels test per Highway target, so each kernel call runs on
// that target.
HWY_TARGET_INSTANTIATE_TEST_SUITE_P(FilterKernels);

// ------------------------------------------------------------------- threshold

TEST(ThresholdBitsTest, OnlyBlueDecidesAndAlphaStays) {
  struct Case {
    Pixel32 pixel;
    int threshold;
    Pixel32 expected;
  };
  // A pixel turns white when its blue value is at least the threshold, and black otherwise: blue
  // 203 at 204 is black, and 204 at 204 is white.
  const Case cases[] = {
      {kBlackPixel, 0, kWhitePixel},            // 0: everything white
      {bgra(254, 255, 255), 255, kBlackPixel},  // 255: only blue 255 white
      {bgra(255, 0, 0), 255, kWhitePixel},
      {kRed, 204, kBlackPixel},  // red is not bright here
      {kBlue, 204, kWhitePixel},
      {bgra(203, 255, 255), 204, kBlackPixel},
      {bgra(204, 0, 0), 204, kWhitePixel},
      {bgra(10, 20, 30, 77), 128, bgra(0, 0, 0, 77)},
      {bgra(200, 20, 30, 0), 128, bgra(255, 255, 255, 0)},
  };
  for (const Case& c : cases) {
    OwnedImage image(1, 1, [&](int, int) { return c.pixel; });
    thresholdBits(image.data, c.threshold);
    EXPECT_EQ(pixelAt(image.data, 0, 0), c.expected)
        << std::hex << c.pixel << " at " << std::dec << c.threshold;
  }
}

TEST_P(FilterKernels, ThresholdRowEqualsScalar) {
  std::mt19937 random(3);
  // Thresholds below 0 and above 255 check that the vector and scalar versions treat out-of-range
  // values alike.
  for (int threshold : {-5, 0, 1, 128, 254, 255, 256, 1000}) {
    // Widths 0 to 70 cover empty rows, rows shorter than a vector and rows spanning several
    // vectors, for any vector length.
    for (size_t width = 0; width <= 70; ++width) {
      // One extra pixel past the width is compared too, so both versions must leave the bytes
      // beyond the width the same.
      std::vector<uint8_t> row(4 * width + 4);
      for (auto& b : row) b = static_cast<uint8_t>(random());
      std::vector<uint8_t> expected = row;
      thresholdRow(row.data(), width, threshold);
      scalar::thresholdRow(expected.data(), width, threshold);
      ASSERT_EQ(row, expected) << "width " << width << " at " << threshold;
    }
  }
}

// ---------------------------------------------------------------------- median

TEST(MedianLevelTest, CountsEveryEighthPixelOfEveryEighthRow) {
  // Bright only where the samples are taken: the level is bright.
  OwnedImage sampled(16, 16, [](int x, int y) {
    // The samples fall at (0,0), (8,0), (0,8) and (8,8), all at 200, so all twelve channel values
    // are 200.
    return (x % 8 == 0 && y % 8 == 0) ? bgra(200, 200, 200) : kBlackPixel;
  });
  EXPECT_EQ(medianLevel(sampled.data), 200);
  // Two samples, six values: 100 three times and 50 three times; the walk
  // from 255 reaches half of them at 100.
  OwnedImage halves(16, 8, [](int x, int) {
    return x < 8 ? bgra(100, 100, 100) : bgra(50, 50, 50);
  });
  EXPECT_EQ(medianLevel(halves.data), 100);
  for (int size : {1, 7}) {
    OwnedImage small(size, 20, [](int, int) { return kBlackPixel; });
    // No sample is taken when the width is under 8, and with nothing counted the level is 255, as
    // for an empty view.
    EXPECT_EQ(medianLevel(small.data), 255) << "narrower than 8";
  }
}

TEST(MedianBitsTest, CornerWindowRepeatsTheEdgePixels) {
  // At the corner the pixel counts four times, its edge neighbours twice and
  // the diagonal one once.
  const Pixel32 corner[4] = {bgra(10, 50, 100), bgra(20, 10, 0),
                             bgra(30, 20, 0), bgra(40, 0, 200)};
  OwnedImage image(2, 2, [&](int x, int y) { return corner[2 * y + x]; });
  // Each channel takes the fifth of its nine sorted values: blue 10,10,10,10,20,… gives 20; green
  // 0,10,10,20,20,… gives 20; red 0,0,0,0,100,… gives 100.
  medianBits(image.data, 1);
  // blue 10x4 20x2 30x2 40; green 50x4 10x2 20x2 0; red 100x4 0x4 200.
  EXPECT_EQ(pixelAt(image.data, 0, 0), bgra(20, 20, 100));
}

TEST(MedianBitsTest, MajoritiesAndLonePixels) {
  // Five pure red and four pure blue give pure red.
  OwnedImage mixed(
      3, 3, [](int x, int y) { return (x + 3 * y) % 2 == 0 ? kRed : kBlue; });
  // The channels are filtered on their own terms: blue is 0 five times out of nine and red is 255
  // five times, so the centre becomes pure red.
  medianBits(mixed.data, 1);
  EXPECT_EQ(pixelAt(mixed.data, 1, 1), kRed);
  // A single dark pixel on paper takes the paper's colour.
  const Pixel32 paper = bgra(230, 235, 240);
  OwnedImage lone(5, 4, [&](int x, int y) {
    return x == 2 && y == 1 ? kBlackPixel : paper;
  });
  medianBits(lone.data, 1);
  // Even next to it, the black pixel fills only one of the nine window places, far from the middle
  // one.
  for (Pixel32 p : lone.pixels()) EXPECT_EQ(p, paper);
  // A 1 x 1 image keeps its pixel.
  OwnedImage single(1, 1, [](int, int) { return bgra(1, 2, 3, 4); });
  // With clamping, every place in the window is the one pixel, so it stays unchanged.
  medianBits(single.data, 1);
  EXPECT_EQ(pixelAt(single.data, 0, 0), bgra(1, 2, 3, 4));
}

TEST(MedianBitsTest, AlphaIsNeverChanged) {
  std::mt19937 random(11);
  for (int radius : {1, 2}) {
    OwnedImage image(9, 7, [&](int, int) { return randomPixel(random); });
    const std::vector<Pixel32> before = image.pixels();
    medianBits(image.data, radius);
    const std::vector<Pixel32> after = image.pixels();
    for (size_t i = 0; i < before.size(); ++i)
      EXPECT_EQ(after[i] >> 24, before[i] >> 24) << i;
  }
}

// Median of each channel over the clamped window, computed the slow way.
std::vector<Pixel32> bruteForceMedian(const OwnedImage& image, int radius) {
  // Alpha is copied from the source pixel. Each channel gathers (2r+1)^2 values with clamped
  // coordinates; that count is odd, so index size/2 is the true median (radius 2: 25 values, index
  // 12).
  const ConstPixelView d = image.data;
  std::vector<Pixel32> out;
  std::vector<uint8_t> values;
  for (int y = 0; y < d.height(); ++y) {
    for (int x = 0; x < d.width(); ++x) {
      Pixel32 result = pixelAt(d, x, y) & 0xFF000000;
      for (int c = 0; c < 3; ++c) {
        values.clear();
        for (int dy = -radius; dy <= radius; ++dy)
          for (int dx = -radius; dx <= radius; ++dx)
            values.push_back(static_cast<uint8_t>(
                pixelAt(d, std::clamp(x + dx, 0, d.width() - 1),
                        std::clamp(y + dy, 0, d.height() - 1)) >>
                (8 * c)));
        std::nth_element(values.begin(), values.begin() + values.size() / 2,
                         values.end());
        result |= Pixel32{values[values.size() / 2]} << (8 * c);
      }
      out.push_back(result);
    }
  }
  return out;
}

struct SizeCase {
  int width;
  int height;
};

// The sorting network (radius 1) and the sliding histograms (any radius) on
// random images: shapes that stress the edges, both search directions (dark
// and bright images), and a slow reference for larger radii.
TEST_P(FilterKernels, MedianNetworkHistogramsAndBruteForceAgree) {
  // The sizes include one-pixel-wide and one-pixel-high images, and widths on either side of 64 to
  // cross vector boundaries.
  const SizeCase sizes[] = {{1, 1},  {1, 9},  {9, 1},  {2, 2},  {3, 5},
                            {17, 3}, {31, 7}, {64, 2}, {65, 9}, {100, 11}};
  std::mt19937 random(5);
  for (const SizeCase& size : sizes) {
    for (int bias : {0, 60, 195}) {  // 60: dark images, 195: bright ones
      SCOPED_TRACE(testing::Message()
                   << size.width << " x " << size.height << " bias " << bias);
      auto paint = [&](int, int) {
        const Pixel32 p = randomPixel(random);
        // Masking to 0x3F and adding 60 keeps each colour channel between 60 and 123; the bias of
        // 195 pushes the values high instead.
        return bias == 0 ? p : (p & 0xFF3F3F3F) + bias * 0x010101u;
      };
      OwnedImage network(size.width, size.height, paint);
      // Copies network's pixels instead of painting again, so both filters see the same input.
      OwnedImage sliding(size.width, size.height, [&](int x, int y) {
        return pixelAt(network.data, x, y);
      });
      // The reference must be computed before filtering, because medianBits works in place.
      const std::vector<Pixel32> expected = bruteForceMedian(network, 1);
      medianBits(network.data, 1);
      medianBitsSliding(sliding.data, 1);
      ASSERT_EQ(network.pixels(), expected);
      ASSERT_EQ(sliding.pixels(), expected);
      for (int radius : {2, 3}) {
        OwnedImage wide(size.width, size.height,
                        [&](int, int) { return randomPixel(random); });
        const std::vector<Pixel32> wideExpected =
            bruteForceMedian(wide, radius);
        medianBits(wide.data, radius);
        ASSERT_EQ(wide.pixels(), wideExpected) << "radius " << radius;
      }
    }
  }
}

TEST_P(FilterKernels, MedianRowEqualsScalar) {
  std::mt19937 random(9);
  for (size_t width = 0; width <= 70; ++width) {
    // Each input row has width + 2 pixels: one extra pixel on each side for the three-wide window.
    std::vector<uint8_t> rows[3];
    for (auto& row : rows) {
      row.resize(4 * (width + 2));
      for (auto& b : row) b = static_cast<uint8_t>(random());
    }
    // One pixel past the width, filled with 0xCD in both outputs, so any write there must match.
    std::vector<uint8_t> fast(4 * width + 4, 0xCD), slow = fast;
    medianRow3(rows[0].data(), rows[1].data(), rows[2].data(), fast.data(),
               width);
    scalar::medianRow3(rows[0].data(), rows[1].data(), rows[2].data(),
                       slow.data(), width);
    ASSERT_EQ(fast, slow) << "width " << width;
  }
}

TEST(MedianBitsTest, EmptyViewsAreLeftAlone) {
  // After the calls the bytes must still add up to 10, so a view of zero size must never write to
  // its memory.
  uint8_t memory[4] = {1, 2, 3, 4};
  for (PixelView empty :
       {PixelView(), PixelView(memory, 0, 1, 0, PixelFormat::pf32bit)}) {
    medianBits(empty, 1);
    medianBits(empty, 3);
    thresholdBits(empty, 3);
    // An empty view has no samples, so its level is 255.
    EXPECT_EQ(medianLevel(empty), 255);
  }
  EXPECT_EQ(memory[0] + memory[1] + memory[2] + memory[3], 10);
}

// ----------------------------------------------------------- bitmap operations

TEST(RemapColorTest, BlackOnlyBecomesTheNewColour) {
  const Bitmap source =
      paintedBitmap(3, 2, PixelFormat::pf24bit, [](int x, int y) {
        // Near-black (red 1) checks that only an exact match with black is replaced.
        const Pixel32 colours[] = {kBlackPixel, bgra(0, 0, 1), kWhitePixel};
        return colours[(x + y) % 3];
      });
  for (PixelFormat format :
       {PixelFormat::pf24bit, PixelFormat::pf32bit, PixelFormat::pfDevice}) {
    // The destination starts at 7 x 1 and must come back with the source's size but its own
    // format, pfDevice included.
    Bitmap destination(7, 1, format);
    remapColor(source, kBlack, rgb(0, 0, 200), destination);
    EXPECT_EQ(destination.pixelFormat(), format) << "the caller's format stays";
    ASSERT_EQ(destination.width(), 3);
    ASSERT_EQ(destination.height(), 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        const Color was = source.pixel(x, y);
        EXPECT_EQ(destination.pixel(x, y), was == kBlack ? rgb(0, 0, 200) : was)
            << x << "," << y;
      }
    }
  }
}

TEST(RemapColorTest, EmptySourceFailsBeforeTheDestinationIsTouched) {
  Bitmap destination(2, 2, PixelFormat::pf24bit);
  // The empty source throws before anything is written, so the destination keeps its size.
  EXPECT_THROW(remapColor(Bitmap(), kBlack, kWhite, destination),
               GdiplusException);
  EXPECT_EQ(destination.width(), 2);
}

TEST(ThresholdIntoTest, BlackAndWhiteThirtyTwoBitCopies) {
  const Bitmap source =
      paintedBitmap(2, 1, PixelFormat::pf24bit,
                    [](int x, int) { return x == 0 ? kRed : kBlue; });
  Bitmap destination;
  thresholdInto(source, destination, 204);
  EXPECT_EQ(destination.pixelFormat(), PixelFormat::pf32bit);
  // kRed has blue 0, below 204, so it turns black; kBlue has blue 255, so it turns white. Alpha is
  // 255 because the source had none.
  EXPECT_EQ(pixelAt(destination, 0, 0), kBlackPixel);
  EXPECT_EQ(pixelAt(destination, 1, 0), kWhitePixel);
  EXPECT_EQ(source.pixelFormat(), PixelFormat::pf24bit) << "source untouched";

  // A 32-bit source keeps its own alpha; the bitmap form works in place.
  Bitmap withAlpha = paintedBitmap(2, 1, PixelFormat::pf32bit, [](int x, int) {
    return x == 0 ? bgra(10, 99, 99, 5) : bgra(250, 0, 0, 6);
  });
  thresholdBitmap(withAlpha, 128);
  // Blue 10 is below 128, so that pixel turns black and keeps alpha 5; blue 250 turns white and
  // keeps alpha 6.
  EXPECT_EQ(pixelAt(withAlpha, 0, 0), bgra(0, 0, 0, 5));
  EXPECT_EQ(pixelAt(withAlpha, 1, 0), bgra(255, 255, 255, 6));
}

// Source formats the pipeline and the window hand in: 24-bit, 32-bit with
// alpha, 16-bit and indexed.
std::vector<Bitmap> randomSources(std::mt19937& random) {
  std::vector<Bitmap> sources;
  for (PixelFormat format :
       {PixelFormat::pf24bit, PixelFormat::pf32bit, PixelFormat::pf16bit,
        PixelFormat::pf8bit, PixelFormat::pfDevice}) {
    sources.push_back(paintedBitmap(
        13, 6, format, [&](int, int) { return randomPixel(random); }));
  }
  return sources;
}

// view32Of converts as the toolkit's own conversion does, then makes alpha
// 255 unless the bitmap was pf32bit; thresholding a copy is the same as
// copying, viewing as 32 bits and thresholding.
TEST(View32OfTest, ConversionAndThresholdIntoMatchTheToolkitRoute) {
  std::mt19937 random(21);
  for (const Bitmap& source : randomSources(random)) {
    SCOPED_TRACE(ordinalOf(source.pixelFormat()));
    Bitmap expected = source;
    const bool had32 = source.pixelFormat() == PixelFormat::pf32bit;
    expected.setPixelFormat(PixelFormat::pf32bit);
    Bitmap viewed = source;
    const PixelView bits = view32Of(viewed);
    EXPECT_EQ(viewed.pixelFormat(), PixelFormat::pf32bit);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 13; ++x) {
        // The expected pixel is the toolkit's own conversion, with alpha forced to 255 unless the
        // source was already 32-bit.
        const Pixel32 want =
            pixelAt(expected, x, y) | (had32 ? 0 : 0xFF000000u);
        ASSERT_EQ(pixelAt(bits, x, y), want) << x << "," << y;
      }
    }
    thresholdBits(bits, 100);
    Bitmap thresholded;
    // thresholdInto on the untouched source must match the view that was thresholded in place.
    thresholdInto(source, thresholded, 100);
    EXPECT_EQ(thresholded.pixelFormat(), PixelFormat::pf32bit);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 13; ++x)
        ASSERT_EQ(pixelAt(thresholded, x, y), pixelAt(viewed, x, y));
  }
}

// A 24-bit destination is filtered straight from the source's rows (in place
// when they are one bitmap); other destinations go through drawing, a 32-bit
// view and converting back. All give the same picture.
TEST(MedianBitmapTest, DirectAndDrawnRoutesAgree) {
  std::mt19937 random(8);
  for (const Bitmap& source : randomSources(random)) {
    SCOPED_TRACE(ordinalOf(source.pixelFormat()));
    // Both destinations start at 1 x 1 and in different formats; medianBitmap resizes them to the
    // source.
    Bitmap direct(1, 1, PixelFormat::pf24bit);
    Bitmap drawn(1, 1, PixelFormat::pf32bit);
    medianBitmap(source, direct, 1);
    medianBitmap(source, drawn, 1);
    Bitmap inPlace = source;
    inPlace.setPixelFormat(PixelFormat::pf24bit);
    // Source and destination are the same bitmap, so this is the in-place 24-bit route.
    medianBitmap(inPlace, inPlace, 1);
    for (const Bitmap* result : {&direct, &drawn, &inPlace}) {
      // Every route ends in a 24-bit bitmap, even when the destination started as 32-bit.
      EXPECT_EQ(result->pixelFormat(), PixelFormat::pf24bit);
      for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 13; ++x)
          ASSERT_EQ(result->pixel(x, y), direct.pixel(x, y)) << x << "," << y;
    }
    // The same filter as on the 32-bit view of a 24-bit copy.
    Bitmap reference = source;
    reference.setPixelFormat(PixelFormat::pf24bit);
    // Sliding-histogram median on the 32-bit view of a 24-bit copy, the independent route the
    // results must match.
    medianBitsSliding(view32Of(reference), 1);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 13; ++x)
        ASSERT_EQ(reference.pixel(x, y), direct.pixel(x, y)) << x << "," << y;
  }
}

TEST(MedianBitmapTest, RadiusOutsideOneTo256GivesAnUnfilteredCopy) {
  const Bitmap source =
      paintedBitmap(5, 5, PixelFormat::pf24bit, [](int x, int y) {
        return x == 2 && y == 2 ? kBlackPixel : kWhitePixel;
      });
  // Radii 0 and 257 copy the image unfiltered and keep the destination's 32-bit format; the
  // radius-1 call below changes it to 24-bit.
  for (int radius : {0, 257}) {
    Bitmap destination(1, 1, PixelFormat::pf32bit);
    medianBitmap(source, destination, radius);
    EXPECT_EQ(destination.pixelFormat(), PixelFormat::pf32bit);
    EXPECT_EQ(destination.width(), 5);
    EXPECT_EQ(destination.pixel(2, 2), kBlack) << "not filtered";
  }
  Bitmap filtered(9, 9, PixelFormat::pf32bit);
  medianBitmap(source, filtered, 1);
  EXPECT_EQ(filtered.pixelFormat(), PixelFormat::pf24bit);
  EXPECT_EQ(filtered.width(), 5);
  EXPECT_EQ(filtered.pixel(2, 2), kWhite) << "the lone pixel is gone";
}

}  // namespace
}  // namespace velumbra
