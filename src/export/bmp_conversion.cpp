/*
 * Turns a BMP file into a GIF or PNG file beside it. Each converter reads the BMP with the
 * toolkit's reader, derives the output path from the input path, and hands the bitmap to the GIF
 * builder or the PNG writer.
 */
#include "export/bmp_conversion.h"

#include "export/gif_builder.h"
#include "export/png_writer.h"
#include "toolkit/bmp_codec.h"

namespace velumbra {
namespace {

// Each step moves back one byte, then past any UTF-8 continuation bytes, so four steps drop four
// characters. For example, "scan1.bmp" ends at 9 and comes back to 5, giving "scan1" plus the
// suffix; a path of fewer than four characters gives the suffix alone.
std::string replaceLastFour(const std::string& path, const char* suffix) {
  size_t end = path.size();
  for (int characters = 0; characters < 4 && end > 0; ++characters) {
    do {
      --end;  // step back over UTF-8 continuation bytes to a lead byte
    } while (end > 0 && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80);
  }
  return path.substr(0, end) + suffix;
}

}  // namespace

std::string gifPathFor(const std::string& bmpPath) {
  return replaceLastFour(bmpPath, ".gif");
}

std::string pngPathFor(const std::string& bmpPath) {
  return replaceLastFour(bmpPath, ".png");
}

std::string convertBmpToGif(const std::string& bmpPath, bool transparent) {
  const Bitmap bitmap = readBmpFile(bmpPath);
  const auto picture = bitmapToGifPicture(bitmap, transparent, kWhite);
  const std::string output = gifPathFor(bmpPath);
  picture->saveToFile(output);
  return output;
}

std::string convertBmpToPng(const std::string& bmpPath, bool transparent,
                            int threads) {
  const Bitmap bitmap = readBmpFile(bmpPath);
  const std::string output = pngPathFor(bmpPath);
  saveTransparentPng(bitmap, output, transparent, bitmap.transparentColor(),
                     threads);
  return output;
}

}  // namespace velumbra
