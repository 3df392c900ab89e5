/*
 * Parses strict decimal integers. It strips one leading plus, then requires from_chars to consume
 * the whole remaining text.
 */
#include "toolkit/decimal_number.h"

#include <charconv>

namespace velumbra {

std::optional<int64_t> parseDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // from_chars would take the "-" of "+-5".
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value, 10);
  // An out-of-range value gives an error code. Trailing text such as ".5" in "1.5" leaves stop
  // short of end.
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<int32_t> parseDecimal32(std::string_view text) {
  const std::optional<int64_t> value = parseDecimal(text);
  // Narrowing happens only after the full 64-bit parse, so "3000000000" is refused instead of
  // wrapping.
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*value);
}

}  // namespace velumbra
