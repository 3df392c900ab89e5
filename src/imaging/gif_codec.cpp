#include "imaging/gif_codec.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace velumbra {
namespace {

constexpr const char* kFormat = "GIF";

// LZW codes of at most 12 bits stand for strings of at most 4096 pixels.
constexpr uint64_t kMaxExpansion = 2731;

struct MemoryInput {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
};

int readInput(GifFileType* gif, GifByteType* out, int length) {
  auto* in = static_cast<MemoryInput*>(gif->UserData);
  const size_t count = std::min(static_cast<size_t>(std::max(length, 0)),
                                in->size - in->position);
  std::memcpy(out, in->data + in->position, count);
  in->position += count;
  return static_cast<int>(count);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// Opens a GIF and reads up to its first image's pixels: screen, colour
// table and the transparent index of the last graphic control block before
// the image.
class FirstFrameReader {
 public:
  FirstFrameReader(std::span<const uint8_t> bytes, const std::string& name)
      : name_(name) {
    input_.data = bytes.data();
    input_.size = bytes.size();
    int error = 0;
    gif_.reset(DGifOpen(&input_, readInput, &error));
    if (!gif_) fail(error);
    for (;;) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif_.get(), &type) == GIF_ERROR) fail();
      if (type == IMAGE_DESC_RECORD_TYPE) break;
      if (type == TERMINATE_RECORD_TYPE) {
        throwDecodeError(GpStatus::GenericError, kFormat, name_,
                         "it contains no image");
      }
      if (type != EXTENSION_RECORD_TYPE) continue;
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif_.get(), &code, &block) == GIF_ERROR) fail();
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock control{};
        DGifExtensionToGCB(block[0], block + 1, &control);
        transparent_ = control.TransparentColor;
      }
      while (block) {
        if (DGifGetExtensionNext(gif_.get(), &block) == GIF_ERROR) fail();
      }
    }
    if (DGifGetImageDesc(gif_.get()) == GIF_ERROR) fail();
    const GifImageDesc& frame = gif_->Image;
    const uint64_t remaining = input_.size - input_.position;
    // The screen outside the frame is free of data, but a tiny file may
    // not claim a screen far larger than its data could ever fill.
    checkDeclaredSize(kFormat, name_, gif_->SWidth, gif_->SHeight, 32,
                      remaining, kMaxExpansion * 4);
    if (frame.Width > 0 && frame.Height > 0) {
      checkDeclaredSize(kFormat, name_, frame.Width, frame.Height, 8, remaining,
                        kMaxExpansion);
    }
    const ColorMapObject* map =
        frame.ColorMap ? frame.ColorMap : gif_->SColorMap;
    if (map && map->Colors) {
      for (int i = 0; i < map->ColorCount; ++i) {
        colors_.push_back(PaletteEntry{map->Colors[i].Red, map->Colors[i].Green,
                                       map->Colors[i].Blue, 0});
      }
    } else {
      // No colour table at all: indices read as grey levels.
      colors_ = grayPalette(8);
    }
  }

  int screenWidth() const { return gif_->SWidth; }
  int screenHeight() const { return gif_->SHeight; }
  const GifImageDesc& frame() const { return gif_->Image; }
  int transparent() const { return transparent_; }
  int background() const { return gif_->SBackGroundColor; }
  const std::vector<PaletteEntry>& colors() const { return colors_; }

  // Calls row(y, indices) for every row of the frame in file order (which
  // is not top to bottom for interlaced frames); y counts from the frame's
  // top edge.
  template <typename RowFn>
  void readRows(RowFn&& row) {
    const GifImageDesc& frame = gif_->Image;
    if (frame.Width <= 0 || frame.Height <= 0) return;
    std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
    auto readLine = [&](int y) {
      if (DGifGetLine(gif_.get(), line.data(), frame.Width) == GIF_ERROR)
        fail();
      row(y, line.data());
    };
    if (frame.Interlace) {
      static constexpr int kStart[] = {0, 4, 2, 1};
      static constexpr int kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < frame.Height; y += kStep[pass])
          readLine(y);
      }
    } else {
      for (int y = 0; y < frame.Height; ++y) readLine(y);
    }
  }

 private:
  [[noreturn]] void fail(int error = 0) {
    if (error == 0 && gif_) error = gif_->Error;
    const char* text = GifErrorString(error);
    std::string reason = text ? text : "the file is damaged";
    if (error == D_GIF_ERR_READ_FAILED || error == D_GIF_ERR_EOF_TOO_SOON) {
      reason = "the file is truncated (" + reason + ")";
    }
    throwDecodeError(
        error == D_GIF_ERR_NOT_GIF_FILE     ? GpStatus::UnknownImageFormat
        : error == D_GIF_ERR_NOT_ENOUGH_MEM ? GpStatus::OutOfMemory
                                            : GpStatus::GenericError,
        kFormat, name_, reason);
  }

  std::string name_;
  MemoryInput input_;
  std::unique_ptr<GifFileType, GifCloser> gif_;
  int transparent_ = NO_TRANSPARENT_COLOR;
  std::vector<PaletteEntry> colors_;
};

// The part of a frame row that lies on the screen: columns [from, to) of
// the frame and the screen row, or false when the row is off the screen.
struct Clip {
  int from = 0;
  int to = 0;
  int screenRow = 0;
};

bool clipRow(const GifImageDesc& frame, int y, int screenWidth,
             int screenHeight, Clip* clip) {
  clip->screenRow = frame.Top + y;
  clip->from = std::max(0, -frame.Left);
  clip->to = std::min(frame.Width, screenWidth - frame.Left);
  return clip->screenRow >= 0 && clip->screenRow < screenHeight &&
         clip->from < clip->to;
}

struct GifEncodeCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    EGifCloseFile(gif, &error);
  }
};

struct MapFreer {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

int writeOutput(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  try {
    out->insert(out->end(), data, data + length);
  } catch (...) {
    return 0;  // giflib reports a write failure
  }
  return length;
}

}  // namespace

Bitmap decodeGifOnWhite(std::span<const uint8_t> bytes,
                        const std::string& name) {
  FirstFrameReader reader(bytes, name);
  Bitmap screen(reader.screenWidth(), reader.screenHeight(),
                PixelFormat::pfDevice);
  // Indices past the table read black.
  std::vector<Pixel32> colors(256, pixelFromColor(kBlack));
  for (size_t i = 0; i < reader.colors().size() && i < 256; ++i) {
    colors[i] = pixelFromColor(colorOf(reader.colors()[i]));
  }
  const int transparent = reader.transparent();
  const GifImageDesc& frame = reader.frame();
  std::vector<Pixel32> row(static_cast<size_t>(std::max(frame.Width, 0)));
  reader.readRows([&](int y, const GifPixelType* line) {
    Clip clip;
    if (!clipRow(frame, y, screen.width(), screen.height(), &clip)) return;
    const int count = clip.to - clip.from;
    screen.readPixels32(clip.screenRow, frame.Left + clip.from, count,
                        row.data());
    for (int x = clip.from; x < clip.to; ++x) {
      if (line[x] != transparent) row[x - clip.from] = colors[line[x]];
    }
    screen.writePixels32(clip.screenRow, frame.Left + clip.from, count,
                         row.data());
  });
  return screen;
}

DecodedImage decodeGif(std::span<const uint8_t> bytes,
                       const std::string& name) {
  FirstFrameReader reader(bytes, name);
  DecodedImage image;
  image.sourceBits = 8;
  image.bitmap =
      Bitmap(reader.screenWidth(), reader.screenHeight(), PixelFormat::pf8bit);
  std::vector<PaletteEntry> palette = reader.colors();
  const GifImageDesc& frame = reader.frame();
  const bool covers = frame.Left <= 0 && frame.Top <= 0 &&
                      frame.Left + frame.Width >= reader.screenWidth() &&
                      frame.Top + frame.Height >= reader.screenHeight();
  int fill = reader.background();
  const int transparent = reader.transparent();
  if (transparent >= 0 && transparent < 256) {
    if (palette.size() <= static_cast<size_t>(transparent)) {
      palette.resize(static_cast<size_t>(transparent) + 1);
    }
    palette[static_cast<size_t>(transparent)] = PaletteEntry{255, 255, 255, 0};
    image.paletteAlpha.assign(palette.size(), 255);
    image.paletteAlpha[static_cast<size_t>(transparent)] = 0;
    fill = transparent;
  } else if (!covers && palette.size() < 256) {
    fill = static_cast<int>(palette.size());
    palette.push_back(PaletteEntry{255, 255, 255, 0});
  }
  image.bitmap.setPalette(std::move(palette));
  if (!covers) {
    std::memset(image.bitmap.bits(), std::clamp(fill, 0, 255),
                image.bitmap.byteSize());
  }
  reader.readRows([&](int y, const GifPixelType* line) {
    Clip clip;
    if (!clipRow(frame, y, image.bitmap.width(), image.bitmap.height(),
                 &clip)) {
      return;
    }
    std::memcpy(image.bitmap.scanLine(clip.screenRow) + frame.Left + clip.from,
                line + clip.from, static_cast<size_t>(clip.to - clip.from));
  });
  return image;
}

std::vector<uint8_t> encodeBitmapAsGif(const Bitmap& bitmap) {
  if (bitmap.empty()) throw Error("Cannot write an empty image as GIF.");
  if (bitmap.width() > 65535 || bitmap.height() > 65535) {
    throw Error(formatMessage("A GIF image cannot be %d x %d pixels large.",
                              bitmap.width(), bitmap.height()));
  }
  const int width = bitmap.width();
  const int height = bitmap.height();
  const size_t pixels = static_cast<size_t>(width) * height;
  std::vector<GifByteType> indices(pixels);
  std::vector<GifColorType> colors;
  if (isIndexed(bitmap.pixelFormat())) {
    const std::vector<PaletteEntry> palette =
        bitmap.palette().empty() ? Bitmap::defaultPalette(bitmap.pixelFormat())
                                 : bitmap.palette();
    for (const PaletteEntry& e : palette) {
      colors.push_back(GifColorType{e.red, e.green, e.blue});
    }
    const int bits = bitsPerPixel(bitmap.pixelFormat());
    size_t used = 0;
    for (int y = 0; y < height; ++y) {
      const uint8_t* line = bitmap.scanLine(y);
      GifByteType* out = indices.data() + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        out[x] = static_cast<GifByteType>(paletteIndex(line, x, bits));
        used = std::max<size_t>(used, out[x] + 1u);
      }
    }
    // Indices past the palette read black; the table must reach them.
    if (colors.size() < used) colors.resize(used, GifColorType{0, 0, 0});
  } else {
    std::vector<GifByteType> red(pixels), green(pixels), blue(pixels);
    std::vector<Pixel32> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
      bitmap.readRow32(y, row.data());
      const size_t at = static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) {
        blue[at + x] = static_cast<GifByteType>(row[x]);
        green[at + x] = static_cast<GifByteType>(row[x] >> 8);
        red[at + x] = static_cast<GifByteType>(row[x] >> 16);
      }
    }
    int count = 256;
    colors.resize(256);
    if (GifQuantizeBuffer(static_cast<unsigned>(width),
                          static_cast<unsigned>(height), &count, red.data(),
                          green.data(), blue.data(), indices.data(),
                          colors.data()) == GIF_ERROR) {
      throw OutOfMemoryError(
          "Not enough memory to reduce the image to 256 colours.");
    }
    colors.resize(static_cast<size_t>(std::max(count, 1)));
  }
  // giflib wants a table of a power of two entries, at least two.
  int tableSize = 2;
  while (tableSize < static_cast<int>(colors.size()) && tableSize < 256)
    tableSize *= 2;
  colors.resize(static_cast<size_t>(tableSize), GifColorType{0, 0, 0});
  std::unique_ptr<ColorMapObject, MapFreer> map(
      GifMakeMapObject(tableSize, colors.data()));
  if (!map) throw OutOfMemoryError("Not enough memory to write a GIF image.");

  std::vector<uint8_t> out;
  int error = 0;
  std::unique_ptr<GifFileType, GifEncodeCloser> gif(
      EGifOpen(&out, writeOutput, &error));
  if (!gif)
    throw Error(std::string("GIF encoding failed: ") + GifErrorString(error));
  auto check = [&](int result) {
    if (result == GIF_ERROR) {
      throw Error(std::string("GIF encoding failed: ") +
                  GifErrorString(gif->Error));
    }
  };
  check(EGifPutScreenDesc(gif.get(), width, height, 8, 0, map.get()));
  check(EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr));
  for (int y = 0; y < height; ++y) {
    check(EGifPutLine(gif.get(),
                      indices.data() + static_cast<size_t>(y) * width, width));
  }
  if (EGifCloseFile(gif.release(), &error) == GIF_ERROR) {
    throw Error(std::string("GIF encoding failed: ") + GifErrorString(error));
  }
  return out;
}

}  // namespace velumbra
