// The colour key: clears, in place, every pixel of a 32-bit buffer whose four
// bytes each lie within a tolerance of the sample pixel's bytes.
#pragma once

#include <cstdint>

#include "engine/pixel_data.h"

namespace velumbra {

// x counts columns from the left, y rows from the top of the image (also for
// a bottom-up buffer); the tolerance is used as a 16-bit signed value. An
// invalid buffer or a sample point outside the image leaves the buffer
// unchanged. A cleared pixel is the value 0.
void ClearSampleColor(TPixelData& data, int x, int y, int tolerance);

// The two passes: every pixel equal to `color` (all four bytes) becomes 0;
// every pixel whose bytes lie within [lower, upper] byte by byte becomes 0.
void ClearExactColor(TPixelData& data, uint32_t color);
void ClearColorRange(TPixelData& data, uint32_t lower, uint32_t upper);

}  // namespace velumbra
