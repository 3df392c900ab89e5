// The pixel budget: the largest image, in pixels, that any decoder accepts.
// A file can claim a huge size in a few bytes (a deflate or LZW stream of
// one colour grows a thousandfold), so the size a file declares is checked
// against this budget before any pixel memory is allocated, as Pillow and
// ImageMagick do. The default admits an A0 plan scanned at 600 dpi
// (19866 x 28087, about 558 million pixels).
//
// Set once at start-up, before any thread decodes; read by every decoder.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/errors.h"

namespace velumbra {

// An image over the budget, refused before its pixels were allocated.
class PixelLimitError : public InvalidGraphicError {
 public:
  using InvalidGraphicError::InvalidGraphicError;
};

inline constexpr uint64_t kDefaultMaxPixels = 600'000'000;

// `maxPixels` 0 lifts the limit. `howToRaise` completes the refusal's
// message for the front end that set it ("raise it with --max-pixels N").
void setPixelLimit(uint64_t maxPixels, const std::string& howToRaise);
uint64_t pixelLimit();
// The `howToRaise` text last set (to pass the budget on to a helper process).
std::string pixelLimitHint();

// True when an image of width x height pixels is over the budget.
bool exceedsPixelLimit(int64_t width, int64_t height);

// Why such an image is refused: "it has 30000 x 30000 = 900000000 pixels,
// more than the limit of 600000000 pixels; raise it with --max-pixels N".
std::string pixelLimitReason(int64_t width, int64_t height);

}  // namespace velumbra
