#include "engine/color_key.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "engine/pixel_data.h"

namespace velumbra {
namespace {

// Little-endian value of the bytes blue, green, red, alpha.
constexpr uint32_t bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
  return b | (g << 8) | (r << 16) | (uint32_t{a} << 24);
}

constexpr uint32_t kPadding = 0xDEADBEEF;

// A 32-bit image over memory of its own whose rows carry `padPixels` extra
// pixels of kPadding behind the image's pixels.
class Image {
 public:
  Image(int width, int height, uint32_t fill, int padPixels = 0,
        bool bottomUp = false)
      : width_(width), stride_((width + padPixels) * 4) {
    memory_.resize(static_cast<size_t>(stride_) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width + padPixels; ++x) {
        store(y, x, x < width ? fill : kPadding);
      }
    }
    uint8_t* top =
        bottomUp ? memory_.data() + (height - 1) * stride_ : memory_.data();
    data = PixelView(top, bottomUp ? -stride_ : stride_, width, height,
                     PixelFormat::pf32bit);
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Pixel x of row y in memory order.
  uint32_t at(int y, int x) const {
    uint32_t v;
    std::memcpy(&v, memory_.data() + y * stride_ + 4 * x, 4);
    return v;
  }
  void store(int y, int x, uint32_t v) {
    std::memcpy(memory_.data() + y * stride_ + 4 * x, &v, 4);
  }
  const std::vector<uint8_t>& bytes() const { return memory_; }

  PixelView data;

 private:
  int width_;
  int stride_;
  std::vector<uint8_t> memory_;
};

TEST(ClearSampleColor, ToleranceZeroClearsOnlyEqualPixels) {
  const uint32_t key = bgra(10, 20, 30);
  const uint32_t row[] = {key,
                          bgra(11, 20, 30),
                          bgra(10, 19, 30),
                          bgra(10, 20, 31),
                          bgra(10, 20, 30, 254),  // alpha counts too
                          key};
  Image image(6, 1, 0);
  for (int x = 0; x < 6; ++x) image.store(0, x, row[x]);
  clearSampleColor(image.data, 0, 0, 0);
  for (int x = 0; x < 6; ++x) {
    EXPECT_EQ(image.at(0, x), row[x] == key ? 0u : row[x]) << "pixel " << x;
  }
}

TEST(ClearSampleColor, ToleranceOneAdmitsOneStepPerByte) {
  const struct {
    uint32_t pixel;
    bool cleared;
  } cases[] = {
      {bgra(10, 20, 30), true},       // the sample
      {bgra(9, 19, 29, 254), true},   // every lower bound
      {bgra(11, 21, 31, 255), true},  // every upper bound
      {bgra(8, 20, 30), false},       {bgra(12, 20, 30), false},
      {bgra(10, 18, 30), false},      {bgra(10, 22, 30), false},
      {bgra(10, 20, 28), false},      {bgra(10, 20, 32), false},
      {bgra(10, 20, 30, 253), false},
  };
  const int count = static_cast<int>(std::size(cases));
  Image image(count, 1, 0);
  for (int x = 0; x < count; ++x) image.store(0, x, cases[x].pixel);
  clearSampleColor(image.data, 0, 0, 1);
  for (int x = 0; x < count; ++x) {
    EXPECT_EQ(image.at(0, x), cases[x].cleared ? 0u : cases[x].pixel)
        << std::hex << cases[x].pixel;
  }
}

// Tolerances are 16-bit signed: large ones admit every byte, negative ones
// admit none (not even the sample), and only the low 16 bits count.
TEST(ClearSampleColor, ToleranceExtremes) {
  const struct {
    int tolerance;
    const char* expect;  // "all", "none" or "exact"
  } cases[] = {
      {255, "all"},   {1000, "all"},   {32767, "all"},   {-1, "none"},
      {-255, "none"}, {32768, "none"}, {65536, "exact"}, {65536 + 255, "all"},
  };
  const uint32_t sample = bgra(128, 64, 200);
  const uint32_t pixels[] = {sample, bgra(0, 0, 0, 1), bgra(255, 255, 255),
                             bgra(1, 254, 0, 17)};
  for (const auto& c : cases) {
    Image image(4, 1, 0);
    for (int x = 0; x < 4; ++x) image.store(0, x, pixels[x]);
    clearSampleColor(image.data, 0, 0, c.tolerance);
    for (int x = 0; x < 4; ++x) {
      const bool cleared = std::string(c.expect) == "all" ||
                           (std::string(c.expect) == "exact" && x == 0);
      EXPECT_EQ(image.at(0, x), cleared ? 0u : pixels[x])
          << "tolerance " << c.tolerance << ", pixel " << x;
    }
  }
}

TEST(ClearSampleColor, BoundsSaturateAtTheByteRange) {
  // Sample 250, tolerance 30: bounds 220..255, not 220..280.
  const struct {
    uint32_t pixel;
    bool cleared;
  } cases[] = {
      {bgra(255, 255, 255), true},      {bgra(220, 220, 220), true},
      {bgra(219, 250, 250), false},     {bgra(250, 219, 250), false},
      {bgra(250, 250, 219), false},     {bgra(250, 250, 250, 224), false},
      {bgra(250, 250, 250, 225), true},
  };
  const int count = static_cast<int>(std::size(cases));
  Image image(count + 1, 1, 0);
  image.store(0, 0, bgra(250, 250, 250));
  for (int x = 0; x < count; ++x) image.store(0, x + 1, cases[x].pixel);
  clearSampleColor(image.data, 0, 0, 30);
  for (int x = 0; x < count; ++x) {
    EXPECT_EQ(image.at(0, x + 1), cases[x].cleared ? 0u : cases[x].pixel)
        << std::hex << cases[x].pixel;
  }
}

TEST(ClearSampleColor, OutsideSampleOrInvalidBufferChangesNothing) {
  const struct {
    int x, y;
  } points[] = {{4, 0}, {0, 3}, {-1, 0}, {0, -1}, {4, 3}};
  for (const auto& p : points) {
    Image image(4, 3, bgra(1, 2, 3));
    const std::vector<uint8_t> before = image.bytes();
    clearSampleColor(image.data, p.x, p.y, 255);
    EXPECT_EQ(image.bytes(), before) << p.x << "," << p.y;
  }
  // A buffer that is not 32-bit, and one without memory.
  Image image(4, 3, bgra(1, 2, 3));
  const std::vector<uint8_t> before = image.bytes();
  const PixelView as24(image.data.top(), image.data.stride(), 4, 3,
                       PixelFormat::pf24bit);
  clearSampleColor(as24, 0, 0, 255);
  const PixelView noMemory(nullptr, image.data.stride(), 4, 3,
                           PixelFormat::pf32bit);
  clearSampleColor(noMemory, 0, 0, 255);
  EXPECT_EQ(image.bytes(), before);
}

TEST(ClearSampleColor, BottomUpBufferSamplesTheTopRowWithYZero) {
  // Memory row 2 is the image's top row in a bottom-up buffer.
  Image image(3, 3, bgra(5, 5, 5), 0, /*bottomUp=*/true);
  const uint32_t top = bgra(200, 100, 50);
  image.store(2, 1, top);
  image.store(0, 0, top);
  clearSampleColor(image.data, 1, 0, 0);
  EXPECT_EQ(image.at(2, 1), 0u);
  EXPECT_EQ(image.at(0, 0), 0u);
  EXPECT_EQ(image.at(1, 1), bgra(5, 5, 5));
}

// Odd widths, including ones past a whole vector, with padding behind every
// row that holds the key colour itself: both passes clear the last pixel of
// each row and never touch the padding.
TEST(ClearSampleColor, LastPixelClearedAndPaddingUntouched) {
  const uint32_t key = bgra(40, 50, 60);
  for (int tolerance : {0, 3}) {
    for (int width : {1, 3, 17, 33, 67}) {
      const int height = 3;
      Image image(width, height, bgra(200, 200, 200), 3);
      for (int y = 0; y < height; ++y) {
        image.store(y, width - 1, tolerance ? bgra(42, 48, 63) : key);
        for (int x = width; x < width + 3; ++x) image.store(y, x, key);
      }
      image.store(1, 0, key);
      clearSampleColor(image.data, 0, 1, tolerance);
      for (int y = 0; y < height; ++y) {
        EXPECT_EQ(image.at(y, width - 1), 0u)
            << "width " << width << " row " << y << " tolerance " << tolerance;
        if (width > 1 && y != 1) {
          EXPECT_EQ(image.at(y, 0), bgra(200, 200, 200));
        }
        for (int x = width; x < width + 3; ++x) {
          EXPECT_EQ(image.at(y, x), key) << "padding, width " << width;
        }
      }
    }
  }
}

}  // namespace
}  // namespace velumbra
