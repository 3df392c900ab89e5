// TIFF decoding and encoding through libtiff. Only the first image of a
// file is read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/decoded_image.h"

namespace velumbra {

// Decodes the first image of a TIFF held in memory. Bilevel, greyscale and
// palette images of 1, 2, 4 or 8 bits in strips stay indexed (2 bits as 8)
// with their own palette or a grey ramp; everything else libtiff can
// render (RGB, CMYK, YCbCr, tiles, 16-bit samples, alpha) becomes pf24bit,
// or pf32bit with straight alpha when the image has an alpha sample.
// sourceBits is the file's bits per pixel (48 and 64 for 16-bit RGB and
// RGBA, whose pixels the bitmap holds reduced to 8 bits). Damaged,
// truncated or lying files raise ImageDecodeError naming `name`; libtiff's
// messages are collected into it, never printed.
DecodedImage decodeTiff(std::span<const uint8_t> bytes,
                        const std::string& name);

// How many bytes of pixels one byte of data coded with `compression` can
// stand for at most, for the check of a file's declared size.
uint64_t tiffMaxExpansion(int compression, uint32_t width);

// Encodes the bitmap as a 24-bit RGB TIFF with LZW compression. Raises Error
// on failure.
std::vector<uint8_t> encodeTiff(const Bitmap& bitmap);

}  // namespace velumbra
