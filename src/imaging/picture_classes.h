// The picture classes the general loader uses besides GdipBitmap: the
// icon ("ico"), the metafile ("wmf", "emf") and the OLE picture that reads
// file names without an extension.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "toolkit/bitmap.h"
#include "toolkit/graphic.h"

namespace velumbra {

// An image with straight alpha, drawn blended onto what lies below it.
// Reads icon files (its largest image) and any other supported image by
// content; writes a one-image 32-bit icon file (sides up to 256).
class Icon : public Graphic {
 public:
  Icon() = default;
  // `image` becomes pf32bit; its fourth byte is taken as alpha when it was
  // pf32bit already, else the image is opaque.
  explicit Icon(Bitmap image);

  int width() const override { return image_.width(); }
  int height() const override { return image_.height(); }
  const Bitmap& image() const { return image_; }

  void drawOn(Bitmap& target, int x, int y) const override;
  std::unique_ptr<Graphic> clone() const override;
  // Open failures raise FileError; decoding failures InvalidGraphicError
  // naming the file.
  void loadFromFile(const std::string& path) override;
  void saveToFile(const std::string& path) const override;

 private:
  Bitmap image_;  // pf32bit, straight alpha
};

// A Windows metafile (EMF, EMF+ dual, WMF, placeable WMF) drawn to pixels
// when it is loaded (imaging/metafile.h gives the size rule and the
// screening). Draws unscaled over the target, blending its anti-aliased
// edges; what the metafile does not paint keeps the target's colour (white
// on a new bitmap). Reads by content, so a ".emf" holding a WMF, or any
// other image we read, loads as what it is. Empty until loaded.
class Metafile : public Graphic {
 public:
  int width() const override { return image_.width(); }
  int height() const override { return image_.height(); }
  // pf32bit with straight alpha; empty before a load.
  const Bitmap& image() const { return image_; }

  void drawOn(Bitmap& target, int x, int y) const override;
  std::unique_ptr<Graphic> clone() const override;
  // Open failures raise FileError; anything else InvalidGraphicError
  // (ImageDecodeError) naming the file. The graphic keeps its old content
  // when loading fails.
  void loadFromFile(const std::string& path) override;
  // The same from a memory block; `name` goes into the messages.
  void loadFromMemory(std::span<const uint8_t> bytes, const std::string& name);
  // Writing metafiles is not supported: raises InvalidGraphicError.
  void saveToFile(const std::string& path) const override;

 private:
  Bitmap image_;
};

// Reads a file of any supported format by content, as the platform's
// OLE picture does for names without an extension: images with
// transparency as an Icon, the rest as a Bitmap in the file's own format.
// Writes what it holds the way that class does (ICO or BMP).
class OlePicture : public Graphic {
 public:
  int width() const override { return image_ ? image_->width() : 0; }
  int height() const override { return image_ ? image_->height() : 0; }
  const Graphic* image() const { return image_.get(); }

  void drawOn(Bitmap& target, int x, int y) const override;
  std::unique_ptr<Graphic> clone() const override;
  void loadFromFile(const std::string& path) override;
  void saveToFile(const std::string& path) const override;

 private:
  std::unique_ptr<Graphic> image_;
};

}  // namespace velumbra
