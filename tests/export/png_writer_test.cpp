/*
 * Checks the PNG writer from outside. chunksOf parses an encoded file into its chunks, checking
 * the signature, each length and each CRC with zlib's crc32. imageData joins the IDAT payloads
 * into one zlib stream, and inflateAll unpacks it so the filtered rows can be compared byte by
 * byte with the source bitmap. Other tests decode whole files with the fixtures' decodePng, check
 * that IDAT is cut into 65535-byte chunks, and run the external pngcheck tool when it is
 * installed. The last test checks that saving replaces a file only when the save succeeds.
 */
#include "export/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "export/export_fixtures.h"
#include "toolkit/errors.h"
#include "toolkit/temp_dir.h"

namespace velumbra {
namespace {

using ::velumbra::testutil::DecodedPng;
using ::velumbra::testutil::decodePng;
using ::velumbra::testutil::processedPage;

// One chunk as read from the file: its four-letter type and its payload. The length and CRC fields
// are checked while parsing and are not kept.
struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

uint32_t be32(const uint8_t* p) {
  // Reads a big-endian 32-bit value. p[0] is widened to uint32_t first, so shifting a byte of 0x80
  // or more by 24 cannot overflow a signed int. The other bytes promote to int and stay below
  // 2^24.
  return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The file's chunks; fails the test on a bad signature, length or CRC.
std::vector<Chunk> chunksOf(const std::vector<uint8_t>& file) {
  // The standard eight-byte PNG signature; chunks begin directly after it.
  static const uint8_t kSignature[8] = {0x89, 'P',  'N',  'G',
                                        '\r', '\n', 0x1A, '\n'};
  std::vector<Chunk> chunks;
  EXPECT_TRUE(file.size() >= 8 &&
              std::equal(kSignature, kSignature + 8, file.begin()));
  size_t at = 8;
  // Every chunk takes 12 bytes of framing: a 4-byte length, a 4-byte type and a 4-byte CRC. An
  // empty IEND therefore fills exactly 12 bytes.
  while (at + 12 <= file.size()) {
    const uint32_t length = be32(&file[at]);
    EXPECT_LE(at + 12 + length, file.size());
    // When a length runs past the end of the file, the EXPECT above has already failed; the break
    // stops the reads below from going out of bounds.
    if (at + 12 + length > file.size()) break;
    Chunk c{std::string(file.begin() + at + 4, file.begin() + at + 8),
            std::vector<uint8_t>(file.begin() + at + 8,
                                 file.begin() + at + 8 + length)};
    // PNG's CRC covers the type and the data but not the length, so it starts at at + 4 and spans
    // length + 4 bytes.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, &file[at + 4], static_cast<uInt>(length + 4)));
    EXPECT_EQ(crc, be32(&file[at + 8 + length])) << c.type;
    chunks.push_back(std::move(c));
    at += 12 + length;
  }
  // Trailing bytes too short to form a chunk leave at below the file size, which fails here.
  EXPECT_EQ(at, file.size());
  return chunks;
}

// Collapses runs of equal types, so any number of consecutive IDAT chunks shows up as one "IDAT".
// The order checks then do not depend on how the data was split.
std::vector<std::string> typesOf(const std::vector<Chunk>& chunks) {
  std::vector<std::string> types;
  for (const Chunk& c : chunks)
    if (types.empty() || types.back() != c.type) types.push_back(c.type);
  return types;
}

// Concatenates the IDAT payloads in file order; together they form the single zlib stream of the
// image.
std::vector<uint8_t> imageData(const std::vector<Chunk>& chunks) {
  std::vector<uint8_t> z;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
  return z;
}

std::vector<uint8_t> inflateAll(const std::vector<uint8_t>& z, size_t size) {
  // One byte more than expected, so a stream that inflates to too much is caught. It either fails
  // with a buffer error or comes back with size + 1 bytes, which the callers' size check rejects.
  std::vector<uint8_t> out(size + 1);
  uLongf outSize = out.size();
  EXPECT_EQ(uncompress(out.data(), &outSize, z.data(), z.size()), Z_OK);
  out.resize(outSize);
  return out;
}

Bitmap noise(int width, int height, unsigned seed) {
  // Fixed seeds make the noise repeatable. Random pixels barely compress, which is what pushes the
  // large test past one 65535-byte chunk.
  std::mt19937 random(seed);
  Bitmap b(width, height, PixelFormat::pf24bit);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) b.setPixel(x, y, random() & 0xFFFFFF);
  return b;
}

TEST(PngWriter, ChunksFilterAndCompressionAsLaidDown) {
  const Bitmap page = processedPage(70, 45);
  const std::vector<uint8_t> file =
      encodeTransparentPng(page, true, rgb(0x12, 0x34, 0x56));
  const std::vector<Chunk> chunks = chunksOf(file);
  EXPECT_EQ(typesOf(chunks),
            (std::vector<std::string>{"IHDR", "tRNS", "IDAT", "IEND"}));
  // Width 70 and height 45 as big-endian 32-bit values, then bit depth 8, colour type 2
  // (truecolour), and compression, filter and interlace methods all 0.
  const std::vector<uint8_t> ihdr = {0, 0, 0, 70, 0, 0, 0, 45, 8, 2, 0, 0, 0};
  EXPECT_EQ(chunks[0].data, ihdr);
  // A truecolour tRNS holds three 16-bit samples, so each key byte is preceded by a zero high
  // byte.
  EXPECT_EQ(chunks[1].data, (std::vector<uint8_t>{0, 0x12, 0, 0x34, 0, 0x56}));
  EXPECT_TRUE(chunks.back().data.empty());

  const std::vector<uint8_t> z = imageData(chunks);
  // zlib header: deflate, 32K window; level 7 is reported as "maximum".
  EXPECT_EQ(z[0], 0x78);
  EXPECT_EQ(z[1], 0xDA);
  // Each row is one filter-type byte plus 3 bytes a pixel: 1 + 210 = 211, so 45 rows make 9495
  // bytes.
  const size_t rowBytes = 1 + 70 * 3;
  const std::vector<uint8_t> raw = inflateAll(z, rowBytes * 45);
  ASSERT_EQ(raw.size(), rowBytes * 45);
  for (int y = 0; y < 45; ++y) {
    const uint8_t* row = &raw[y * rowBytes];
    ASSERT_EQ(row[0], 1) << "row " << y << " is not Sub-filtered";
    for (int x = 0; x < 70; ++x) {
      const Color c = page.pixel(x, y);
      // Sub takes the left neighbour as zero for the first pixel, so that pixel is stored
      // unchanged. The uint8_t casts make each difference wrap modulo 256, as PNG requires.
      const Color before = x ? page.pixel(x - 1, y) : 0;
      ASSERT_EQ(row[1 + 3 * x], static_cast<uint8_t>(redOf(c) - redOf(before)));
      ASSERT_EQ(row[2 + 3 * x],
                static_cast<uint8_t>(greenOf(c) - greenOf(before)));
      ASSERT_EQ(row[3 + 3 * x],
                static_cast<uint8_t>(blueOf(c) - blueOf(before)));
    }
  }
}

TEST(PngWriter, LargeDataIsCutInto65535ByteChunks) {
  // 200 x 160 noise is 160 × 601 = 96160 raw bytes, more than one chunk holds even before
  // compression.
  const std::vector<Chunk> chunks =
      chunksOf(encodeTransparentPng(noise(200, 160, 3), false, 0));
  std::vector<size_t> sizes;
  for (const Chunk& c : chunks)
    if (c.type == "IDAT") sizes.push_back(c.data.size());
  ASSERT_GE(sizes.size(), 2u);
  // Every IDAT but the last is full; the last is non-empty and no larger than the others.
  for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 65535u);
  EXPECT_GT(sizes.back(), 0u);
  EXPECT_LE(sizes.back(), 65535u);
  // With transparency off, no tRNS chunk is written.
  EXPECT_EQ(typesOf(chunks),
            (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(PngWriter, ReadsBackWithTransparencyOnlyForTheKeyColour) {
  const Bitmap page = processedPage(33, 21);
  for (const bool transparent : {true, false}) {
    const DecodedPng png =
        decodePng(encodeTransparentPng(page, transparent, kWhite));
    ASSERT_TRUE(png.ok) << png.message;
    ASSERT_EQ(png.width, 33);
    ASSERT_EQ(png.height, 21);
    for (int y = 0; y < 21; ++y) {
      for (int x = 0; x < 33; ++x) {
        ASSERT_EQ(png.colorAt(x, y), page.pixel(x, y));
        // Alpha is 0 only when transparency is on and the pixel equals the key. With it off, even
        // white pixels come back opaque.
        const bool clear = transparent && page.pixel(x, y) == kWhite;
        ASSERT_EQ(png.alphaAt(x, y), clear ? 0 : 255) << x << "," << y;
      }
    }
  }
}

TEST(PngWriter, OtherFormatsAreWrittenAs24Bit) {
  for (PixelFormat format : {PixelFormat::pf1bit, PixelFormat::pf8bit,
                             PixelFormat::pf16bit, PixelFormat::pf32bit}) {
    Bitmap b(9, 4, format);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 9; ++x) b.setPixel(x, y, rgb(x * 28, y * 60, 90));
    const DecodedPng png = decodePng(encodeTransparentPng(b, false, 0));
    ASSERT_TRUE(png.ok) << png.message;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 9; ++x)
        EXPECT_EQ(png.colorAt(x, y), b.pixel(x, y)) << bitsPerPixel(format);
  }
}

TEST(PngWriter, OnePixelImage) {
  Bitmap dot(1, 1, PixelFormat::pf24bit);
  dot.setPixel(0, 0, rgb(1, 2, 3));
  const DecodedPng png =
      decodePng(encodeTransparentPng(dot, true, rgb(1, 2, 3)));
  ASSERT_TRUE(png.ok) << png.message;
  EXPECT_EQ(png.colorAt(0, 0), rgb(1, 2, 3));
  // A single pixel equal to the key comes back fully transparent.
  EXPECT_EQ(png.alphaAt(0, 0), 0);
}

TEST(PngWriter, FilesPassPngcheck) {
  // std::system runs the shell's command -v, which returns non-zero when pngcheck is not on the
  // PATH.
  if (std::system("command -v pngcheck >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "pngcheck is not installed (Debian package pngcheck)";
  }
  velumbra::testutil::TempDir dir;
  const std::string small = dir.file("small.png");
  const std::string large = dir.file("large.png");
  saveTransparentPng(processedPage(50, 40), small, true, kWhite);
  saveTransparentPng(noise(200, 160, 5), large, false, 0);
  for (const std::string& path : {small, large}) {
    // 2>&1 merges pngcheck's errors into the captured text. The path is single-quoted for the
    // shell.
    std::FILE* pipe = ::popen(("pngcheck -v '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    // pclose returns pngcheck's exit status, which is non-zero when it finds a problem.
    EXPECT_EQ(::pclose(pipe), 0) << output;
    EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
  }
}

TEST(PngWriter, ReplacesAFileOnlyWithACompleteOne) {
  velumbra::testutil::TempDir dir;
  const std::string path = dir.file("scan1.png");
  velumbra::testutil::writeBytes(path, {'o', 'l', 'd'});
  // A failure keeps the old file and leaves nothing else behind.
  EXPECT_THROW(
      saveTransparentPng(Bitmap(0, 0, PixelFormat::pf24bit), path, true, kWhite),
      Error);
  EXPECT_EQ(velumbra::testutil::readBytes(path),
            (std::vector<uint8_t>{'o', 'l', 'd'}));
  const Bitmap page = processedPage(20, 10);
  saveTransparentPng(page, path, true, kWhite);
  EXPECT_EQ(velumbra::testutil::readBytes(path),
            encodeTransparentPng(page, true, kWhite));
  // After a successful save the directory holds only the target file; no temporary file is left
  // behind.
  EXPECT_EQ(dir.entries().size(), 1u);

  try {
    // A path into a directory that does not exist must fail with a FileError whose message names
    // the path.
    saveTransparentPng(page, dir.file("missing/scan1.png"), true, kWhite);
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("missing/scan1.png"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace velumbra
