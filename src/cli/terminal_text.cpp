/*
 * Makes text safe to print on a terminal by keeping printable ASCII and valid, non-control UTF-8
 * and writing every other byte as an escape. utf8Length validates one multibyte sequence at a
 * time, and escapeForTerminal falls back to \xHH for each byte it rejects. describeWith adds a
 * FailedFile's reason on its own line, passed either through the escaper or through unchanged.
 */
#include "cli/terminal_text.h"

#include <cstdint>
#include <cstdio>

#include "imaging/decoded_image.h"

namespace velumbra::cli {
namespace {

void appendHex(std::string& out, uint8_t byte) {
  char hex[5];
  // Five bytes hold backslash, x, two hex digits and the NUL, so ESC (0x1B) becomes "\x1B".
  std::snprintf(hex, sizeof hex, "\\x%02X", byte);
  out += hex;
}

// Length of the valid UTF-8 sequence at text[i], 0 when it is not one
// (overlong forms, surrogates and code points past U+10FFFF included).
size_t utf8Length(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(i);
  size_t length = 0;
  uint32_t code = 0;
  // Lead bytes C0 and C1 can only start overlong two-byte forms, and F5 and above pass U+10FFFF,
  // so these ranges leave out both and need no two-byte overlong check.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid.
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // E0 80 80 decodes to 0, below 0x800, so it is overlong and rejected.
  const bool overlong = (length == 3 && code < 0x800) ||
                        (length == 4 && code < 0x10000);
  if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
    return 0;
  }
  // C1 controls are controls too.
  if (code >= 0x80 && code <= 0x9F) return 0;
  return length;
}

}  // namespace

std::string escapeForTerminal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<uint8_t>(text[i]);
    // A rejected lead byte is escaped alone, and the byte after it is examined afresh.
    if (c >= 0x80) {
      if (const size_t length = utf8Length(text, i)) {
        out.append(text.substr(i, length));
        i += length;
      } else {
        appendHex(out, c);
        ++i;
      }
      continue;
    }
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default:
        // C0 controls other than \n, \t and \r, and DEL, are hex-escaped.
        if (c < 0x20 || c == 0x7F) {
          appendHex(out, c);
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out;
}

namespace {

// The message, and the reason on a line of its own when it adds to it, each
// passed through `shown`.
std::string describeWith(const std::exception& error,
                         std::string (*shown)(std::string_view)) {
  std::string text = shown(error.what());
  // A FailedFile's reason is added only when it is non-empty and differs from the message.
  if (const auto* failed = dynamic_cast<const FailedFile*>(&error)) {
    if (!failed->reason().empty() && failed->reason() != error.what()) {
      text += '\n';
      text += shown(failed->reason());
    }
  }
  return text;
}

// Used for JSON output, where the serializer does the escaping.
std::string asItIs(std::string_view text) { return std::string(text); }

}  // namespace

std::string describeForTerminal(const std::exception& error) {
  return describeWith(error, escapeForTerminal);
}

std::string describeUnescaped(const std::exception& error) {
  return describeWith(error, asItIs);
}

}  // namespace velumbra::cli
