// The GIF builder: assembles one GIF image frame by frame, and the export's
// one-call form, bitmapToGifPicture.
//
// A GifBuilder holds the image of one conversion: make one, add one or more
// frames, then finish. Builders share nothing, so threads converting
// different files each use their own.
//
// A bitmap becomes a frame thus. A bitmap with a colour table (1, 4 or 8
// bits) keeps its table and its indices; an index past the table raises
// Error "Color not in color table". Any other bitmap is reduced to the
// export's 256-entry palette (the 20 static system colours around up to 236
// colours of the octree quantiser) with Floyd-Steinberg dithering. Every
// frame sits at left 0, top 0. The first frame carries a loop extension
// (repeat forever); every frame carries a graphic control extension with the
// delay in 1/100 s and, where there is one, its transparent colour.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "export/gif_image.h"
#include "toolkit/bitmap.h"

namespace velumbra {

// Key colour that stands for "no key colour".
inline constexpr Color kNoKeyColor = 0xFFFFFFFF;

class GifBuilder {
 public:
  // Starts a new, empty image.
  GifBuilder();
  GifBuilder(const GifBuilder&) = delete;
  GifBuilder& operator=(const GifBuilder&) = delete;

  // Converts the bitmap into a frame and appends it; returns the frame's
  // index. With `transparent`, the transparent colour is the index of the
  // bottom-left pixel. Raises Error after finish(), when the bitmap is empty
  // or larger than 65535 x 65535, and for an index past a colour table; a
  // failed call adds nothing.
  int32_t addFrame(const Bitmap& bitmap, bool transparent, uint16_t delayMs);

  // As addFrame; unless keyColor is kNoKeyColor, the transparent colour is
  // the table entry equal to keyColor that some pixel uses
  // (GifFindUsedColour), and the frame has none when no pixel uses such an
  // entry.
  int32_t addFrameKeyed(const Bitmap& bitmap, Color keyColor, uint16_t delayMs);

  // Hands the image over in a new picture and leaves the builder empty.
  // Raises Error when called a second time.
  std::unique_ptr<GifPicture> finish();

 private:
  GifImage& image();
  int32_t appendFrame(GifFrame frame, uint16_t delayMs, bool bottomLeftKey,
                      Color keyColor);

  std::optional<GifImage> image_;  // empty once finished
};

// The lowest colour-table index whose entry equals the colour (red, green and
// blue) and that some pixel of the frame uses; -1 when there is none.
int32_t GifFindUsedColour(const GifFrame& frame, Color color);

// A one-frame GIF picture of the bitmap, delay 0. With `transparent`, the
// entry equal to keyColor that the pixels use becomes the transparent colour;
// without it the frame still carries both extensions, its transparent flag
// clear. Errors as GifBuilder::addFrame.
std::unique_ptr<GifPicture> bitmapToGifPicture(const Bitmap& bitmap,
                                               bool transparent,
                                               Color keyColor);

// The frame a bitmap becomes (without extensions), as described above.
GifFrame gifFrameFromBitmap(const Bitmap& bitmap);

}  // namespace velumbra
