// Rotation geometry on small pictures of any format, turned by any whole
// angle: the result's size must be the rotated box, and drawing a turned
// picture anywhere on (or off) a target must stay inside both bitmaps.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "fuzz_support.h"
#include "imaging/rotation.h"

namespace {

constexpr velumbra::PixelFormat kFormats[] = {
    velumbra::PixelFormat::pf1bit,  velumbra::PixelFormat::pf4bit,
    velumbra::PixelFormat::pf8bit,  velumbra::PixelFormat::pf15bit,
    velumbra::PixelFormat::pf16bit, velumbra::PixelFormat::pf24bit,
    velumbra::PixelFormat::pf32bit, velumbra::PixelFormat::pfDevice};

// Sides 1..64 keep each run short; the pixels come from the input.
velumbra::Bitmap pictureFrom(FuzzedDataProvider& input) {
  const int width = input.ConsumeIntegralInRange(1, 64);
  const int height = input.ConsumeIntegralInRange(1, 64);
  velumbra::Bitmap bitmap(width, height, input.PickValueInArray(kFormats));
  for (int y = 0; y < height; ++y) {
    const auto row = input.ConsumeBytes<uint8_t>(size_t(bitmap.stride()));
    std::copy(row.begin(), row.end(), bitmap.scanLine(y));
  }
  return bitmap;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velumbra;
  fuzz::ReleasePixelsAtEnd release;
  FuzzedDataProvider input(data, size);
  const int angle = input.ConsumeIntegral<int>();
  const bool draw = input.ConsumeBool();
  Bitmap source = pictureFrom(input);
  const int width = source.width(), height = source.height();

  if (draw) {
    Bitmap target = pictureFrom(input);
    const float centerX = input.ConsumeFloatingPointInRange(-128.0f, 128.0f);
    const float centerY = input.ConsumeFloatingPointInRange(-128.0f, 128.0f);
    const int left = input.ConsumeIntegralInRange(-128, 128);
    const int top = input.ConsumeIntegralInRange(-128, 128);
    drawRotated(target, source, static_cast<float>(angle), centerX, centerY,
                left, top);
    fuzz::checkBitmap(target);
    return 0;
  }

  Bitmap target;
  rotateBitmap(source, target, angle);
  const RotatedSize expected =
      angle == 0 ? RotatedSize{width, height}
                 : rotatedBounds(width, height, static_cast<float>(angle));
  if (target.width() != expected.width || target.height() != expected.height) {
    std::abort();
  }
  if (target.width() > 0 && target.height() > 0) fuzz::checkBitmap(target);
  return 0;
}
