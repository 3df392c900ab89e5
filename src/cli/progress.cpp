/*
 * Keeps one status line on standard error, which each redraw overwrites with a carriage return and
 * an erase-line escape. Messages clear the line, print their text and draw the bar again beneath
 * it. advance limits redraws to one per 100 ms, except for the last file. The rate and time left
 * count only files actually worked, not skipped ones.
 */
#include "cli/progress.h"

namespace velumbra::cli {

Progress::Progress(size_t total, bool enabled)
    : total_(total), enabled_(enabled), start_(std::chrono::steady_clock::now()) {
  if (enabled_) draw();
}

double Progress::elapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_)
      .count();
}

void Progress::clearLine() {
  if (enabled_) std::fputs("\r\033[K", stderr);
}

void Progress::draw() {
  constexpr int kWidth = 30;
  const double elapsed = elapsedSeconds();
  // A total of zero shows a full bar and avoids dividing by zero. For example, 7 of 20 done fills
  // 30*7/20 = 10 cells.
  const int filled =
      total_ ? static_cast<int>(kWidth * done_ / total_) : kWidth;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kWidth, '-');
  std::string rate = "";
  std::string left = "";
  const size_t worked = done_ - skipped_;
  if (worked > 0 && elapsed > 0) {
    const double perSecond = worked / elapsed;
    char text[64];
    std::snprintf(text, sizeof text, "  %.1f files/s", perSecond);
    rate = text;
    // Remaining files divided by the rate, rounded to the nearest second: 50 left at 2.5 files/s
    // gives 20, shown as 0:20.
    const long remaining =
        static_cast<long>((total_ - done_) / perSecond + 0.5);
    if (remaining >= 3600) {  // a large batch: hours
      std::snprintf(text, sizeof text, "  %ld:%02ld:%02ld left",
                    remaining / 3600, remaining / 60 % 60, remaining % 60);
    } else {
      std::snprintf(text, sizeof text, "  %ld:%02ld left", remaining / 60,
                    remaining % 60);
    }
    left = text;
  }
  const std::string skipped =
      skipped_ ? " (" + std::to_string(skipped_) + " skipped)" : "";
  std::fprintf(stderr, "\r\033[K[%s] %zu/%zu%s%s%s", bar.c_str(), done_,
               total_, skipped.c_str(), rate.c_str(), left.c_str());
  std::fflush(stderr);
  drawnAt_ = std::chrono::steady_clock::now();
}

void Progress::advance(bool skipped) {
  ++done_;
  if (skipped) ++skipped_;
  if (enabled_ && (done_ == total_ || std::chrono::steady_clock::now() -
                                              drawnAt_ >=
                                          std::chrono::milliseconds(100))) {
    draw();
  }
}

void Progress::message(const std::string& line) {
  // Without a terminal the line is still printed; there is just no bar to clear or redraw.
  clearLine();
  std::fprintf(stderr, "%s\n", line.c_str());
  if (enabled_) draw();
}

void Progress::finish() {
  clearLine();
  std::fflush(stderr);
}

}  // namespace velumbra::cli
