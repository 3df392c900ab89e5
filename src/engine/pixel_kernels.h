// Row kernels of the pixel buffer and the colour key: the loops that touch
// every pixel of an image. Each has a SIMD form, dispatched at run time to the
// best instruction set the CPU offers, and a plain scalar form in namespace
// `scalar` that defines the result; both give identical bytes.
//
// Pixels are counted, not bytes. Pointers need no particular alignment. The
// caller owns the memory and guarantees `count` whole pixels behind each
// pointer; nothing outside them is read or written. Source and destination of
// a conversion must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velumbra {

// 24-bit pixels (blue, green, red) to 32-bit pixels (blue, green, red, alpha)
// with alpha 255.
void convertRow24To32(const uint8_t* source, uint8_t* target, size_t count);
// 32-bit pixels to 24-bit pixels; alpha is dropped.
void convertRow32To24(const uint8_t* source, uint8_t* target, size_t count);
// Sets to 0 every 32-bit pixel equal to `color` (the little-endian value of
// its four bytes).
void clearEqualPixels(uint8_t* row, size_t count, uint32_t color);
// Sets to 0 every 32-bit pixel whose four bytes each lie within the bounds:
// byte i of `lower` <= byte i of the pixel <= byte i of `upper`. A pixel with
// any byte outside its bounds is left unchanged.
void clearPixelsInRange(uint8_t* row, size_t count, uint32_t lower,
                        uint32_t upper);

namespace scalar {
void convertRow24To32(const uint8_t* source, uint8_t* target, size_t count);
void convertRow32To24(const uint8_t* source, uint8_t* target, size_t count);
void clearEqualPixels(uint8_t* row, size_t count, uint32_t color);
void clearPixelsInRange(uint8_t* row, size_t count, uint32_t lower,
                        uint32_t upper);
}  // namespace scalar

}  // namespace velumbra
