// The progress line on standard error: files done / total, rate, time left.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace velumbra::cli {

class Progress {
 public:
  // Draws only when `enabled` (standard error is a terminal and not quiet).
  Progress(size_t total, bool enabled);
  // One more file finished.
  void advance();
  // Prints a line above the bar (a warning or a failure), then the bar again.
  void message(const std::string& line);
  // Removes the bar.
  void finish();
  double elapsedSeconds() const;

 private:
  void draw();
  void clearLine();

  size_t total_;
  size_t done_ = 0;
  bool enabled_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace velumbra::cli
