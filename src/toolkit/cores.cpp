/*
 * Counts the CPUs this process may use: the affinity mask's count when it can be read and is
 * non-zero, else the hardware thread count, else 1.
 */
#include "toolkit/cores.h"

#include <sched.h>

#include <thread>

namespace velumbra {

int usableCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  const unsigned online = std::thread::hardware_concurrency();
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace velumbra
