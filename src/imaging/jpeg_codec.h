// JPEG decoding and encoding through TurboJPEG.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "imaging/decoded_image.h"

namespace velumbra {

// Decodes a JPEG held in memory straight into bitmap rows: colour images
// as pf24bit, greyscale ones as pf8bit with a grey palette, CMYK and YCCK
// ones converted to pf24bit. The header is read and the size checked before
// anything is allocated. Truncated or damaged data raises ImageDecodeError
// naming `name`; the decoder's harmless warnings (extra bytes between
// markers) are ignored.
DecodedImage decodeJpeg(std::span<const uint8_t> bytes,
                        const std::string& name);

struct JpegSize {
  int width = 0;
  int height = 0;
};

// Where a reduced decode goes: given its size, the first of its rows (top
// row first), each `*wordsPerRow` 32-bit words apart.
using ScaledJpegTarget =
    std::function<uint32_t*(int width, int height, int* wordsPerRow)>;

// Decodes a colour or grey JPEG at 1/`denominator` of its size (2, 4 or 8;
// sides rounded up) by scaling the decoder's inverse DCT, far cheaper than
// a whole decode: each pixel a 32-bit word 0xRRGGBB.. (the low byte
// undefined), grey as equal red, green and blue. Returns the file's full
// size. Checks the header and raises for damaged or truncated data as
// decodeJpeg does; a CMYK file raises ImageDecodeError too.
JpegSize decodeJpegScaled(std::span<const uint8_t> bytes,
                          const std::string& name, int denominator,
                          const ScaledJpegTarget& target);

// Encodes the bitmap as a baseline JPEG with 4:2:0 chroma subsampling at the
// given quality (1..100). Raises Error on failure.
std::vector<uint8_t> encodeJpeg(const Bitmap& bitmap, int quality = 75);

}  // namespace velumbra
