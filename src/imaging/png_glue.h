// The libpng glue of every PNG reader and writer in the program: the state
// libpng's callbacks reach, the read and write structs with their info
// struct, and the one place that catches libpng's errors.
//
// libpng reports an error by longjmp to the point its caller set with
// setjmp. pngGuarded holds that setjmp; the steps it runs make libpng calls
// and plain assignments only, so the jump skips no C++ destructor.
#pragma once

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace velumbra {

// What libpng's callbacks reach. Plain data: a longjmp may leave it at any
// point, so it owns nothing.
struct PngIo {
  // Reading: the file in memory and how far libpng has read it.
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t position = 0;
  // Writing: the file's bytes are appended here; outOfMemory is set when
  // the vector cannot grow (the error message is then "out of memory").
  std::vector<uint8_t>* out = nullptr;
  bool outOfMemory = false;
  // libpng's last error message; empty until an error.
  char message[256] = {};
};

// A read or write struct with its info struct, destroyed together. A reader
// reads from io.data, a writer appends to *io.out. Both handles are null
// when libpng cannot allocate them (check with started()). `io` must
// outlive the struct.
struct PngStruct {
  enum class Direction { Read, Write };

  PngStruct(Direction direction, PngIo& io);
  ~PngStruct();
  PngStruct(const PngStruct&) = delete;
  PngStruct& operator=(const PngStruct&) = delete;

  bool started() const { return png && info; }

  const Direction direction;
  png_structp png = nullptr;
  png_infop info = nullptr;
};

// Runs `steps()` with libpng's error jump set on `png`; false when libpng
// raised an error (the PngIo's message says which). `steps` must create no
// object with a destructor: libpng leaves it by longjmp. Anything it must
// hand back goes through references it captured.
template <typename Steps>
bool pngGuarded(png_structp png, Steps&& steps) {
  if (setjmp(png_jmpbuf(png))) return false;
  steps();
  return true;
}

}  // namespace velumbra
