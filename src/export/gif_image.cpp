#include "export/gif_image.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "export/gif_lzw.h"
#include "toolkit/errors.h"
#include "toolkit/file_io.h"

namespace velumbra {
namespace {

// Offset of the logical screen descriptor's packed byte in the stream.
constexpr size_t kScreenFlagsOffset = 10;

struct ColorMapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColorMapPtr = std::unique_ptr<ColorMapObject, ColorMapDeleter>;

// Closes a stream that an error abandoned; the normal path closes it itself
// to see the trailer's write succeed.
struct GifCloser {
  void operator()(GifFileType* gif) const { EGifCloseFile(gif, nullptr); }
};
using GifWriterPtr = std::unique_ptr<GifFileType, GifCloser>;

int appendToVector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  try {
    out->insert(out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    return 0;  // giflib reports a write failure
  }
  return length;
}

[[noreturn]] void throwGifError(int code) {
  const char* text = GifErrorString(code);
  throw Error(std::string("GIF encoding failed: ") +
              (text ? text : "unknown error"));
}

void check(GifFileType* gif, int result) {
  if (result == GIF_ERROR) throwGifError(gif->Error);
}

// The table padded with black to 2^b entries, as giflib wants it.
ColorMapPtr makeColorMap(const std::vector<PaletteEntry>& table) {
  const int count = 1 << gifTableBits(table.size());
  std::vector<GifColorType> colors(static_cast<size_t>(count),
                                   GifColorType{0, 0, 0});
  for (size_t i = 0; i < table.size(); ++i) {
    colors[i] = GifColorType{table[i].red, table[i].green, table[i].blue};
  }
  ColorMapPtr map(GifMakeMapObject(count, colors.data()));
  if (!map) throw OutOfMemoryError("Not enough memory for a GIF colour table.");
  return map;
}

void validate(const GifFrame& frame) {
  if (frame.colorTable.empty() || frame.colorTable.size() > 256) {
    throw Error("A GIF frame needs a colour table of 1 to 256 entries.");
  }
  if (frame.width == 0 || frame.height == 0 ||
      frame.indices.size() != size_t{frame.width} * frame.height) {
    throw Error("A GIF frame's pixels do not match its size.");
  }
  const int bits = gifTableBits(frame.colorTable.size());
  if (bits < 8 && *std::max_element(frame.indices.begin(),
                                    frame.indices.end()) >= (1 << bits)) {
    throw Error("Color not in color table");
  }
}

void putExtension(GifFileType* gif, const GifLoopExtension& loop) {
  static const char kIdentifier[] = "NETSCAPE2.0";
  const uint8_t data[3] = {1, static_cast<uint8_t>(loop.loopCount & 0xFF),
                           static_cast<uint8_t>(loop.loopCount >> 8)};
  check(gif, EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
  check(gif, EGifPutExtensionBlock(gif, 11, kIdentifier));
  check(gif, EGifPutExtensionBlock(gif, 3, data));
  check(gif, EGifPutExtensionTrailer(gif));
}

void putExtension(GifFileType* gif, const GifGraphicControl& control) {
  const uint8_t data[4] = {
      control.flags, static_cast<uint8_t>(control.delay & 0xFF),
      static_cast<uint8_t>(control.delay >> 8), control.transparentIndex};
  check(gif, EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, data));
}

void putFrame(GifFileType* gif, const GifFrame& frame) {
  for (const GifExtension& extension : frame.extensions) {
    std::visit([gif](const auto& e) { putExtension(gif, e); }, extension);
  }
  const ColorMapPtr map = makeColorMap(frame.colorTable);
  check(gif, EGifPutImageDesc(gif, frame.left, frame.top, frame.width,
                              frame.height, false, map.get()));
  // giflib wrote the minimum code size; the coded data goes in as ready
  // sub-blocks (our coder is several times faster than giflib's), then the
  // block terminator.
  const int minCodeSize = std::max(2, gifTableBits(frame.colorTable.size()));
  const std::vector<uint8_t> data =
      lzwEncode(frame.indices.data(), frame.indices.size(), minCodeSize);
  uint8_t block[256];
  for (size_t at = 0; at < data.size(); at += 255) {
    const size_t length = std::min<size_t>(255, data.size() - at);
    block[0] = static_cast<uint8_t>(length);
    std::memcpy(block + 1, data.data() + at, length);
    check(gif, at == 0 ? EGifPutCode(gif, minCodeSize, block)
                       : EGifPutCodeNext(gif, block));
  }
  check(gif, EGifPutCodeNext(gif, nullptr));
}

}  // namespace

int GifImage::addFrame(GifFrame frame) {
  width = static_cast<uint16_t>(
      std::min(65535, std::max<int>(width, frame.left + frame.width)));
  height = static_cast<uint16_t>(
      std::min(65535, std::max<int>(height, frame.top + frame.height)));
  frames.push_back(std::move(frame));
  return static_cast<int>(frames.size()) - 1;
}

int gifTableBits(size_t entries) {
  int bits = 1;
  while (bits < 8 && (size_t{1} << bits) < entries) ++bits;
  return bits;
}

std::vector<uint8_t> encodeGifStream(const GifImage& image) {
  int bits = 1;
  for (const GifFrame& frame : image.frames) {
    validate(frame);
    bits = std::max(bits, gifTableBits(frame.colorTable.size()));
  }

  std::vector<uint8_t> out;
  int error = 0;
  GifWriterPtr gif(EGifOpen(&out, appendToVector, &error));
  if (!gif) throwGifError(error);
  // Frames carry extensions, which GIF87a does not know.
  EGifSetGifVersion(gif.get(), true);
  check(gif.get(), EGifPutScreenDesc(gif.get(), image.width, image.height, bits,
                                     0, nullptr));
  for (const GifFrame& frame : image.frames) putFrame(gif.get(), frame);
  if (EGifCloseFile(gif.release(), &error) == GIF_ERROR) throwGifError(error);

  // Without a global table giflib states its size as 8 bits; the screen
  // descriptor here states the frames' table size, as readers that size
  // their buffers from it expect (0x77 for 256 entries, 0x33 for 16).
  if (out.size() > kScreenFlagsOffset) {
    out[kScreenFlagsOffset] = static_cast<uint8_t>(
        (out[kScreenFlagsOffset] & 0xF8) | ((bits - 1) & 0x07));
  }
  return out;
}

void GifPicture::saveToFile(const std::string& path) const {
  const std::vector<uint8_t> data = bytes();
  writeFileReplacing(path, data);
}

}  // namespace velumbra
