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
  // One more file finished; a skipped one (already done) does not count
  // towards the rate, so the time left stays true after a resume.
  void advance(bool skipped = false);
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
  size_t skipped_ = 0;
  // Redrawn at most ten times a second: thousands of small files a second
  // would otherwise spend their time on the terminal.
  std::chrono::steady_clock::time_point drawnAt_;
  bool enabled_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace velumbra::cli
