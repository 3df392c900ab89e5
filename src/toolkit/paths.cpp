/*
 * Splits and compares Linux path text byte by byte. The file-name helpers cut at the last "/" and
 * trim the name, and the case helpers fold A-Z only. samePath builds on both and asks the folder
 * probe only about names whose text differs just by case.
 */
#include "toolkit/paths.h"

#include <algorithm>

namespace velumbra {
namespace {

constexpr char kSeparator = '/';

bool isBlankOrControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Space, every byte below it and DEL count as blanks or controls; bytes 0x80 and up, which UTF-8
  // uses, never do.
  return byte <= 0x20 || byte == 0x7F;
}

// Only A-Z and a-z move, by the 32 that separates the two ranges in ASCII; every other byte, UTF-8
// included, passes unchanged.
char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
char upperChar(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

}  // namespace

std::string_view trimBlanksAndControls(std::string_view text) {
  while (!text.empty() && isBlankOrControl(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlankOrControl(text.back())) text.remove_suffix(1);
  return text;
}

std::string fileNamePart(std::string_view path) {
  const size_t slash = path.rfind(kSeparator);
  return std::string(trimBlanksAndControls(
      slash == std::string_view::npos ? path : path.substr(slash + 1)));
}

std::string baseNameOf(std::string_view path) {
  std::string name = fileNamePart(path);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

std::string extensionOf(std::string_view path) {
  // Lower-casing before the search leaves the dot where it was, so ".JPG" and ".jpg" come out
  // equal.
  const std::string name = lowerAscii(fileNamePart(path));
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string folderOf(std::string_view path) {
  const size_t slash = path.rfind(kSeparator);
  return slash == std::string_view::npos
             ? std::string()
             : std::string(path.substr(0, slash + 1));
}

std::string withTrailingSeparator(std::string_view folder) {
  std::string result(folder);
  if (!result.empty() && result.back() != kSeparator) result += kSeparator;
  return result;
}

std::string lowerAscii(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), lowerChar);
  return result;
}

std::string upperAscii(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), upperChar);
  return result;
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerChar(x) == lowerChar(y);
         });
}

bool samePath(std::string_view a, std::string_view b,
              const FolderCaseProbe& ignoresCase) {
  if (a == b) return true;
  if (!equalIgnoringAsciiCase(a, b)) return false;
  // "/" has no case, so both paths have their names at the same places.
  size_t start = 0;
  // Walks the names between slashes; the "<=" lets a trailing "/" yield one last empty name.
  // Example: for "/A/b" against "/a/b", the empty name before the first "/" matches, then "A"
  // differs from "a" and the probe is asked about "/", then "b" matches and the walk ends with
  // true.
  while (start <= a.size()) {
    size_t end = a.find('/', start);
    if (end == std::string_view::npos) end = a.size();
    if (a.substr(start, end - start) != b.substr(start, end - start)) {
      const std::string folder =
          start == 0 ? std::string("./") : std::string(a.substr(0, start));
      if (!ignoresCase(folder)) return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace velumbra
