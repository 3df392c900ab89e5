// Icon (and cursor) files: a directory of images, each a PNG or a
// device-independent bitmap without file header whose height is doubled to
// make room for a 1-bit AND mask after the colour pixels.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/decoded_image.h"

namespace velumbra {

// True when the bytes start like an icon or cursor directory.
bool looksLikeIco(std::span<const uint8_t> bytes);

// Decodes the largest image of the directory (the deepest on a tie) as a
// pf32bit bitmap with straight alpha: a PNG entry's own transparency, a
// 32-bit entry's alpha channel, or else the AND mask (set bits are fully
// transparent). Damaged, truncated or lying files raise ImageDecodeError
// naming `name`.
DecodedImage decodeIco(std::span<const uint8_t> bytes, const std::string& name);

// Writes a one-image icon file: a 32-bit entry with the bitmap's alpha (a
// pf32bit bitmap's fourth byte; other formats are opaque) and the AND mask
// made from it. Sides above 256 raise Error, since the directory cannot
// name them.
std::vector<uint8_t> encodeIco(const Bitmap& bitmap);

}  // namespace velumbra
