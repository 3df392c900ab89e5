// The hot loop of the rotation (rotation.cpp): for each target pixel of a
// row span, the bicubic sample of the turned source, composed over the
// pixel. It has a SIMD form, dispatched at run time to the best instruction
// set the CPU offers, and a plain form in namespace `scalar` that defines the
// result; both give identical bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velumbra {

// Sub-pixel positions are rounded to 1/1024 pixel.
constexpr int kPhaseBits = 10;
constexpr int kPhases = 1 << kPhaseBits;
// Coordinates step along a row in 32.32 fixed point, so that thousands of
// steps add no visible drift and an exact quarter turn stays exact.
constexpr int kFixedBits = 32;

// A 32.32 fixed-point coordinate rounded to the phase grid: the pixel in
// the bits above kPhaseBits, the phase below.
inline int64_t phasePosition(int64_t fixed) {
  constexpr int kRoundShift = kFixedBits - kPhaseBits;
  return (fixed + (int64_t{1} << (kRoundShift - 1))) >> kRoundShift;
}

// The padded-source column (or row) of the tap at 0 of the block that a
// fixed-point coordinate samples.
inline int64_t blockIndex(int64_t fixed) {
  return phasePosition(fixed) >> kPhaseBits;
}

// The padded copy is summarised in cells of kCell x kCell pixels, so that a
// whole tile of target pixels whose blocks all lie in cells of one colour
// can be filled without sampling.
constexpr int kCellBits = 2;
constexpr int kCell = 1 << kCellBits;
// A cell whose pixels differ. No padded pixel has this value: they are
// either opaque (alpha 255) or the margin's 0.
constexpr uint32_t kMixedCell = 1;

// The four bicubic weights of one sub-pixel phase, for the taps at -1, 0, +1
// and +2 pixels.
using CubicWeights = std::array<float, 4>;

// What the walk reads: the source as premultiplied 32-bit pixels (blue,
// green, red, alpha) with a transparent margin, the fixed-point step from one
// target column to the next, and the weights of every phase.
struct RotationJob {
  const uint32_t* padded = nullptr;
  size_t stride = 0;  // pixels from one padded row to the next
  int64_t stepU = 0, stepV = 0;
  // The largest column and row of a block's second tap that still lie in the
  // padded copy: a block at (u, v) reads columns u - 1 .. u + 2.
  int64_t lastU = 0, lastV = 0;
  const CubicWeights* weights = nullptr;  // kPhases entries
};

// The inverse mapping of one target row: the columns that can reach the
// picture and the padded-source position of the first of them.
struct RowSpan {
  int first = 0;
  int last = -1;  // empty when last < first
  int64_t u = 0;  // 32.32 fixed point at `first`
  int64_t v = 0;
};

// Samples the target columns [from, to] of `span` (inside [span.first,
// span.last]) into `row`, whose pixels have `bytesPerPixel` bytes: 3 (blue,
// green, red) or 4 (alpha becomes 255). A column whose 4 x 4 block lies
// outside the padded copy or wholly in its margin keeps its pixel; a block of
// one opaque colour gives that colour; any other block is sampled with the
// weights of its phases and composed over the pixel. Only those columns'
// bytes of `row` are read or written.
void sampleRotatedSpan(const RotationJob& job, const RowSpan& span, int from,
                       int to, uint8_t* row, int bytesPerPixel);

// Writes `count` blue, green, red pixels as opaque 32-bit pixels (alpha 255).
void expandOpaqueRow(const uint8_t* bgr, size_t count, uint32_t* out);

// The cells of one strip of kCell rows of the padded copy starting at
// `strip`: out[i] is the colour of the pixels of columns [kCell * i,
// kCell * i + kCell) when they are all equal, else kMixedCell.
void uniformCells(const uint32_t* strip, size_t stride, size_t cells,
                  uint32_t* out);

namespace scalar {
void sampleRotatedSpan(const RotationJob& job, const RowSpan& span, int from,
                       int to, uint8_t* row, int bytesPerPixel);
void expandOpaqueRow(const uint8_t* bgr, size_t count, uint32_t* out);
void uniformCells(const uint32_t* strip, size_t stride, size_t cells,
                  uint32_t* out);
}  // namespace scalar

}  // namespace velumbra
