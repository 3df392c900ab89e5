// The layers of src/ include only downwards: a wrong include fails here,
// before it grows into a tangle. The order is the architecture's (README,
// Layout): toolkit, imaging, engine and export, then the front ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace velumbra {
namespace {

namespace fs = std::filesystem;

// What each layer may include, itself included.
const std::map<std::string, std::set<std::string>> kAllowed = {
    {"toolkit", {"toolkit"}},
    {"imaging", {"toolkit", "imaging"}},
    {"engine", {"toolkit", "imaging", "engine"}},
    {"export", {"toolkit", "imaging", "export"}},
    {"cli", {"toolkit", "imaging", "engine", "export", "cli"}},
    {"metafile", {"toolkit", "imaging", "metafile"}},
    {"ui", {"toolkit", "ui"}},
    {"app", {"toolkit", "imaging", "engine", "export", "ui", "app"}},
};
// Layers that must not see Qt.
const std::set<std::string> kWithoutQt = {"toolkit", "imaging", "engine",
                                          "export", "cli", "metafile"};

// One include directive found: the file it is in, its line counted from 1, and the path between
// the quotes or angle brackets.
struct Include {
  std::string file;
  int line;
  std::string target;
};

std::vector<Include> includesOf(const fs::path& file) {
  // Both patterns anchor at the line start and allow spaces around #, so a directive after // on
  // the same line does not match; the quoted form is tried first.
  static const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
  static const std::regex angled(R"(^\s*#\s*include\s*<([^>]+)>)");
  std::vector<Include> found;
  std::ifstream in(file);
  std::string text;
  for (int line = 1; std::getline(in, text); ++line) {
    std::smatch match;
    if (std::regex_search(text, match, quoted) ||
        std::regex_search(text, match, angled)) {
      found.push_back({file.string(), line, match[1]});
    }
  }
  return found;
}

TEST(Layers, IncludeOnlyTheLayersBelowThem) {
  const fs::path src = fs::path(VELUMBRA_SOURCE_DIR) / "src";
  std::vector<std::string> wrong;
  size_t filesRead = 0;
  // Every layer in kAllowed must exist as a directory under src, and only .h and .cpp files below
  // it are read.
  for (const auto& [layer, allowed] : kAllowed) {
    ASSERT_TRUE(fs::is_directory(src / layer)) << layer;
    for (const auto& entry : fs::recursive_directory_iterator(src / layer)) {
      const std::string extension = entry.path().extension().string();
      if (extension != ".h" && extension != ".cpp") continue;
      ++filesRead;
      for (const Include& include : includesOf(entry.path())) {
        // top is the text before the first slash; a target with no slash never counts as a layer
        // include, even when its whole name equals a layer.
        const std::string top = include.target.substr(0, include.target.find('/'));
        const bool isLayer = kAllowed.count(top) && include.target.find('/') !=
                                                        std::string::npos;
        // Any target starting with Q or qt counts as Qt, whether quoted or angled.
        const bool isQt = include.target.starts_with("Q") ||
                          include.target.starts_with("qt");
        if ((isLayer && !allowed.count(top)) ||
            (isQt && kWithoutQt.count(layer))) {
          wrong.push_back(include.file + ":" + std::to_string(include.line) +
                          " (" + layer + ") includes " + include.target);
        }
      }
    }
  }
  // Fails when fewer than 51 files were read, so a wrong source path or an empty walk cannot pass
  // with no includes checked.
  EXPECT_GT(filesRead, 50u);
  std::string report;
  for (const std::string& line : wrong) report += "\n  " + line;
  EXPECT_TRUE(wrong.empty()) << "includes against the layer order:" << report;
}

}  // namespace
}  // namespace velumbra
