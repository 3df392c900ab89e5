#include "export/parallel_deflate.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "export/export_fixtures.h"
#include "export/png_writer.h"

namespace velumbra {
namespace {

using Bytes = std::vector<uint8_t>;

// What zlib itself makes of a stream: the data, or a failure.
bool inflateWithZlib(const Bytes& stream, size_t expected, Bytes& out) {
  out.assign(expected + 16, 0);
  uLongf size = out.size();
  if (uncompress(out.data(), &size, stream.data(), stream.size()) != Z_OK) {
    return false;
  }
  out.resize(size);
  return true;
}

// Rows as a page leaves the filter: long runs of zeros broken by noise
// and strokes, with a stretch of random bytes that libdeflate stores.
Bytes pageLikeData(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) {
    const size_t row = i / 7441;
    data[i] = row % 40 < 3       ? static_cast<uint8_t>(random())
              : i % 7441 == 0    ? 1
              : random() % 97 == 0 ? static_cast<uint8_t>(random() % 9)
                                   : 0;
  }
  const size_t stored = std::min<size_t>(size / 3, 70000);
  for (size_t i = 0; i < stored; ++i) {
    data[size / 2 + i] = static_cast<uint8_t>(random());
  }
  return data;
}

Bytes rawDeflate(const Bytes& data, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(compressor, data.size()));
  out.resize(libdeflate_deflate_compress(compressor, data.data(), data.size(),
                                         out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

TEST(ParallelDeflate, PiecesJoinIntoOneStreamZlibReads) {
  const struct {
    const char* name;
    Bytes data;
  } inputs[] = {
      {"page-like", pageLikeData(3'100'000, 1)},
      {"zeros", Bytes(2'500'000, 0)},
      {"random", [] {
         std::mt19937 random(2);
         Bytes data(2'300'000);
         for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
         return data;
       }()},
      {"small", pageLikeData(5000, 3)},
      {"empty", Bytes()},
  };
  for (const auto& input : inputs) {
    for (const int level : {1, 7}) {
      // The whole buffer in one piece, with the zlib header and checksum.
      const size_t whole = rawDeflate(input.data, level).size() + 6;
      const Bytes first = zlibStream(input.data.data(), input.data.size(), level);
      for (const int threads : {1, 2, 3}) {
        for (const size_t align : {size_t{1}, size_t{7441}, size_t{1} << 30}) {
          SCOPED_TRACE(testing::Message() << input.name << " level " << level
                                          << " threads " << threads
                                          << " align " << align);
          const Bytes stream = zlibStream(input.data.data(), input.data.size(),
                                          level, threads, align);
          Bytes out;
          ASSERT_TRUE(inflateWithZlib(stream, input.data.size(), out));
          ASSERT_EQ(out, input.data);
          // Each join costs the empty block and the lost history only.
          EXPECT_LE(stream.size(), whole + whole / 100 + 64);
          if (align == 1) {
            EXPECT_EQ(stream, first);
          }
        }
      }
    }
  }
}

// Pieces end at every bit of their last byte, so the empty block that
// follows starts in the padding or in a byte of its own.
TEST(ParallelDeflate, JoinsWhereverThePieceEnds) {
  std::set<unsigned> endings;
  for (unsigned seed = 0; seed < 24 && endings.size() < 8; ++seed) {
    const Bytes data = pageLikeData(2'200'000 + seed * 3331, 10 + seed);
    const Bytes first(data.begin(), data.begin() + data.size() / 2);
    const std::optional<FinalBlock> last =
        findFinalBlock(rawDeflate(first, 1).data(), rawDeflate(first, 1).size());
    ASSERT_TRUE(last);
    endings.insert(static_cast<unsigned>(last->endBit % 8));
    const Bytes stream = zlibStream(data.data(), data.size(), 1, 2, 1);
    Bytes out;
    ASSERT_TRUE(inflateWithZlib(stream, data.size(), out)) << "seed " << seed;
    ASSERT_EQ(out, data) << "seed " << seed;
  }
  EXPECT_GE(endings.size(), 6u);
}

TEST(ParallelDeflate, FindsTheFinalBlockOrNothing) {
  const Bytes data = pageLikeData(400'000, 4);
  for (const int level : {1, 6, 7, 9, 12}) {
    SCOPED_TRACE(level);
    const Bytes raw = rawDeflate(data, level);
    const std::optional<FinalBlock> last = findFinalBlock(raw.data(), raw.size());
    ASSERT_TRUE(last);
    EXPECT_EQ((last->endBit + 7) / 8, raw.size());
    EXPECT_LT(last->headerBit, last->endBit);
    // Its header's first bit is the final mark: cleared, the stream goes on
    // past its end and zlib runs out of input.
    Bytes open = raw;
    ASSERT_NE(open[last->headerBit / 8] & (1u << (last->headerBit % 8)), 0u);
    open[last->headerBit / 8] &= static_cast<uint8_t>(~(1u << (last->headerBit % 8)));
    EXPECT_FALSE(findFinalBlock(open.data(), open.size()));
  }
  // Damaged streams: cut short anywhere, or noise.
  const Bytes raw = rawDeflate(pageLikeData(20'000, 5), 7);
  for (size_t size = 0; size < raw.size(); size += 1 + size / 8) {
    EXPECT_FALSE(findFinalBlock(raw.data(), size)) << "cut at " << size;
  }
  std::mt19937 random(6);
  for (int trial = 0; trial < 200; ++trial) {
    Bytes noise(1 + random() % 300);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    findFinalBlock(noise.data(), noise.size());  // no crash, no hang
  }
}

TEST(ParallelDeflate, AdlerOfJoinedPieces) {
  const Bytes data = pageLikeData(200'000, 7);
  const uint32_t whole = libdeflate_adler32(1, data.data(), data.size());
  for (const size_t cut : {size_t{0}, size_t{1}, size_t{65521}, size_t{131042},
                           size_t{99999}, data.size()}) {
    const uint32_t first = libdeflate_adler32(1, data.data(), cut);
    const uint32_t second =
        libdeflate_adler32(1, data.data() + cut, data.size() - cut);
    EXPECT_EQ(adler32Combine(first, second, data.size() - cut), whole) << cut;
  }
}

// A page in pieces reads back as its pixels, and the file does not depend
// on the number of threads.
TEST(ParallelDeflate, PngInPiecesIsTheSameFileOnAnyThreads) {
  const Bitmap page = testutil::processedPage(1300, 900);  // 3.5 MB of rows
  const Bytes one = encodeTransparentPng(page, true, kWhite, 1);
  for (const int threads : {2, 3, 16}) {
    EXPECT_EQ(encodeTransparentPng(page, true, kWhite, threads), one) << threads;
  }
  const testutil::DecodedPng png = testutil::decodePng(one);
  ASSERT_TRUE(png.ok) << png.message;
  ASSERT_EQ(png.width, 1300);
  ASSERT_EQ(png.height, 900);
  for (int y = 0; y < 900; y += 7) {
    for (int x = 0; x < 1300; x += 3) {
      ASSERT_EQ(png.colorAt(x, y), page.pixel(x, y) & 0xFFFFFF) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace velumbra
