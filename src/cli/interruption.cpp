/*
 * A detached thread waits in sigwait for SIGINT or SIGTERM. handleInterruptions blocks both
 * signals beforehand, so only sigwait receives them. When one arrives, the thread abandons writes
 * in flight, runs the stored report under the mutex that setInterruptionReport also takes, flushes
 * both streams and exits.
 */
#include "cli/interruption.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "toolkit/file_io.h"

namespace velumbra::cli {
namespace {

struct Report {
  std::mutex lock;
  std::function<void()> print;
};
Report& report() {
  static Report instance;
  return instance;
}

[[noreturn]] void waitForSignals(sigset_t signals) {
  int signal = 0;
  // sigwait returns nonzero only on failure, so the loop waits again until a signal is actually
  // taken.
  while (sigwait(&signals, &signal) != 0) {
  }
  abandonWritesInFlight();
  {
    Report& r = report();
    std::lock_guard<std::mutex> hold(r.lock);
    if (r.print) r.print();
  }
  std::fflush(stdout);
  std::fflush(stderr);
  // No destructors: the workers still run and own what they hold.
  ::_exit(128 + signal);
}

}  // namespace

void handleInterruptions() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(waitForSignals, signals).detach();
}

void setInterruptionReport(std::function<void()> print) {
  Report& r = report();
  std::lock_guard<std::mutex> hold(r.lock);
  r.print = std::move(print);
}

}  // namespace velumbra::cli
