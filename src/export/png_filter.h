// The PNG writer's row filter: the Sub filter (type 1) over pixels that lie
// as blue, green, red (and alpha), turned into the file's red, green, blue
// (and alpha) on the way. The SIMD form is dispatched at run time to the
// best instruction set the CPU offers; the plain form in namespace `scalar`
// defines the result, and both give identical bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velumbra {

// Writes the filter byte 1 and then, for each of `count` pixels of
// `channels` bytes (3 or 4), each channel in PNG order minus the same
// channel of the pixel before (0 before the first), modulo 256: 1 +
// channels * count bytes in all. Nothing past the pixels or the output is
// touched.
void filterRowSub(const uint8_t* pixels, size_t count, int channels,
                  uint8_t* out);

namespace scalar {
void filterRowSub(const uint8_t* pixels, size_t count, int channels,
                  uint8_t* out);
}  // namespace scalar

}  // namespace velumbra
