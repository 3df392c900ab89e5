// The toolkit's graphic: anything a picture can hold and a canvas can draw.
#pragma once

#include <memory>
#include <string>

namespace velumbra {

class Bitmap;

class Graphic {
 public:
  virtual ~Graphic() = default;

  virtual int width() const = 0;
  virtual int height() const = 0;
  bool empty() const { return width() <= 0 || height() <= 0; }

  // Draws the graphic unscaled with its top-left corner at (x, y) of the
  // target, clipped to the target. Pixels the graphic leaves transparent
  // keep the target's colour.
  virtual void drawOn(Bitmap& target, int x, int y) const = 0;

  // A full, independent copy of the same class.
  virtual std::unique_ptr<Graphic> clone() const = 0;

  // Replace the content from a file / write the content to a file. Errors
  // name the file. Writing replaces an existing file only with a complete one.
  virtual void loadFromFile(const std::string& path) = 0;
  virtual void saveToFile(const std::string& path) const = 0;
};

}  // namespace velumbra
