// Decoding by content: TIFF through libtiff, and our code around it.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velumbra::setDecodeMemoryLimit(velumbra::fuzz::kFuzzDecodeLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return velumbra::fuzz::decodeAs(velumbra::ImageFormat::Tiff, data, size);
}
