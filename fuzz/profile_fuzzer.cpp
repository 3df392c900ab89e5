// The settings-file reader and writer. Input: a section line, a key line, a
// value line, then the file's bytes. The reader runs on the bytes; then the
// value is written into a copy of the file and must read back as written.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/profile.h"
#include "fuzz_support.h"
#include "toolkit/errors.h"
#include "toolkit/file_io.h"

namespace {

std::string_view takeLine(std::string_view& text) {
  const size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// Names the writer stores but a read would see differently: blanks around
// them are dropped by the reader, and a key line starting with '[' reads as
// a section header.
bool readsAsWritten(std::string_view section, std::string_view key) {
  auto blankEdge = [](std::string_view s) {
    return !s.empty() && (s.front() == ' ' || s.front() == '\t' ||
                          s.back() == ' ' || s.back() == '\t');
  };
  return !blankEdge(section) && !blankEdge(key) && !key.starts_with('[') &&
         !key.starts_with(' ') && !key.starts_with('\t');
}

// A folder of this process's own for the settings file, removed at exit.
std::string scratchPath() {
  static char dir[] = "/tmp/velumbra_profile_fuzz_XXXXXX";
  if (::mkdtemp(dir) == nullptr) std::abort();
  std::atexit([] { std::filesystem::remove_all(dir); });
  return std::string(dir) + "/Velumbra.ini";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velumbra;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string_view section = takeLine(text);
  const std::string_view key = takeLine(text);
  const std::string_view value = takeLine(text);
  const auto file =
      fuzz::bytesOf(reinterpret_cast<const uint8_t*>(text.data()), text.size());

  if (const auto found = app::findProfileValue(file, section, key)) {
    if (found->size() > app::kProfileValueLimit) std::abort();
    (void)app::parseProfileInteger(*found);
  }

  static const std::string path = scratchPath();
  writeFileReplacing(path, file);
  app::Profile profile(path);
  try {
    profile.writeString(section, key, value);
  } catch (const FileError&) {
    return 0;  // names and values the file cannot hold
  }
  if (value.size() <= app::kProfileValueLimit &&
      readsAsWritten(section, key) &&
      profile.readString(section, key, "\x01missing") != value) {
    std::abort();
  }
  return 0;
}
