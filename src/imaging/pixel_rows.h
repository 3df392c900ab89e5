// Row kernels of the decoders: whole rows of interleaved 8-bit pixels, with a
// scalar reference beside each SIMD version (the tests hold them equal).
// Input and output must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velumbra {

// Blends `count` blue, green, red, alpha pixels (straight alpha) onto white
// and writes them as blue, green, red: c' = c*a/255 + 255*(255-a)/255,
// rounded to nearest.
void composeOverWhiteRow(const uint8_t* bgra, uint8_t* bgr, size_t count);
void composeOverWhiteRowScalar(const uint8_t* bgra, uint8_t* bgr, size_t count);

// Reorders `count` red, green, blue, alpha pixels into blue, green, red,
// dropping alpha.
void rgbaToBgrRow(const uint8_t* rgba, uint8_t* bgr, size_t count);
void rgbaToBgrRowScalar(const uint8_t* rgba, uint8_t* bgr, size_t count);

}  // namespace velumbra
