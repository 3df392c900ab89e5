// How many cores this process may run on.
#pragma once

namespace velumbra {

// The CPUs the process's affinity mask allows (so `taskset -c 1` gives 1),
// at least 1; the number of online cores where the mask cannot be read.
int usableCores();

}  // namespace velumbra
