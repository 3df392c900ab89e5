// The in-house icon parser on hostile bytes.
#include "fuzz_support.h"
#include "imaging/ico_codec.h"

// Runs once before any input, so the icon decoder refuses pictures over the shared pixel limit
// with an error.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velumbra::setDecodeMemoryLimit(velumbra::fuzz::kFuzzDecodeLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velumbra;
  fuzz::ReleasePixelsAtEnd release;
  const auto bytes = fuzz::bytesOf(data, size);
  (void)looksLikeIco(bytes);
  try {
    // Both conversions the loaders apply also run on each accepted icon.
    fuzz::checkDecoded(decodeIco(bytes, "fuzz.ico"));
  } catch (const ImageDecodeError&) {
  }
  return 0;
}
