#include "export/floyd_steinberg.h"

#include <algorithm>
#include <stdexcept>

#include "export/bgr_rows.h"

namespace velumbra {
namespace {

constexpr int kMemoBits = 16;
constexpr uint32_t kNoColor = 0xFFFFFFFF;  // above every 24-bit colour

inline size_t memoSlot(Color color) {
  return (color * 2654435761u) >> (32 - kMemoBits);
}

inline int clampChannel(int value) { return std::clamp(value, 0, 255); }

}  // namespace

TFloydSteinbergDitherer::TFloydSteinbergDitherer(
    std::vector<PaletteEntry> palette)
    : palette_(std::move(palette)),
      memoColors_(size_t{1} << kMemoBits, kNoColor),
      memoIndices_(size_t{1} << kMemoBits, 0) {
  if (palette_.empty() || palette_.size() > 256) {
    throw std::invalid_argument("TFloydSteinbergDitherer: 1 to 256 colours");
  }
  for (const PaletteEntry& e : palette_) {
    reds_.push_back(e.red);
    greens_.push_back(e.green);
    blues_.push_back(e.blue);
  }
}

uint8_t TFloydSteinbergDitherer::search(int red, int green, int blue) const {
  // Distances first, then the minimum, then its first place: three plain
  // loops the compiler turns into vector code.
  const size_t n = palette_.size();
  int32_t distances[256];
  for (size_t i = 0; i < n; ++i) {
    const int32_t dr = reds_[i] - red;
    const int32_t dg = greens_[i] - green;
    const int32_t db = blues_[i] - blue;
    distances[i] = dr * dr + dg * dg + db * db;
  }
  const int32_t best = *std::min_element(distances, distances + n);
  size_t index = 0;
  while (distances[index] != best) ++index;
  return static_cast<uint8_t>(index);
}

uint8_t TFloydSteinbergDitherer::nearest(Color color) {
  color &= 0xFFFFFF;
  const size_t slot = memoSlot(color);
  if (memoColors_[slot] != color) {
    memoColors_[slot] = color;
    memoIndices_[slot] = search(redOf(color), greenOf(color), blueOf(color));
  }
  return memoIndices_[slot];
}

void TFloydSteinbergDitherer::dither(const Bitmap& bitmap, uint8_t* out) {
  const int width = bitmap.width();
  const int height = bitmap.height();
  if (width <= 0 || height <= 0) return;
  // Errors received from the row above, per channel, with a guard pixel on
  // each side that takes the shares falling outside the image.
  const size_t rowCells = (static_cast<size_t>(width) + 2) * 3;
  std::vector<int32_t> above(rowCells, 0);
  std::vector<int32_t> below(rowCells, 0);
  BgrRows rows(bitmap);
  // Locals, so that the stores into the error rows cannot be taken to
  // change them.
  const int32_t* const reds = reds_.data();
  const int32_t* const greens = greens_.data();
  const int32_t* const blues = blues_.data();
  bool aboveDirty = false;  // `above` holds errors from the previous row

  for (int y = 0; y < height; ++y) {
    const uint8_t* source = rows.row(y);
    uint8_t* target = out + static_cast<size_t>(y) * width;
    const bool forward = (y % 2) == 0;
    const int step = forward ? 1 : -1;
    int x = forward ? 0 : width - 1;
    int carryR = 0, carryG = 0, carryB = 0;  // the 7/16 share along the row
    bool spread = false;                     // anything passed to `below`
    // Paper and flat ink repeat one colour with no error to carry: the last
    // answer is reused without a memo look-up.
    Color lastColor = kNoColor;
    uint8_t lastIndex = 0;
    for (int n = 0; n < width; ++n, x += step) {
      const int32_t* cell = above.data() + (static_cast<size_t>(x) + 1) * 3;
      const uint8_t* p = source + 3 * static_cast<size_t>(x);
      const int32_t carriedR = cell[0] + carryR;
      const int32_t carriedG = cell[1] + carryG;
      const int32_t carriedB = cell[2] + carryB;
      int red = p[2], green = p[1], blue = p[0];
      if ((carriedR | carriedG | carriedB) != 0) {
        red = clampChannel(red + (carriedR + 8) / 16);
        green = clampChannel(green + (carriedG + 8) / 16);
        blue = clampChannel(blue + (carriedB + 8) / 16);
      }
      const Color color = rgb(red, green, blue);
      if (color != lastColor) {
        lastColor = color;
        lastIndex = nearest(color);
      }
      const uint8_t index = lastIndex;
      target[x] = index;
      const int errR = red - reds[index];
      const int errG = green - greens[index];
      const int errB = blue - blues[index];
      carryR = 7 * errR;
      carryG = 7 * errG;
      carryB = 7 * errB;
      if ((errR | errG | errB) == 0) continue;
      spread = true;
      int32_t* under = below.data() + (static_cast<size_t>(x) + 1) * 3;
      int32_t* behind = under - 3 * step;
      int32_t* ahead = under + 3 * step;
      behind[0] += 3 * errR;
      behind[1] += 3 * errG;
      behind[2] += 3 * errB;
      under[0] += 5 * errR;
      under[1] += 5 * errG;
      under[2] += 5 * errB;
      ahead[0] += errR;
      ahead[1] += errG;
      ahead[2] += errB;
    }
    // `above` is spent; it becomes the next `below` and must be clean, which
    // it already is when this row received nothing.
    above.swap(below);
    if (aboveDirty) std::fill(below.begin(), below.end(), 0);
    aboveDirty = spread;
  }
}

}  // namespace velumbra
