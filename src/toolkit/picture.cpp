/*
 * Keeps a process-wide list of picture formats behind one lock and uses it to load files.
 * registerFormat appends, unregisterClass removes by class name, and find searches from the newest
 * entry. Picture::loadFromFile turns a path's extension into a factory whose graphic then reads
 * the file.
 */
#include "toolkit/picture.h"

#include <algorithm>
#include <mutex>

#include "toolkit/errors.h"
#include "toolkit/paths.h"

namespace velumbra {
namespace {

struct Registry {
  std::mutex lock;
  std::vector<PictureFormat> entries;
};

Registry& registry() {
  // A function-local static is built on its first call, so registering formats from other start-up
  // code finds it ready.
  static Registry instance;
  return instance;
}

std::string normalExtension(std::string_view extension) {
  // Only one leading dot is dropped: ".png" and "PNG" both give "png", while "..png" gives ".png".
  if (!extension.empty() && extension.front() == '.')
    extension.remove_prefix(1);
  return lowerAscii(extension);
}

}  // namespace

void PictureFormats::registerFormat(std::string_view extension,
                                    std::string_view description,
                                    std::string_view className,
                                    GraphicFactory create) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  r.entries.push_back(PictureFormat{normalExtension(extension),
                                    std::string(description),
                                    std::string(className), std::move(create)});
}

void PictureFormats::unregisterClass(std::string_view className) {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  std::erase_if(r.entries, [&](const PictureFormat& entry) {
    return entry.className == className;
  });
}

bool PictureFormats::find(std::string_view extension, PictureFormat* found) {
  const std::string wanted = normalExtension(extension);
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  const auto it = std::find_if(
      r.entries.rbegin(), r.entries.rend(),
      [&](const PictureFormat& entry) { return entry.extension == wanted; });
  if (it == r.entries.rend()) return false;
  // A null `found` only tests for the extension. The copy lets the caller use the factory after
  // the lock is released.
  if (found) *found = *it;
  return true;
}

std::vector<PictureFormat> PictureFormats::entries() {
  Registry& r = registry();
  std::lock_guard guard(r.lock);
  return r.entries;
}

std::string pictureExtension(std::string_view path) {
  const std::string name = fileNamePart(path);
  const size_t dot = name.rfind('.');
  // A name without a dot gives "", which matches only an entry registered with an empty extension.
  if (dot == std::string_view::npos) return {};
  return name.substr(dot + 1);
}

void Picture::loadFromFile(const std::string& path) {
  const std::string extension = pictureExtension(path);
  PictureFormat format;
  if (!PictureFormats::find(extension, &format)) {
    throw InvalidGraphicError(formatMessage(
        "Unknown picture file extension (.%s)", extension.c_str()));
  }
  // The registry lock is no longer held here, so the factory and the file reading run outside it.
  // graphic_ changes only after the read returns, so a throw leaves the old graphic in place.
  std::unique_ptr<Graphic> graphic = format.create();
  graphic->loadFromFile(path);
  graphic_ = std::move(graphic);
}

void Picture::saveToFile(const std::string& path) const {
  if (!graphic_) {
    throw Error("The picture is empty: there is nothing to write to \"" + path +
                "\".");
  }
  graphic_->saveToFile(path);
}

}  // namespace velumbra
