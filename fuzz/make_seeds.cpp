// Writes the fuzz targets' first corpora: small valid files of every layout
// the readers handle, made by the tests' own fixture builders and our own
// writers, one folder per target under the folder given.
//
// Usage: make_seeds OUT_DIR
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "imaging/ico_codec.h"
#include "imaging/image_fixtures.h"
#include "imaging/metafile_fixtures.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/bmp_fixtures.h"

namespace {

using namespace velumbra;
using testutil::Bytes;
namespace fs = std::filesystem;

// Set from the command line in main before any seed function runs; every file path is built under
// it.
fs::path gRoot;

// Each call makes the target's folder first; create_directories does nothing when the folder
// already exists, so many seeds can share one target.
void seed(const std::string& target, const std::string& name,
          const Bytes& bytes) {
  const fs::path dir = gRoot / target;
  fs::create_directories(dir);
  testutil::writeBytes((dir / name).string(), bytes);
}

void seedText(const std::string& target, const std::string& name,
              const std::string& text) {
  // The bytes are copied from the string's iterators, so NUL bytes inside the text, as in the
  // command-line seeds, reach the file.
  seed(target, name, Bytes(text.begin(), text.end()));
}

// A bitmap whose every byte differs from its neighbours, so that row order,
// padding and palette mistakes show.
Bitmap patterned(int width, int height, PixelFormat format) {
  Bitmap bitmap(width, height, format);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bitmap.scanLine(y);
    // The loop runs over the stride, not the width, so padding bytes and packed low-depth pixels
    // get the pattern too; for example, row 1, byte 7 holds 7*37+11 = 270, which wraps to 14.
    for (int x = 0; x < bitmap.stride(); ++x) row[x] = uint8_t(x * 37 + y * 11);
  }
  return bitmap;
}

void bmpSeeds() {
  // Each format is written by the toolkit's own writer at an odd width of 5, so that most rows
  // need padding at the end.
  const std::pair<const char*, PixelFormat> formats[] = {
      {"1bit", PixelFormat::pf1bit},   {"4bit", PixelFormat::pf4bit},
      {"8bit", PixelFormat::pf8bit},   {"15bit", PixelFormat::pf15bit},
      {"16bit", PixelFormat::pf16bit}, {"24bit", PixelFormat::pf24bit},
      {"32bit", PixelFormat::pf32bit}};
  for (const auto& [name, format] : formats) {
    seed("bmp", std::string(name) + ".bmp", encodeBmp(patterned(5, 3, format)));
  }
  using testutil::BmpSpec;
  using testutil::buildBmp;
  using testutil::packRow;
  // A 12-byte core header, the oldest layout; each 2-pixel 8-bit row carries two bytes of padding.
  seed("bmp", "core_8bit.bmp",
       buildBmp({.headerSize = 12, .width = 2, .height = 2, .bits = 8,
                 .palette = testutil::testPalette(256),
                 .pixels = {1, 2, 0, 0, 3, 4, 0, 0}}));
  // The negative height stores rows top to bottom; each 6-byte row of two 24-bit pixels is padded
  // to 8.
  seed("bmp", "topdown_24bit.bmp",
       buildBmp({.width = 2, .height = -2, .bits = 24,
                 .pixels = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}}));
  // Run-length coded 8-bit pixels with a palette of only ten entries, as colorsUsed declares.
  seed("bmp", "rle8.bmp",
       buildBmp({.width = 6, .height = 3, .bits = 8, .compression = 1,
                 .colorsUsed = 10, .palette = testutil::testPalette(10),
                 .pixels = {3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 2, 7, 0, 2, 1, 1,
                            2, 9, 0, 0, 0, 1}}));
  // Run-length coded 4-bit pixels at an odd width of 7, so runs can end in half a byte.
  seed("bmp", "rle4.bmp",
       buildBmp({.width = 7, .height = 2, .bits = 4, .compression = 2,
                 .palette = testutil::testPalette(16),
                 .pixels = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 2, 0x67, 0, 1}}));
  // Bit-field masks give a 5-6-5 split of each 16-bit pixel.
  seed("bmp", "fields_565.bmp",
       buildBmp({.width = 2, .height = 1, .bits = 16, .compression = 3,
                 .masks = {0xF800, 0x07E0, 0x001F},
                 .pixels = packRow(16, {0x1234, 0xFEDC})}));
  // The 124-byte header with four masks: three 10-bit colour fields and a 2-bit alpha field in
  // each 32-bit pixel.
  seed("bmp", "v5_fields_alpha.bmp",
       buildBmp({.headerSize = 124, .width = 2, .height = 1, .bits = 32,
                 .compression = 3,
                 .masks = {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000},
                 .pixels = packRow(32, {0x12345678, 0x9ABCDEF0})}));
}

// An icon entry of `bits` bits, `side` x `side` pixels, with a checked mask.
testutil::IcoEntry dibIcon(int side, int bits) {
  // Only depths of 8 bits or fewer get a palette, with 1 << bits entries (2, 16 or 256); i * 40
  // wraps past 255 from i = 7 on.
  std::vector<testutil::Rgb> palette;
  if (bits <= 8) {
    for (int i = 0; i < (1 << bits); ++i) {
      palette.push_back({uint8_t(i * 40), uint8_t(255 - i), uint8_t(i * 7)});
    }
  }
  // The pixel rows and the 1-bit mask rows are each sized by rowStride for `side` pixels, so their
  // lengths differ for the same icon.
  const int rowBytes = int(rowStride(side, bits));
  const int maskBytes = int(rowStride(side, 1));
  return {testutil::dibEntry(
              side, side, bits, palette,
              testutil::rowsOf(rowBytes, side,
                               [](int x, int y) { return uint8_t(x * 5 + y); }),
              testutil::rowsOf(maskBytes, side,
                               [](int x, int y) { return (x + y) % 2 ? 0xAA : 0x55; })),
          side, side, bits};
}

void icoSeeds() {
  // One 4x4 icon for each depth the entry parser handles.
  for (int bits : {1, 4, 8, 24, 32}) {
    seed("ico", "dib_" + std::to_string(bits) + "bit.ico",
         testutil::makeIco({dibIcon(4, bits)}));
  }
  const Bytes png = testutil::tinyPng();
  // A directory holding a PNG entry and a DIB entry, so both kinds are read from one file.
  seed("ico", "png_and_dib.ico",
       testutil::makeIco({{png, 2, 2, 32}, dibIcon(8, 8)}));
  // The icon writer's own output, non-square at 3x5.
  seed("ico", "written.ico", encodeIco(patterned(3, 5, PixelFormat::pf32bit)));
}

void pngSeeds() {
  using testutil::PngSpec;
  using testutil::rowsOf;
  auto pattern = [](int x, int y) { return uint8_t(x * 29 + y * 71); };
  struct Layout {
    const char* name;
    int colorType, bitDepth, bytesPerRow;
  };
  // bytesPerRow is three pixels times channels times depth, rounded up to whole bytes: grey1 needs
  // 3 bits and so 1 byte, grey4 needs 12 bits and so 2 bytes, rgba16 needs 3*4*2 = 24 bytes.
  const Layout layouts[] = {
      {"grey1", PNG_COLOR_TYPE_GRAY, 1, 1},
      {"grey4", PNG_COLOR_TYPE_GRAY, 4, 2},
      {"grey8", PNG_COLOR_TYPE_GRAY, 8, 3},
      {"grey16", PNG_COLOR_TYPE_GRAY, 16, 6},
      {"grey_alpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 6},
      {"rgb8", PNG_COLOR_TYPE_RGB, 8, 9},
      {"rgb16", PNG_COLOR_TYPE_RGB, 16, 18},
      {"rgba8", PNG_COLOR_TYPE_RGBA, 8, 12},
      {"rgba16", PNG_COLOR_TYPE_RGBA, 16, 24},
  };
  for (const Layout& l : layouts) {
    PngSpec spec{.width = 3, .height = 3, .colorType = l.colorType,
                 .bitDepth = l.bitDepth,
                 .rows = rowsOf(l.bytesPerRow, 3, pattern)};
    seed("png", std::string(l.name) + ".png", testutil::makePng(spec));
    // Only the 8-bit RGB layout also gets an interlaced file and a tRNS file; interlace is
    // switched off again so that the tRNS file is not interlaced.
    if (l.bitDepth == 8 && l.colorType == PNG_COLOR_TYPE_RGB) {
      spec.interlace = true;
      seed("png", "rgb8_interlaced.png", testutil::makePng(spec));
      spec.interlace = false;
      spec.trnsColor = true;
      spec.trnsValue = {0, 29, 71, 0, 0};
      seed("png", "rgb8_trns.png", testutil::makePng(spec));
    }
  }
  // A 4-bit palette of three colours, with tRNS alpha for only the first two; each 4-pixel row
  // packs two pixels per byte, and every index is 0 to 2.
  PngSpec palette{.width = 4, .height = 2, .colorType = PNG_COLOR_TYPE_PALETTE,
                  .bitDepth = 4,
                  .palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                  .trnsAlpha = {0, 128},
                  .rows = {Bytes{0x01, 0x20}, Bytes{0x12, 0x00}}};
  seed("png", "palette4_trns.png", testutil::makePng(palette));
}

void gifSeeds() {
  const std::vector<testutil::Rgb> table = {
      {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  // One frame that fills the whole 3x2 canvas, with six indices into the global table.
  seed("gif", "one_frame.gif",
       testutil::makeGif(3, 2, table, {{0, 0, 3, 2, {0, 1, 2, 3, 2, 1}}}));
  // A frame smaller than the 4x3 canvas and placed away from its corner, with a transparent index.
  seed("gif", "offset_transparent.gif",
       testutil::makeGif(4, 3, table,
                         {{1, 1, 2, 2, {1, 2, 3, 0}, 0}}, 2));
  // Nine rows put rows in each of the four interlace passes: rows 0 and 8, then 4, then 2 and 6,
  // then the odd rows.
  Bytes indices(2 * 9);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t(i % 4);
  seed("gif", "interlaced.gif",
       testutil::makeGif(2, 9, table,
                         {{0, 0, 2, 9, indices, -1, true}}));
  // No global table: each frame carries its own local table, and the second frame covers a single
  // pixel.
  seed("gif", "local_table_two_frames.gif",
       testutil::makeGif(3, 1, {},
                         {{0, 0, 3, 1, {0, 1, 1}, -1, false, table},
                          {1, 0, 1, 1, {3}, -1, false, table}}));
}

void jpegSeeds() {
  // One 8x8 block, so each sampling layout fits in a single block.
  Bytes bgr(8 * 8 * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t(i * 13);
  seed("jpeg", "bgr_444.jpg", testutil::makeJpeg(bgr, 8, 8, TJPF_BGR, TJSAMP_444));
  seed("jpeg", "bgr_420.jpg", testutil::makeJpeg(bgr, 8, 8, TJPF_BGR, TJSAMP_420));
  // Greyscale takes the first 64 bytes, one byte for each pixel of the 8x8 block.
  const Bytes grey(bgr.begin(), bgr.begin() + 64);
  seed("jpeg", "grey.jpg", testutil::makeJpeg(grey, 8, 8, TJPF_GRAY, TJSAMP_GRAY));
  // Four bytes per pixel for the CMYK layout.
  Bytes cmyk(8 * 8 * 4);
  for (size_t i = 0; i < cmyk.size(); ++i) cmyk[i] = uint8_t(i * 7);
  seed("jpeg", "cmyk.jpg", testutil::makeJpeg(cmyk, 8, 8, TJPF_CMYK, TJSAMP_444));
}

void tiffSeeds() {
  using testutil::TiffSpec;
  auto pattern = [](int x, int y) { return uint8_t(x * 23 + y * 59); };
  struct Layout {
    const char* name;
    int samples, bits, photometric, compression, extraSample;
    bool tiled;
  };
  const Layout layouts[] = {
      {"rgb", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, -1, false},
      {"rgb_lzw", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW, -1, false},
      {"rgb_deflate", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, -1, false},
      {"rgb_packbits", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, -1, false},
      {"rgba", 4, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, EXTRASAMPLE_UNASSALPHA, false},
      {"rgb16", 3, 16, PHOTOMETRIC_RGB, COMPRESSION_NONE, -1, false},
      {"grey8", 1, 8, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, -1, false},
      {"bilevel", 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, -1, false},
      {"rgb_tiled", 3, 8, PHOTOMETRIC_RGB, COMPRESSION_NONE, -1, true},
  };
  for (const Layout& l : layouts) {
    const int width = 5, height = 3;
    TiffSpec spec{.width = width, .height = height, .samples = l.samples,
                  .bits = l.bits, .photometric = l.photometric,
                  .compression = l.compression, .extraSample = l.extraSample,
                  .tiled = l.tiled};
    // Row bytes are rounded up from bits: rgb gives 5*3*8 = 120 bits and so 15 bytes, bilevel
    // gives 5 bits and so 1 byte, rgb16 gives 30 bytes.
    spec.rows = testutil::rowsOf((width * l.samples * l.bits + 7) / 8, height,
                                 pattern);
    seed("tiff", std::string(l.name) + ".tif", testutil::makeTiff(spec));
  }
  // An 8-bit palette image needs 256 colour-map entries in each channel, so all three are filled
  // even though only red varies.
  TiffSpec palette{.width = 4, .height = 2, .samples = 1, .bits = 8,
                   .photometric = PHOTOMETRIC_PALETTE};
  palette.red.assign(256, 0);
  palette.green.assign(256, 0);
  palette.blue.assign(256, 0);
  // Multiplying by 257 spreads 0..255 over the 16-bit range, so 255 maps to 65535.
  for (int i = 0; i < 256; ++i) palette.red[i] = uint16_t(i * 257);
  palette.rows = testutil::rowsOf(4, 2, pattern);
  seed("tiff", "palette.tif", testutil::makeTiff(palette));
}

// Settings: a section line, a key line, a value line, then the file.
void profileSeeds() {
  // The file part uses CRLF line ends, a quoted value and a second section after a blank line.
  seedText("profile", "window.ini",
           "Settings\nfuzziness\n40\n"
           "[Settings]\r\nfuzziness=35\r\ncolor=0x0000FF\r\n"
           "path=\"/home/me/scans/\"\r\n\r\n[Other]\r\nkey=value\r\n");
  // A padded value after the key line, and a file with a UTF-8 byte order mark, a comment, a
  // spaced section name, a key in another case and single quotes.
  seedText("profile", "quoted.ini",
           "Main\npath\n ' padded '\n"
           "\xEF\xBB\xBF; comment\n[ main ]\n  PATH =  'x y'  \nmode=1\n");
  // The section named on the first line is not in the file, and the values test the lowest 32-bit
  // integer and an explicit plus sign.
  seedText("profile", "missing_section.ini",
           "New\nkey\nvalue\n[Settings]\nx=-2147483648\ny=+7\n");
  // Nothing follows the value line, so the file part is empty.
  seedText("profile", "empty.ini", "Settings\nthreshold\n0.8\n");
}

// Command lines: arguments ended by NUL bytes.
void cliSeeds() {
  // The lines mix short and long options, values joined to their option (-x20, --jobs=4) or given
  // separately, and arguments after -- that begin with a dash.
  const std::vector<std::vector<std::string>> lines = {
      {"process", "scans/", "-o", "out/", "--median", "-f", "40", "-c",
       "#1030A0", "--png"},
      {"process", "a.jpg", "-m", "keep", "-x20", "-y", "20", "-t", "0.3",
       "--jobs=4", "--seed", "7", "-s", "-q", "--keep-going", "--gif", "--",
       "-b.jpg"},
      {"gif", "--opaque", "-j", "2", "out/a.bmp"},
      {"png", "-q", "--", "--opaque"},
      {"rotate", "-30", "in.bmp", "out.bmp"},
      {"--help"},
      {"--version"},
  };
  int n = 0;
  for (const auto& line : lines) {
    std::string text;
    // Every argument, the last included, ends in a NUL; the fuzz target splits on NUL, so the
    // trailing one adds no empty argument.
    for (const std::string& arg : line) text += arg + '\0';
    seedText("cli", "line" + std::to_string(n++), text);
  }
}

// Rotation inputs are read by FuzzedDataProvider: pixels from the front,
// the angle, the mode and the sizes from the back.
void rotationSeeds() {
  // Each seed holds 96 pixel bytes followed by the angle's four bytes, lowest byte first.
  for (int angle : {30, -45, 90, 180, 1, 359}) {
    Bytes bytes(96);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 3);
    for (int b = 0; b < 4; ++b) {
      // Casting to uint32_t before shifting writes negative angles in two's complement: -45
      // becomes D3 FF FF FF.
      bytes.push_back(uint8_t(uint32_t(angle) >> (8 * b)));
    }
    seed("rotation", "angle" + std::to_string(angle), bytes);
  }
}

// Metafiles: every record kind whose counts and offsets the screener checks
// (point lists, text, bitmaps, EMF+ comments), in each of the four layouts.
void metafileSeeds() {
  using testutil::colorRef;
  using testutil::EmfBuilder;
  using testutil::WmfBuilder;
  // COLORREF for pure red, shared by the EMF and WMF records below.
  const uint32_t red = colorRef(255, 0, 0);
  // A 4x4 block of 24-bit pixels for the stretchDiBits record.
  std::vector<uint8_t> bgr(4 * 4 * 3);
  for (size_t i = 0; i < bgr.size(); ++i) bgr[i] = uint8_t(i * 19);
  seed("metafile", "logo.emf", testutil::logoEmf(48, 24));
  seed("metafile", "text_bitmap_polyline.emf",
       EmfBuilder::ofPixels(40, 20)
           .font(1, 12, "DejaVu Sans")
           .select(1)
           .transparentText()
           .textColor(colorRef(0, 0, 200))
           .text(2, 2, "Ab")
           .stretchDiBits(30, 10, 4, 4, bgr)
           .record(4, {0, 0, 39, 19, 3, 0, 0, 20, 10, 39, 19})  // EMR_POLYLINE
           .build());
  // An EMF+ fill record alongside ordinary EMF drawing of the same square, so that both kinds of
  // record are read from one file.
  seed("metafile", "emf_plus_dual.emf",
       EmfBuilder::ofPixels(16, 16)
           .emfPlusFill(0xFF0000FF, 2, 2, 12, 12)
           .solidBrush(1, red)
           .select(1)
           .rectangle(2, 2, 14, 14)
           .build());
  seed("metafile", "bounds_only.emf",
       EmfBuilder({0, 0, 0, 0}, {0, 0, 15, 9})
           .pen(1, 2, red)
           .select(1)
           .moveTo(0, 0)
           .lineTo(15, 9)
           .build());
  // A WMF without the placeable header, with a raw polygon record added after the builder's own
  // records.
  seed("metafile", "plain.wmf",
       WmfBuilder()
           .window(0, 0, 100, 50)
           .pen(3, red)
           .select(0)
           .moveTo(0, 25)
           .lineTo(100, 25)
           .record(0x0324, {3, 0, 0, 50, 40, 100, 0})  // META_POLYGON
           .build());
  // The same kind of WMF with a placeable header in front, plus a raw text record.
  seed("metafile", "placeable.wmf",
       WmfBuilder()
           .placeable(0, 0, 720, 360, 1440)
           .window(0, 0, 720, 360)
           .solidBrush(red)
           .select(0)
           .rectangle(180, 90, 540, 270)
           .record(0x0521, {2, 0x6241, 10, 10})  // META_TEXTOUT "Ab"
           .build());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUT_DIR\n");
    return 2;
  }
  // Must be set before any seed call below.
  gRoot = argv[1];
  // Each function writes only its own target folders, so their order carries no dependence.
  bmpSeeds();
  icoSeeds();
  pngSeeds();
  gifSeeds();
  jpegSeeds();
  tiffSeeds();
  metafileSeeds();
  profileSeeds();
  cliSeeds();
  rotationSeeds();
  // The builders report a refused image as a GTest failure outside a test.
  return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed();
}
