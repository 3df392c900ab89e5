/*
 * Three Graphic classes over decoded pixels. Icon and Metafile each keep a pf32bit bitmap with
 * straight alpha, which toBgra makes from what decodeImage reads by content. Both draw through one
 * routine that blends the bitmap onto the target, clipped to the target's bounds. OlePicture owns
 * a Graphic chosen at load by whether the decoded image has transparency, and forwards drawing,
 * copying and saving to it.
 */
#include "imaging/picture_classes.h"

#include <algorithm>
#include <vector>

#include "imaging/ico_codec.h"
#include "imaging/image_decoder.h"
#include "toolkit/file_io.h"

namespace velumbra {

Icon::Icon(Bitmap image) : image_(std::move(image)) {
  // Other formats are wrapped in a fresh DecodedImage and converted by toBgra.
  if (image_.pixelFormat() != PixelFormat::pf32bit) {
    DecodedImage opaque;
    opaque.bitmap = std::move(image_);
    image_ = toBgra(std::move(opaque));
  }
}

namespace {

// Blends a pf32bit image with straight alpha onto the target at (x, y).
void blendOnto(const Bitmap& image, Bitmap& target, int x, int y) {
  const int left = std::max(x, 0);
  const int top = std::max(y, 0);
  const int right = static_cast<int>(
      std::min<int64_t>(int64_t{x} + image.width(), target.width()));
  const int bottom = static_cast<int>(
      std::min<int64_t>(int64_t{y} + image.height(), target.height()));
  if (left >= right || top >= bottom || target.byteSize() == 0) return;
  // E.g. a 10-wide image at x = -3 on a 100-wide target gives left 0, right 7 and count 7, with
  // source columns starting at 3.
  const int count = right - left;
  std::vector<Pixel32> row(static_cast<size_t>(count));
  for (int ty = top; ty < bottom; ++ty) {
    const auto* source =
        reinterpret_cast<const Pixel32*>(image.scanLine(ty - y)) + (left - x);
    target.readPixels32(ty, left, count, row.data());
    for (int i = 0; i < count; ++i) {
      const uint32_t a = source[i] >> 24;
      // An opaque source pixel replaces the target, and alpha 0 leaves it alone; only partial
      // alpha is mixed, and the target's alpha byte is kept.
      if (a == 255) {
        row[i] = source[i];
      } else if (a != 0) {
        uint32_t blended = row[i] & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const uint32_t s = (source[i] >> shift) & 0xFF;
          const uint32_t t = (row[i] >> shift) & 0xFF;
          // E.g. s 255, t 0, a 128: (32640 + 127) / 255 = 128.
          blended |= ((s * a + t * (255 - a) + 127) / 255) << shift;
        }
        row[i] = blended;
      }
    }
    target.writePixels32(ty, left, count, row.data());
  }
}

}  // namespace

void Icon::drawOn(Bitmap& target, int x, int y) const {
  blendOnto(image_, target, x, y);
}

std::unique_ptr<Graphic> Icon::clone() const {
  return std::make_unique<Icon>(*this);
}

void Icon::loadFromFile(const std::string& path) {
  const std::vector<uint8_t> bytes = readFile(path);
  image_ = toBgra(decodeImage(bytes, path));
}

void Icon::saveToFile(const std::string& path) const {
  writeFileReplacing(path, encodeIco(image_));
}

void Metafile::drawOn(Bitmap& target, int x, int y) const {
  blendOnto(image_, target, x, y);
}

std::unique_ptr<Graphic> Metafile::clone() const {
  return std::make_unique<Metafile>(*this);
}

void Metafile::loadFromFile(const std::string& path) {
  const std::vector<uint8_t> bytes = readFile(path);
  loadFromMemory(bytes, path);
}

void Metafile::loadFromMemory(std::span<const uint8_t> bytes,
                              const std::string& name) {
  // The image is assigned only after decodeImage returns, so a throw keeps the old image.
  image_ = toBgra(decodeImage(bytes, name));
}

void Metafile::saveToFile(const std::string& path) const {
  throw InvalidGraphicError("Cannot write the metafile \"" + path +
                            "\": writing metafiles (EMF, WMF) is not "
                            "supported.");
}

void OlePicture::drawOn(Bitmap& target, int x, int y) const {
  if (image_) image_->drawOn(target, x, y);
}

std::unique_ptr<Graphic> OlePicture::clone() const {
  auto copy = std::make_unique<OlePicture>();
  // Makes a deep copy through clone; an empty picture copies as empty.
  if (image_) copy->image_ = image_->clone();
  return copy;
}

void OlePicture::loadFromFile(const std::string& path) {
  const std::vector<uint8_t> bytes = readFile(path);
  DecodedImage decoded = decodeImage(bytes, path);
  // Alpha, per pixel or in the palette, makes an Icon so that drawing blends; otherwise the bitmap
  // stays in its own format.
  if (decoded.hasAlpha || !decoded.paletteAlpha.empty()) {
    image_ = std::make_unique<Icon>(toBgra(std::move(decoded)));
  } else {
    image_ = std::make_unique<Bitmap>(std::move(decoded.bitmap));
  }
}

void OlePicture::saveToFile(const std::string& path) const {
  if (!image_) {
    throw Error("The picture is empty: there is nothing to write to \"" + path +
                "\".");
  }
  image_->saveToFile(path);
}

}  // namespace velumbra
