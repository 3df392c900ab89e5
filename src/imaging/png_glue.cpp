/*
 * Connects libpng to a PngIo. Reads copy from the in-memory file, writes append to the output
 * vector, and errors save libpng's message and jump back to the setjmp in pngGuarded. Warnings are
 * dropped. PngStruct creates and destroys a read or write struct together with its info struct.
 */
#include "imaging/png_glue.h"

#include <cstdio>
#include <cstring>

namespace velumbra {
namespace {

PngIo* ioOf(png_structp png) {
  return static_cast<PngIo*>(png_get_io_ptr(png));
}

void onError(png_structp png, png_const_charp message) {
  auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
  std::snprintf(io->message, sizeof io->message, "%s", message);
  // Never returns: control resumes at pngGuarded's setjmp, which then returns false.
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void readData(png_structp png, png_bytep out, size_t length) {
  PngIo* io = ioOf(png);
  // position never passes size, so the subtraction cannot wrap; a short file becomes a libpng
  // error.
  if (length > io->size - io->position) png_error(png, "the file is truncated");
  std::memcpy(out, io->data + io->position, length);
  io->position += length;
}

// The vector may throw, which must not cross libpng's C frames.
void writeData(png_structp png, png_bytep in, size_t length) {
  PngIo* io = ioOf(png);
  try {
    io->out->insert(io->out->end(), in, in + length);
  } catch (...) {
    io->outOfMemory = true;
  }
  // Raised outside the catch block, so the longjmp never leaves an active handler.
  if (io->outOfMemory) png_error(png, "out of memory");
}

// Output goes to memory, so there is nothing to flush.
void flushData(png_structp) {}

}  // namespace

PngStruct::PngStruct(Direction direction, PngIo& io) : direction(direction) {
  if (direction == Direction::Read) {
    png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
    if (png) png_set_read_fn(png, &io, readData);
  } else {
    png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, onError, onWarning);
    if (png) png_set_write_fn(png, &io, writeData, flushData);
  }
  // The info struct is made only when the main struct exists; started() needs both.
  if (png) info = png_create_info_struct(png);
}

PngStruct::~PngStruct() {
  if (direction == Direction::Read) {
    // Passes null in place of the info pointer when no info struct was made.
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  } else {
    png_destroy_write_struct(&png, info ? &info : nullptr);
  }
}

}  // namespace velumbra
