// Writes a documentation picture as a PNG file, all or nothing, for the
// small programs that take the README's screenshots.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QPixmap>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <span>

#include "toolkit/file_io.h"

namespace velumbra::testutil {

// False, with "PROGRAM: reason" on standard error, when the picture could
// not be encoded or written.
inline bool writeShotFile(const QPixmap& picture, const char* path,
                          const char* program) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!picture.save(&buffer, "PNG")) {
    std::fprintf(stderr, "%s: the picture could not be made\n", program);
    return false;
  }
  try {
    writeFileReplacing(
        path, std::span(reinterpret_cast<const uint8_t*>(png.constData()),
                        static_cast<size_t>(png.size())));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", program, error.what());
    return false;
  }
  return true;
}

}  // namespace velumbra::testutil
