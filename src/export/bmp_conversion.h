// The per-file steps of the converters, shared by the window's converter
// tabs and the command line: a BMP file becomes a GIF or PNG file beside it.
#pragma once

#include <string>

namespace velumbra {

// The converters' output names: the path without its last four characters
// (the ".bmp"; characters, not bytes, so a UTF-8 name is never cut inside a
// character) followed by ".gif" / ".png": "scan1.bmp" gives "scan1.gif",
// "a.jpeg" gives "a..gif".
std::string gifPathFor(const std::string& bmpPath);
std::string pngPathFor(const std::string& bmpPath);

// Reads the BMP with the toolkit's reader and writes the GIF beside it; with
// `transparent`, the white entry its pixels use is the transparent colour.
// Returns the path written.
std::string convertBmpToGif(const std::string& bmpPath, bool transparent);

// Reads the BMP and writes a truecolour PNG beside it; with `transparent`,
// the colour of the bottom-left pixel is the transparent colour. A large
// picture is compressed on up to `threads` threads. Returns the path written.
std::string convertBmpToPng(const std::string& bmpPath, bool transparent,
                            int threads = 1);

}  // namespace velumbra
