// Pixel formats, colours and row geometry shared by every layer.
#pragma once

#include <cstdint>

namespace velumbra {

// Ordinals matter: code that takes "a bitmap format ordinal" accepts 1..7.
enum class PixelFormat : int {
  pfDevice = 0,  // the display's own format: 32 bits, blue green red x
  pf1bit = 1,
  pf4bit = 2,
  pf8bit = 3,
  pf15bit = 4,  // 5-5-5, top bit unused
  pf16bit = 5,  // 5-6-5
  pf24bit = 6,
  pf32bit = 7,
  pfCustom = 8,
};

inline constexpr int ordinalOf(PixelFormat format) {
  return static_cast<int>(format);
}

// Bits per pixel of a storable format; 0 for pfCustom. pfDevice is 32.
inline constexpr int bitsPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::pf1bit: return 1;
    case PixelFormat::pf4bit: return 4;
    case PixelFormat::pf8bit: return 8;
    case PixelFormat::pf15bit:
    case PixelFormat::pf16bit: return 16;
    case PixelFormat::pf24bit: return 24;
    case PixelFormat::pfDevice:
    case PixelFormat::pf32bit: return 32;
    case PixelFormat::pfCustom: return 0;
  }
  return 0;
}

inline constexpr bool isIndexed(PixelFormat format) {
  return format == PixelFormat::pf1bit || format == PixelFormat::pf4bit ||
         format == PixelFormat::pf8bit;
}

// Bytes per row of a device-independent bitmap: whole 32-bit words.
inline constexpr int64_t rowStride(int64_t width, int bitsPerPixel) {
  return ((width * bitsPerPixel + 31) & ~int64_t{31}) / 8;
}

// Toolkit colour: red in the low byte, then green, then blue ($00BBGGRR).
using Color = uint32_t;

inline constexpr Color kBlack = 0x000000;
inline constexpr Color kWhite = 0xFFFFFF;

inline constexpr Color rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return Color{red} | (Color{green} << 8) | (Color{blue} << 16);
}
inline constexpr uint8_t redOf(Color c) { return c & 0xFF; }
inline constexpr uint8_t greenOf(Color c) { return (c >> 8) & 0xFF; }
inline constexpr uint8_t blueOf(Color c) { return (c >> 16) & 0xFF; }

// A 32-bit pixel as it lies in memory: bytes blue, green, red, alpha, i.e.
// the little-endian value $AARRGGBB.
using Pixel32 = uint32_t;

inline constexpr Pixel32 pixelFromColor(Color c, uint8_t alpha = 255) {
  return Pixel32{blueOf(c)} | (Pixel32{greenOf(c)} << 8) |
         (Pixel32{redOf(c)} << 16) | (Pixel32{alpha} << 24);
}
inline constexpr Color colorFromPixel(Pixel32 p) {
  return rgb((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}

// A palette entry as the toolkit keeps it.
struct PaletteEntry {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t flags = 0;
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

inline constexpr Color colorOf(const PaletteEntry& e) {
  return rgb(e.red, e.green, e.blue);
}

}  // namespace velumbra
