/*
 * Checks the BMP reader and writer. BmpSpec/buildBmp from the fixtures build files byte by byte,
 * and decodeBmp decodes them. Each test then checks the pixel format, size, palette and raw scan
 * lines. Parameterized suites cover every depth, header size and row order, bit-field masks, and a
 * table of damaged files. Each damaged file must raise InvalidGraphicError with a message naming
 * the file. The little-endian helpers below read and overwrite single header fields, so a valid
 * file can be damaged one field at a time. The writer tests check the header encodeBmp emits and
 * round-trip each pixel format. They also cover whole-file writes, band writes from two threads,
 * and row-by-row reads of large files compared against whole-file decoding.
 */
#include "toolkit/bmp_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/bmp_fixtures.h"
#include "toolkit/errors.h"
#include "toolkit/temp_dir.h"

// Specs name only the fields a case needs; the rest keep their defaults on
// purpose, which GCC 12 warns about for designated initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velumbra {
namespace {

using Bytes = std::vector<uint8_t>;
using testutil::BmpSpec;
using testutil::buildBmp;
using testutil::packRow;
using testutil::put16le;
using testutil::put32le;
using testutil::testPalette;

// Reads a little-endian 16-bit value with no bounds check, so at + 1 must be inside the buffer;
// bytes 0x34, 0x12 give 0x1234.
uint32_t get16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
// Low half first, as in the file: bytes 78 56 34 12 give 0x12345678.
uint32_t get32(const Bytes& b, size_t at) {
  return get16(b, at) | (get16(b, at + 2) << 16);
}
// Writes the low byte first; bits of v above 16 are dropped.
void patch16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Splits v into two 16-bit halves, low half at the lower offset.
void patch32(Bytes& b, size_t at, uint32_t v) {
  patch16(b, at, v & 0xFFFF);
  patch16(b, at + 2, v >> 16);
}

// Offsets of the header fields a test changes.
constexpr size_t kOffBits = 10;
// Offset 14 is both where the info header starts and where its size field sits. The fields from
// kWidth on are at their places in the 40-byte and longer headers, which is what valid8bit() files
// use.
constexpr size_t kHeaderSize = 14;
constexpr size_t kWidth = 18;
constexpr size_t kHeight = 22;
constexpr size_t kPlanes = 26;
constexpr size_t kBitCount = 28;
constexpr size_t kCompression = 30;
constexpr size_t kSizeImage = 34;
constexpr size_t kColorsUsed = 46;

// Extracts the palette index at (x, y) from the packed scan line. At 1 bit the leftmost pixel is
// the byte's top bit: x = 3 reads bit 4 of byte 0. At 4 bits an even x takes the high nibble: x =
// 5 reads the low nibble of byte 2. Other depths take one byte per pixel, so this suits indexed
// bitmaps only.
int indexAt(const Bitmap& b, int x, int y) {
  const uint8_t* row = b.scanLine(y);
  switch (bitsPerPixel(b.pixelFormat())) {
    case 1:
      return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
      return (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
    default:
      return row[x];
  }
}

// Index grid of an indexed bitmap, top row first.
std::vector<std::vector<int>> indices(const Bitmap& b) {
  std::vector<std::vector<int>> grid(b.height());
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) grid[y].push_back(indexAt(b, x, y));
  return grid;
}

// readPixels32 takes the row first, then the column and a count of one pixel.
Pixel32 pixel32(const Bitmap& b, int x, int y) {
  Pixel32 p = 0;
  b.readPixels32(y, x, 1, &p);
  return p;
}

// --- Uncompressed files of every depth, header size and row order --------

struct LayoutCase {
  // Bits per pixel stored in the file.
  int bits;
  // Size of the info header; 12 is the core header.
  uint32_t headerSize;
  // True stores a negative height, so the file's first row is the image's top row.
  bool topDown;
};

// Produces the test-name suffix, e.g. 8bit_header40_topdown, which the name generator below reads
// through a stream.
std::ostream& operator<<(std::ostream& os, const LayoutCase& c) {
  return os << c.bits << "bit_header" << c.headerSize
            << (c.topDown ? "_topdown" : "_bottomup");
}

// Six depths times six header sizes. The core header gives only 4 bottom-up cases (1, 4, 8, 24
// bits), and the other five headers give 30 cases each way, so 64 cases in all.
std::vector<LayoutCase> allLayouts() {
  std::vector<LayoutCase> cases;
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    for (uint32_t header : {12u, 40u, 52u, 56u, 108u, 124u}) {
      // A 32-bit core file is in the broken-file table as an error, so core headers are built here
      // only with the depths they decode.
      if (header == 12 && (bits == 16 || bits == 32)) continue;
      cases.push_back({bits, header, false});
      // Core headers have unsigned heights: no top-down form.
      if (header != 12) cases.push_back({bits, header, true});
    }
  }
  return cases;
}

class BmpLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(BmpLayoutTest, KeepsPixelsPaletteAndRowOrder) {
  const LayoutCase c = GetParam();
  // With 7 pixels a 1- or 4-bit row ends in a partial byte, and most depths need row padding to 4
  // bytes, so both paths get exercised.
  constexpr int kWidth7 = 7, kHeight3 = 3;  // odd width: partial bytes, padding
  // Shifting 1 by 32 would be undefined, so 32 bits takes the full mask directly.
  const uint32_t valueMask =
      c.bits == 32 ? 0xFFFFFFFFu : (uint32_t{1} << c.bits) - 1;
  // A multiplicative mix of the coordinates, masked to the depth, so neighbouring pixels differ
  // and the high and low bits of packed bytes both vary.
  auto value = [&](int x, int y) {
    return ((x * 37u + y * 101u + 13u) * 2654435761u) & valueMask;
  };
  // Rows are packed here in image order; the loop below reorders them into file order.
  std::vector<Bytes> rows;  // image rows, top first
  for (int y = 0; y < kHeight3; ++y) {
    std::vector<uint32_t> values;
    for (int x = 0; x < kWidth7; ++x) values.push_back(value(x, y));
    rows.push_back(packRow(c.bits, values));
  }
  // A negative height marks the file as top-down.
  BmpSpec spec{.headerSize = c.headerSize,
               .width = kWidth7,
               .height = c.topDown ? -kHeight3 : kHeight3,
               .bits = static_cast<uint16_t>(c.bits)};
  // Indexed depths get a full palette of 2^bits entries (256 at 8 bits), so every generated value
  // is a valid index.
  if (c.bits <= 8) spec.palette = testPalette(size_t{1} << c.bits);
  // A bottom-up file stores the bottom row first: for i = 0 it takes rows[2], the last image row.
  for (int i = 0; i < kHeight3; ++i) {
    const Bytes& row = rows[c.topDown ? i : kHeight3 - 1 - i];
    spec.pixels.insert(spec.pixels.end(), row.begin(), row.end());
  }

  const Bitmap bitmap = decodeBmp(buildBmp(spec), "layout.bmp");

  // Plain 16-bit files with no masks are expected to decode as pf15bit, the same default the
  // NoMasksMeansDefault bit-field case expects.
  const PixelFormat expected[] = {PixelFormat::pf1bit,  PixelFormat::pf4bit,
                                  PixelFormat::pf8bit,  PixelFormat::pf15bit,
                                  PixelFormat::pf24bit, PixelFormat::pf32bit};
  const int depthIndex = c.bits == 1    ? 0
                         : c.bits == 4  ? 1
                         : c.bits == 8  ? 2
                         : c.bits == 16 ? 3
                         : c.bits == 24 ? 4
                                        : 5;
  ASSERT_EQ(bitmap.pixelFormat(), expected[depthIndex]);
  ASSERT_EQ(bitmap.width(), kWidth7);
  ASSERT_EQ(bitmap.height(), kHeight3);
  // Direct depths have an empty spec palette, so this also checks they decode without a palette.
  EXPECT_EQ(bitmap.palette(), spec.palette);
  // Only the bytes holding pixels are compared, which skips row padding: at 4 bits, 7 pixels take
  // (28 + 7) / 8 = 4 bytes. scanLine(y) is compared with rows[y] in image order, which checks the
  // reader restored top-first order from either file order.
  const size_t used = (kWidth7 * c.bits + 7) / 8;
  for (int y = 0; y < kHeight3; ++y) {
    EXPECT_EQ(0, std::memcmp(bitmap.scanLine(y), rows[y].data(), used))
        << "row " << y;
  }
  // pixel() must look the index up in the palette, not return the raw value.
  if (c.bits <= 8) {
    EXPECT_EQ(bitmap.pixel(3, 1), colorOf(spec.palette[value(3, 1)]));
  }
}

// The lambda turns each LayoutCase into its test name through operator<<.
INSTANTIATE_TEST_SUITE_P(AllDepths, BmpLayoutTest,
                         ::testing::ValuesIn(allLayouts()),
                         [](const auto& info) {
                           std::ostringstream name;
                           name << info.param;
                           return name.str();
                         });

// biClrUsed = 3 limits the palette to three entries. Indices 7 and 200 lie past it but stay in the
// scan line unchanged, and pixel() reads them as black.
TEST(BmpReader, PaletteSizeComesFromColorsUsedAndIndicesBeyondItAreKept) {
  const BmpSpec spec{.width = 4,
                     .bits = 8,
                     .colorsUsed = 3,
                     .palette = testPalette(3),
                     .pixels = {0, 2, 7, 200}};
  const Bitmap bitmap = decodeBmp(buildBmp(spec), "short.bmp");
  EXPECT_EQ(bitmap.palette(), spec.palette);
  EXPECT_EQ(indices(bitmap), (std::vector<std::vector<int>>{{0, 2, 7, 200}}));
  EXPECT_EQ(bitmap.pixel(1, 0), colorOf(spec.palette[2]));
  EXPECT_EQ(bitmap.pixel(2, 0), kBlack);  // past the palette
}

// --- Bit fields -----------------------------------------------------------

struct BitfieldCase {
  // Used as the test name, so it must be a valid identifier.
  const char* name;
  int bits;
  uint32_t headerSize;
  // The cases use 3 for bit fields and 6 for bit fields with an alpha mask, as their names show.
  uint32_t compression;
  // Red, green and blue masks, then alpha when a fourth is given. A header of 52 or more bytes
  // carries them inside the header, and a 40-byte header has them after it.
  std::vector<uint32_t> masks;
  uint32_t value;  // the one pixel's value in the file
  PixelFormat format;
  Pixel32 expected;  // blue, green, red, alpha as the bitmap reads it
};

std::ostream& operator<<(std::ostream& os, const BitfieldCase& c) {
  return os << c.name;
}

class BmpBitfieldTest : public ::testing::TestWithParam<BitfieldCase> {};

// Kept 15- and 16-bit formats read back by shifting each channel up: R565's red 0x1F becomes 0xF8.
// Converted formats scale to the full range: R444's green 0x8 gives 0x88, and A2R101010's 2-bit
// alpha 1 gives 0x55, which is 255 / 3. A 10-bit 0x200 gives 0x80.
TEST_P(BmpBitfieldTest, PicksFormatAndScalesChannels) {
  const BitfieldCase& c = GetParam();
  const BmpSpec spec{.headerSize = c.headerSize,
                     .bits = static_cast<uint16_t>(c.bits),
                     .compression = c.compression,
                     .masks = c.masks,
                     .pixels = packRow(c.bits, {c.value})};
  const Bitmap bitmap = decodeBmp(buildBmp(spec), "fields.bmp");
  EXPECT_EQ(bitmap.pixelFormat(), c.format);
  EXPECT_EQ(pixel32(bitmap, 0, 0), c.expected);
  // These formats keep the file's pixel bytes as they are, so the scan line must equal them byte
  // for byte. The condition covers 15- and 16-bit, and 32-bit with red at 0xFF0000, which includes
  // X888 and A888.
  const bool kept = c.format == PixelFormat::pf16bit ||
                    c.format == PixelFormat::pf15bit ||
                    (c.format == PixelFormat::pf32bit && c.bits == 32 &&
                     c.masks[0] == 0xFF0000);
  if (kept) {
    EXPECT_EQ(0, std::memcmp(bitmap.scanLine(0), spec.pixels.data(),
                             static_cast<size_t>(c.bits / 8)));
  }
}

// Swapped888 puts red in the low byte, so 0x00112233 reads as red 0x33 and blue 0x11, and the
// format becomes pf24bit. X888 has no alpha mask, yet the top byte 0x12 is still expected back
// unchanged.
INSTANTIATE_TEST_SUITE_P(Masks, BmpBitfieldTest,
                         ::testing::ValuesIn(std::vector<BitfieldCase>{
                             {"R565",
                              16,
                              40,
                              3,
                              {0xF800, 0x07E0, 0x001F},
                              0xF81F,
                              PixelFormat::pf16bit,
                              0xFFF800F8},
                             {"R555",
                              16,
                              40,
                              3,
                              {0x7C00, 0x03E0, 0x001F},
                              0x7C00,
                              PixelFormat::pf15bit,
                              0xFFF80000},
                             {"R555InV3Header",
                              16,
                              56,
                              3,
                              {0x7C00, 0x03E0, 0x001F, 0},
                              0x03E0,
                              PixelFormat::pf15bit,
                              0xFF00F800},
                             {"R444",
                              16,
                              40,
                              3,
                              {0x0F00, 0x00F0, 0x000F},
                              0x0F80,
                              PixelFormat::pf24bit,
                              0xFFFF8800},
                             {"A1555AlphaFields",
                              16,
                              40,
                              6,
                              {0x7C00, 0x03E0, 0x001F, 0x8000},
                              0x801F,
                              PixelFormat::pf32bit,
                              0xFF0000FF},
                             {"A1555ClearInV3Header",
                              16,
                              56,
                              6,
                              {0x7C00, 0x03E0, 0x001F, 0x8000},
                              0x001F,
                              PixelFormat::pf32bit,
                              0x000000FF},
                             {"R565InV2Header",
                              16,
                              52,
                              3,
                              {0xF800, 0x07E0, 0x001F},
                              0x07E0,
                              PixelFormat::pf16bit,
                              0xFF00FC00},
                             {"X888",
                              32,
                              40,
                              3,
                              {0xFF0000, 0xFF00, 0xFF},
                              0x12345678,
                              PixelFormat::pf32bit,
                              0x12345678},
                             {"A888InV5Header",
                              32,
                              124,
                              3,
                              {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                              0x80102030,
                              PixelFormat::pf32bit,
                              0x80102030},
                             {"Swapped888",
                              32,
                              108,
                              3,
                              {0xFF, 0xFF00, 0xFF0000, 0},
                              0x00112233,
                              PixelFormat::pf24bit,
                              0xFF332211},
                             {"R101010",
                              32,
                              40,
                              3,
                              {0x3FF00000, 0x000FFC00, 0x000003FF},
                              (0x3FFu << 20) | (0x200u << 10) | 0x001,
                              PixelFormat::pf24bit,
                              0xFFFF8000},
                             {"A2R101010",
                              32,
                              56,
                              6,
                              {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
                              (1u << 30) | 0x3FF,
                              PixelFormat::pf32bit,
                              0x550000FF},
                             {"NoMasksMeansDefault",
                              16,
                              40,
                              3,
                              {0, 0, 0},
                              0x7C00,
                              PixelFormat::pf15bit,
                              0xFFF80000},
                         }),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// 4 x 2 8-bit image whose 4-byte rows need no padding. Stored bottom-up, the image's top row is 3,
// 2, 1, 0.
BmpSpec valid8bit() {
  return BmpSpec{.width = 4,
                 .height = 2,
                 .bits = 8,
                 .palette = testPalette(4),
                 .pixels = {0, 1, 2, 3, 3, 2, 1, 0}};
}

// Compression 1 is RLE8; the bytes become the compressed pixel data of a 4-entry palette image.
BmpSpec rle8(Bytes data, int width = 4, int height = 2) {
  return BmpSpec{.width = width,
                 .height = height,
                 .bits = 8,
                 .compression = 1,
                 .palette = testPalette(4),
                 .pixels = std::move(data)};
}

// --- RLE ------------------------------------------------------------------

TEST(BmpReader, Rle8RunsAbsoluteDeltaEndOfLineAndEarlyEnd) {
  // clang-format off
  const BmpSpec spec{.width = 6, .height = 4, .bits = 8, .compression = 1,
                     .colorsUsed = 10, .palette = testPalette(10),
                     .pixels = {
      3, 5, 0, 3, 1, 2, 3, 0,  // bottom row: run, odd absolute run + pad,
      0, 0,                    // end of line
      2, 7, 0, 2, 1, 1,        // run, delta one right and one up
      2, 9, 0, 0,              // run in the third row, end of line
      1, 4, 0, 1}};            // top row, end of bitmap
  // clang-format on
  const Bitmap bitmap = decodeBmp(buildBmp(spec), "rle8.bmp");
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::pf8bit);
  EXPECT_EQ(bitmap.palette(), spec.palette);
  // Decoding starts at the bottom row. The bottom row is a run of three 5s, then an absolute run
  // 1, 2, 3 padded to an even byte count. The third row's 7, 7 ends at x = 2, and the delta moves
  // to x = 3 one row up, so the 9s land in columns 3 and 4 of the second row. A final run puts a
  // single 4 at the start of the top row.
  EXPECT_EQ(indices(bitmap),
            (std::vector<std::vector<int>>{{4, 0, 0, 0, 0, 0},
                                           {0, 0, 0, 9, 9, 0},
                                           {7, 7, 0, 0, 0, 0},
                                           {5, 5, 5, 1, 2, 3}}));
  // Unset pixels are index 0, not white.
  EXPECT_EQ(bitmap.pixel(5, 0), colorOf(spec.palette[0]));
}

TEST(BmpReader, Rle4AlternatesNibblesAndPadsAbsoluteRuns) {
  // clang-format off
  const BmpSpec spec{.width = 7, .height = 3, .bits = 4, .compression = 2,
                     .palette = testPalette(16), .pixels = {
      5, 0x12, 0, 0,                    // 1 2 1 2 1, end of line
      0, 3, 0x34, 0x50, 2, 0x67, 0, 0,  // absolute 3 4 5, run 6 7
      0, 2, 2, 0,                       // delta two right
      0, 5, 0x89, 0xAB, 0xC0, 0,        // absolute run of 5: 3 bytes + pad
      0, 1}};
  // clang-format on
  const Bitmap bitmap = decodeBmp(buildBmp(spec), "rle4.bmp");
  EXPECT_EQ(bitmap.pixelFormat(), PixelFormat::pf4bit);
  // The bottom row is a 5-pixel run alternating the nibbles 1 and 2. In the middle row, the
  // absolute run of three takes two bytes, an even count that needs no pad, and is followed by the
  // run 6 7. The top row starts with a delta of two columns, then an absolute run of five whose
  // three bytes are padded to four.
  EXPECT_EQ(indices(bitmap),
            (std::vector<std::vector<int>>{{0, 0, 8, 9, 10, 11, 12},
                                           {3, 4, 5, 6, 7, 0, 0},
                                           {1, 2, 1, 2, 1, 0, 0}}));
}

// Two rows, each closed by end of line, and no end-of-bitmap code. The bottom row is 1 1 and the
// top row is 3 3.
TEST(BmpReader, RleWithoutEndOfBitmapAfterTheLastRowIsAccepted) {
  EXPECT_EQ(indices(decodeBmp(buildBmp(rle8({2, 1, 0, 0, 2, 3, 0, 0}, 2, 2)),
                              "noend.bmp")),
            (std::vector<std::vector<int>>{{3, 3}, {1, 1}}));
}

// --- Broken files ---------------------------------------------------------

Bytes patched(const Bytes& file, size_t at, uint32_t value, int width = 4) {
  // Overwrites one header field in a copy: width 2 writes 16 bits, anything else writes 32.
  Bytes b = file;
  if (width == 2) {
    patch16(b, at, value);
  } else {
    patch32(b, at, value);
  }
  return b;
}

struct BrokenCase {
  const char* name;
  Bytes file;
  // Only has to appear somewhere in the error message, so short fragments such as "is too large"
  // are enough.
  const char* reason;
};

std::ostream& operator<<(std::ostream& os, const BrokenCase& c) {
  return os << c.name;
}

std::vector<BrokenCase> brokenFiles() {
  const Bytes good = buildBmp(valid8bit());
  // Keeps the first n bytes. 10 bytes ends inside the 14-byte file header, and 40 bytes ends
  // inside the 40-byte info header that starts at 14.
  auto cut = [](const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + n);
  };
  Bytes badMagic = good;
  badMagic[0] = 'P';
  // A 12-byte core header with 32 bits; its 4 pixel bytes are zero.
  const BmpSpec core32{.headerSize = 12, .bits = 32, .pixels = Bytes(4)};
  const BmpSpec bitfields16{.bits = 16,
                            .compression = 3,
                            .masks = {0xF800, 0x07E0, 0x001F},
                            .pixels = Bytes(4)};
  // Copies bitfields16 and replaces only its masks, so every mask case differs only in the mask
  // values.
  auto withMasks = [&](std::vector<uint32_t> masks) {
    BmpSpec s = bitfields16;
    s.masks = std::move(masks);
    return buildBmp(s);
  };
  BmpSpec rle8With4Bits = valid8bit();
  rle8With4Bits.bits = 4;
  rle8With4Bits.compression = 1;
  // RLE data with a negative height, which the table expects to be refused.
  BmpSpec topDownRle = rle8({0, 1});
  topDownRle.height = -2;
  BmpSpec noPalette = valid8bit();
  noPalette.palette.clear();
  // Declares a 100000 x 100000 24-bit image over 12 bytes, and the expected error is truncation,
  // not the size limit.
  const BmpSpec huge24{.width = 100000, .height = 100000, .pixels = Bytes(12)};
  // 0x80000000 is the most negative height, which has no positive counterpart in 32 bits; it is
  // expected to count as too large. An offset equal to the file size leaves no pixel byte. The
  // offset 20 points into the info header. Cutting the bit-field file at 54 + 8 keeps two of its
  // three 4-byte masks.
  return {
      {"Empty", {}, "the file is empty"},
      {"BadMagic", badMagic, "no BMP signature"},
      {"TruncatedFileHeader", cut(good, 10), "truncated file header"},
      {"UnknownHeaderSize", patched(good, kHeaderSize, 64),
       "unknown header size 64"},
      {"TruncatedInfoHeader", cut(good, 40), "truncated bitmap header"},
      {"ZeroWidth", patched(good, kWidth, 0), "invalid image size 0 x 2"},
      {"NegativeWidth", patched(good, kWidth, static_cast<uint32_t>(-4)),
       "invalid image size -4 x 2"},
      {"ZeroHeight", patched(good, kHeight, 0), "invalid image size 4 x 0"},
      {"MostNegativeHeight", patched(good, kHeight, 0x80000000u),
       "is too large"},
      {"AbsurdWidth", patched(good, kWidth, 1u << 21), "is too large"},
      {"TwoBits", patched(good, kBitCount, 2, 2),
       "2 bits per pixel is not a bitmap depth"},
      {"Core32Bits", buildBmp(core32), "32 bits per pixel is not"},
      {"Rle8WithFourBits", buildBmp(rle8With4Bits),
       "RLE8 compression with a depth other than 8"},
      {"Rle4WithEightBits", patched(good, kCompression, 2),
       "RLE4 compression with a depth other than 4"},
      {"BitfieldsWith8Bits", patched(good, kCompression, 3),
       "bit fields with a depth other than 16 or 32"},
      {"Jpeg", patched(good, kCompression, 4), "JPEG or PNG"},
      {"UnknownCompression", patched(good, kCompression, 99),
       "unknown compression 99"},
      {"TopDownRle", buildBmp(topDownRle),
       "RLE compression in a top-down bitmap"},
      {"OffsetOutsideFile", patched(good, kOffBits, good.size()),
       "pixel data offset outside the file"},
      {"OffsetInsideHeader", patched(good, kOffBits, 20),
       "pixel data offset inside the bitmap header"},
      {"MissingPalette", buildBmp(noPalette), "missing colour table"},
      {"TruncatedPixels", cut(good, good.size() - 1), "truncated pixel data"},
      {"HugeSizeLittleData", buildBmp(huge24), "truncated pixel data"},
      {"TruncatedMasks", cut(buildBmp(bitfields16), 54 + 8),
       "truncated bit field masks"},
      {"OverlappingMasks", withMasks({0xFF00, 0x0FF0, 0x000F}),
       "invalid bit field masks"},
      {"GappedMask", withMasks({0xF00F, 0x0FF0, 0}), "invalid bit field masks"},
      {"MaskBeyondDepth", withMasks({0x1F0000, 0x07E0, 0x001F}),
       "invalid bit field masks"},
      {"RleRunPastRowEnd", buildBmp(rle8({5, 1, 0, 1})),
       "RLE run outside the image"},
      {"RleAbsolutePastRowEnd", buildBmp(rle8({2, 1, 0, 3, 1, 2, 3, 0})),
       "RLE run outside the image"},
      {"RleDeltaAboveTop", buildBmp(rle8({0, 2, 0, 2, 0, 1})),
       "RLE delta outside the image"},
      {"RleDeltaPastRowEnd", buildBmp(rle8({0, 2, 5, 0, 0, 1})),
       "RLE delta outside the image"},
      {"RlePastLastRow", buildBmp(rle8({0, 0, 0, 0, 1, 1, 0, 1})),
       "RLE run outside the image"},
      {"RleTruncated", buildBmp(rle8({2, 1, 0, 0, 1})), "truncated RLE data"},
      {"RleTruncatedDelta", buildBmp(rle8({0, 2, 1})), "truncated RLE data"},
      {"RleTruncatedAbsolute", buildBmp(rle8({0, 4, 1, 2})),
       "truncated RLE data"},
      {"RleLyingSize", buildBmp(rle8({0, 1}, 60000, 60000)),
       "compressed data too short for the image size"},
  };
}

class BmpBrokenTest : public ::testing::TestWithParam<BrokenCase> {};

// rfind at position 0 tests that the message starts with the quoted file name; the reason may then
// appear anywhere after it.
TEST_P(BmpBrokenTest, RaisesInvalidGraphicNamingTheFile) {
  const BrokenCase& c = GetParam();
  try {
    decodeBmp(c.file, "broken.bmp");
    FAIL() << "decoded a broken file";
  } catch (const InvalidGraphicError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.rfind("\"broken.bmp\" is not a valid bitmap: ", 0), 0u)
        << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, BmpBrokenTest,
                         ::testing::ValuesIn(brokenFiles()),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// Harmless differences of real files decode to the same picture.
TEST(BmpReader, ToleratesHarmlessDifferences) {
  // Each variant below must decode to the same index grid as the untouched file.
  const BmpSpec spec = valid8bit();
  const Bytes good = buildBmp(spec);
  const Bitmap expected = decodeBmp(good, "good.bmp");
  Bytes extra = good;
  extra.insert(extra.end(), {1, 2, 3, 4, 5});
  BmpSpec gap = spec;
  // 14 + 40 header bytes, then the 4-entry palette's 16 bytes, then 6 unused bytes before the
  // pixels start.
  gap.offBits = 14 + 40 + 16 + 6;  // unused bytes before the pixels
  BmpSpec noPadding = valid8bit();
  noPadding.width = 3;
  // Width 3 gives 4-byte rows with one pad byte. The file's last row is the image's top row, and
  // it ends without its pad.
  noPadding.pixels = {0, 1, 2, 0, 3, 2, 1};  // the last row's padding is gone
  // Offset 2 is the file-size field. The planes count is written as 16 bits.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"bfSize zero", patched(good, 2, 0)},
      {"bfSize huge", patched(good, 2, 0xFFFFFFFF)},
      {"biSizeImage zero", patched(good, kSizeImage, 0)},
      {"biSizeImage wrong", patched(good, kSizeImage, 12345)},
      {"planes zero", patched(good, kPlanes, 0, 2)},
      {"colours used past the depth", patched(good, kColorsUsed, 1000)},
      {"extra bytes at the end", extra},
      {"gap before the pixels", buildBmp(gap)},
  };
  for (const auto& [label, file] : cases) {
    SCOPED_TRACE(label);
    const Bitmap bitmap = decodeBmp(file, "lenient.bmp");
    EXPECT_EQ(indices(bitmap), indices(expected));
  }
  // biClrUsed 1000 on an 8-bit file declares 256 entries; only the 4 before
  // the pixel data are there.
  EXPECT_EQ(decodeBmp(patched(good, kColorsUsed, 1000), "x").palette(),
            spec.palette);
  // The bottom row is 0, 1, 2 from the first stored row, and the top row is 3, 2, 1 from the
  // unpadded last row.
  EXPECT_EQ(indices(decodeBmp(buildBmp(noPadding), "nopad.bmp")),
            (std::vector<std::vector<int>>{{3, 2, 1}, {0, 1, 2}}));
}

// Every prefix of a valid file and many damaged copies either decode or
// raise InvalidGraphicError: never a crash or an over-read (run under ASan).
TEST(BmpReader, TruncatedAndDamagedFilesNeverCrash) {
  // A 124-byte header with masks that put red in the low byte.
  const BmpSpec fields{.headerSize = 124,
                       .width = 3,
                       .height = 2,
                       .bits = 32,
                       .compression = 3,
                       .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000},
                       .pixels = Bytes(24, 0x5A)};
  // A core-header 1-bit seed, four pixels per row.
  const BmpSpec core{.headerSize = 12,
                     .width = 4,
                     .height = 2,
                     .bits = 1,
                     .palette = testPalette(2),
                     .pixels = Bytes(8, 0xA5)};
  // Built through the RLE8 helper, then switched to 4 bits and compression 2, which makes it RLE4.
  BmpSpec rle4 = rle8({3, 0x12, 0, 0, 0, 3, 0x45, 0x60, 0, 1});
  rle4.bits = 4;
  rle4.compression = 2;
  const std::vector<Bytes> seeds = {
      buildBmp(valid8bit()),
      buildBmp(core),
      buildBmp(fields),
      buildBmp(rle8({2, 1, 0, 2, 1, 0, 1, 2, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1})),
      buildBmp(rle4),
  };
  // Only InvalidGraphicError is caught; any other exception escapes and fails the test.
  auto tryDecode = [](const Bytes& file) {
    try {
      const Bitmap b = decodeBmp(file, "fuzz.bmp");
      // Read every pixel of small results so that a wrong geometry would
      // show under ASan.
      if (int64_t{b.width()} * b.height() <= (1 << 16)) {
        // Bitmaps larger than 65536 pixels are decoded but not read back.
        std::vector<Pixel32> row(static_cast<size_t>(b.width()));
        for (int y = 0; y < b.height(); ++y) b.readRow32(y, row.data());
      }
    } catch (const InvalidGraphicError&) {
    }
  };
  // The seeds must decode undamaged, so any failure below comes from the cutting or damage.
  for (const Bytes& seed : seeds) ASSERT_NO_THROW(decodeBmp(seed, "seed.bmp"));
  // A fixed seed gives the same damaged copies on every run.
  std::mt19937 random(20240611);
  for (const Bytes& seed : seeds) {
    // Every proper prefix, from the empty file up to one byte short.
    for (size_t length = 0; length < seed.size(); ++length) {
      tryDecode(Bytes(seed.begin(), seed.begin() + length));
    }
    // Each round overwrites 1 to 4 random bytes of a fresh copy. The same byte may be hit twice,
    // or rewritten with its old value.
    for (int round = 0; round < 3000; ++round) {
      Bytes damaged = seed;
      const int flips = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < flips; ++i) {
        damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
      }
      tryDecode(damaged);
    }
  }
}

// --- Writer ---------------------------------------------------------------

class BmpRoundTripTest : public ::testing::TestWithParam<PixelFormat> {};

// A 5 x 3 bitmap of the format with a different colour in every pixel the
// format can hold (alpha too in 32-bit, a palette of its own when indexed).
Bitmap patterned(PixelFormat format) {
  // 1-bit bitmaps keep the palette the constructor gives them; 8 and 4 bits get their own.
  Bitmap bitmap(5, 3, format);
  if (format == PixelFormat::pf8bit) bitmap.setPalette(testPalette(7));
  if (format == PixelFormat::pf4bit) bitmap.setPalette(testPalette(16));
  for (int y = 0; y < 3; ++y) {
    std::vector<Pixel32> row(5);
    for (int x = 0; x < 5; ++x) {
      // Indexed pixels cycle through the palette: at 8 bits, pixel n = 9 takes entry 9 % 7 = 2.
      // Direct formats get n * 0x01030507 + 0x40102030, so pixel 1 is 0x41133537, distinct in
      // every byte.
      const size_t n = static_cast<size_t>(y * 5 + x);
      row[x] = isIndexed(format)
                   ? pixelFromColor(
                         colorOf(bitmap.palette()[n % bitmap.palette().size()]))
                   : static_cast<Pixel32>(n * 0x01030507u + 0x40102030u);
    }
    // Written as 32-bit pixels, so writeRow32 converts them into the format; the 15- and 16-bit
    // channels are reduced.
    bitmap.writeRow32(y, row.data());
  }
  return bitmap;
}

TEST_P(BmpRoundTripTest, WritesUncompressedBottomUpAndReadsBack) {
  const PixelFormat format = GetParam();
  const Bitmap bitmap = patterned(format);
  // The file must hold the bitmap's own bytes unchanged after the headers: same stride, same
  // padding, rows in bitmap order.
  const Bytes file = encodeBmp(bitmap);

  // Only pf16bit writes masks (the 5-6-5 set); pf15bit is written uncompressed, since plain 16-bit
  // files decode as 5-5-5.
  const bool fields = format == PixelFormat::pf16bit;
  const size_t paletteSize = bitmap.palette().size();
  // 14 + 40 header bytes, 12 bytes of masks for pf16bit, then 4 bytes per palette entry: pf8bit
  // gives 54 + 28 = 82.
  const size_t offBits = 54 + (fields ? 12 : 0) + 4 * paletteSize;
  ASSERT_EQ(file.size(), offBits + bitmap.byteSize());
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(get32(file, 2), file.size());
  EXPECT_EQ(get32(file, kOffBits), offBits);
  EXPECT_EQ(get32(file, kHeaderSize), 40u);
  EXPECT_EQ(get32(file, kWidth), 5u);
  EXPECT_EQ(get32(file, kHeight), 3u);  // positive: bottom-up
  EXPECT_EQ(get16(file, kPlanes), 1u);
  EXPECT_EQ(get16(file, kBitCount),
            static_cast<uint32_t>(bitsPerPixel(format)));
  EXPECT_EQ(get32(file, kCompression), fields ? 3u : 0u);
  EXPECT_EQ(get32(file, kSizeImage), bitmap.byteSize());
  // Both 32-bit fields at 38 and 42 must hold the same fixed value.
  EXPECT_EQ(get32(file, 38), 3780u);
  EXPECT_EQ(get32(file, 42), 3780u);
  EXPECT_EQ(get32(file, kColorsUsed), paletteSize);
  if (fields) {
    EXPECT_EQ(get32(file, 54), 0xF800u);
    EXPECT_EQ(get32(file, 58), 0x07E0u);
    EXPECT_EQ(get32(file, 62), 0x001Fu);
  }
  EXPECT_EQ(
      0, std::memcmp(file.data() + offBits, bitmap.bits(), bitmap.byteSize()));

  const Bitmap back = decodeBmp(file, "roundtrip.bmp");
  // pfDevice has no file depth of its own and is expected to come back as pf32bit.
  EXPECT_EQ(back.pixelFormat(),
            format == PixelFormat::pfDevice ? PixelFormat::pf32bit : format);
  EXPECT_EQ(back.palette(), bitmap.palette());
  ASSERT_EQ(back.byteSize(), bitmap.byteSize());
  EXPECT_EQ(0, std::memcmp(back.bits(), bitmap.bits(), bitmap.byteSize()));
}

// The names are indexed by ordinalOf, so their order must match the enum's ordinals; Custom is
// listed but not instantiated here.
std::string formatName(const ::testing::TestParamInfo<PixelFormat>& info) {
  static const char* const kNames[] = {"Device", "1bit",  "4bit",
                                       "8bit",   "15bit", "16bit",
                                       "24bit",  "32bit", "Custom"};
  return kNames[ordinalOf(info.param)];
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormat, BmpRoundTripTest,
    ::testing::Values(PixelFormat::pf1bit, PixelFormat::pf4bit,
                      PixelFormat::pf8bit, PixelFormat::pf15bit,
                      PixelFormat::pf16bit, PixelFormat::pf24bit,
                      PixelFormat::pf32bit, PixelFormat::pfDevice),
    formatName);

// A valid file is written first so the test can check a refused write leaves it untouched.
TEST(BmpWriter, RefusesAnEmptyBitmapAndKeepsTheOldFile) {
  testutil::TempDir dir;
  const std::string path = dir.file("old.bmp");
  writeBmpFile(patterned(PixelFormat::pf24bit), path);
  const Bytes before = testutil::readBytes(path);
  EXPECT_THROW(encodeBmp(Bitmap()), InvalidGraphicError);
  // A zero height is refused like a default-constructed bitmap.
  EXPECT_THROW(encodeBmp(Bitmap(4, 0, PixelFormat::pf24bit)),
               InvalidGraphicError);
  try {
    writeBmpFile(Bitmap(), path);
    FAIL() << "wrote an empty bitmap";
  } catch (const InvalidGraphicError& e) {
    // The file writer's message must contain the path it was asked to write.
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
  }
  EXPECT_EQ(testutil::readBytes(path), before);
  // Only the old file may remain in the directory; no other entry is left behind.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"old.bmp"});
}

// The old file is 1000 bytes, and the new one is 54 + 3 rows x 16 bytes = 102, so the write must
// shorten the file, not only overwrite its start.
TEST(BmpFiles, WriteReplacesTheFileAndReadGivesItBack) {
  testutil::TempDir dir;
  const std::string path = dir.file("out.bmp");
  testutil::writeBytes(path, Bytes(1000, 0xEE));
  const Bitmap bitmap = patterned(PixelFormat::pf24bit);
  bitmap.saveToFile(path);
  EXPECT_EQ(testutil::readBytes(path), encodeBmp(bitmap));
  Bitmap loaded;
  loaded.loadFromFile(path);
  EXPECT_EQ(loaded.pixelFormat(), PixelFormat::pf24bit);
  EXPECT_EQ(0, std::memcmp(loaded.bits(), bitmap.bits(), bitmap.byteSize()));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.bmp"});
}

// Over an existing file the writer pushes data out as it goes, every few
// megabytes; bands from two threads in any order must still give the bytes
// of the whole bitmap, whatever was there before.
TEST(BmpFiles, BandsFromThreadsOverAnOldFileGiveTheWholeBitmapsBytes) {
  testutil::TempDir dir;
  // 1001 pixels x 3 bytes = 3003, padded to 3004 per row; 3000 rows make about 9 MB.
  const int width = 1001, height = 3000, band = 32;  // 9 MB, padded rows
  Bitmap bitmap(width, height, PixelFormat::pf24bit);
  std::mt19937 random(3);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.scanLine(y);
    for (int x = 0; x < width * 3; ++x) row[x] = static_cast<uint8_t>(random());
  }
  // The bands are copied from scan lines of this stride, so it must equal the file's row stride.
  const size_t stride = bitmap.stride();
  for (const bool existing : {true, false}) {
    SCOPED_TRACE(existing ? "replacing" : "new");
    const std::string path = dir.file(existing ? "old.bmp" : "new.bmp");
    // A 20 MiB old file is longer than the result, so leftover bytes past the new end would show.
    if (existing) testutil::writeBytes(path, Bytes(20 << 20, 0xEE));
    writeBmp24Bands(path, width, height, [&](BmpBandSink& sink) {
      // Starts at band row (93 - first) * 32 and steps down 64 rows. From 2976 this thread writes
      // 2976, 2912, ..., 32, and the other thread writes 2944, ..., 0. The top band starting at
      // 2976 has only 24 rows.
      auto put = [&](int first) {  // every other band, from the bottom up
        std::vector<uint8_t> rows(stride * band);
        for (int top = (height / band - first) * band; top >= 0; top -= 2 * band) {
          const int count = std::min(band, height - top);
          // Rows are copied bottom row first within each band, the file's bottom-up order; top
          // still names the band's top image row.
          for (int i = 0; i < count; ++i) {
            std::memcpy(rows.data() + i * stride,
                        bitmap.scanLine(top + count - 1 - i), stride);
          }
          sink.putBand(top, count, rows.data());
        }
      };
      // Both threads write into the same sink at once, in interleaved order.
      std::thread other(put, 1);
      put(0);
      other.join();
    });
    EXPECT_EQ(testutil::readBytes(path), encodeBmp(bitmap));
  }
}

TEST(BmpFiles, ReadErrorsNameThePath) {
  testutil::TempDir dir;
  const std::string missing = dir.file("missing.bmp");
  // A missing file raises FileError, not InvalidGraphicError.
  EXPECT_THROW(readBmpFile(missing), FileError);
  const std::string broken = dir.file("scan.bmp");
  // Only 4 bytes, shorter than the 14-byte file header.
  testutil::writeBytes(broken, {'B', 'M', 0, 0});
  try {
    readBmpFile(broken);
    FAIL() << "read a broken file";
  } catch (const InvalidGraphicError& e) {
    // The whole message is fixed: the quoted path, then the reason.
    EXPECT_EQ(
        std::string(e.what()),
        "\"" + broken + "\" is not a valid bitmap: truncated file header");
  }
}

// Files past the first 64 KiB whose rows are plain 24- or 32-bit pixels
// are read straight into the bitmap; every layout must give what decoding
// the whole file gives, and a file cut short the same error.
TEST(BmpFiles, LargeFilesReadRowByRowAsWhole) {
  testutil::TempDir dir;
  std::mt19937 random(7);
  const struct {
    const char* name;
    uint16_t bits;
    int32_t height;  // negative: top-down
    uint32_t compression;
    std::vector<uint32_t> masks;
  } cases[] = {
      {"24 bottom-up", 24, 90, 0, {}},
      {"24 top-down", 24, -90, 0, {}},
      {"32 bottom-up", 32, 70, 0, {}},
      {"32 bit fields with alpha", 32, -70, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
      {"16 bit, read whole", 16, 150, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpSpec spec;
    // Mask cases need a 56-byte header to carry four masks in the header.
    spec.headerSize = c.masks.empty() ? 40 : 56;
    spec.width = 301;  // rows with padding
    spec.height = c.height;
    spec.bits = c.bits;
    spec.compression = c.compression;
    spec.masks = c.masks;
    // Rows are padded to 4 bytes: 24-bit 903 becomes 904 and 16-bit 602 becomes 604, while 32-bit
    // 1204 needs none. At 904 x 90, 1204 x 70 and 604 x 150 bytes, every file is past 64 KiB.
    const size_t stride = (301 * c.bits / 8 + 3) / 4 * 4;
    spec.pixels.resize(stride * static_cast<size_t>(std::abs(c.height)));
    for (uint8_t& byte : spec.pixels) byte = static_cast<uint8_t>(random());
    const Bytes file = buildBmp(spec);
    ASSERT_GT(file.size(), 64u * 1024);
    const std::string path = dir.file("large.bmp");
    testutil::writeBytes(path, file);
    const Bitmap read = readBmpFile(path);
    // Decoded under the path name so both paths name the file the same way.
    const Bitmap decoded = decodeBmp(file, path);
    ASSERT_EQ(read.pixelFormat(), decoded.pixelFormat());
    ASSERT_EQ(read.height(), decoded.height());
    // Row order and layout of both results must match byte for byte.
    EXPECT_EQ(0, std::memcmp(read.bits(), decoded.bits(), decoded.byteSize()));

    // The last row's padding may be missing; one byte less is damage.
    const size_t padding = stride - 301 * c.bits / 8;
    testutil::writeBytes(path, Bytes(file.begin(), file.end() - padding));
    EXPECT_NO_THROW(readBmpFile(path));
    testutil::writeBytes(path, Bytes(file.begin(), file.end() - padding - 1));
    try {
      readBmpFile(path);
      FAIL() << "read a truncated file";
    } catch (const InvalidGraphicError& e) {
      EXPECT_EQ(std::string(e.what()),
                "\"" + path + "\" is not a valid bitmap: truncated pixel data");
    }
  }
}

}  // namespace
}  // namespace velumbra
