// Decoding by content: EMF (with EMF+ records), WMF and placeable WMF
// through our record screener, then through libemf2svg, libwmf and librsvg
// in the forked, limited drawing child, and our reading of its reply.
//
// Every input takes the whole route. decodeMetafile screens in this process
// and forks only for what passes, so screening here first would save no
// fork. Measured on two busy cores: screening alone runs about 11,000 inputs
// a second, the whole route about 250 to 550, with a few in a hundred inputs
// reaching a child at 25 to 55 ms each. The libraries are not instrumented,
// so children add no coverage, but only they try what the route must
// survive: a library that dies or overruns, a reply cut short, and the
// process and pipe each drawing must not leave behind.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "fuzz_support.h"

namespace {

// The lowest descriptor number free: it rises when one leaks.
int lowestFreeDescriptor() {
  const int fd = ::dup(STDERR_FILENO);
  ::close(fd);
  return fd;
}

// A child that has ended and was never waited for. (The sanitizers keep a
// symbolizer running as a child of their own, so running children count
// for nothing.)
bool hasUnreapedChild() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid != 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  velumbra::setDecodeMemoryLimit(velumbra::fuzz::kFuzzDecodeLimit);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int freeBefore = lowestFreeDescriptor();
  const int result =
      velumbra::fuzz::decodeAs(velumbra::ImageFormat::Metafile, data, size);
  // Every drawing child is reaped and its pipe closed before decodeImage
  // returns, whatever the child did; either left behind would pile up over
  // a long run until no drawing could start.
  if (lowestFreeDescriptor() != freeBefore || hasUnreapedChild()) {
    std::abort();
  }
  return result;
}
