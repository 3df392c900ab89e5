#include "app/profile.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "toolkit/errors.h"
#include "toolkit/file_io.h"
#include "toolkit/paths.h"

namespace velumbra::app {
namespace {

// A settings file is a few hundred bytes; anything far larger is not one.
constexpr uint64_t kMaxProfileBytes = uint64_t{16} << 20;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool isQuote(char c) { return c == '"' || c == '\''; }

bool quotedPair(std::string_view text) {
  return text.size() >= 2 && isQuote(text.front()) &&
         text.front() == text.back();
}

// Cuts `text` to `limit` bytes without splitting a UTF-8 sequence.
std::string_view cutToLimit(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t end = limit;
  // Step back over continuation bytes (10xxxxxx) to a character's start.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

struct Lines {
  std::vector<std::string> lines;
  std::string eol = "\n";
};

Lines splitLines(std::span<const uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()),
                        bytes.size());
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Lines result;
  if (text.find("\r\n") != std::string_view::npos) result.eol = "\r\n";
  while (!text.empty()) {
    const size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    result.lines.emplace_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return result;
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> sectionName(std::string_view line) {
  line = trimBlanks(line);
  if (!line.starts_with('[')) return std::nullopt;
  line.remove_prefix(1);
  return trimBlanks(line.substr(0, line.find(']')));
}

struct Entry {
  std::string_view key;
  std::string_view value;
};

std::optional<Entry> entryOf(std::string_view line) {
  const size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return Entry{trimBlanks(line.substr(0, equals)),
               trimBlanks(line.substr(equals + 1))};
}

// Where a key stands in the file: the section's header line, the key's line
// and the section's last non-blank line (npos when missing).
struct Location {
  size_t section = std::string::npos;
  size_t key = std::string::npos;
  size_t lastEntry = std::string::npos;
};

Location locate(const std::vector<std::string>& lines, std::string_view section,
                std::string_view key) {
  Location where;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (const auto name = sectionName(lines[i])) {
      if (where.section != std::string::npos) break;  // first section only
      inSection = equalIgnoringAsciiCase(*name, section);
      if (inSection) where.section = where.lastEntry = i;
      continue;
    }
    if (!inSection) continue;
    if (!trimBlanks(lines[i]).empty()) where.lastEntry = i;
    if (where.key != std::string::npos) continue;
    if (const auto entry = entryOf(lines[i]);
        entry && equalIgnoringAsciiCase(entry->key, key)) {
      where.key = i;
    }
  }
  return where;
}

std::string writeError(const std::string& path) {
  return formatMessage("Unable to write to %s", path.c_str());
}

bool hasLineBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) !=
         std::string_view::npos;
}

// The text stored for `value`: quoted when a plain read would lose its outer
// blanks or quotes, so that every value reads back exactly as written.
std::string storedValue(std::string_view value) {
  if (!value.empty() &&
      (isBlank(value.front()) || isBlank(value.back()) || quotedPair(value))) {
    std::string quoted(1, '"');
    quoted.append(value);
    quoted += '"';
    return quoted;
  }
  return std::string(value);
}

}  // namespace

std::string Profile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
  std::vector<uint8_t> bytes;
  try {
    bytes = readFile(path_, kMaxProfileBytes);
  } catch (const Error&) {
    // The profile functions report an unreadable file as a missing key.
    return std::string(cutToLimit(defaultValue, kProfileValueLimit));
  }
  if (auto value = findProfileValue(bytes, section, key)) return *value;
  return std::string(cutToLimit(defaultValue, kProfileValueLimit));
}

std::optional<std::string> findProfileValue(std::span<const uint8_t> bytes,
                                            std::string_view section,
                                            std::string_view key) {
  const Lines file = splitLines(bytes);
  const Location where = locate(file.lines, section, key);
  if (where.key == std::string::npos) return std::nullopt;
  std::string_view value = entryOf(file.lines[where.key])->value;
  if (quotedPair(value)) value = value.substr(1, value.size() - 2);
  return std::string(cutToLimit(value, kProfileValueLimit));
}

int32_t Profile::readInteger(std::string_view section, std::string_view key,
                             int32_t defaultValue) const {
  const std::string text = readString(section, key, "");
  return parseProfileInteger(text).value_or(defaultValue);
}

void Profile::writeString(std::string_view section, std::string_view key,
                          std::string_view value) {
  // A line break would end the entry early and smuggle the rest into the
  // file as lines of its own; such names and values cannot be stored.
  if (section.empty() || key.empty() || hasLineBreak(section) ||
      hasLineBreak(key) || hasLineBreak(value) ||
      section.find(']') != std::string_view::npos ||
      key.find('=') != std::string_view::npos) {
    throw FileError(writeError(path_));
  }
  try {
    // A missing file is created; one that exists but cannot be read must
    // not be replaced by a file holding only this key.
    Lines file;
    struct stat info {};
    if (::stat(path_.c_str(), &info) == 0) {
      file = splitLines(readFile(path_, kMaxProfileBytes));
    } else if (errno != ENOENT) {
      throw FileError(writeError(path_));
    }
    const std::string line = std::string(key) + "=" + storedValue(value);
    const Location where = locate(file.lines, section, key);
    if (where.key != std::string::npos) {
      file.lines[where.key] = line;
    } else if (where.section != std::string::npos) {
      file.lines.insert(file.lines.begin() + long(where.lastEntry) + 1, line);
    } else {
      std::string header(1, '[');
      header.append(section);
      header += ']';
      file.lines.push_back(header);
      file.lines.push_back(line);
    }
    std::string text;
    for (const std::string& l : file.lines) text += l + file.eol;
    writeFileReplacing(
        path_, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  } catch (const Error&) {
    throw FileError(writeError(path_));
  }
}

void Profile::writeInteger(std::string_view section, std::string_view key,
                           int32_t value) {
  writeString(section, key, std::to_string(value));
}

std::optional<int32_t> parseProfileInteger(std::string_view text) {
  const bool hex =
      text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) {
    uint64_t value = 0;
    for (const char c : text.substr(2)) {
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return std::nullopt;
      }
      value = value * 16 + uint64_t(digit);
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
  }
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > int64_t{1} << 31) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

int32_t toProfileInteger(std::string_view text) {
  if (const auto value = parseProfileInteger(text)) return *value;
  throw Error(formatMessage("'%.*s' is not a valid integer value",
                            int(text.size()), text.data()));
}

}  // namespace velumbra::app
