// The last steps of keying a row fused into one pass: the key, the turn of
// cleared and black pixels to white, and in paint mode the threshold and the
// display colour, from a row of 32-bit pixels straight into a 24-bit row.
// The SIMD form is dispatched at run time to the best instruction set the
// CPU offers; the plain form in namespace `scalar` defines the result, and
// both give identical bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velumbra {

// What the pass does to each pixel.
struct RowFinish {
  // Whether any pixel is keyed: one whose four bytes each lie within the
  // bytes of `lower` and `upper` (the colour key's range).
  bool keys = false;
  uint32_t lower = 0;
  uint32_t upper = 0;
  // Paint mode: a pixel whose blue (after the key) is below `threshold`
  // becomes `ink` (its low three bytes: blue, green, red), any other white.
  bool paint = false;
  int threshold = 0;
  uint32_t ink = 0;
};

// `count` 32-bit pixels (blue, green, red, alpha) into `count` 24-bit pixels.
// A keyed pixel becomes 0, and a pixel that is then 0 or opaque black
// becomes white, as drawing it on white with black transparent does; the
// rest keep their colour. Paint mode then thresholds on blue. `source` and
// `target` must not overlap; nothing past the pixels is touched.
void finishKeyedRow(const uint8_t* source, uint8_t* target, size_t count,
                    const RowFinish& finish);

namespace scalar {
void finishKeyedRow(const uint8_t* source, uint8_t* target, size_t count,
                    const RowFinish& finish);
}  // namespace scalar

}  // namespace velumbra
