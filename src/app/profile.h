// Settings file in the classic profile ("INI") format: "[section]" lines
// followed by "key=value" lines.
//
// Reads follow the profile rules: section and key names match without regard
// to ASCII case, the first matching key wins, blanks around names and values
// are dropped, one pair of matching quotes around a value is removed, and a
// value is cut to 2047 bytes (never inside a UTF-8 character). A missing or
// unreadable file reads as empty, so every read gives its default.
//
// Every write rewrites the whole file through a new file that replaces the
// old one only when complete, so a crash or a full disk never leaves a
// truncated settings file. Lines the writer does not touch (other sections,
// comments, unknown keys) are kept as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velumbra::app {

// Longest value a read returns, in bytes.
inline constexpr size_t kProfileValueLimit = 2047;

class Profile {
 public:
  explicit Profile(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  std::string readString(std::string_view section, std::string_view key,
                         std::string_view defaultValue) const;
  // The value as a whole number (see parseProfileInteger), or `defaultValue`
  // when the key is missing or its text does not convert.
  int32_t readInteger(std::string_view section, std::string_view key,
                      int32_t defaultValue) const;

  // Sets `key` in `section`, adding the section (at the end) or the key (after
  // the section's last entry) when missing. Any failure raises FileError
  // "Unable to write to <path>" and leaves the file as it was.
  void writeString(std::string_view section, std::string_view key,
                   std::string_view value);
  void writeInteger(std::string_view section, std::string_view key,
                    int32_t value);

 private:
  std::string path_;
};

// What readString gives for `key` in `section` of a file holding `bytes`
// (one pair of quotes removed, cut to kProfileValueLimit), or nullopt when
// the key is missing. Pure: the parser's entry for tests and the fuzzer.
std::optional<std::string> findProfileValue(std::span<const uint8_t> bytes,
                                            std::string_view section,
                                            std::string_view key);

// A 32-bit whole number written in decimal (optional sign) or in hexadecimal
// after "0x" or "0X"; nothing else may surround it. Hexadecimal texts up to
// 0xFFFFFFFF give the 32-bit value of that bit pattern. nullopt when the text
// does not convert or is out of range.
std::optional<int32_t> parseProfileInteger(std::string_view text);

// parseProfileInteger, raising Error "'<text>' is not a valid integer value"
// when the text does not convert.
int32_t toProfileInteger(std::string_view text);

}  // namespace velumbra::app
