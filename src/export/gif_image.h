// A GIF image in memory (logical screen, frames, extensions) and the picture
// that carries a finished one to a file.
//
// The stream written for an image is GIF89a: the logical screen descriptor
// without a global colour table, then per frame its extensions, its image
// descriptor with a local colour table, and its LZW data; then the trailer.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "toolkit/pixel_format.h"

namespace velumbra {

// Application extension "NETSCAPE2.0": how often an animation repeats
// (0 = forever).
struct GifLoopExtension {
  uint16_t loopCount = 0;
  friend bool operator==(const GifLoopExtension&,
                         const GifLoopExtension&) = default;
};

// Graphic control extension. Bit 0 of `flags` says that the frame has a
// transparent colour, `transparentIndex`; the delay is in 1/100 s.
struct GifGraphicControl {
  static constexpr uint8_t kTransparentFlag = 0x01;
  uint8_t flags = 0;
  uint16_t delay = 0;
  uint8_t transparentIndex = 0;
  bool hasTransparentColor() const { return (flags & kTransparentFlag) != 0; }
  friend bool operator==(const GifGraphicControl&,
                         const GifGraphicControl&) = default;
};

using GifExtension = std::variant<GifLoopExtension, GifGraphicControl>;

struct GifFrame {
  uint16_t left = 0;
  uint16_t top = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  // Local colour table, 1 to 256 entries (the flags byte of each entry is
  // not written).
  std::vector<PaletteEntry> colorTable;
  // One colour-table index per pixel, width * height bytes, rows from the
  // top, each row from the left.
  std::vector<uint8_t> indices;
  // Written ahead of the frame, in this order.
  std::vector<GifExtension> extensions;
};

struct GifImage {
  // Logical screen; covers every frame (see addFrame).
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<GifFrame> frames;

  // Appends the frame, grows the logical screen to cover it and returns its
  // index.
  int addFrame(GifFrame frame);
};

// Bits of a colour table of `entries` entries: the smallest b >= 1 with
// 2^b >= entries (1..8 for 1..256 entries).
int gifTableBits(size_t entries);

// Encodes the image as a GIF89a stream. Every frame needs 1 to 256
// colour-table entries and exactly width * height indices; anything else
// raises Error. Indices are written as they are.
std::vector<uint8_t> encodeGifStream(const GifImage& image);

// A finished GIF image that can write itself out. Owns its image.
class GifPicture {
 public:
  explicit GifPicture(GifImage image) : image_(std::move(image)) {}

  int width() const { return image_.width; }
  int height() const { return image_.height; }
  const GifImage& image() const { return image_; }

  // The file's bytes (encodeGifStream).
  std::vector<uint8_t> bytes() const { return encodeGifStream(image_); }
  // Writes the GIF file, replacing an existing one only with a complete new
  // file. Errors name the file.
  void saveToFile(const std::string& path) const;

 private:
  GifImage image_;
};

}  // namespace velumbra
