// The few functions of Highway's library that dynamic dispatch calls,
// linked into the programs in place of libhwy.so: loading that library
// costs several milliseconds of start-up (its static initialisers time the
// CPU's clock) in every run, more than a short command spends on its work.
//
// Only programs link this; the test executables link libhwy.so itself, for
// its per-target test support, so every executable holds one definition.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "hwy/targets.h"
#include "toolkit/simd_targets.h"

namespace hwy {

// Nothing in the programs disables targets or mocks them, so the CPU's
// targets are the answer; ChooseAndCall stores them in the chosen target.
HWY_DLLEXPORT int64_t SupportedTargets() {
  return velumbra::supportedSimdTargets();
}

HWY_DLLEXPORT ChosenTarget& GetChosenTarget() {
  static ChosenTarget chosen;
  return chosen;
}

HWY_DLLEXPORT HWY_NORETURN void HWY_FORMAT(3, 4)
    Abort(const char* file, int line, const char* format, ...) {
  std::fprintf(stderr, "Abort at %s:%d: ", file, line);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace hwy
