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

template <typename PassRow>
void forEachRow(TPixelData& data, PassRow passRow) {
  for (int y = 0; y < data.Height; ++y) {
    passRow(data.Scan0 + static_cast<ptrdiff_t>(y) * data.Stride,
            static_cast<size_t>(data.Width));
  }
}

}  // namespace

void ClearSampleColor(TPixelData& data, int x, int y, int tolerance) {
  if (!PixelDataIsValid(data)) return;
  if (x < 0 || x >= data.Width || y < 0 || y >= data.Height) return;
  // y counts from the top of the image whatever the memory order.
  const ptrdiff_t row = data.BottomUp ? data.Height - 1 - y : y;
  uint32_t sample;
  std::memcpy(&sample, data.Scan0 + row * data.Stride + 4 * ptrdiff_t{x}, 4);

  // Only the low 16 bits of the tolerance count, as a signed value.
  const int t = static_cast<int16_t>(static_cast<uint16_t>(tolerance));
  uint32_t lower = 0;
  uint32_t upper = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = (sample >> (8 * i)) & 0xFF;
    lower |= boundByte(c, -t) << (8 * i);
    upper |= boundByte(c, t) << (8 * i);
  }
  if (lower == upper) {
    ClearExactColor(data, sample);
  } else {
    ClearColorRange(data, lower, upper);
  }
}

void ClearExactColor(TPixelData& data, uint32_t color) {
  if (!PixelDataIsValid(data)) return;
  forEachRow(data, [color](uint8_t* row, size_t count) {
    clearEqualPixels(row, count, color);
  });
}

void ClearColorRange(TPixelData& data, uint32_t lower, uint32_t upper) {
  if (!PixelDataIsValid(data)) return;
  // A lower bound above its upper bound (a negative tolerance) admits no
  // pixel at all, so the walk would change nothing.
  for (int i = 0; i < 4; ++i) {
    if (((lower >> (8 * i)) & 0xFF) > ((upper >> (8 * i)) & 0xFF)) return;
  }
  forEachRow(data, [lower, upper](uint8_t* row, size_t count) {
    clearPixelsInRange(row, count, lower, upper);
  });
}

}  // namespace velumbra
