// --report FILE.jsonl: one JSON line per source, appended as each source is
// done, so that a batch killed at any moment leaves whole lines and a
// resumed run adds to the same file.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace velumbra::cli {

enum class SourceStatus { Written, Skipped, Failed };

struct SourceOutcome {
  std::string source;
  std::string output;  // the main output file, also when skipped or failed
  SourceStatus status = SourceStatus::Written;
  std::string error;  // why it failed; empty otherwise
  // The image written; unknown (null) when skipped or failed.
  std::optional<int> width;
  std::optional<int> height;
  double milliseconds = 0;  // the source's wall time, to 0.01 ms
};

// {"source": "in/a.png", "output": "out/a.bmp", "status": "written",
//  "error": null, "width": 64, "height": 64, "milliseconds": 3.25} on one line,
// without the newline. Names are JSON-escaped as analyze escapes them.
std::string reportLine(const SourceOutcome& outcome);

class ReportFile {
 public:
  // Opens `path` for appending, creating it when missing; an empty path
  // makes a report that writes nothing. Raises UsageError when it cannot be
  // opened.
  explicit ReportFile(const std::string& path);
  ~ReportFile();
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;

  // Appends the line and a newline in one write; safe from several threads.
  // A failed write raises FileError naming the report.
  void append(const SourceOutcome& outcome);

 private:
  std::string path_;
  int fd_ = -1;
  std::mutex lock_;
};

}  // namespace velumbra::cli
