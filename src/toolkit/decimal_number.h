// Whole numbers as users type them in a field or on the command line: an
// optional sign ("+" or "-") and decimal digits, nothing around them. Not
// numbers: "", "-", "+-5", "1.5", " 3", "0x10". (The settings file's own
// reader, which also takes "0x" hexadecimal, is app/profile.h's.)
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velumbra {

// nullopt for anything else and for values that do not fit.
std::optional<int64_t> parseDecimal(std::string_view text);
std::optional<int32_t> parseDecimal32(std::string_view text);

}  // namespace velumbra
