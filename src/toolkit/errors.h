// Exceptions raised by every layer. Messages are the texts users read; they
// are caught only at the edge (a window handler or the command line).
#pragma once

#include <stdexcept>
#include <string>

namespace velumbra {

// Base of every error the program raises on purpose.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// A buffer or bitmap could not be allocated.
class OutOfMemoryError : public Error {
 public:
  using Error::Error;
};

// A file could not be opened, read, created or written.
class FileError : public Error {
 public:
  using Error::Error;
};

// A file's content is not a valid image of the format it claims to be.
class InvalidGraphicError : public Error {
 public:
  using Error::Error;
};

// printf-style formatting for messages ("The target image data must be %d-bit
// pixel format.").
std::string formatMessage(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace velumbra
