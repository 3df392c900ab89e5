// Runs one task per item on a fixed number of threads and reports each
// outcome as it arrives, so the command line can draw progress and name
// failures while the batch runs.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>

namespace velumbra::cli {

struct RunSummary {
  size_t succeeded = 0;
  size_t failed = 0;
  size_t notStarted = 0;  // left out after a failure when stopping early
};

// task(i) does item i and throws on failure. done(i, error) is called once
// per finished item, never from two threads at once; error is null on
// success. With stopOnFailure, no item starts after the first failure
// (items already running finish).
RunSummary runParallel(
    size_t count, int threads, bool stopOnFailure,
    const std::function<void(size_t)>& task,
    const std::function<void(size_t, const std::exception_ptr&)>& done);

}  // namespace velumbra::cli
