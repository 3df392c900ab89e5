// Text for the terminal: file names can hold any byte but "/" and NUL, and a
// newline, an escape sequence or a stray byte in a name must not split a
// message line or drive the terminal.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace velumbra::cli {

// The text with every control character and every byte that is not part of
// valid UTF-8 written as an escape, as `ls -b` and GNU tools show names:
// \n, \t, \r, \\ and \xHH. Printable UTF-8 (Chinese included) stays as it is.
std::string escapeForTerminal(std::string_view text);

// describeFailure(error) for the terminal: the message and the reason each
// escaped, on their own lines.
std::string describeForTerminal(const std::exception& error);

// The same text unescaped, for a format that escapes it itself (JSON).
std::string describeUnescaped(const std::exception& error);

}  // namespace velumbra::cli
