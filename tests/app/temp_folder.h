// A fresh folder under the system's temp folder, removed with its content
// when the test ends.
#pragma once

#include <filesystem>
#include <string>

namespace velumbra::app {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's path, ending in "/".
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// The whole content of a text file ("" when it cannot be read).
std::string readText(const std::string& path);
void writeText(const std::string& path, const std::string& text);

}  // namespace velumbra::app
