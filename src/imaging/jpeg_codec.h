// JPEG decoding and encoding through TurboJPEG.
#pragma once

#include <cstdint>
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

// Encodes the bitmap as a baseline JPEG with 4:2:0 chroma subsampling at the
// given quality (1..100). Raises Error on failure.
std::vector<uint8_t> encodeJpeg(const Bitmap& bitmap, int quality = 75);

}  // namespace velumbra
