// Row kernels of the bitmap filters. Each has a SIMD form, dispatched at run
// time to the best instruction set the CPU offers, and a plain form in
// namespace `scalar` that defines the result; both give identical bytes.
//
// Rows hold 32-bit pixels (bytes blue, green, red, alpha); pixels are counted,
// not bytes; pointers need no particular alignment. Nothing outside the
// stated pixels is read or written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velumbra {

// Each pixel whose blue byte is below `threshold` gets blue, green and red 0,
// every other pixel 255; alpha is kept.
void thresholdRow(uint8_t* row, size_t count, int threshold);

// One output row of the 3 x 3 median. `above`, `middle` and `below` are the
// three image rows around the output row, each padded by one repeated pixel
// at both ends: count + 2 pixels, pixel x of the image at index x + 1. Blue,
// green and red of output pixel x are the medians of their channel over the
// nine pixels; its alpha is that of middle pixel x. `out` must not overlap
// the inputs.
void medianRow3(const uint8_t* above, const uint8_t* middle,
                const uint8_t* below, uint8_t* out, size_t count);

namespace scalar {
void thresholdRow(uint8_t* row, size_t count, int threshold);
void medianRow3(const uint8_t* above, const uint8_t* middle,
                const uint8_t* below, uint8_t* out, size_t count);
}  // namespace scalar

}  // namespace velumbra
