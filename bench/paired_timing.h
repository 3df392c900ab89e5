// Two steps timed in turns within each iteration of a bench, so that both
// see the same moment of a shared, busy machine: the iteration's time is the
// second step's, and ratio() the second's summed time over the first's.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace velumbra::bench {

class PairedTiming {
 public:
  using Clock = std::chrono::steady_clock;

  // Runs `first`, then `second`, and records both times.
  template <typename First, typename Second>
  void run(benchmark::State& state, const First& first, const Second& second) {
    const auto t0 = Clock::now();
    first();
    const auto t1 = Clock::now();
    second();
    const auto t2 = Clock::now();
    first_ += std::chrono::duration<double>(t1 - t0).count();
    const double secondTime = std::chrono::duration<double>(t2 - t1).count();
    second_ += secondTime;
    state.SetIterationTime(secondTime);
  }

  double ratio() const { return first_ > 0 ? second_ / first_ : 0; }

 private:
  double first_ = 0;
  double second_ = 0;
};

}  // namespace velumbra::bench
