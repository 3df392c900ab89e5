// The toolkit's picture: a container for one graphic of any registered type,
// and the picture-format registry that decides which graphic class reads a
// file of a given extension.
//
// The registry is an ordered list of entries (extension in lower case without
// the dot, description, class name, factory). A lookup walks from the most
// recent entry back to the oldest, so a later registration of an extension
// wins over an earlier one. The toolkit registers nothing by itself: the
// program fills the registry once at start-up (see
// imaging/imaging_formats.h). The registry is guarded by a lock, so lookups
// are safe from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/graphic.h"

namespace velumbra {

using GraphicFactory = std::function<std::unique_ptr<Graphic>()>;

struct PictureFormat {
  std::string extension;    // lower case, no dot; "" for names without one
  std::string description;  // e.g. "PNG File"
  std::string className;  // the class the entry stands for, e.g. "TGdipBitmap"
  GraphicFactory create;  // makes an empty graphic of that class
};

class PictureFormats {
 public:
  // Appends an entry; the extension is stored in lower case (a leading dot
  // is dropped).
  static void registerFormat(std::string_view extension,
                             std::string_view description,
                             std::string_view className, GraphicFactory create);
  // Removes every entry registered for the class.
  static void unregisterClass(std::string_view className);
  // Copies the newest entry whose extension equals `extension` compared in
  // lower case (a leading dot is ignored) into *found; false when none.
  static bool find(std::string_view extension, PictureFormat* found);
  // All entries, oldest first.
  static std::vector<PictureFormat> entries();
};

// Extension of a file name as the picture loader takes it: the text after
// the last "." of the file-name part (toolkit/paths.h), case kept, without
// the dot; empty when the name part has no dot.
std::string pictureExtension(std::string_view path);

class Picture {
 public:
  Picture() = default;
  Picture(Picture&&) noexcept = default;
  Picture& operator=(Picture&&) noexcept = default;

  // The graphic held, or null for an empty picture.
  Graphic* graphic() const { return graphic_.get(); }
  void setGraphic(std::unique_ptr<Graphic> graphic) {
    graphic_ = std::move(graphic);
  }
  std::unique_ptr<Graphic> releaseGraphic() { return std::move(graphic_); }

  int width() const { return graphic_ ? graphic_->width() : 0; }
  int height() const { return graphic_ ? graphic_->height() : 0; }

  // Creates a graphic of the class registered for the file's extension and
  // lets it read the file. An extension no entry names raises
  // InvalidGraphicError "Unknown picture file extension (.<ext>)" with the
  // extension as written. The picture keeps its old graphic when loading
  // fails.
  void loadFromFile(const std::string& path);
  // Lets the graphic write itself. An empty picture raises Error, since
  // there is nothing to write.
  void saveToFile(const std::string& path) const;

 private:
  std::unique_ptr<Graphic> graphic_;
};

}  // namespace velumbra
