#include "engine/despeckle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/leptonica_pix.h"
#include "toolkit/errors.h"

namespace velumbra {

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
  // Ink is whatever is not pure white.
  const PixPtr ink = binaryPix(keyed, [](const uint8_t* bgr) {
    return (bgr[0] & bgr[1] & bgr[2]) != 255;
  });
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
