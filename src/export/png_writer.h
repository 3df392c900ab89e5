// PNG writer of the export: 8-bit truecolour, an optional transparent
// colour, nothing else; or 8-bit truecolour with alpha (encodeRgbaPng).
//
// The file holds the signature and the chunks IHDR (bit depth 8, colour type
// 2, no interlace), tRNS (only with a transparent colour: its red, green and
// blue as 16-bit samples), IDAT and IEND, and no other chunk. The rows, each
// a filter byte and red, green, blue per pixel, all use filter type 1 (Sub)
// and form one zlib stream: header 78 DA, libdeflate's deflate at level 7,
// the Adler-32. The stream is cut into IDAT chunks of 65535 bytes; the last
// holds the rest. A large image's rows are compressed in pieces joined into
// the one stream (parallel_deflate.h), `threads` pieces at a time; the file
// is the same for any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/bitmap.h"

namespace velumbra {

inline constexpr int kPngCompressionLevel = 7;
inline constexpr size_t kPngIdatBytes = 65535;

// The PNG file of the bitmap's picture read as 24-bit red, green, blue (the
// bitmap itself is not changed). With `transparent`, `color`'s red, green and
// blue are the transparent colour. An empty bitmap raises Error.
std::vector<uint8_t> encodeTransparentPng(const Bitmap& bitmap,
                                          bool transparent, Color color,
                                          int threads = 1);

// Writes encodeTransparentPng's file, replacing a file of that name only with a
// complete new one; errors name the file.
void saveTransparentPng(const Bitmap& bitmap, const std::string& fileName,
                     bool transparent, Color color, int threads = 1);

// The same layout for a 32-bit bitmap whose fourth byte is alpha: IHDR
// colour type 6 (red, green, blue, alpha per pixel), no tRNS, rows filtered
// with Sub, one zlib stream as above cut into IDAT chunks. An empty or
// other than pf32bit bitmap raises Error.
std::vector<uint8_t> encodeRgbaPng(const Bitmap& bitmap, int threads = 1);
void saveRgbaPng(const Bitmap& bitmap, const std::string& fileName,
                 int threads = 1);

}  // namespace velumbra
