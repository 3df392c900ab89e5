/*
 * Turns bitmaps into GIF frames and collects them in the GifImage that a GifBuilder holds.
 * gifFrameFromBitmap either keeps a palette bitmap's table and indices, or quantises and dithers
 * any other bitmap onto the export palette. appendFrame then attaches the extensions: a loop
 * extension on the first frame, and a graphic control extension with the delay and any transparent
 * index on every frame. finish moves the image into a GifPicture and empties the optional, so each
 * later call raises Error.
 */
#include "export/gif_builder.h"

#include <cstring>
#include <utility>

#include "export/color_quantizer.h"
#include "export/floyd_steinberg.h"
#include "toolkit/errors.h"

namespace velumbra {
namespace {

// Indices of a 1-, 4- or 8-bit bitmap, rows from the top; raises for an
// index past the table.
void copyIndices(const Bitmap& bitmap, size_t tableSize, uint8_t* out) {
  const int width = bitmap.width();
  const int bits = bitsPerPixel(bitmap.pixelFormat());
  for (int y = 0; y < bitmap.height(); ++y) {
    const uint8_t* line = bitmap.scanLine(y);
    uint8_t* row = out + static_cast<size_t>(y) * width;
    if (bits == 8) {
      std::memcpy(row, line, static_cast<size_t>(width));
    } else if (bits == 4) {
      for (int x = 0; x < width; ++x) {
        // Two pixels per byte, the even pixel in the high nibble: x = 3 reads byte 1 unshifted, so
        // its low nibble.
        row[x] = (line[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
      }
    } else {
      for (int x = 0; x < width; ++x) {
        // Eight pixels per byte, most significant bit first: x = 10 reads byte 1 shifted right by
        // 5.
        row[x] = (line[x >> 3] >> (7 - (x & 7))) & 0x01;
      }
    }
    // The check runs after the row is unpacked; on a throw the partly filled frame is a local of
    // gifFrameFromBitmap and is discarded.
    for (int x = 0; x < width; ++x) {
      if (row[x] >= tableSize) throw Error("Color not in color table");
    }
  }
}

}  // namespace

GifBuilder::GifBuilder() : image_(std::in_place) {}

GifImage& GifBuilder::image() {
  if (!image_) throw Error("No GIF image is being built.");
  return *image_;
}

int32_t GifBuilder::appendFrame(GifFrame frame, uint16_t delayMs,
                                bool bottomLeftKey, Color keyColor) {
  GifImage& image = this->image();
  GifGraphicControl control;
  // Truncated to hundredths of a second: 125 ms becomes 12, and anything under 10 ms becomes 0.
  control.delay = static_cast<uint16_t>(delayMs / 10);
  if (bottomLeftKey) {
    control.flags |= GifGraphicControl::kTransparentFlag;
    // The first index of the last row, at (height - 1) * width; gifFrameFromBitmap guarantees both
    // sizes are at least 1.
    control.transparentIndex =
        frame.indices[size_t{frame.height - 1u} * frame.width];
  } else if (keyColor != kNoKeyColor) {
    const int32_t k = GifFindUsedColour(frame, keyColor);
    // -1 means no used entry matches, and the frame then gets no transparent colour.
    if (k >= 0 && k <= 255) {
      control.flags |= GifGraphicControl::kTransparentFlag;
      control.transparentIndex = static_cast<uint8_t>(k);
    }
  }
  // Extensions are written in vector order, so the loop extension comes before the graphic control
  // extension.
  if (image.frames.empty()) frame.extensions.push_back(GifLoopExtension{0});
  frame.extensions.push_back(control);
  return image.addFrame(std::move(frame));
}

GifFrame gifFrameFromBitmap(const Bitmap& bitmap) {
  const int width = bitmap.width();
  const int height = bitmap.height();
  if (width <= 0 || height <= 0) {
    throw Error("An empty image cannot be stored as a GIF.");
  }
  if (width > 65535 || height > 65535) {
    throw Error(formatMessage(
        "An image of %d x %d pixels is too large for a GIF (at most 65535 x "
        "65535).",
        width, height));
  }
  GifFrame frame;
  frame.width = static_cast<uint16_t>(width);
  frame.height = static_cast<uint16_t>(height);
  frame.indices.resize(static_cast<size_t>(width) * height);
  if (isIndexed(bitmap.pixelFormat())) {
    // A bitmap without a palette of its own shows the standard one.
    frame.colorTable = bitmap.palette().empty()
                           ? Bitmap::defaultPalette(bitmap.pixelFormat())
                           : bitmap.palette();
    // Keeps at most the 256 entries GIF allows; copyIndices then rejects indices at or past the
    // cut size.
    if (frame.colorTable.size() > 256) frame.colorTable.resize(256);
    copyIndices(bitmap, frame.colorTable.size(), frame.indices.data());
    for (PaletteEntry& e : frame.colorTable) e.flags = 0;
    return frame;
  }
  // The ditherer's palette is used both for the indices and for the colour table, so the two
  // always agree.
  ColorQuantizer quantizer;
  quantizer.addBitmap(bitmap);
  TFloydSteinbergDitherer ditherer(gifExportPalette(quantizer.colors()));
  ditherer.dither(bitmap, frame.indices.data());
  frame.colorTable = ditherer.palette();
  return frame;
}

int32_t GifBuilder::addFrame(const Bitmap& bitmap, bool transparent,
                             uint16_t delayMs) {
  image();  // fail before the conversion's work
  return appendFrame(gifFrameFromBitmap(bitmap), delayMs, transparent,
                     kNoKeyColor);
}

int32_t GifBuilder::addFrameKeyed(const Bitmap& bitmap, Color keyColor,
                                  uint16_t delayMs) {
  image();
  return appendFrame(gifFrameFromBitmap(bitmap), delayMs, false, keyColor);
}

int32_t GifFindUsedColour(const GifFrame& frame, Color color) {
  // In the normal case the white background is met in the first row, so
  // each candidate's scan ends early.
  for (size_t k = 0; k < frame.colorTable.size() && k < 256; ++k) {
    if (colorOf(frame.colorTable[k]) != color) continue;
    // Scans every pixel for the byte value k, and stops at the first match.
    if (std::memchr(frame.indices.data(), static_cast<int>(k),
                    frame.indices.size())) {
      return static_cast<int32_t>(k);
    }
  }
  return -1;
}

std::unique_ptr<GifPicture> GifBuilder::finish() {
  // image() raises before anything is moved when finish() was already called.
  auto picture = std::make_unique<GifPicture>(std::move(image()));
  image_.reset();
  return picture;
}

std::unique_ptr<GifPicture> bitmapToGifPicture(const Bitmap& bitmap,
                                               bool transparent,
                                               Color keyColor) {
  GifBuilder builder;
  if (transparent) {
    builder.addFrameKeyed(bitmap, keyColor, 0);
  } else {
    // The frame still gets a graphic control extension, with its transparent flag clear.
    builder.addFrame(bitmap, false, 0);
  }
  return builder.finish();
}

}  // namespace velumbra
