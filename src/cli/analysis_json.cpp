/*
 * Turns a page's analysis into the one-line JSON object that `analyze` prints. jsonString quotes
 * text, and at each position utf8Length decides whether a whole UTF-8 sequence is copied as it is,
 * one ASCII byte is escaped or passed, or one bad byte is replaced.
 */
#include "cli/analysis_json.h"

#include <cmath>
#include <cstdio>

#include "toolkit/errors.h"

namespace velumbra::cli {
namespace {

// Length of the valid UTF-8 sequence at text[at], or 0 when the bytes there
// are not one (overlong forms, surrogates and values past U+10FFFF count
// as invalid).
size_t utf8Length(std::string_view text, size_t at) {
  // Bytes past the end read as 0, so a sequence cut short by the end of the text fails the range
  // checks below.
  const auto byte = [&](size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length;
  // Only the second byte's range depends on the lead: 0xE0 and 0xF0 raise its floor, 0xED and 0xF4
  // lower its ceiling.
  unsigned low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    const size_t length = utf8Length(text, at);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      // Advances one byte only, so the byte after a bad lead is examined afresh: "\xC3(" gives
      // U+FFFD then "(".
      ++at;
      continue;
    }
    if (length > 1) {
      out.append(text.substr(at, length));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      out += formatMessage("\\u%04x", c);
    } else {
      out += static_cast<char>(c);
    }
    at += length;
  }
  return out + "\"";
}

std::string analysisJson(const std::string& file, const PageAnalysis& page) {
  // Two decimals, and never "-0.00".
  double skew = std::round(page.skew * 100) / 100;
  if (skew == 0) skew = 0;
  return "{\"file\": " + jsonString(file) +
         formatMessage(
             ", \"width\": %d, \"height\": %d, \"paper\": [%d, %d, %d], "
             "\"fuzziness\": %d, \"sample\": [%d, %d], \"skew\": %.2f, "
             "\"lighting\": %d}",
             page.width, page.height, redOf(page.paper), greenOf(page.paper),
             blueOf(page.paper), page.fuzziness, page.sampleX, page.sampleY,
             skew, page.lighting);
}

}  // namespace velumbra::cli
