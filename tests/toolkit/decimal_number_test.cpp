/*
 * Checks that parseDecimal32 accepts only text that is wholly an optionally signed decimal integer
 * within int32_t, with no blanks, hex prefix or fraction. parseDecimal is expected to reject the
 * same malformed texts but to accept the two that lie just outside the 32-bit range.
 */
#include "toolkit/decimal_number.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velumbra {
namespace {

TEST(WholeNumbers, AcceptOnlyCompleteThirtyTwoBitIntegers) {
  // The lowest value is written as -2147483647 - 1 so that the expression stays of type int;
  // 2147483648 on its own is not an int literal.
  const std::vector<std::pair<std::string, std::optional<int32_t>>> cases = {
      {"0", 0},
      {"30", 30},
      {"-360", -360},
      {"+7", 7},
      {"999", 999},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"+-5", std::nullopt},
      {"1.5", std::nullopt},
      {".", std::nullopt},
      {"12a", std::nullopt},
      {" 3", std::nullopt},
      {"3 ", std::nullopt},
      {"0x10", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(parseDecimal32(text), value) << '"' << text << '"';
    EXPECT_EQ(parseDecimal(text).has_value(), value.has_value() ||
                                                  text == "2147483648" ||
                                                  text == "-2147483649")
        << '"' << text << '"';
  }
}

}  // namespace
}  // namespace velumbra
