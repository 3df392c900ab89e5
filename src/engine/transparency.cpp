#include "engine/transparency.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

#include "engine/bitmap_filters.h"
#include "engine/color_key.h"
#include "engine/filter_kernels.h"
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
  return params.colorMode == kPaintInDisplayColor
             ? thresholdFromText(params.threshold)
             : 0;
}

// The random point for a sample coordinate outside the picture: below
// `limit`, then held in the field's range as the field itself would hold it.
int randomSample(const RandomInt& random, int limit,
                 const IntParameter& field) {
  const int drawn = std::clamp(random(limit), 0, limit - 1);
  return field.clamp(drawn);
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

// The pipeline's steps on one row of the working bitmap at a time, through a
// buffer of one row of 32-bit pixels (alpha 255, as a 24-bit row reads), so
// that the image is changed in place and never held twice.
class RowSteps {
 public:
  RowSteps(int width, const TransparencyParams& params, int threshold)
      : width_(width),
        pixels_(static_cast<size_t>(width)),
        paint_(params.colorMode == kPaintInDisplayColor),
        threshold_(threshold),
        blackToDisplay_{{argbFromColor(kBlack),
                         argbFromColor(params.displayColor)}} {
    if (params.reduceTo16Bit) reduced_ = Bitmap(width, 1, PixelFormat::pf16bit);
  }

  // Loads a row as the key sees it: pure black becomes the marker colour, so
  // that after keying pure black means "cleared" only; in 16-bit mode each
  // pixel is then reduced to 5-6-5 and read back, as the 16-bit working
  // bitmap held it (only black reduces to black, and the marker narrows to
  // the darkest red).
  const Pixel32* mark(const uint8_t* line) {
    remapRow(line, 24, bytes(), 32, width_, kToMarker);
    if (!reduced_.empty()) {
      reduced_.writeRow32(0, pixels_.data());
      reduced_.readRow32(0, pixels_.data());
    }
    return pixels_.data();
  }
  void store(uint8_t* line) {
    convertRow32To24(bytes(), line, pixels_.size());
  }
  const Pixel32* load(const uint8_t* line) {
    convertRow24To32(line, bytes(), pixels_.size());
    return pixels_.data();
  }

  // Keys the loaded row and writes the result row: as a brush copy of the
  // keyed pixels onto white with pure black transparent would give it (the
  // cleared pixels, value 0, and any black the median made, alpha 255),
  // then, in paint mode, binarised on blue and painted in the display
  // colour. Row padding becomes 0, as in a new bitmap.
  void finish(const ColorKey* key, uint8_t* line) {
    if (key) key->clearRow(bytes(), pixels_.size());
    remapRow(bytes(), 32, line, 24, width_, kBlackStaysWhite);
    if (paint_) {
      remapRow(line, 24, bytes(), 32, width_, kNoRemap);
      thresholdRow(bytes(), pixels_.size(), threshold_);
      remapRow(bytes(), 32, line, 24, width_, blackToDisplay_);
    }
    const size_t used = 3 * pixels_.size();
    std::memset(line + used, 0,
                static_cast<size_t>(rowStride(width_, 24)) - used);
  }

 private:
  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(pixels_.data()); }

  inline static const std::vector<ColorMap> kNoRemap;
  inline static const std::vector<ColorMap> kBlackStaysWhite = {
      {0x00000000u, 0xFFFFFFFFu}, {0xFF000000u, 0xFFFFFFFFu}};
  inline static const std::vector<ColorMap> kToMarker = {
      {argbFromColor(kBlack), argbFromColor(kBlackMarker)}};

  int width_;
  std::vector<Pixel32> pixels_;
  Bitmap reduced_;  // one 16-bit row in 16-bit mode
  bool paint_;
  int threshold_;
  std::vector<ColorMap> blackToDisplay_;
};

// The key around the colour at the sample point, as the key sees it; the
// notices and a random point when the point lies outside the picture.
std::optional<ColorKey> sampledKey(Bitmap& work,
                                   const TransparencyParams& params,
                                   RowSteps& rows, TransparencyHost& host,
                                   const RandomInt& draw) {
  const int width = work.width();
  const int height = work.height();
  int x = params.sampleX;
  int y = params.sampleY;
  if (width <= x) {
    host.notice(kSampleXOutOfRange);
    x = randomSample(draw, width, kSampleX);
    host.sampleXChanged(x);
  }
  if (height <= y) {
    host.notice(kSampleYOutOfRange);
    y = randomSample(draw, height, kSampleY);
    host.sampleYChanged(y);
  }
  // The sample is the pixel as the key sees it. A point outside the picture
  // (negative, or clamped to the field's range past a small picture) keys
  // nothing.
  if (x >= 0 && x < width && y >= 0 && y < height) {
    const Pixel32* row = params.median ? rows.load(work.scanLine(y))
                                       : rows.mark(work.scanLine(y));
    host.keyColorChosen(colorFromPixel(row[x]));
    return ColorKey(row[x], params.fuzziness);
  }
  return std::nullopt;
}

// Everything after the working bitmap, which becomes the result.
Bitmap keyInPlace(Bitmap work, const TransparencyParams& params, int threshold,
                  TransparencyHost& host, const RandomInt& random) {
  // A generator seeded from the clock at every call.
  std::mt19937 engine(static_cast<std::mt19937::result_type>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  const RandomInt clockRandom = [&engine](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(engine);
  };
  const RandomInt& draw = random ? random : clockRandom;

  const int width = work.width();
  const int height = work.height();
  RowSteps rows(width, params, threshold);

  // The 3 x 3 median needs the rows around each one marked: mark them all
  // first, then filter in place (the filter reads every row before it
  // writes it).
  if (params.median) {
    for (int y = 0; y < height; ++y) {
      rows.mark(work.scanLine(y));
      rows.store(work.scanLine(y));
    }
    medianBitmap(work, work, 1);
  }

  std::optional<ColorKey> key;
  if (params.keyColor) {
    key.emplace(argbFromColor(*params.keyColor), params.fuzziness);
    if (params.clearLighterThanKey) key->clearLighter();
    host.keyColorChosen(*params.keyColor);
  } else {
    key = sampledKey(work, params, rows, host, draw);
  }

  for (int row = 0; row < height; ++row) {
    uint8_t* line = work.scanLine(row);
    if (params.median) {
      rows.load(line);
    } else {
      rows.mark(line);
    }
    rows.finish(key ? &*key : nullptr, line);
  }
  return work;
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
