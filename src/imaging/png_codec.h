// PNG decoding and the picture-save path's PNG encoding, through libpng
// (the glue in png_glue.h). The export's own transparent PNG writer is
// export/png_writer.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/decoded_image.h"

namespace velumbra {

// Decodes a PNG held in memory. Palette and greyscale images without
// transparency stay indexed (1, 4 or 8 bits; 2-bit ones as 8 bits) with the
// file's palette or a grey ramp; a palette's transparency goes into
// paletteAlpha. Other images with transparency become pf32bit with straight
// alpha, the rest pf24bit; 16-bit samples are scaled to 8 bits. Damaged,
// truncated or lying files raise ImageDecodeError naming `name`.
DecodedImage decodePng(std::span<const uint8_t> bytes, const std::string& name);

// Encodes the bitmap: indexed bitmaps as palette PNGs of the same depth with
// their own palette, all others as 8-bit RGB (alpha is not written). Raises
// Error on failure.
std::vector<uint8_t> encodeBitmapAsPng(const Bitmap& bitmap);

}  // namespace velumbra
