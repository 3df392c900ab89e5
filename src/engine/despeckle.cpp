#include "engine/despeckle.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/cleanup_kernels.h"
#include "engine/leptonica_pix.h"
#include "toolkit/errors.h"

namespace velumbra {
namespace {

// Ink is whatever is not pure white: a 1-bit Pix of the keyed page. The
// row's bits come least significant first; Leptonica's words hold the
// leftmost pixel in the top bit, so each byte is turned round and the
// word's bytes put most significant first.
PixPtr inkPix(const Bitmap& keyed) {
  quietLeptonica();
  PixPtr pix = checkedPix(pixCreate(keyed.width(), keyed.height(), 1),
                          "allocating a binary page");
  static const std::array<uint8_t, 256> reversed = [] {
    std::array<uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
      int r = 0;
      for (int bit = 0; bit < 8; ++bit) r |= ((v >> bit) & 1) << (7 - bit);
      table[v] = static_cast<uint8_t>(r);
    }
    return table;
  }();
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  std::vector<uint8_t> bits(static_cast<size_t>(wpl) * 4, 0);
  for (int y = 0; y < keyed.height(); ++y) {
    inkMaskRow(keyed.scanLine(y), static_cast<size_t>(keyed.width()), bits.data());
    l_uint32* words = data + static_cast<ptrdiff_t>(y) * wpl;
    for (int w = 0; w < wpl; ++w) {
      const uint8_t* b = bits.data() + 4 * w;
      words[w] = static_cast<l_uint32>(reversed[b[0]]) << 24 |
                 static_cast<l_uint32>(reversed[b[1]]) << 16 |
                 static_cast<l_uint32>(reversed[b[2]]) << 8 | reversed[b[3]];
    }
  }
  return pix;
}

}  // namespace

int despeckleReach(int minPixels) {
  return std::max(2, 1 + static_cast<int>(std::ceil(std::sqrt(
                             static_cast<double>(std::max(minPixels, 0))))));
}

size_t despeckle(Bitmap& keyed, int minPixels) {
  if (keyed.pixelFormat() != PixelFormat::pf24bit) {
    throw Error("Despeckling needs a 24-bit image.");
  }
  if (minPixels <= 1 || keyed.empty()) return 0;
  quietLeptonica();
  const PixPtr ink = inkPix(keyed);
  l_int32 changed = 0;
  const PixPtr large =
      checkedPix(pixSelectByArea(ink.get(), static_cast<l_float32>(minPixels), 8,
                                 L_SELECT_IF_GTE, &changed),
                 "measuring the ink's pieces");
  if (!changed) return 0;  // no piece is small
  const PixPtr small = checkedPix(pixSubtract(nullptr, ink.get(), large.get()),
                                  "finding the small pieces");
  const int reach = despeckleReach(minPixels);
  const PixPtr nearWriting = checkedPix(
      pixDilateBrick(nullptr, large.get(), 2 * reach + 1, 2 * reach + 1),
      "marking the writing's surroundings");
  const PixPtr seeds = checkedPix(
      pixAnd(nullptr, small.get(), nearWriting.get()), "finding the dots");
  const PixPtr kept = checkedPix(
      pixSeedfillBinary(nullptr, seeds.get(), small.get(), 8),
      "growing the dots");
  const PixPtr specks = checkedPix(
      pixSubtract(nullptr, small.get(), kept.get()), "finding the specks");

  size_t removed = 0;
  const l_uint32* data = pixGetData(specks.get());
  const int wpl = pixGetWpl(specks.get());
  for (int y = 0; y < keyed.height(); ++y) {
    const l_uint32* words = data + static_cast<ptrdiff_t>(y) * wpl;
    uint8_t* line = nullptr;
    for (int w = 0; w < wpl; ++w) {
      for (l_uint32 bits = words[w]; bits != 0;) {
        const int bit = __builtin_clz(bits);
        bits &= ~(0x80000000u >> bit);
        const int x = 32 * w + bit;
        if (x >= keyed.width()) break;
        if (!line) line = keyed.scanLine(y);
        std::memset(line + 3 * x, 255, 3);
        ++removed;
      }
    }
  }
  return removed;
}

}  // namespace velumbra
