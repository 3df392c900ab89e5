#include "engine/color_key.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/pixel_kernels.h"

namespace velumbra {
namespace {

// c + delta in 16-bit signed saturating arithmetic, then clamped to a byte.
inline uint32_t boundByte(int c, int delta) {
  const int sum = std::clamp(c + delta, -32768, 32767);
  return static_cast<uint32_t>(std::clamp(sum, 0, 255));
}

// A lower bound above its upper bound (a negative tolerance) admits no pixel
// at all, so a walk would change nothing.
bool emptyRange(uint32_t lower, uint32_t upper) {
  for (int i = 0; i < 4; ++i) {
    if (((lower >> (8 * i)) & 0xFF) > ((upper >> (8 * i)) & 0xFF)) return true;
  }
  return false;
}

// Rows are keyed independently, so they are taken in memory order, which
// streams best also over a bitmap's bottom-up memory.
template <typename PassRow>
void forEachRow(PixelView pixels, PassRow passRow) {
  const int height = pixels.height();
  const bool bottomUp = pixels.stride() < 0;
  for (int i = 0; i < height; ++i) {
    passRow(pixels.row(bottomUp ? height - 1 - i : i),
            static_cast<size_t>(pixels.width()));
  }
}

}  // namespace

ColorKey::ColorKey(uint32_t sample, int tolerance) : sample_(sample) {
  // Only the low 16 bits of the tolerance count, as a signed value.
  const int t = static_cast<int16_t>(static_cast<uint16_t>(tolerance));
  for (int i = 0; i < 4; ++i) {
    const int c = (sample >> (8 * i)) & 0xFF;
    lower_ |= boundByte(c, -t) << (8 * i);
    upper_ |= boundByte(c, t) << (8 * i);
  }
  admitsNone_ = lower_ != upper_ && emptyRange(lower_, upper_);
}

void ColorKey::clearLighter() {
  upper_ = 0xFFFFFFFFu;
  admitsNone_ = lower_ != upper_ && emptyRange(lower_, upper_);
}

void ColorKey::clearRow(uint8_t* row, size_t count) const {
  if (lower_ == upper_) {
    clearEqualPixels(row, count, sample_);
  } else if (!admitsNone_) {
    clearPixelsInRange(row, count, lower_, upper_);
  }
}

void clearSampleColor(PixelView pixels, int x, int y, int tolerance) {
  if (!pixels.holds32BitPixels()) return;
  if (x < 0 || x >= pixels.width() || y < 0 || y >= pixels.height()) return;
  uint32_t sample;
  std::memcpy(&sample, pixels.row(y) + 4 * ptrdiff_t{x}, 4);
  const ColorKey key(sample, tolerance);
  forEachRow(pixels, [&key](uint8_t* pixels, size_t count) {
    key.clearRow(pixels, count);
  });
}

void clearExactColor(PixelView pixels, uint32_t color) {
  if (!pixels.holds32BitPixels()) return;
  forEachRow(pixels, [color](uint8_t* row, size_t count) {
    clearEqualPixels(row, count, color);
  });
}

void clearColorRange(PixelView pixels, uint32_t lower, uint32_t upper) {
  if (!pixels.holds32BitPixels()) return;
  if (emptyRange(lower, upper)) return;
  forEachRow(pixels, [lower, upper](uint8_t* row, size_t count) {
    clearPixelsInRange(row, count, lower, upper);
  });
}

}  // namespace velumbra
