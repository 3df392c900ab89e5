// The toolkit's BMP reader on hostile bytes; a picture it accepts must
// survive the writer and read back the same.
#include <cstring>

#include "fuzz_support.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velumbra;
  fuzz::ReleasePixelsAtEnd release;
  Bitmap bitmap;
  try {
    bitmap = decodeBmp(fuzz::bytesOf(data, size), "fuzz.bmp");
  } catch (const InvalidGraphicError&) {
    return 0;
  } catch (const OutOfMemoryError&) {
    return 0;
  }
  fuzz::checkBitmap(bitmap);
  const Bitmap again = decodeBmp(encodeBmp(bitmap), "again.bmp");
  if (again.width() != bitmap.width() || again.height() != bitmap.height() ||
      again.pixelFormat() != bitmap.pixelFormat() ||
      again.palette() != bitmap.palette()) {
    std::abort();
  }
  for (int y = 0; y < bitmap.height(); ++y) {
    if (std::memcmp(again.scanLine(y), bitmap.scanLine(y),
                    size_t(bitmap.stride())) != 0) {
      std::abort();
    }
  }
  return 0;
}
