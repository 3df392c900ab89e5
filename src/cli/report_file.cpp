/*
 * Turns each source's outcome into one line holding a JSON object and appends it through a
 * descriptor opened with O_APPEND. A mutex keeps one thread's write loop from mixing its bytes
 * with another's. An empty path leaves fd_ at -1, so append returns without writing.
 */
#include "cli/report_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "cli/analysis_json.h"
#include "cli/cli_options.h"
#include "cli/terminal_text.h"
#include "toolkit/errors.h"

namespace velumbra::cli {
namespace {

const char* statusName(SourceStatus status) {
  switch (status) {
    case SourceStatus::Written: return "written";
    case SourceStatus::Skipped: return "skipped";
    case SourceStatus::Failed: return "failed";
  }
  // Reached only for a value outside the three enumerators, which is reported as failed.
  return "failed";
}

std::string numberOrNull(const std::optional<int>& value) {
  return value ? std::to_string(*value) : "null";
}

}  // namespace

std::string reportLine(const SourceOutcome& outcome) {
  return "{\"source\": " + jsonString(outcome.source) +
         ", \"output\": " + jsonString(outcome.output) + ", \"status\": \"" +
         statusName(outcome.status) + "\", \"error\": " +
         (outcome.error.empty() ? std::string("null")
                                : jsonString(outcome.error)) +
         ", \"width\": " + numberOrNull(outcome.width) +
         ", \"height\": " + numberOrNull(outcome.height) +
         ", \"milliseconds\": " + formatMessage("%.2f", outcome.milliseconds) +
         "}";
}

ReportFile::ReportFile(const std::string& path) : path_(path) {
  if (path.empty()) return;
  // O_CLOEXEC keeps the descriptor out of programs the process starts; the 0666 mode is reduced by
  // the umask.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd_ < 0) {
    throw UsageError("cannot open the report '" + escapeForTerminal(path) +
                     "': " + std::generic_category().message(errno));
  }
}

ReportFile::~ReportFile() {
  if (fd_ >= 0) ::close(fd_);
}

void ReportFile::append(const SourceOutcome& outcome) {
  if (fd_ < 0) return;
  const std::string line = reportLine(outcome) + "\n";
  std::lock_guard<std::mutex> hold(lock_);
  size_t done = 0;
  // A short write continues from where it stopped: 120 bytes with 80 written resume at byte 80.
  while (done < line.size()) {
    const ssize_t wrote = ::write(fd_, line.data() + done, line.size() - done);
    // A write interrupted by a signal is retried. A zero return sets no errno, so it is reported
    // as ENOSPC.
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      throw FileError("Cannot write the report \"" + path_ + "\". " +
                      std::generic_category().message(wrote < 0 ? errno : ENOSPC));
    }
    done += static_cast<size_t>(wrote);
  }
}

}  // namespace velumbra::cli
