/*
 * Creates a uniquely named folder under the system temp folder, keeps its path with a trailing
 * slash, and deletes it with its content on destruction, ignoring errors; readText and writeText
 * move whole files as raw bytes.
 */
#include "temp_folder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velumbra::app {

TempFolder::TempFolder() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "velumbra-app-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place, so pattern then holds the created folder's path.
  if (!::mkdtemp(pattern.data())) {
    throw std::runtime_error("cannot make a temp folder");
  }
  path_ = pattern + "/";
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace velumbra::app
