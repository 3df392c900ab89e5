// Row kernels of the decoders: whole rows of interleaved 8-bit pixels. Each
// has a SIMD form, dispatched at run time to the best instruction set the CPU
// offers, and a plain form in namespace `scalar` that defines the result; both
// give identical bytes. Input and output must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velumbra {

// Blends `count` blue, green, red, alpha pixels (straight alpha) onto white
// and writes them as blue, green, red: c' = c*a/255 + 255*(255-a)/255,
// rounded to nearest.
void composeOverWhiteRow(const uint8_t* bgra, uint8_t* bgr, size_t count);

// Reorders `count` red, green, blue, alpha pixels into blue, green, red,
// dropping alpha.
void rgbaToBgrRow(const uint8_t* rgba, uint8_t* bgr, size_t count);

namespace scalar {
void composeOverWhiteRow(const uint8_t* bgra, uint8_t* bgr, size_t count);
void rgbaToBgrRow(const uint8_t* rgba, uint8_t* bgr, size_t count);
}  // namespace scalar

}  // namespace velumbra
