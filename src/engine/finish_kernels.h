// The last steps of keying a row fused into one pass: the key, the turn of
// cleared and black pixels to white, and in paint mode the threshold and the
// display colour, from a row of 32-bit pixels straight into a 24-bit row;
// and the same with the marking of black (and the 3 x 3 median) before it,
// from 24-bit rows.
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

// The keying of a row with the 3 x 3 median in one pass, from three 24-bit
// rows (`count` pixels each: blue, green, red) into `count` 24-bit pixels.
// Each input pixel reads as opaque, pure black as `marker` (its low three
// bytes), and the pixel at each end of a row stands in for the one past it;
// each output pixel is the per-channel median of the nine around it, alpha
// 255, finished as finishKeyedRow finishes it. `out` must not overlap the
// inputs; nothing past the pixels is touched.
void medianFinishRow(const uint8_t* above, const uint8_t* middle,
                     const uint8_t* below, uint8_t* out, size_t count,
                     const RowFinish& finish, uint32_t marker);

// The keying of a row without the median in one pass: `count` 24-bit pixels,
// read as medianFinishRow reads them (opaque, pure black as `marker`),
// finished as finishKeyedRow finishes them into `target`, which may be
// `source` itself but must not overlap it otherwise.
void markFinishRow(const uint8_t* source, uint8_t* target, size_t count,
                   const RowFinish& finish, uint32_t marker);

namespace scalar {
void markFinishRow(const uint8_t* source, uint8_t* target, size_t count,
                   const RowFinish& finish, uint32_t marker);
void finishKeyedRow(const uint8_t* source, uint8_t* target, size_t count,
                    const RowFinish& finish);
void medianFinishRow(const uint8_t* above, const uint8_t* middle,
                     const uint8_t* below, uint8_t* out, size_t count,
                     const RowFinish& finish, uint32_t marker);
}  // namespace scalar

}  // namespace velumbra
