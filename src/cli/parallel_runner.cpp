/*
 * Workers claim item indices from a shared atomic counter, so each item is taken at most once
 * without any queue. Before each claim, a worker checks a shared stop flag. The counts and the
 * done calls share one mutex, which is why done never runs on two threads at once.
 */
#include "cli/parallel_runner.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace velumbra::cli {

RunSummary runParallel(
    size_t count, int threads, bool stopOnFailure,
    const std::function<void(size_t)>& task,
    const std::function<void(size_t, const std::exception_ptr&)>& done) {
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex reportLock;
  RunSummary summary;

  auto worker = [&] {
    for (;;) {
      if (stop.load()) return;
      const size_t index = next.fetch_add(1);
      if (index >= count) return;
      std::exception_ptr error;
      try {
        task(index);
      } catch (...) {
        error = std::current_exception();
        if (stopOnFailure) stop.store(true);
      }
      std::lock_guard<std::mutex> lock(reportLock);
      ++(error ? summary.failed : summary.succeeded);
      done(index, error);
    }
  };

  const size_t workers =
      std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), count);
  // With one worker, or none when count is zero, the loop runs on the calling thread and no thread
  // is started.
  if (workers <= 1) {
    worker();
  } else {
    std::vector<std::thread> pool;
    pool.reserve(workers);
    for (size_t i = 0; i < workers; ++i) pool.emplace_back(worker);
    for (auto& thread : pool) thread.join();
  }
  // Items never claimed make up the rest: 10 items with 3 succeeded and 1 failed leave 6 not
  // started.
  summary.notStarted = count - summary.succeeded - summary.failed;
  return summary;
}

}  // namespace velumbra::cli
