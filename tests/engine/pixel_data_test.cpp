#include "engine/pixel_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "toolkit/errors.h"

namespace velumbra {
namespace {

constexpr char kUnsupported[] = "Does not support the pixel format images.";

constexpr uint32_t bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
  return b | (g << 8) | (r << 16) | (uint32_t{a} << 24);
}

// Pixel x of memory row `row` of a 32-bit record.
uint32_t pixelAt(const TPixelData& data, int x, int row) {
  uint32_t v;
  std::memcpy(
      &v, data.Scan0 + static_cast<ptrdiff_t>(row) * data.Stride + 4 * x, 4);
  return v;
}

// Runs `action` and returns the message of the Error it raises ("" if none).
template <typename Action>
std::string errorOf(Action action) {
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
  void drawOn(Bitmap& target, int x, int y) const override {
    for (int row = 0; row < height_; ++row) {
      for (int col = 0; col < width_; ++col) {
        target.setPixel(x + col, y + row, color_);
      }
    }
  }
  std::unique_ptr<Graphic> clone() const override {
    return std::make_unique<SolidGraphic>(*this);
  }
  void loadFromFile(const std::string&) override {}
  void saveToFile(const std::string&) const override {}

 private:
  int width_, height_;
  Color color_;
};

TEST(InitPixelData, FormatWordAndStrideOfEveryFormat) {
  const struct {
    PixelFormat format;
    uint32_t word;
    int stride;  // for a width of 5
  } cases[] = {
      {PixelFormat::pf1bit, 0x0100, 4},   {PixelFormat::pf4bit, 0x0400, 4},
      {PixelFormat::pf8bit, 0x0800, 8},   {PixelFormat::pf15bit, 0x1005, 12},
      {PixelFormat::pf16bit, 0x1000, 12}, {PixelFormat::pf24bit, 0x1800, 16},
      {PixelFormat::pf32bit, 0x2000, 20},
  };
  uint8_t memory[1];
  for (const auto& c : cases) {
    TPixelData data;
    data.OwnsData = 1;
    InitPixelData(5, 2, 0, memory, ordinalOf(c.format), true, data);
    EXPECT_EQ(data.Format, c.word) << ordinalOf(c.format);
    EXPECT_EQ(data.Stride, c.stride) << ordinalOf(c.format);
    EXPECT_EQ(data.Width, 5);
    EXPECT_EQ(data.Height, 2);
    EXPECT_EQ(data.Scan0, memory);
    EXPECT_EQ(data.BottomUp, 1);
    EXPECT_EQ(data.OwnsData, 0);
  }
  TPixelData given;
  InitPixelData(5, 2, 64, memory, ordinalOf(PixelFormat::pf8bit), false, given);
  EXPECT_EQ(given.Stride, 64);
}

TEST(InitPixelData, RefusesDeviceCustomAndUnknownFormats) {
  for (int ordinal : {-1, ordinalOf(PixelFormat::pfDevice),
                      ordinalOf(PixelFormat::pfCustom), 9}) {
    TPixelData data;
    data.Width = 77;
    EXPECT_EQ(
        errorOf([&] { InitPixelData(5, 5, 0, nullptr, ordinal, false, data); }),
        kUnsupported)
        << ordinal;
    EXPECT_EQ(data.Width, 77) << "nothing is written before the refusal";
  }
}

TEST(NewPixelData, OwnedZeroFilledTopDown) {
  TPixelData data;
  NewPixelData(7, 3, ordinalOf(PixelFormat::pf32bit), data);
  PixelDataGuard guard(data);
  ASSERT_TRUE(PixelDataIsValid(data));
  EXPECT_EQ(data.OwnsData, 1);
  EXPECT_EQ(data.BottomUp, 0);
  EXPECT_EQ(data.Stride, 28);
  for (int i = 0; i < data.Stride * data.Height; ++i) {
    ASSERT_EQ(data.Scan0[i], 0) << i;
  }
}

TEST(NewPixelData, EmptySizeAllocatesNothing) {
  for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-3, 2}}) {
    TPixelData data;
    NewPixelData(w, h, ordinalOf(PixelFormat::pf32bit), data);
    EXPECT_EQ(data.Scan0, nullptr);
    EXPECT_EQ(data.OwnsData, 0);
    EXPECT_FALSE(PixelDataIsValid(data));
  }
}

TEST(NewPixelData, ImpossibleSizesRaiseOutOfMemory) {
  TPixelData data;
  // A row of 2^30 32-bit pixels does not fit the record's stride.
  EXPECT_THROW(
      try {
        NewPixelData(1 << 30, 1, ordinalOf(PixelFormat::pf32bit), data);
      } catch (const OutOfMemoryError& e) {
        EXPECT_STREQ(e.what(), "Scan line image memory allocation failed.");
        throw;
      },
      OutOfMemoryError);
#if !defined(__SANITIZE_ADDRESS__)
  // About 2^60 bytes: the allocator refuses (the sanitizer's allocator would
  // abort instead of returning nothing, so this half runs without it).
  EXPECT_THROW(
      NewPixelData(1 << 28, 1 << 30, ordinalOf(PixelFormat::pf32bit), data),
      OutOfMemoryError);
  EXPECT_EQ(data.OwnsData, 0);
#endif
}

TEST(CreatePixelData, FillsEveryPixelButNotThePadding) {
  TPixelData data;
  CreatePixelData(3, 2, 0x80402010, data);
  PixelDataGuard guard(data);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(pixelAt(data, x, y), 0x80402010u);

  // FillPixelData over a view whose rows are longer than the image.
  std::vector<uint8_t> memory(2 * 16, 0xEE);
  TPixelData view;
  InitPixelData(3, 2, 16, memory.data(), ordinalOf(PixelFormat::pf32bit), false,
                view);
  FillPixelData(view, 0x01020304);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(pixelAt(view, x, y), 0x01020304u);
    EXPECT_EQ(pixelAt(view, 3, y), 0xEEEEEEEEu) << "padding of row " << y;
  }
}

TEST(FreePixelData, FreesOnceAndLeavesViewsAlone) {
  TPixelData data;
  CreatePixelData(4, 4, 0xFFFFFFFF, data);
  FreePixelData(data);
  EXPECT_EQ(data.Scan0, nullptr);
  EXPECT_EQ(data.OwnsData, 0);
  EXPECT_EQ(data.Width, 4);
  EXPECT_EQ(data.Stride, 16);
  EXPECT_EQ(data.Format, 0x2000u);
  FreePixelData(data);  // harmless the second time

  Bitmap bitmap(2, 2, PixelFormat::pf24bit);
  TPixelData view;
  DescribeBitmap(bitmap, view);
  view.BottomUp = 1;
  FreePixelData(view);
  EXPECT_EQ(view.Scan0, nullptr);
  EXPECT_EQ(view.BottomUp, 0);
  EXPECT_EQ(bitmap.pixel(1, 1), kWhite) << "the bitmap keeps its memory";
}

TEST(DescribeBitmap, ViewsTheBottomRowFirst) {
  Bitmap bitmap(3, 2, PixelFormat::pf24bit);
  TPixelData view;
  DescribeBitmap(bitmap, view);
  EXPECT_EQ(view.Scan0, bitmap.scanLine(1));
  EXPECT_EQ(view.Stride, bitmap.stride());
  EXPECT_EQ(view.Format, 0x1800u);
  EXPECT_EQ(view.BottomUp, 1);
  EXPECT_EQ(view.OwnsData, 0);

  // Handing out the memory of a device bitmap settles it as 32-bit first.
  Bitmap device(2, 2, PixelFormat::pfDevice);
  DescribeBitmap(device, view);
  EXPECT_EQ(device.pixelFormat(), PixelFormat::pf32bit);
  EXPECT_EQ(view.Format, 0x2000u);
}

// One row of each source layout, written into a bitmap's memory and read
// back as a 32-bit buffer.
struct ConversionCase {
  const char* name;
  PixelFormat format;
  int width;
  std::vector<uint8_t> row;
  std::vector<PaletteEntry> palette;  // empty: the bitmap's own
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
  TPixelData data;
  GetBitmapPixelData(bitmap, data);
  PixelDataGuard guard(data);
  ASSERT_EQ(data.Width, c.width);
  for (int x = 0; x < c.width; ++x) {
    EXPECT_EQ(pixelAt(data, x, 0), c.expected[x]) << std::hex << "pixel " << x;
  }
}

const PaletteEntry kRed{255, 0, 0, 0}, kGreen{0, 255, 0, 0},
    kBlue{0, 0, 255, 0}, kGrey{1, 2, 3, 0};

INSTANTIATE_TEST_SUITE_P(
    PixelData, Conversion,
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
      return std::string(info.param.name);
    });

TEST(GetBitmapPixelData, BufferIsTopDown) {
  Bitmap bitmap(2, 3, PixelFormat::pf24bit);
  bitmap.setPixel(0, 0, rgb(10, 20, 30));  // top row
  bitmap.setPixel(1, 2, rgb(40, 50, 60));  // bottom row
  TPixelData data;
  GetBitmapPixelData(bitmap, data);
  PixelDataGuard guard(data);
  EXPECT_EQ(data.BottomUp, 0);
  EXPECT_EQ(data.OwnsData, 1);
  EXPECT_EQ(pixelAt(data, 0, 0), bgra(30, 20, 10));
  EXPECT_EQ(pixelAt(data, 1, 2), bgra(60, 50, 40));
}

TEST(GetBitmapPixelData, RoundTripOf24BitIsExact) {
  std::mt19937 rng(7);
  Bitmap source(37, 23, PixelFormat::pf24bit);
  for (int y = 0; y < source.height(); ++y) {
    uint8_t* row = source.scanLine(y);
    for (int i = 0; i < source.width() * 3; ++i) {
      row[i] = static_cast<uint8_t>(rng());
    }
  }
  TPixelData data;
  GetBitmapPixelData(source, data);
  PixelDataGuard guard(data);
  for (int y = 0; y < data.Height; ++y) {
    for (int x = 0; x < data.Width; ++x) {
      ASSERT_EQ(pixelAt(data, x, y) >> 24, 255u) << x << "," << y;
    }
  }
  Bitmap target(37, 23, PixelFormat::pf24bit);
  PixelDataToBitmap(data, &target);
  ASSERT_EQ(target.byteSize(), source.byteSize());
  EXPECT_EQ(std::memcmp(target.bits(), source.bits(), source.byteSize()), 0);
}

TEST(GetBitmapPixelData, OtherGraphicsGoThroughATemporaryBitmap) {
  const SolidGraphic graphic(4, 3, rgb(200, 100, 50));
  TPixelData data;
  GetBitmapPixelData(const_cast<SolidGraphic&>(graphic), data);
  PixelDataGuard guard(data);
  ASSERT_EQ(data.Width, 4);
  ASSERT_EQ(data.Height, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(pixelAt(data, x, y), bgra(50, 100, 200));
}

TEST(GetBitmapPixelData, EmptyGraphicIsRefused) {
  Bitmap empty;
  TPixelData data;
  EXPECT_EQ(errorOf([&] { GetBitmapPixelData(empty, data); }), kUnsupported);
  EXPECT_EQ(data.OwnsData, 0);
}

TEST(PixelDataToBitmap, EmptyTargetTakesTheBufferSize) {
  TPixelData data;
  CreatePixelData(5, 4, bgra(1, 2, 3, 0), data);
  PixelDataGuard guard(data);
  Bitmap target(0, 0, PixelFormat::pf24bit);
  PixelDataToBitmap(data, &target);
  EXPECT_EQ(target.width(), 5);
  EXPECT_EQ(target.height(), 4);
  EXPECT_EQ(target.pixelFormat(), PixelFormat::pf24bit);
  EXPECT_EQ(target.pixel(4, 3), rgb(3, 2, 1));
}

TEST(PixelDataToBitmap, CopiesTheCommonAreaTopRowToTopRow) {
  TPixelData data;
  CreatePixelData(3, 3, bgra(0, 0, 0, 0), data);  // cleared pixels: black
  PixelDataGuard guard(data);
  const uint32_t marked = bgra(9, 8, 7, 6);
  std::memcpy(data.Scan0 + 4, &marked, 4);  // (1, 0): top row
  // Smaller in height, larger in width: only the shared area changes.
  Bitmap narrow(5, 2, PixelFormat::pf32bit);
  PixelDataToBitmap(data, &narrow);
  Pixel32 top[5];
  narrow.readRow32(0, top);
  EXPECT_EQ(top[0], 0u);
  EXPECT_EQ(top[1], marked) << "32-bit targets keep alpha";
  EXPECT_EQ(top[3], 0xFFFFFFFFu) << "outside the buffer stays white";
  EXPECT_EQ(narrow.pixel(1, 1), kBlack);

  Bitmap rgb24(3, 3, PixelFormat::pf24bit);
  PixelDataToBitmap(data, &rgb24);
  EXPECT_EQ(rgb24.pixel(1, 0), rgb(7, 8, 9));
  EXPECT_EQ(rgb24.pixel(1, 2), kBlack);
}

TEST(PixelDataToBitmap, FewerBitsGoThroughTheToolkitConversion) {
  TPixelData data;
  CreatePixelData(3, 2, bgra(255, 255, 255), data);
  PixelDataGuard guard(data);
  const uint32_t nearRed = bgra(10, 10, 240);
  std::memcpy(data.Scan0, &nearRed, 4);

  Bitmap indexed(3, 2, PixelFormat::pf8bit);
  const std::vector<PaletteEntry> palette = {kGreen, kRed,
                                             PaletteEntry{255, 255, 255, 0}};
  indexed.setPalette(palette);
  PixelDataToBitmap(data, &indexed);
  EXPECT_EQ(indexed.palette(), palette) << "the target keeps its palette";
  EXPECT_EQ(indexed.pixel(0, 0), rgb(255, 0, 0));
  EXPECT_EQ(indexed.pixel(2, 1), kWhite);

  Bitmap packed(0, 0, PixelFormat::pf16bit);
  PixelDataToBitmap(data, &packed);
  EXPECT_EQ(packed.width(), 3);
  EXPECT_EQ(packed.pixel(1, 1), rgb(248, 252, 248));
}

TEST(PixelDataToBitmap, RefusesInvalidBufferOrMissingTarget) {
  Bitmap target(2, 2, PixelFormat::pf24bit);
  TPixelData data;
  EXPECT_EQ(errorOf([&] { PixelDataToBitmap(data, &target); }),
            "Empty image data structure.");
  CreatePixelData(2, 2, 0, data);
  PixelDataGuard guard(data);
  EXPECT_EQ(errorOf([&] { PixelDataToBitmap(data, nullptr); }),
            "Empty image data structure.");
  TPixelData as24 = data;
  as24.Format = 0x1800;
  EXPECT_EQ(errorOf([&] { PixelDataToBitmap(as24, &target); }),
            "Empty image data structure.");
}

// The two copies on hand-made records: every refusal with its message.
TEST(PixelCopies, RefuseWhatTheyCannotCopy) {
  std::vector<uint8_t> memory(64);
  auto record = [&](PixelFormat format, int width = 2) {
    TPixelData d;
    InitPixelData(width, 2, 0, memory.data(), ordinalOf(format), false, d);
    return d;
  };
  const TPixelData good32 = record(PixelFormat::pf32bit);
  const uint32_t palette[256] = {};
  TPixelData noMemory = good32;
  noMemory.Scan0 = nullptr;
  const struct {
    const char* what;
    std::function<void()> action;
    std::string message;
  } cases[] = {
      {"target not 32-bit",
       [&] {
         convertPixelsTo32(good32, record(PixelFormat::pf24bit), palette);
       },
       "The target image data must be 32-bit pixel format."},
      {"empty source",
       [&] {
         convertPixelsTo32(record(PixelFormat::pf24bit, 0), good32, palette);
       },
       kUnsupported},
      {"source without memory",
       [&] { convertPixelsTo32(noMemory, good32, palette); }, kUnsupported},
      {"8-bit without palette",
       [&] { convertPixelsTo32(record(PixelFormat::pf8bit), good32, nullptr); },
       "The lack of 8-bit image data corresponding color table."},
      {"4-bit without palette",
       [&] { convertPixelsTo32(record(PixelFormat::pf4bit), good32, nullptr); },
       "The lack of 4-bit image data corresponding color table."},
      {"source of the copy not 32-bit",
       [&] { copyPixelsFrom32(record(PixelFormat::pf24bit), good32); },
       "Source image data must be 32-bit pixel format."},
      {"16-bit target",
       [&] { copyPixelsFrom32(good32, record(PixelFormat::pf16bit)); },
       kUnsupported},
      {"target without memory", [&] { copyPixelsFrom32(good32, noMemory); },
       kUnsupported},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errorOf(c.action), c.message) << c.what;
  }
}

// Rows pair from the top of the image: records of the same orientation in
// memory order, of opposite orientations upside down; the smaller width and
// height are copied and nothing else is written.
TEST(PixelCopies, RowGeometry) {
  // Source: 3 x 3, pixel value 10 * memory row + column.
  std::vector<uint32_t> source(9);
  for (int i = 0; i < 9; ++i) source[i] = 10 * (i / 3) + i % 3;
  for (bool sourceBottomUp : {false, true}) {
    for (bool targetBottomUp : {false, true}) {
      TPixelData from;
      InitPixelData(3, 3, 0, reinterpret_cast<uint8_t*>(source.data()),
                    ordinalOf(PixelFormat::pf32bit), sourceBottomUp, from);
      std::vector<uint32_t> target(2 * 4, 0xEEEEEEEE);  // 2 x 2, stride 4 px
      TPixelData to;
      InitPixelData(2, 2, 16, reinterpret_cast<uint8_t*>(target.data()),
                    ordinalOf(PixelFormat::pf32bit), targetBottomUp, to);
      copyPixelsFrom32(from, to);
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
