#include "engine/transparency.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/band_keying.h"
#include "engine/pixel_kernels.h"
#include "imaging/draw.h"
#include "toolkit/canvas.h"
#include "toolkit/errors.h"

namespace velumbra {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void badThreshold(const std::string& text) {
  throw Error(formatMessage(
      "\"%s\" is not a binarisation level: expected a decimal number from 0 "
      "to 1 with a point, such as 0.8.",
      text.c_str()));
}

// A picture without pixels has no background to sample: refused with a plain
// message rather than the imaging library's status.
void requirePixels(const Graphic* picture) {
  if (picture == nullptr || picture->empty()) {
    throw Error(formatMessage("The image is empty (%d x %d pixels).",
                              picture ? picture->width() : 0,
                              picture ? picture->height() : 0));
  }
}

// The binarisation level, or 0 when the colours are kept. Read before any
// work, so a bad level fails before the picture is touched and before any
// notice.
int checkedThreshold(const Graphic* picture, const TransparencyParams& params) {
  requirePixels(picture);
  return thresholdOf(params);
}

// The working bitmap is the picture on white as 24 bits; it becomes the
// result. In 16-bit mode the rows are reduced later, one at a time, except
// for graphics other than bitmaps: they may blend with the white below them,
// which must then be the 16-bit white, so they are drawn in 16 bits.
Bitmap drawnOnWhite(const Graphic& picture, PixelFormat format) {
  Bitmap work(picture.width(), picture.height(), format);
  Canvas(work).draw(0, 0, picture);
  work.setPixelFormat(PixelFormat::pf24bit);
  return work;
}

PixelFormat drawFormat(const Graphic& picture, bool reduceTo16Bit) {
  return reduceTo16Bit && dynamic_cast<const Bitmap*>(&picture) == nullptr
             ? PixelFormat::pf16bit
             : PixelFormat::pf24bit;
}

Bitmap copiedWork(const Graphic& picture, bool reduceTo16Bit) {
  const auto* bitmap = dynamic_cast<const Bitmap*>(&picture);
  if (bitmap != nullptr && bitmap->pixelFormat() == PixelFormat::pf24bit) {
    return Bitmap(*bitmap);
  }
  return drawnOnWhite(picture, drawFormat(picture, reduceTo16Bit));
}

// The same from a picture the pipeline owns: a 24-bit bitmap becomes the
// working bitmap as it is; a 32-bit one drops its fourth byte, as drawing it
// would, within its own memory; anything else is drawn, and released on
// return.
Bitmap ownedWork(std::unique_ptr<Graphic> picture, bool reduceTo16Bit) {
  auto* bitmap = dynamic_cast<Bitmap*>(picture.get());
  if (bitmap == nullptr) {
    return drawnOnWhite(*picture, drawFormat(*picture, reduceTo16Bit));
  }
  switch (bitmap->pixelFormat()) {
    case PixelFormat::pf24bit:
      return std::move(*bitmap);
    case PixelFormat::pf32bit:
    case PixelFormat::pfDevice: {
      Bitmap work = std::move(*bitmap);
      picture.reset();
      work.narrowTo24InPlace(convertRow32To24);
      return work;
    }
    default:
      return drawnOnWhite(*bitmap, PixelFormat::pf24bit);
  }
}

// The key from the source's sample point, then every row keyed into the
// target (the source itself to key in place).
void keyInto(const Bitmap& source, Bitmap& target,
             const TransparencyParams& params, int threshold,
             TransparencyHost& host, const RandomInt& random) {
  const int height = source.height();
  const std::optional<ColorKey> key = chooseKey(
      source.width(), height, params, host, random,
      [&](int y, const uint8_t* rows[3]) {
        for (int k = 0; k < 3; ++k) {
          rows[k] = source.scanLine(std::clamp(y - 1 + k, 0, height - 1));
        }
      });
  keyPage(source, target, params, threshold, key ? &*key : nullptr,
          pageThreads(params.threads));
}

// Everything after the working bitmap, which becomes the result.
Bitmap keyInPlace(Bitmap work, const TransparencyParams& params, int threshold,
                  TransparencyHost& host, const RandomInt& random) {
  keyInto(work, work, params, threshold, host, random);
  return work;
}

// A 24-bit bitmap the caller keeps is keyed from its own rows into fresh
// memory: no copy first, and each thread touches its own rows' pages.
Bitmap keyedCopy(const Bitmap& source, const TransparencyParams& params,
                 int threshold, TransparencyHost& host,
                 const RandomInt& random) {
  Bitmap result =
      Bitmap::unfilled(source.width(), source.height(), PixelFormat::pf24bit);
  keyInto(source, result, params, threshold, host, random);
  return result;
}

}  // namespace

int thresholdFromText(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  const std::string_view number(text.data() + begin, end - begin);
  const size_t point = number.find('.');
  std::string_view whole = number.substr(0, point);
  std::string_view fraction = point == std::string_view::npos
                                  ? std::string_view()
                                  : number.substr(point + 1);
  if (whole.empty() && fraction.empty()) badThreshold(text);
  if (!std::all_of(whole.begin(), whole.end(), isDigit) ||
      !std::all_of(fraction.begin(), fraction.end(), isDigit)) {
    badThreshold(text);
  }
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // From 0 to 1, with at most 18 decimals, which keeps the sums exact.
  if (!(whole.empty() || whole == "1") || (whole == "1" && !fraction.empty()) ||
      fraction.size() > 18) {
    badThreshold(text);
  }
  if (whole == "1") return 255;
  // 255 * digits / 10^places exactly, rounded half to even.
  uint64_t digits = 0, scale = 1;
  for (char c : fraction) {
    digits = digits * 10 + static_cast<uint64_t>(c - '0');
    scale *= 10;
  }
  const unsigned __int128 product =
      static_cast<unsigned __int128>(digits) * 255;
  auto quotient = static_cast<uint64_t>(product / scale);
  const auto twiceRest = static_cast<unsigned __int128>(product % scale) * 2;
  if (twiceRest > scale || (twiceRest == scale && (quotient & 1))) ++quotient;
  return static_cast<int>(quotient);
}

int thresholdOf(const TransparencyParams& params) {
  return params.colorMode == kPaintInDisplayColor
             ? thresholdFromText(params.threshold)
             : 0;
}

Bitmap workingBitmap(std::unique_ptr<Graphic> picture, bool reduceTo16Bit) {
  requirePixels(picture.get());
  return ownedWork(std::move(picture), reduceTo16Bit);
}

Bitmap workingBitmap(const Graphic& picture, bool reduceTo16Bit) {
  requirePixels(&picture);
  return copiedWork(picture, reduceTo16Bit);
}

Bitmap makeTransparent(const Graphic& picture, const TransparencyParams& params,
                       TransparencyHost& host, const RandomInt& random) {
  const int threshold = checkedThreshold(&picture, params);
  const auto* bitmap = dynamic_cast<const Bitmap*>(&picture);
  if (bitmap != nullptr && bitmap->pixelFormat() == PixelFormat::pf24bit) {
    return keyedCopy(*bitmap, params, threshold, host, random);
  }
  return keyInPlace(copiedWork(picture, params.reduceTo16Bit), params,
                    threshold, host, random);
}

Bitmap makeTransparent(std::unique_ptr<Graphic> picture,
                       const TransparencyParams& params, TransparencyHost& host,
                       const RandomInt& random) {
  const int threshold = checkedThreshold(picture.get(), params);
  return keyInPlace(ownedWork(std::move(picture), params.reduceTo16Bit),
                    params, threshold, host, random);
}

}  // namespace velumbra
