// BMP files laid out byte by byte, for the reader's tests and the fuzzer's
// seeds: any field can hold a value a writer would never produce.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "toolkit/bitmap.h"

namespace velumbra::testutil {

using Bytes = std::vector<uint8_t>;

inline void put16le(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32le(Bytes& out, uint32_t v) {
  put16le(out, v & 0xFFFF);
  put16le(out, v >> 16);
}

// A BMP file described field by field; buildBmp lays it out byte by byte.
struct BmpSpec {
  uint32_t headerSize = 40;
  int32_t width = 1;
  int32_t height = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t colorsUsed = 0;
  // Red, green, blue (, alpha): inside headers of 52 bytes and more, after
  // a 40-byte header otherwise.
  std::vector<uint32_t> masks;
  std::vector<PaletteEntry> palette;
  Bytes pixels;
  std::optional<uint32_t> offBits;
};

inline Bytes buildBmp(const BmpSpec& s) {
  const bool core = s.headerSize == 12;
  Bytes info;
  put32le(info, s.headerSize);
  if (core) {
    put16le(info, static_cast<uint32_t>(s.width));
    put16le(info, static_cast<uint32_t>(s.height));
    put16le(info, 1);
    put16le(info, s.bits);
  } else {
    put32le(info, static_cast<uint32_t>(s.width));
    put32le(info, static_cast<uint32_t>(s.height));
    put16le(info, 1);
    put16le(info, s.bits);
    put32le(info, s.compression);
    put32le(info, static_cast<uint32_t>(s.pixels.size()));
    put32le(info, 3780);
    put32le(info, 3780);
    put32le(info, s.colorsUsed);
    put32le(info, 0);
    if (s.headerSize >= 52) {
      for (size_t i = 0; i < 4; ++i)
        put32le(info, i < s.masks.size() ? s.masks[i] : 0);
    }
    info.resize(s.headerSize, 0);
    if (s.headerSize == 40) {
      for (uint32_t m : s.masks) put32le(info, m);
    }
  }
  for (const PaletteEntry& e : s.palette) {
    info.push_back(e.blue);
    info.push_back(e.green);
    info.push_back(e.red);
    if (!core) info.push_back(0);
  }
  const uint32_t offBits = s.offBits.value_or(14 + info.size());
  Bytes file{'B', 'M'};
  put32le(file, static_cast<uint32_t>(14 + info.size() + s.pixels.size()));
  put32le(file, 0);
  put32le(file, offBits);
  file.insert(file.end(), info.begin(), info.end());
  file.resize(std::max<size_t>(file.size(), offBits), 0);
  file.insert(file.end(), s.pixels.begin(), s.pixels.end());
  return file;
}

// One row of `bits`-bit values as a BMP stores it, padded to 4 bytes.
inline Bytes packRow(int bits, const std::vector<uint32_t>& values) {
  Bytes row(static_cast<size_t>(rowStride(values.size(), bits)), 0);
  for (size_t i = 0; i < values.size(); ++i) {
    const uint32_t v = values[i];
    switch (bits) {
      case 1:
        row[i / 8] |= static_cast<uint8_t>(v << (7 - i % 8));
        break;
      case 4:
        row[i / 2] |= static_cast<uint8_t>(v << (i % 2 ? 0 : 4));
        break;
      default:
        for (int b = 0; b < bits / 8; ++b)
          row[i * (bits / 8) + b] = static_cast<uint8_t>(v >> (8 * b));
    }
  }
  return row;
}

// `count` distinct opaque colours.
inline std::vector<PaletteEntry> testPalette(size_t count) {
  std::vector<PaletteEntry> palette(count);
  for (size_t i = 0; i < count; ++i) {
    palette[i] = PaletteEntry{static_cast<uint8_t>(i * 3 + 10),
                              static_cast<uint8_t>(i * 7 + 20),
                              static_cast<uint8_t>(250 - i), 0};
  }
  return palette;
}

}  // namespace velumbra::testutil
