// SIGINT and SIGTERM during a run: the partial file of every write in flight
// is removed, the run's summary so far is printed, and the process exits
// with 128 + the signal's number (130, 143), as shells expect.
#pragma once

#include <functional>

namespace velumbra::cli {

// Blocks the two signals in the calling thread, and so in every thread it
// starts afterwards, and waits for them on a thread of its own, where taking
// locks and removing files is safe. Call once, before any worker starts.
void handleInterruptions();

// What to print when interrupted (the summary so far); called on the
// waiting thread. An empty function prints nothing.
void setInterruptionReport(std::function<void()> report);

}  // namespace velumbra::cli
