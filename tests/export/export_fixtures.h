// Pictures and file readers shared by the export tests. Files are read back
// with the reference libraries (giflib, libpng), not with our own code.
#pragma once

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "toolkit/bitmap.h"

namespace velumbra::testutil {

// A processed scan in miniature: white paper, dark ink strokes with
// anti-aliased edges, and a red stamp ring.
inline Bitmap processedPage(int width, int height) {
  Bitmap page(width, height, PixelFormat::pf24bit);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Color c = kWhite;
      // Horizontal "text lines": dark ink with grey edges.
      const int line = y % 12;
      if (line >= 3 && line <= 6 && (x / 7) % 3 != 2) {
        c = (line == 3 || line == 6) ? rgb(150, 150, 160) : rgb(20, 20, 30);
      }
      // A red stamp ring around the centre, with a softer rim.
      const int dx = x - width / 2, dy = y - height / 2;
      const int r2 = dx * dx + dy * dy;
      const int r = std::min(width, height) / 3;
      if (r2 >= (r - 3) * (r - 3) && r2 <= r * r) c = rgb(210, 30, 40);
      if (r2 > r * r && r2 <= (r + 1) * (r + 1)) c = rgb(235, 140, 140);
      page.setPixel(x, y, c);
    }
  }
  return page;
}

// A 24-bit bitmap whose pixel (x, y) has colours[(x + y * width) % n].
inline Bitmap tiled(int width, int height, const std::vector<Color>& colours) {
  Bitmap b(width, height, PixelFormat::pf24bit);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      b.setPixel(
          x, y, colours[(x + static_cast<size_t>(y) * width) % colours.size()]);
  return b;
}

// `count` distinct colours, none of them black or white.
inline std::vector<Color> distinctColours(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<Color> out;
  while (static_cast<int>(out.size()) < count) {
    const Color c = random() & 0xFFFFFF;
    if (c == kBlack || c == kWhite) continue;
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

// A GIF decoded by giflib.
struct DecodedGif {
  int error = 0;
  int width = 0;
  int height = 0;
  struct Frame {
    int width = 0;
    int height = 0;
    std::vector<Color> table;
    std::vector<uint8_t> indices;
    GraphicsControlBlock control{};
    bool hasControl = false;
    bool hasLoop = false;
  };
  std::vector<Frame> frames;
};

inline DecodedGif decodeGif(const std::vector<uint8_t>& bytes) {
  struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at;
  } source{&bytes, 0};
  auto read = [](GifFileType* gif, GifByteType* out, int length) -> int {
    auto* s = static_cast<Source*>(gif->UserData);
    const size_t n = std::min<size_t>(length, s->bytes->size() - s->at);
    std::memcpy(out, s->bytes->data() + s->at, n);
    s->at += n;
    return static_cast<int>(n);
  };
  DecodedGif result;
  GifFileType* gif = DGifOpen(&source, read, &result.error);
  if (!gif) return result;
  if (DGifSlurp(gif) != GIF_OK) {
    result.error = gif->Error ? gif->Error : -1;
    DGifCloseFile(gif, nullptr);
    return result;
  }
  result.width = gif->SWidth;
  result.height = gif->SHeight;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    DecodedGif::Frame frame;
    frame.width = image.ImageDesc.Width;
    frame.height = image.ImageDesc.Height;
    const ColorMapObject* map =
        image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    for (int k = 0; map && k < map->ColorCount; ++k) {
      frame.table.push_back(
          rgb(map->Colors[k].Red, map->Colors[k].Green, map->Colors[k].Blue));
    }
    frame.indices.assign(image.RasterBits,
                         image.RasterBits + frame.width * frame.height);
    frame.hasControl =
        DGifSavedExtensionToGCB(gif, i, &frame.control) == GIF_OK;
    for (int e = 0; e < image.ExtensionBlockCount; ++e) {
      const ExtensionBlock& block = image.ExtensionBlocks[e];
      if (block.Function == APPLICATION_EXT_FUNC_CODE &&
          block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0) {
        frame.hasLoop = true;
      }
    }
    result.frames.push_back(std::move(frame));
  }
  DGifCloseFile(gif, nullptr);
  return result;
}

// A PNG decoded by libpng's simplified reader as red, green, blue, alpha.
struct DecodedPng {
  bool ok = false;
  std::string message;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  Color colorAt(int x, int y) const {
    const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return rgb(p[0], p[1], p[2]);
  }
  uint8_t alphaAt(int x, int y) const {
    return rgba[(static_cast<size_t>(y) * width + x) * 4 + 3];
  }
};

inline DecodedPng decodePng(const std::vector<uint8_t>& bytes) {
  DecodedPng result;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    result.message = image.message;
    return result;
  }
  image.format = PNG_FORMAT_RGBA;
  result.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, result.rgba.data(), 0, nullptr)) {
    result.message = image.message;
    png_image_free(&image);
    return result;
  }
  result.ok = true;
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  return result;
}

}  // namespace velumbra::testutil
