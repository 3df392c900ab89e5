// The toolkit's BMP reader and writer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "toolkit/bitmap.h"

namespace velumbra {

// Decodes a BMP file held in memory. Accepts core (12-byte) and info headers
// of 40, 52, 56, 108 and 124 bytes; 1, 4, 8, 16, 24 and 32 bits per pixel;
// uncompressed, RLE4, RLE8 and bit fields; bottom-up and top-down rows. The
// file's palette and indices are kept. `name` is used in error messages:
// anything that is not a valid bitmap raises InvalidGraphicError naming it.
Bitmap decodeBmp(std::span<const uint8_t> bytes, const std::string& name);

// Encodes the bitmap as an uncompressed bottom-up BMP with a 40-byte info
// header, in the bitmap's own format (pfDevice is written as 32-bit).
std::vector<uint8_t> encodeBmp(const Bitmap& bitmap);

// File forms: read the file and decode it; encode and replace the file only
// with a complete new one.
Bitmap readBmpFile(const std::string& path);
void writeBmpFile(const Bitmap& bitmap, const std::string& path);

}  // namespace velumbra
