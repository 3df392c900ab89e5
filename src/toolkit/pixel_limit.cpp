/*
 * Holds the pixel budget in an atomic and its hint text under a mutex, so decoders on any thread
 * can check a declared size and word the refusal.
 */
#include "toolkit/pixel_limit.h"

#include <atomic>
#include <mutex>

#include "toolkit/errors.h"

namespace velumbra {
namespace {

std::atomic<uint64_t> gMaxPixels{kDefaultMaxPixels};

struct HowToRaise {
  std::mutex lock;
  std::string text = "raise the pixel limit to open it";
};
HowToRaise& howToRaise() {
  static HowToRaise hint;
  return hint;
}

}  // namespace

void setPixelLimit(uint64_t maxPixels, const std::string& hint) {
  gMaxPixels = maxPixels;
  HowToRaise& raise = howToRaise();
  std::lock_guard<std::mutex> hold(raise.lock);
  raise.text = hint;
}

uint64_t pixelLimit() { return gMaxPixels; }

std::string pixelLimitHint() {
  HowToRaise& raise = howToRaise();
  std::lock_guard<std::mutex> hold(raise.lock);
  return raise.text;
}

bool exceedsPixelLimit(int64_t width, int64_t height) {
  const uint64_t limit = gMaxPixels;
  if (limit == 0 || width <= 0 || height <= 0) return false;
  // The comparison is strict: 30000 x 20000 is exactly 600000000 and passes the default limit.
  // Counting in long double keeps the product of two large int64 sides from overflowing.
  return static_cast<long double>(width) * static_cast<long double>(height) >
         static_cast<long double>(limit);
}

std::string pixelLimitReason(int64_t width, int64_t height) {
  HowToRaise& raise = howToRaise();
  std::lock_guard<std::mutex> hold(raise.lock);
  // The pixel count is printed from the same long double product the check uses, with no decimals.
  return formatMessage(
      "it has %lld x %lld = %.0Lf pixels, more than the limit of %llu "
      "pixels; %s",
      static_cast<long long>(width), static_cast<long long>(height),
      static_cast<long double>(width) * static_cast<long double>(height),
      static_cast<unsigned long long>(gMaxPixels.load()), raise.text.c_str());
}

}  // namespace velumbra
