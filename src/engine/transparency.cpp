#include "engine/transparency.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

#include "engine/bitmap_filters.h"
#include "engine/color_key.h"
#include "engine/filter_kernels.h"
#include "engine/pixel_data.h"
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
void requirePixels(const Graphic& picture) {
  if (picture.empty()) {
    throw Error(formatMessage("The image is empty (%d x %d pixels).",
                              picture.width(), picture.height()));
  }
}

// The random point for a sample coordinate outside the picture: below
// `limit`, then held in the field's range as the field itself would hold it.
int randomSample(const RandomInt& random, int limit) {
  const int drawn = std::clamp(random(limit), 0, limit - 1);
  return std::clamp(drawn, kSampleFieldMin, kSampleFieldMax);
}

// The keyed buffer onto the white result, as writing it into a 24-bit bitmap
// and brush-copying that onto the result with colour 0 transparent would do,
// in one pass: a pixel whose colour is pure black (the cleared ones, value 0,
// and any black the median made, alpha 255; the buffer comes from a bitmap
// without alpha, so there are no others) leaves the result's white, every
// other pixel is copied without its alpha.
void transparentCopy(const TPixelData& keyed, Bitmap& result) {
  const std::vector<ColorMap> blackStaysWhite = {{0x00000000u, 0xFFFFFFFFu},
                                                 {0xFF000000u, 0xFFFFFFFFu}};
  for (int y = 0; y < keyed.Height; ++y) {
    RemapRow(keyed.Scan0 + static_cast<ptrdiff_t>(y) * keyed.Stride, 32,
             result.scanLine(y), 24, keyed.Width, blackStaysWhite);
  }
}

// Binarise and paint a 24-bit bitmap in place, row by row: what
// ThresholdBitmap followed by RemapColor of black into the display colour
// gives (pixels with blue below the threshold take the display colour, all
// others become white), without the 32-bit copy of the whole image between
// the two.
void paintByThreshold(Bitmap& bitmap, int threshold, Color display) {
  const size_t width = static_cast<size_t>(bitmap.width());
  std::vector<uint32_t> row(width);
  auto* pixels = reinterpret_cast<uint8_t*>(row.data());
  const std::vector<ColorMap> none;
  const std::vector<ColorMap> blackToDisplay = {
      {argbFromColor(kBlack), argbFromColor(display)}};
  for (int y = 0; y < bitmap.height(); ++y) {
    uint8_t* line = bitmap.scanLine(y);
    RemapRow(line, 24, pixels, 32, bitmap.width(), none);
    thresholdRow(pixels, width, threshold);
    RemapRow(pixels, 32, line, 24, bitmap.width(), blackToDisplay);
  }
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

Bitmap MakeTransparent(const Graphic& picture, const TransparencyParams& params,
                       TransparencyHost& host, const RandomInt& random) {
  requirePixels(picture);
  // Read before any work, so a bad level fails before the picture is
  // touched and before any notice.
  const bool paint = params.colorMode == 0;
  const int threshold = paint ? thresholdFromText(params.threshold) : 0;

  // A generator seeded from the clock at every call.
  std::mt19937 engine(static_cast<std::mt19937::result_type>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  const RandomInt clockRandom = [&engine](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(engine);
  };
  const RandomInt& draw = random ? random : clockRandom;

  const int width = picture.width();
  const int height = picture.height();
  const PixelFormat workFormat =
      params.reduceTo16Bit ? PixelFormat::pf16bit : PixelFormat::pf24bit;

  // Working bitmap: the picture on white. A bitmap already in the working
  // format would be drawn as an exact copy, so it is read where it is.
  Bitmap work;
  const auto* drawn = dynamic_cast<const Bitmap*>(&picture);
  if (drawn == nullptr || drawn->pixelFormat() != workFormat) {
    work = Bitmap(width, height, workFormat);
    Canvas(work).draw(0, 0, picture);
    drawn = &work;
  }

  // Pure black becomes the marker colour 1, so that after keying pure black
  // means "cleared" only. In 16-bit mode the marker narrows to the darkest
  // red, never to black.
  {
    Bitmap marked(width, height, workFormat);
    RemapColor(*drawn, kBlack, kBlackMarker, marked);
    work = std::move(marked);
  }

  // The 3 x 3 median, into a 24-bit bitmap (in place when the work is
  // 24-bit already: the filter reads every row before it writes it).
  if (params.median) {
    if (work.pixelFormat() == PixelFormat::pf24bit) {
      MedianBitmap(work, work, 1);
    } else {
      Bitmap smoothed(width, height, PixelFormat::pf24bit);
      MedianBitmap(work, smoothed, 1);
      work = std::move(smoothed);
    }
  }

  TPixelData pixels;
  PixelDataGuard releasePixels(pixels);
  GetBitmapPixelData(work, pixels);

  int x = params.sampleX;
  int y = params.sampleY;
  if (width <= x) {
    host.notice(kSampleXOutOfRange);
    x = randomSample(draw, width);
    host.sampleXChanged(x);
  }
  if (height <= y) {
    host.notice(kSampleYOutOfRange);
    y = randomSample(draw, height);
    host.sampleYChanged(y);
  }
  ClearSampleColor(pixels, x, y, params.fuzziness);

  // The result takes every pixel from the buffer, so a 24-bit working
  // bitmap, no longer needed, lends it its memory.
  Bitmap result = work.pixelFormat() == PixelFormat::pf24bit
                      ? std::move(work)
                      : Bitmap(width, height, PixelFormat::pf24bit);
  work.clear();
  transparentCopy(pixels, result);
  FreePixelData(pixels);

  if (paint) paintByThreshold(result, threshold, params.displayColor);
  return result;
}

}  // namespace velumbra
