// A band of rows keyed in place gives the bytes it gives into rows of its
// own: the rows around each row are read as they were before it was keyed,
// the edge rows standing for their neighbours included, for rows narrower
// than a vector and rows of several vectors.
#include "engine/band_keying.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/color_key.h"
#include "toolkit/bitmap.h"

namespace velumbra {
namespace {

struct Band {
  Band(int width, int height)
      : stride(static_cast<size_t>(rowStride(width, 24))),
        bytes(stride * static_cast<size_t>(height)) {}
  uint8_t* row(int y) { return bytes.data() + stride * static_cast<size_t>(y); }
  const uint8_t* row(int y) const {
    return bytes.data() + stride * static_cast<size_t>(y);
  }
  size_t stride;
  std::vector<uint8_t> bytes;
};

// Paper, the key's colour, black and noise, so that marking, the median and
// the key all change something.
Band randomBand(int width, int height, std::mt19937& rng) {
  Band band(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* line = band.row(y);
    for (int x = 0; x < 3 * width; x += 3) {
      const uint32_t kinds[] = {0xBEC4C8u, 0xBEC4C8u, 0x000000u, 0xF0F0F0u,
                                static_cast<uint32_t>(rng())};
      const uint32_t p = kinds[rng() % 5];
      for (int b = 0; b < 3; ++b) line[x + b] = static_cast<uint8_t>(p >> (8 * b));
    }
  }
  return band;
}

TEST(BandKeyerTest, KeysInPlaceAsIntoRowsOfItsOwn) {
  std::mt19937 rng(42);
  const ColorKey key(0xFFBEC4C8u, 20);
  for (int width : {1, 5, 70, 300}) {
    for (int height : {1, 2, 7}) {
      for (int options = 0; options < 8; ++options) {
        TransparencyParams params;
        params.median = options & 1;
        params.reduceTo16Bit = options & 2;
        params.colorMode = options & 4 ? kPaintInDisplayColor : 1;
        SCOPED_TRACE(testing::Message() << width << " x " << height
                                        << " options " << options);
        const Band raw = randomBand(width, height, rng);
        Band inPlace = raw;
        Band apart(width, height);
        // The page's own top and bottom rows stand for the rows past them.
        std::vector<const uint8_t*> rawIn, inPlaceIn;
        std::vector<uint8_t*> inPlaceOut, apartOut;
        for (int y = -1; y <= height; ++y) {
          const int at = std::clamp(y, 0, height - 1);
          rawIn.push_back(raw.row(at));
          inPlaceIn.push_back(inPlace.row(at));
        }
        for (int y = 0; y < height; ++y) {
          apartOut.push_back(apart.row(y));
          inPlaceOut.push_back(inPlace.row(y));
        }
        BandKeyer(width, params, 128, &key)
            .keyRows(rawIn.data(), apartOut.data(), height);
        BandKeyer(width, params, 128, &key)
            .keyRows(inPlaceIn.data(), inPlaceOut.data(), height);
        ASSERT_EQ(inPlace.bytes, apart.bytes);
      }
    }
  }
}

}  // namespace
}  // namespace velumbra
