// Row kernels of the automatic clean-up: evening out the lighting and
// cutting the ink's fringe touch every pixel of the page. Each has a SIMD
// form, dispatched at run time to the best instruction set the CPU offers,
// and a plain scalar form in namespace `scalar` that defines the result;
// both give identical bytes.
//
// Counts are of elements (bytes, factors or pixels, as each says).
// Pointers need no particular alignment; nothing outside the counted
// elements is read or written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velumbra {

// Factors in 1/1024 steps, the fixed point of the lighting correction.
constexpr int kFactorOne = 1024;

// out = above * (256 - weight) / 256 + below * weight / 256 per element,
// each product rounded down; weight 0..256 (0: above, 256: below).
void blendFactorRows(const uint16_t* above, const uint16_t* below,
                     uint16_t* out, size_t count, int weight);

// Each byte times its factor (kFactorOne = 1): (byte + 1/2) * factor / 1024
// rounded down, held at 255.
void scaleBytes(uint8_t* bytes, const uint16_t* factors, size_t count);

// What the fringe cut needs to know of the paper, prepared once a page
// (fringeParams in soft_alpha.cpp).
struct FringeParams {
  int16_t paper[3] = {255, 255, 255};  // blue, green, red
  // Per channel, 255 * 256 / paper (darker side) and 255 * 256 / (255 -
  // paper) (lighter side), rounded up; 0 where the paper leaves no room.
  uint16_t darkScale[3] = {};
  uint16_t lightScale[3] = {};
  int16_t paperLuminance = 255;
  // A pixel is paper when its luminance lies within `tolerance` of the
  // paper's and each channel, less that luminance shift, within
  // `hueTolerance` of the paper's.
  int16_t tolerance = 0;
  int16_t hueTolerance = 0;
};

// Per 24-bit pixel its ink coverage against the paper in 1/255 steps: per
// channel ((d << 8) * scale) >> 16, d how far the channel lies below the
// paper's (with darkScale) or above it (with lightScale), the largest of
// the three; 0 for a pixel that is paper by the tolerances above.
void fringeCoverageRow(const uint8_t* bgr, uint8_t* coverage, size_t count,
                       const FringeParams& params);

// Sets to the paper colour every 24-bit pixel whose coverage is 0 or less
// than half the strongest coverage near it (2 * coverage < strongest).
// Returns how many pixels changed colour.
size_t trimFringeRow(uint8_t* bgr, const uint8_t* coverage,
                     const uint8_t* strongest, size_t count,
                     const FringeParams& params);

// What the colour-to-alpha needs to know of the paper (softAlpha in
// soft_alpha.cpp prepares it once a page).
struct SoftAlphaRowParams {
  uint32_t paper[3] = {255, 255, 255};  // blue, green, red
  uint32_t darkScale[3] = {};           // as FringeParams'
  uint32_t lightScale[3] = {};
  // The coverage (0..255) at which the alpha starts to rise, and 255 * 256
  // / (255 - rampStart), rounded: the alpha is (coverage - rampStart) times
  // that, / 256 rounded, held at 255.
  uint32_t rampStart = 0;
  uint32_t rampScale = 256;
  // 255 * 256 / alpha rounded, for alpha 0..255 (0 at 0): taking the
  // paper's share out divides by the alpha.
  const int32_t* inverseAlpha = nullptr;
  // When set, every pixel with alpha takes paintColor (blue, green, red).
  bool paint = false;
  uint8_t paintColor[3] = {};
};

// A 24-bit row to a 32-bit row (blue, green, red, alpha). A pure white
// pixel, or one whose alpha comes to 0, becomes white with alpha 0. Else
// the alpha is the ramped coverage (the largest channel's, as
// fringeCoverageRow's without the paper test) and each channel
// paper + ((pixel - paper) * inverseAlpha[alpha] + 128) >> 8, held within
// 0..255 (or the paint colour).
void softAlphaRow(const uint8_t* bgr, uint8_t* bgra, size_t count,
                  const SoftAlphaRowParams& params);

// One bit a 24-bit pixel, set where the pixel is not pure white: pixel x
// is bit x % 8 of byte x / 8, the least significant bit first; the (count
// + 7) / 8 bytes are written whole (bits past the row 0).
void inkMaskRow(const uint8_t* bgr, size_t count, uint8_t* bits);

// Halves two 24-bit rows of `count` pixels into (count + 1) / 2 pixels, each
// the rounded mean of its 2 x 2 block ((sum + 2) / 4; the last pixel of an
// odd row counts twice), as Leptonica's 32-bit words: red in the top byte,
// then green, then blue, the low byte 0.
void halfSizeRow(const uint8_t* top, const uint8_t* bottom, uint32_t* out,
                 size_t count);

namespace scalar {
void inkMaskRow(const uint8_t* bgr, size_t count, uint8_t* bits);
void softAlphaRow(const uint8_t* bgr, uint8_t* bgra, size_t count,
                  const SoftAlphaRowParams& params);
void halfSizeRow(const uint8_t* top, const uint8_t* bottom, uint32_t* out,
                 size_t count);
void blendFactorRows(const uint16_t* above, const uint16_t* below,
                     uint16_t* out, size_t count, int weight);
void scaleBytes(uint8_t* bytes, const uint16_t* factors, size_t count);
void fringeCoverageRow(const uint8_t* bgr, uint8_t* coverage, size_t count,
                       const FringeParams& params);
size_t trimFringeRow(uint8_t* bgr, const uint8_t* coverage,
                     const uint8_t* strongest, size_t count,
                     const FringeParams& params);
}  // namespace scalar

}  // namespace velumbra
