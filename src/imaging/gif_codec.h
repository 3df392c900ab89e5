// GIF decoding and encoding through giflib. Only the first image of a file
// is ever read: later frames of an animation are never decoded.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/decoded_image.h"

namespace velumbra {

// The first frame drawn unscaled at its own offset on a white logical
// screen, as a pfDevice bitmap of the screen's size: the frame's transparent
// pixels and the screen outside the frame stay white; a frame reaching past
// the screen is clipped. Damaged, truncated or lying files raise
// ImageDecodeError naming `name`.
Bitmap decodeGifOnWhite(std::span<const uint8_t> bytes,
                        const std::string& name);

// The first frame on its logical screen as a pf8bit bitmap with the file's
// colour table. The transparent entry reads white and has alpha 0 in
// paletteAlpha; the screen outside the frame takes the transparent entry,
// else a white entry added to the table (the background entry when the
// table is full). Pixels whose index lies past the table read black (or
// the added white entry, when there is one).
DecodedImage decodeGif(std::span<const uint8_t> bytes, const std::string& name);

// The picture-save path's GIF encoder (the export's is export/gif_builder.h):
// encodes the bitmap as a single-image GIF: indexed bitmaps with their own
// palette, others reduced to 256 colours by median cut. Sides above 65535
// and empty bitmaps raise Error.
std::vector<uint8_t> encodeBitmapAsGif(const Bitmap& bitmap);

}  // namespace velumbra
