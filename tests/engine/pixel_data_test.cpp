/*
 * Tests the pixel memory layer: views over raw rows of every bitmap format, owning 32-bit and
 * 24-bit buffers, and the copies between bitmaps and 32-bit buffers. memoryView builds views over
 * hand-made memory in either row order, and a bottom-up view is a pointer to the last memory row
 * with a negative stride. pixelAt reads 32-bit pixels back for comparison. errorOf turns each
 * refusal into its message, which is compared as an exact string. The conversion cases write raw
 * rows into a bitmap, read them with pixelsOf and check each resulting 32-bit pixel, and the copy
 * tests check which memory rows pair and that padding stays untouched.
 */
#include "engine/pixel_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "toolkit/errors.h"

namespace velumbra {
namespace {

// Several refusals share this message, and it is compared byte for byte, so any change to its
// wording breaks each of those checks.
constexpr char kUnsupported[] = "Does not support the pixel format images.";

// Packs a pixel the way it lies in memory as a little-endian 32-bit value: blue in the low byte
// and alpha in the top byte. For example, bgra(1, 2, 3) is 0xFF030201.
constexpr uint32_t bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
  return b | (g << 8) | (r << 16) | (uint32_t{a} << 24);
}

// Pixel x of image row y of a 32-bit view.
uint32_t pixelAt(ConstPixelView pixels, int x, int y) {
  // Copies the four bytes instead of casting the row pointer, so rows of hand-made views need no
  // 32-bit alignment.
  uint32_t v;
  std::memcpy(&v, pixels.row(y) + 4 * x, 4);
  return v;
}

// A view over hand-made memory whose first row in memory is `first`; rows
// `stride` bytes apart, the bitmap row rule when 0.
PixelView memoryView(uint8_t* first, int width, int height, PixelFormat format,
                     bool bottomUp, ptrdiff_t stride = 0) {
  // For width 5, each case in the layout test rounds the row up to whole 4-byte words. At 24 bits,
  // 15 bytes become 16; at 4 bits, 20 bits take 3 bytes and become 4.
  if (stride == 0) stride = rowStride(width, bitsPerPixel(format));
  // With height 2 and stride 16, the bottom-up view starts at first + 16 with stride -16, so
  // row(0) is the last memory row and row(1) is `first`.
  return bottomUp ? PixelView(first + (height - 1) * stride, -stride, width,
                              height, format)
                  : PixelView(first, stride, width, height, format);
}

// Runs `action` and returns the message of the Error it raises ("" if none).
template <typename Action>
std::string errorOf(Action action) {
  // Only Error is caught; any other exception leaves the test and fails it. An empty result never
  // equals an expected message, so a missing refusal shows up as a clear mismatch.
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// A graphic that is not a bitmap: one colour, drawn through the canvas.
class SolidGraphic : public Graphic {
 public:
  SolidGraphic(int width, int height, Color color)
      : width_(width), height_(height), color_(color) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  // Sets every pixel of the rectangle one by one through setPixel, offset by x and y. This gives
  // pixelsOf a graphic that only the canvas path can read.
  void drawOn(Bitmap& target, int x, int y) const override {
    for (int row = 0; row < height_; ++row) {
      for (int col = 0; col < width_; ++col) {
        target.setPixel(x + col, y + row, color_);
      }
    }
  }
  // Returns a copy of this graphic's size and colour.
  std::unique_ptr<Graphic> clone() const override {
    return std::make_unique<SolidGraphic>(*this);
  }
  void loadFromFile(const std::string&) override {}
  void saveToFile(const std::string&) const override {}

 private:
  int width_, height_;
  Color color_;
};

// For width 5, each format's stride is its row of bits rounded up to 4-byte words. 15-bit and
// 16-bit pixels both take 16 bits, so 10 bytes become 12.
TEST(PixelView, LayoutAndRowsOfEveryFormat) {
  const struct {
    PixelFormat format;
    int bits;
    int stride;  // for a width of 5
  } cases[] = {
      {PixelFormat::pf1bit, 1, 4},    {PixelFormat::pf4bit, 4, 4},
      {PixelFormat::pf8bit, 8, 8},    {PixelFormat::pf15bit, 16, 12},
      {PixelFormat::pf16bit, 16, 12}, {PixelFormat::pf24bit, 24, 16},
      {PixelFormat::pf32bit, 32, 20},
  };
  // The widest stride here is 20, so two rows fill 40 of the 64 bytes. The last check passes a
  // stride of 64 but only reads it back, so no row is touched.
  uint8_t memory[64];
  for (const auto& c : cases) {
    SCOPED_TRACE(ordinalOf(c.format));
    const PixelView top = memoryView(memory, 5, 2, c.format, false);
    EXPECT_EQ(top.format(), c.format);
    EXPECT_EQ(top.bitsPerPixel(), c.bits);
    EXPECT_EQ(top.stride(), c.stride);
    EXPECT_EQ(top.width(), 5);
    EXPECT_EQ(top.height(), 2);
    EXPECT_EQ(top.row(0), memory);
    EXPECT_EQ(top.row(1), memory + c.stride);
    // Over bottom-up memory the image's top row is the last one in memory.
    const PixelView bottomUp = memoryView(memory, 5, 2, c.format, true);
    // The bottom-up view reports the same magnitude of stride, negated.
    EXPECT_EQ(bottomUp.stride(), -c.stride);
    EXPECT_EQ(bottomUp.row(0), memory + c.stride);
    EXPECT_EQ(bottomUp.row(1), memory);
  }
  // An explicit stride is kept as given, even when it is larger than the format needs.
  EXPECT_EQ(memoryView(memory, 5, 2, PixelFormat::pf8bit, false, 64).stride(),
            64);
}

TEST(PixelView, RefusesDeviceCustomAndUnknownFormats) {
  // -1 and 9 lie outside the enumeration, and pfDevice and pfCustom are inside it. All four must
  // be refused by both the view and the buffer constructors.
  for (int ordinal : {-1, ordinalOf(PixelFormat::pfDevice),
                      ordinalOf(PixelFormat::pfCustom), 9}) {
    const auto format = static_cast<PixelFormat>(ordinal);
    uint8_t memory[4];
    EXPECT_EQ(errorOf([&] { PixelView(memory, 4, 1, 1, format); }),
              kUnsupported)
        << ordinal;
    EXPECT_EQ(errorOf([&] { PixelBuffer(1, 1, format); }), kUnsupported)
        << ordinal;
    // A 0 x 0 buffer would otherwise be empty without error, as the empty-size test shows, so this
    // check proves the format is checked first.
    EXPECT_EQ(errorOf([&] { PixelBuffer(0, 0, format); }), kUnsupported)
        << ordinal << ": checked before the size";
  }
}

// At width 7, 32-bit rows take 28 bytes exactly, and 24-bit rows take 21 bytes, rounded to 24. The
// loop checks every byte, padding included, for zero.
TEST(PixelBuffer, OwnedZeroFilledTopDown) {
  const struct {
    PixelFormat format;
    int stride;  // for a width of 7
  } cases[] = {{PixelFormat::pf32bit, 28}, {PixelFormat::pf24bit, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(ordinalOf(c.format));
    const PixelBuffer buffer(7, 3, c.format);
    const ConstPixelView pixels = buffer.view();
    EXPECT_FALSE(buffer.empty());
    EXPECT_EQ(pixels.format(), c.format);
    EXPECT_EQ(pixels.holds32BitPixels(), c.format == PixelFormat::pf32bit);
    EXPECT_EQ(pixels.stride(), c.stride);
    EXPECT_EQ(pixels.row(1), pixels.top() + c.stride);
    for (int i = 0; i < pixels.stride() * pixels.height(); ++i) {
      ASSERT_EQ(pixels.top()[i], 0) << i;
    }
  }
}

// A zero or negative side gives an empty buffer with a null top. It reports no 32-bit pixels even
// though its format is 32-bit.
TEST(PixelBuffer, EmptySizeAllocatesNothing) {
  for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-3, 2}}) {
    const PixelBuffer buffer(w, h, PixelFormat::pf32bit);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(buffer.view().top(), nullptr);
    EXPECT_FALSE(buffer.view().holds32BitPixels());
  }
}

// A row of 2^30 pixels at 4 bytes each is 2^32 bytes, which the row check refuses with the
// scan-line message.
TEST(PixelBuffer, ImpossibleSizesRaiseOutOfMemory) {
  // A row of 2^30 32-bit pixels is longer than any bitmap row.
  EXPECT_THROW(
      try {
        // The inner handler checks the message and rethrows, so EXPECT_THROW still sees an
        // OutOfMemoryError.
        PixelBuffer(1 << 30, 1, PixelFormat::pf32bit);
      } catch (const OutOfMemoryError& e) {
        EXPECT_STREQ(e.what(), "Scan line image memory allocation failed.");
        throw;
      },
      OutOfMemoryError);
#if !defined(__SANITIZE_ADDRESS__)
  // About 2^60 bytes: the allocator refuses (the sanitizer's allocator would
  // abort instead of returning nothing, so this half runs without it).
  EXPECT_THROW(PixelBuffer(1 << 28, 1 << 30, PixelFormat::pf32bit),
               OutOfMemoryError);
#endif
}

// The first half checks that every pixel of a 3 x 2 filled buffer holds the fill value. The second
// half fills views with 16-byte rows, which hold 3 pixels of 12 bytes, so the fourth pixel slot is
// padding that must keep its 0xEE bytes.
TEST(PixelBuffer, FilledEveryPixelButNotThePadding) {
  const PixelBuffer buffer = filledPixelBuffer(3, 2, 0x80402010);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(pixelAt(buffer.view(), x, y), 0x80402010u);

  // fillPixels over views whose rows are longer than the image, in both
  // memory orders.
  for (bool bottomUp : {false, true}) {
    // Two rows of 16 bytes, all 0xEE, so any write into the padding shows up.
    std::vector<uint8_t> memory(2 * 16, 0xEE);
    const PixelView view =
        memoryView(memory.data(), 3, 2, PixelFormat::pf32bit, bottomUp, 16);
    fillPixels(view, 0x01020304);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) EXPECT_EQ(pixelAt(view, x, y), 0x01020304u);
      // Pixel 3 lies in bytes 12 to 15 of the row, which is the padding.
      EXPECT_EQ(pixelAt(view, 3, y), 0xEEEEEEEEu) << "padding of row " << y;
    }
  }
}

// Ownership lives in the type: one owner at a time, and views never free.
TEST(PixelBuffer, MovingHandsOverTheMemory) {
  // These assertions fix the ownership rules at compile time: a buffer cannot be copied, it can be
  // moved without throwing, and a view is a plain value.
  static_assert(!std::is_copy_constructible_v<PixelBuffer>);
  static_assert(!std::is_copy_assignable_v<PixelBuffer>);
  static_assert(std::is_nothrow_move_constructible_v<PixelBuffer>);
  static_assert(std::is_trivially_copyable_v<PixelView>);

  PixelBuffer first = filledPixelBuffer(4, 4, 0xFFFFFFFF);
  const uint8_t* memory = first.view().top();
  // The move hands over the same memory pointer, so no pixels are copied.
  PixelBuffer second = std::move(first);
  EXPECT_TRUE(first.empty()) << "a moved-from buffer is empty";
  EXPECT_TRUE(first.view().empty());
  EXPECT_EQ(second.view().top(), memory);
  EXPECT_EQ(second.view().width(), 4);
  EXPECT_EQ(second.view().stride(), 16);
  EXPECT_EQ(second.view().format(), PixelFormat::pf32bit);

  // Assigning releases what the target held and takes the other's memory.
  PixelBuffer third(2, 2, PixelFormat::pf24bit);
  // The 2 x 2 24-bit buffer now holds the 4 x 4 32-bit memory, so pixel (3, 3) is readable and
  // still 0xFFFFFFFF.
  third = std::move(second);
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(third.view().top(), memory);
  EXPECT_EQ(pixelAt(third.view(), 3, 3), 0xFFFFFFFFu);
  // A moved-from buffer can be assigned to again.
  first = std::move(third);  // back into the moved-from one
  EXPECT_EQ(first.view().top(), memory);

  // Views are copied freely and free nothing: the bitmap keeps its memory.
  Bitmap bitmap(2, 2, PixelFormat::pf24bit);
  {
    // The copies end with this scope, and the bitmap still reads white afterwards, so destroying a
    // view frees nothing.
    const PixelView view = viewOf(bitmap);
    const PixelView copy = view;
    EXPECT_EQ(copy.top(), view.top());
  }
  EXPECT_EQ(bitmap.pixel(1, 1), kWhite);
}

// Bitmap memory lies bottom-up: scanLine(0) is the top image row but the last row in memory. The
// view starts there with the bitmap's stride negated, so for height 2, row(1) is bits().
TEST(ViewOf, TopRowOfBottomUpBitmapMemory) {
  Bitmap bitmap(3, 2, PixelFormat::pf24bit);
  const PixelView view = viewOf(bitmap);
  EXPECT_EQ(view.top(), bitmap.scanLine(0));
  EXPECT_EQ(view.row(1), bitmap.bits()) << "the bottom row lies first";
  EXPECT_EQ(view.stride(), -bitmap.stride());
  EXPECT_EQ(view.format(), PixelFormat::pf24bit);
  EXPECT_EQ(std::as_const(bitmap).pixelFormat(), PixelFormat::pf24bit);
  const ConstPixelView readOnly = viewOf(std::as_const(bitmap));
  EXPECT_EQ(readOnly.top(), view.top());
  EXPECT_EQ(readOnly.stride(), view.stride());

  // Handing out the memory of a device bitmap settles it as 32-bit first;
  // reading it leaves the bitmap as it is and reads 32-bit pixels.
  Bitmap readDevice(2, 2, PixelFormat::pfDevice);
  // Through a const bitmap the view reports 32-bit and leaves the device format as it is. The
  // non-const viewOf below changes the bitmap itself to pf32bit.
  EXPECT_EQ(viewOf(std::as_const(readDevice)).format(), PixelFormat::pf32bit);
  EXPECT_EQ(readDevice.pixelFormat(), PixelFormat::pfDevice);
  Bitmap device(2, 2, PixelFormat::pfDevice);
  EXPECT_EQ(viewOf(device).format(), PixelFormat::pf32bit);
  EXPECT_EQ(device.pixelFormat(), PixelFormat::pf32bit);
}

// One row of each source layout, written into a bitmap's memory and read
// back as a 32-bit buffer.
struct ConversionCase {
  const char* name;
  PixelFormat format;
  int width;
  std::vector<uint8_t> row;
  std::vector<PaletteEntry> palette;  // empty: the bitmap's own
  // The 32-bit value expected at each x, so it must hold `width` entries.
  std::vector<uint32_t> expected;
};

std::ostream& operator<<(std::ostream& os, const ConversionCase& c) {
  return os << c.name;
}

class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, ReadsEverySourceLayout) {
  const ConversionCase& c = GetParam();
  Bitmap bitmap(c.width, 1, c.format);
  if (!c.palette.empty()) bitmap.setPalette(c.palette);
  std::memcpy(bitmap.scanLine(0), c.row.data(), c.row.size());
  const PixelBuffer pixels = pixelsOf(bitmap);
  ASSERT_EQ(pixels.view().width(), c.width);
  for (int x = 0; x < c.width; ++x) {
    EXPECT_EQ(pixelAt(pixels.view(), x, 0), c.expected[x])
        << std::hex << "pixel " << x;
  }
}

// The first three fields act as red, green and blue: kGrey {1, 2, 3} reads back as bgra(3, 2, 1).
// Palette cases expect alpha 255, so the fourth field does not reach alpha.
const PaletteEntry kRed{255, 0, 0, 0}, kGreen{0, 255, 0, 0},
    kBlue{0, 0, 255, 0}, kGrey{1, 2, 3, 0};

// In the 16-bit case, bytes 0x21 0x08 form 0x0821: red 1, green 1 and blue 1 shift to 8, 4 and 8.
// In the 1-bit case, 0xA5 is 1010 0101, read from the top bit, and 0x80 gives a set bit then a
// clear one. Set bits become opaque white and clear bits opaque black.
INSTANTIATE_TEST_SUITE_P(
    PixelsOf, Conversion,
    testing::Values(
        ConversionCase{"pf32bit_keeps_alpha",
                       PixelFormat::pf32bit,
                       2,
                       {1, 2, 3, 4, 5, 6, 7, 0},
                       {},
                       {0x04030201, 0x00070605}},
        ConversionCase{"pf24bit",
                       PixelFormat::pf24bit,
                       2,
                       {1, 2, 3, 4, 5, 6},
                       {},
                       {bgra(1, 2, 3), bgra(4, 5, 6)}},
        // 5-6-5 white is 248/252/248: shifted, no low bits replicated.
        ConversionCase{"pf16bit_565",
                       PixelFormat::pf16bit,
                       3,
                       {0xFF, 0xFF, 0x21, 0x08, 0x1F, 0x00},
                       {},
                       {bgra(248, 252, 248), bgra(8, 4, 8), bgra(248, 0, 0)}},
        // 5-5-5 ignores the top bit: 0xFFFF and 0x7FFF are both 248 white.
        ConversionCase{
            "pf15bit_555",
            PixelFormat::pf15bit,
            3,
            {0xFF, 0xFF, 0xFF, 0x7F, 0x21, 0x04},
            {},
            {bgra(248, 248, 248), bgra(248, 248, 248), bgra(8, 8, 8)}},
        ConversionCase{"pf8bit",
                       PixelFormat::pf8bit,
                       3,
                       {2, 0, 3},
                       {kRed, kGreen, kBlue, kGrey},
                       {bgra(255, 0, 0), bgra(0, 0, 255), bgra(3, 2, 1)}},
        // Odd width: the last pixel is the high nibble of the second byte.
        ConversionCase{"pf4bit_odd_width",
                       PixelFormat::pf4bit,
                       3,
                       {0x12, 0x3F},
                       {kGrey, kRed, kGreen, kBlue},
                       {bgra(0, 0, 255), bgra(0, 255, 0), bgra(255, 0, 0)}},
        // Red and green palette: the bits alone say white or black.
        ConversionCase{
            "pf1bit_ignores_palette",
            PixelFormat::pf1bit,
            10,
            {0xA5, 0x80},
            {kRed, kGreen},
            {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000,
             0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000}}),
    [](const testing::TestParamInfo<ConversionCase>& info) {
      // The case name becomes the test's name, so names must stay unique and valid as identifiers.
      return std::string(info.param.name);
    });

// A 2-pixel-wide buffer has 8-byte rows, so the last pixel of row 2 starts at offset 2 * 8 + 4.
TEST(PixelsOf, BufferIsTopDown) {
  Bitmap bitmap(2, 3, PixelFormat::pf24bit);
  bitmap.setPixel(0, 0, rgb(10, 20, 30));  // top row
  bitmap.setPixel(1, 2, rgb(40, 50, 60));  // bottom row
  const PixelBuffer pixels = pixelsOf(bitmap);
  const ConstPixelView view = pixels.view();
  EXPECT_EQ(view.stride(), 8);
  // In memory order: the top row comes first.
  uint32_t first, last;
  std::memcpy(&first, view.top(), 4);
  std::memcpy(&last, view.top() + 2 * 8 + 4, 4);
  EXPECT_EQ(first, bgra(30, 20, 10));
  EXPECT_EQ(last, bgra(60, 50, 40));
}

// Random bytes fill each 24-bit row of 111 bytes. Every read pixel must be opaque, and writing the
// buffer back into a fresh 24-bit bitmap must reproduce all byteSize bytes.
TEST(PixelsOf, RoundTripOf24BitIsExact) {
  std::mt19937 rng(7);
  Bitmap source(37, 23, PixelFormat::pf24bit);
  for (int y = 0; y < source.height(); ++y) {
    uint8_t* row = source.scanLine(y);
    for (int i = 0; i < source.width() * 3; ++i) {
      row[i] = static_cast<uint8_t>(rng());
    }
  }
  const PixelBuffer pixels = pixelsOf(source);
  const ConstPixelView view = pixels.view();
  for (int y = 0; y < view.height(); ++y) {
    for (int x = 0; x < view.width(); ++x) {
      ASSERT_EQ(pixelAt(view, x, y) >> 24, 255u) << x << "," << y;
    }
  }
  Bitmap target(37, 23, PixelFormat::pf24bit);
  writeToBitmap(view, &target);
  ASSERT_EQ(target.byteSize(), source.byteSize());
  EXPECT_EQ(std::memcmp(target.bits(), source.bits(), source.byteSize()), 0);
}

// A graphic that is not a bitmap is read through a temporary bitmap it draws on. rgb(200, 100, 50)
// reads back as bgra(50, 100, 200).
TEST(PixelsOf, OtherGraphicsGoThroughATemporaryBitmap) {
  const SolidGraphic graphic(4, 3, rgb(200, 100, 50));
  const PixelBuffer pixels = pixelsOf(graphic);
  ASSERT_EQ(pixels.view().width(), 4);
  ASSERT_EQ(pixels.view().height(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(pixelAt(pixels.view(), x, y), bgra(50, 100, 200));
}

// A default bitmap and a 0 x 0 graphic both get the unsupported-format message.
TEST(PixelsOf, EmptyGraphicIsRefused) {
  const Bitmap empty;
  EXPECT_EQ(errorOf([&] { pixelsOf(empty); }), kUnsupported);
  const SolidGraphic nothing(0, 0, kBlack);
  EXPECT_EQ(errorOf([&] { pixelsOf(nothing); }), kUnsupported);
}

// A 0 x 0 target takes the buffer's 5 x 4 size but keeps its own 24-bit format. The source alpha
// of 0 is dropped, and the pixel reads rgb(3, 2, 1).
TEST(WriteToBitmap, EmptyTargetTakesTheBufferSize) {
  const PixelBuffer pixels = filledPixelBuffer(5, 4, bgra(1, 2, 3, 0));
  Bitmap target(0, 0, PixelFormat::pf24bit);
  writeToBitmap(pixels.view(), &target);
  EXPECT_EQ(target.width(), 5);
  EXPECT_EQ(target.height(), 4);
  EXPECT_EQ(target.pixelFormat(), PixelFormat::pf24bit);
  EXPECT_EQ(target.pixel(4, 3), rgb(3, 2, 1));
}

TEST(WriteToBitmap, CopiesTheCommonAreaTopRowToTopRow) {
  // Cleared pixels: black.
  PixelBuffer pixels = filledPixelBuffer(3, 3, bgra(0, 0, 0, 0));
  const uint32_t marked = bgra(9, 8, 7, 6);
  // row(0) + 4 is pixel (1, 0) of the top row.
  std::memcpy(pixels.view().row(0) + 4, &marked, 4);  // (1, 0): top row
  // Smaller in height, larger in width: only the shared area changes.
  Bitmap narrow(5, 2, PixelFormat::pf32bit);
  // Only columns 0 to 2 of rows 0 and 1 are written. Column 3 keeps the new bitmap's white, which
  // reads as 0xFFFFFFFF.
  writeToBitmap(pixels.view(), &narrow);
  Pixel32 top[5];
  narrow.readRow32(0, top);
  EXPECT_EQ(top[0], 0u);
  EXPECT_EQ(top[1], marked) << "32-bit targets keep alpha";
  EXPECT_EQ(top[3], 0xFFFFFFFFu) << "outside the buffer stays white";
  EXPECT_EQ(narrow.pixel(1, 1), kBlack);

  Bitmap rgb24(3, 3, PixelFormat::pf24bit);
  writeToBitmap(pixels.view(), &rgb24);
  EXPECT_EQ(rgb24.pixel(1, 0), rgb(7, 8, 9));
  EXPECT_EQ(rgb24.pixel(1, 2), kBlack);
}

// The near-red pixel comes out as the palette's red entry, and the rest as its white entry. An
// empty 16-bit target takes the buffer's size, and white becomes 248/252/248, as in the 5-6-5
// reading above.
TEST(WriteToBitmap, FewerBitsGoThroughTheToolkitConversion) {
  PixelBuffer pixels = filledPixelBuffer(3, 2, bgra(255, 255, 255));
  const uint32_t nearRed = bgra(10, 10, 240);
  std::memcpy(pixels.view().row(0), &nearRed, 4);

  Bitmap indexed(3, 2, PixelFormat::pf8bit);
  const std::vector<PaletteEntry> palette = {kGreen, kRed,
                                             PaletteEntry{255, 255, 255, 0}};
  indexed.setPalette(palette);
  writeToBitmap(pixels.view(), &indexed);
  EXPECT_EQ(indexed.palette(), palette) << "the target keeps its palette";
  EXPECT_EQ(indexed.pixel(0, 0), rgb(255, 0, 0));
  EXPECT_EQ(indexed.pixel(2, 1), kWhite);

  Bitmap packed(0, 0, PixelFormat::pf16bit);
  writeToBitmap(pixels.view(), &packed);
  EXPECT_EQ(packed.width(), 3);
  EXPECT_EQ(packed.pixel(1, 1), rgb(248, 252, 248));
}

// An empty buffer, a null target, and a 24-bit view over a 32-bit buffer's memory all give the
// same message.
TEST(WriteToBitmap, RefusesInvalidBufferOrMissingTarget) {
  Bitmap target(2, 2, PixelFormat::pf24bit);
  EXPECT_EQ(errorOf([&] { writeToBitmap(PixelBuffer().view(), &target); }),
            "Empty image data structure.");
  PixelBuffer pixels = filledPixelBuffer(2, 2, 0);
  EXPECT_EQ(errorOf([&] { writeToBitmap(pixels.view(), nullptr); }),
            "Empty image data structure.");
  const PixelView as24(pixels.view().top(), pixels.view().stride(), 2, 2,
                       PixelFormat::pf24bit);
  EXPECT_EQ(errorOf([&] { writeToBitmap(as24, &target); }),
            "Empty image data structure.");
}

// The two copies on hand-made views: every refusal with its message.
TEST(PixelCopies, RefuseWhatTheyCannotCopy) {
  // Enough for the 2 x 2 views below. A 32-bit row of 2 pixels takes 8 bytes.
  std::vector<uint8_t> memory(64);
  auto view = [&](PixelFormat format, int width = 2) {
    return memoryView(memory.data(), width, 2, format, false);
  };
  const PixelView good32 = view(PixelFormat::pf32bit);
  const uint32_t palette[256] = {};
  // Valid sizes and stride, but a null pointer, so only the missing memory can cause the refusal.
  const PixelView noMemory(nullptr, 8, 2, 2, PixelFormat::pf32bit);
  const struct {
    const char* what;
    std::function<void()> action;
    std::string message;
  } cases[] = {
      {"target not 32-bit",
       [&] { convertTo32(good32, view(PixelFormat::pf24bit), palette); },
       "The target image data must be 32-bit pixel format."},
      {"empty source",
       [&] { convertTo32(view(PixelFormat::pf24bit, 0), good32, palette); },
       kUnsupported},
      {"source without memory", [&] { convertTo32(noMemory, good32, palette); },
       kUnsupported},
      {"8-bit without palette",
       [&] { convertTo32(view(PixelFormat::pf8bit), good32, nullptr); },
       "The lack of 8-bit image data corresponding color table."},
      {"4-bit without palette",
       [&] { convertTo32(view(PixelFormat::pf4bit), good32, nullptr); },
       "The lack of 4-bit image data corresponding color table."},
      {"source of the copy not 32-bit",
       [&] { convertFrom32(view(PixelFormat::pf24bit), good32); },
       "Source image data must be 32-bit pixel format."},
      {"16-bit target",
       [&] { convertFrom32(good32, view(PixelFormat::pf16bit)); },
       kUnsupported},
      {"target without memory", [&] { convertFrom32(good32, noMemory); },
       kUnsupported},
  };
  // Each action runs through errorOf, and its message must match exactly.
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(c.action), c.message) << c.what;
  }
}

// Rows pair from the source's first row in memory: views of the same
// orientation in memory order, of opposite orientations upside down; the
// smaller width and height are copied and nothing else is written.
TEST(PixelCopies, RowGeometry) {
  // Source: 3 x 3, pixel value 10 * memory row + column.
  std::vector<uint32_t> source(9);
  // Memory row r holds 10r, 10r + 1 and 10r + 2, so each copied value names its source memory row
  // and column.
  for (int i = 0; i < 9; ++i) source[i] = 10 * (i / 3) + i % 3;
  for (bool sourceBottomUp : {false, true}) {
    for (bool targetBottomUp : {false, true}) {
      const PixelView from =
          memoryView(reinterpret_cast<uint8_t*>(source.data()), 3, 3,
                     PixelFormat::pf32bit, sourceBottomUp);
      // Each target row is 16 bytes wide but only 2 pixels are copied, so the third and fourth
      // entries of each row must stay 0xEEEEEEEE.
      std::vector<uint32_t> target(2 * 4, 0xEEEEEEEE);  // 2 x 2, stride 4 px
      const PixelView to =
          memoryView(reinterpret_cast<uint8_t*>(target.data()), 2, 2,
                     PixelFormat::pf32bit, targetBottomUp, 16);
      // Only the common 2 x 2 area is copied.
      convertFrom32(from, to);
      // The expected table depends only on whether the two orientations differ, not on which one
      // is bottom-up. Source memory rows 0 and 1 are copied, and row 2 (20, 21, 22) never appears.
      const bool flip = sourceBottomUp != targetBottomUp;
      // Flipped: target memory row 1 (its first image row) gets source row 0.
      const std::vector<uint32_t> expected =
          flip ? std::vector<uint32_t>{10, 11, 0xEEEEEEEE, 0xEEEEEEEE,
                                       0,  1,  0xEEEEEEEE, 0xEEEEEEEE}
               : std::vector<uint32_t>{0,  1,  0xEEEEEEEE, 0xEEEEEEEE,
                                       10, 11, 0xEEEEEEEE, 0xEEEEEEEE};
      EXPECT_EQ(target, expected) << "source bottom-up " << sourceBottomUp
                                  << ", target bottom-up " << targetBottomUp;
    }
  }
}

}  // namespace
}  // namespace velumbra
