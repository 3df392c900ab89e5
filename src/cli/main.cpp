// velumbra-cli: the main job without a window. Runs exactly the engine code
// the window runs, so the same source and parameters give the same file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <tuple>
#include <ctime>
#include <exception>
#include <functional>
#include <mutex>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "cli/analysis_json.h"
#include "cli/cli_options.h"
#include "cli/interruption.h"
#include "cli/parallel_runner.h"
#include "cli/progress.h"
#include "cli/report_file.h"
#include "cli/source_list.h"
#include "cli/source_outputs.h"
#include "cli/terminal_text.h"
#include "engine/page_analysis.h"
#include "engine/source_processing.h"
#include "engine/transparency.h"
#include "export/bmp_conversion.h"
#include "imaging/decoded_image.h"
#include "imaging/imaging_formats.h"
#include "imaging/rotation.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/cores.h"
#include "toolkit/errors.h"
#include "toolkit/file_io.h"
#include "toolkit/paths.h"
#include "toolkit/pixel_limit.h"
#include "toolkit/source_folder.h"

namespace velumbra::cli {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The failure for the terminal, or unescaped for the JSON report.
std::string describe(const std::exception_ptr& error, bool forTerminal = true) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return forTerminal ? describeForTerminal(e) : describeUnescaped(e);
  } catch (...) {
    return "unknown error";
  }
}

// A name as the terminal shows it.
std::string shown(const std::string& path) { return escapeForTerminal(path); }

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The cores the process may run on, so that `taskset` counts.
int defaultJobs() { return usableCores(); }

// The cores are shared between the files in flight and the threads of each
// file: one file alone gets them all.
int threadsPerFile(size_t files, int jobs) {
  const int inFlight = static_cast<int>(
      std::min(files, static_cast<size_t>(std::max(jobs, 1))));
  return std::max(1, usableCores() / std::max(inFlight, 1));
}

bool showProgress(bool quiet) { return !quiet && ::isatty(STDERR_FILENO); }

// Collects what the pipeline says about one file; warnings go out when the
// file is done, so lines of parallel files never interleave.
class FileHost : public TransparencyHost {
 public:
  void notice(const std::string& text) override { notices_.push_back(text); }
  void sampleXChanged(int x) override { x_ = x; }
  void sampleYChanged(int y) override { y_ = y; }
  bool replaced() const { return x_ >= 0 || y_ >= 0; }
  std::string describe(const TransparencyParams& params) const {
    const int x = x_ >= 0 ? x_ : params.sampleX;
    const int y = y_ >= 0 ? y_ : params.sampleY;
    return "sample point (" + std::to_string(params.sampleX) + ", " +
           std::to_string(params.sampleY) +
           ") lies outside the image; keyed at a random point (" +
           std::to_string(x) + ", " + std::to_string(y) + ")";
  }

 private:
  std::vector<std::string> notices_;
  int x_ = -1;
  int y_ = -1;
};

// Lines of a refusal that names many files: the first few, then how many
// more, so a list of a million clashes stays readable.
class RefusalLines {
 public:
  void add(const std::string& line) {
    if (++count_ <= kShown) text_ += "\n  " + line;
  }
  bool empty() const { return count_ == 0; }
  std::string text() const {
    return count_ <= kShown
               ? text_
               : text_ + "\n  ... and " + std::to_string(count_ - kShown) +
                     " more";
  }

 private:
  static constexpr size_t kShown = 20;
  size_t count_ = 0;
  std::string text_;
};

// Two sources with one output name would overwrite each other in an order
// that parallel work does not fix; refuse them before anything is written.
// The whole list is checked, also when this run takes one shard of it, so
// that every machine refuses the same list.
void checkClashes(const std::vector<std::string>& sources,
                  const ProcessOptions& options, const OutputKinds& kinds) {
  const auto mainOutput = [&](size_t i) {
    return outputPathsFor(options.outputDir, sources[i], kinds).front();
  };
  RefusalLines clashes;
  for (const std::vector<size_t>& group : groupsOfEqualKeys(
           sources.size(), [&](size_t i) { return lowerAscii(mainOutput(i)); })) {
    for (size_t k = 1; k < group.size(); ++k) {
      clashes.add(shown(sources[group.front()]) + " and " +
                  shown(sources[group[k]]) + " both write " +
                  shown(mainOutput(group[k])));
    }
  }
  if (!clashes.empty()) {
    throw UsageError("inputs with the same base name:" + clashes.text());
  }
}

// A run whose output would replace one of its own inputs would destroy
// that input (and read it half-written); the same file is found by device
// and inode, so links and other spellings of a name count too. One stat
// per input and output, however long the list.
void refuseToReplaceInputs(
    const std::vector<std::string>& inputs, size_t outputGroups,
    const std::function<std::vector<std::string>(size_t)>& outputsOf) {
  // The outputs that exist already, by file; on a first run usually none,
  // and then the inputs need no second look (a million fewer metadata
  // requests on a shared file system).
  struct Existing {
    dev_t device;
    ino_t inode;
    size_t group;
    size_t output;
    bool operator<(const Existing& o) const {
      return std::tie(device, inode) < std::tie(o.device, o.inode);
    }
  };
  std::vector<Existing> existing;
  for (size_t group = 0; group < outputGroups; ++group) {
    const std::vector<std::string> outputs = outputsOf(group);
    for (size_t k = 0; k < outputs.size(); ++k) {
      struct stat info {};
      if (::stat(outputs[k].c_str(), &info) == 0)
        existing.push_back({info.st_dev, info.st_ino, group, k});
    }
  }
  if (existing.empty()) return;
  std::sort(existing.begin(), existing.end());
  RefusalLines replaced;
  std::set<std::pair<dev_t, ino_t>> named;
  for (const std::string& input : inputs) {
    struct stat info {};
    if (::stat(input.c_str(), &info) != 0) continue;
    const auto found = std::lower_bound(
        existing.begin(), existing.end(), Existing{info.st_dev, info.st_ino, 0, 0});
    if (found != existing.end() && found->device == info.st_dev &&
        found->inode == info.st_ino &&
        named.emplace(info.st_dev, info.st_ino).second) {
      replaced.add(shown(outputsOf(found->group)[found->output]) +
                   " is the input " + shown(input));
    }
  }
  if (!replaced.empty()) {
    throw UsageError("refusing to overwrite inputs with outputs:" +
                     replaced.text());
  }
}

struct BatchCounts {
  size_t written = 0;
  size_t skipped = 0;
  size_t failed = 0;
};

// The progress bar and counts of a batch, shared by the workers' reports
// and the summary an interruption prints.
class BatchReport {
 public:
  // `interrupted(counts)` is what follows "interrupted: ".
  BatchReport(size_t total, bool quiet,
              std::function<std::string(const BatchCounts&)> interrupted)
      : progress_(total, showProgress(quiet)) {
    setInterruptionReport([this, interrupted] {
      std::lock_guard<std::mutex> hold(lock_);
      progress_.finish();
      std::fprintf(stderr, "velumbra-cli: interrupted: %s\n",
                   interrupted(counts_).c_str());
    });
  }
  ~BatchReport() { setInterruptionReport({}); }

  // One file finished: its lines above the bar, then the bar moves on.
  void fileDone(SourceStatus status, const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> hold(lock_);
    switch (status) {
      case SourceStatus::Written: ++counts_.written; break;
      case SourceStatus::Skipped: ++counts_.skipped; break;
      case SourceStatus::Failed: ++counts_.failed; break;
    }
    for (const std::string& line : lines) progress_.message(line);
    progress_.advance(status == SourceStatus::Skipped);
  }
  void fileDone(bool failed, const std::vector<std::string>& lines) {
    fileDone(failed ? SourceStatus::Failed : SourceStatus::Written, lines);
  }
  void finish() {
    setInterruptionReport({});
    std::lock_guard<std::mutex> hold(lock_);
    progress_.finish();
  }
  BatchCounts counts() {
    std::lock_guard<std::mutex> hold(lock_);
    return counts_;
  }
  double elapsedSeconds() const { return progress_.elapsedSeconds(); }

 private:
  std::mutex lock_;
  Progress progress_;
  BatchCounts counts_;
};

// The indices of the sources this run takes: all, or those of its shard.
std::vector<size_t> indicesOfShard(const std::vector<std::string>& sources,
                                   const Shard& shard) {
  std::vector<size_t> chosen;
  for (size_t i = 0; i < sources.size(); ++i) {
    if (shard.count == 1 || shardOf(sources[i], shard.count) == shard.index)
      chosen.push_back(i);
  }
  return chosen;
}

// "N of M files written to DIR[, S skipped as done], F failed".
std::string batchSummary(const BatchCounts& counts, size_t total,
                         const std::string& folder, bool skipping) {
  return formatMessage("%zu of %zu files written to %s", counts.written, total,
                       folder.c_str()) +
         (skipping ? formatMessage(", %zu skipped as done", counts.skipped)
                   : std::string()) +
         formatMessage(", %zu failed", counts.failed);
}

// One source of a batch: skipped when done, else keyed and written. Every
// outcome, a failure included, comes back rather than as an exception.
struct SourceJob {
  SourceOutcome outcome;
  std::vector<std::string> lines;  // warnings and the failure, for stderr
  std::exception_ptr error;
};

SourceJob processOneSource(const ProcessOptions& options,
                           const OutputKinds& kinds, const std::string& source,
                           size_t index) {
  const auto started = std::chrono::steady_clock::now();
  SourceJob job;
  job.outcome.source = source;
  FileHost host;
  try {
    const std::vector<std::string> outputs =
        outputPathsFor(options.outputDir, source, kinds);
    job.outcome.output = outputs.front();
    if (options.skipExisting && outputsAreCurrent(source, outputs)) {
      job.outcome.status = SourceStatus::Skipped;
    } else {
      RandomInt random;  // clock-seeded unless --seed makes it repeatable
      // Seeded by the place in the whole list, so a shard or a resumed run
      // draws what the whole batch would.
      std::mt19937 generator(options.seed.value_or(0) +
                             static_cast<unsigned>(index));
      if (options.seed) {
        random = [&generator](int n) {
          return std::uniform_int_distribution<int>(0, n - 1)(generator);
        };
      }
      const WrittenSource written =
          writeSourceOutputs(source, options.outputDir, options.params,
                             options.cleanup, kinds, host, random);
      job.outcome.width = written.width;
      job.outcome.height = written.height;
    }
  } catch (...) {
    job.error = std::current_exception();
  }
  if (host.replaced()) {
    job.lines.push_back("velumbra-cli: warning: " + shown(source) + ": " +
                        host.describe(options.params));
  }
  if (job.error) {
    job.outcome.status = SourceStatus::Failed;
    job.outcome.error = describe(job.error, false);
    job.lines.push_back("velumbra-cli: failed: " + shown(source) + ": " +
                        describe(job.error));
  }
  job.outcome.milliseconds = std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - started)
                                 .count();
  return job;
}

int runProcess(const ProcessOptions& options) {
  const std::time_t startedAt = std::time(nullptr);
  const std::vector<std::string> sources =
      collectSources(options.inputs, options.filesFrom, options.nulSeparated);
  const OutputKinds kinds = outputKindsOf(options);
  checkClashes(sources, options, kinds);
  refuseToReplaceInputs(sources, sources.size(), [&](size_t i) {
    return outputPathsFor(options.outputDir, sources[i], kinds);
  });
  std::error_code folderError;
  if (!ensureFolder(options.outputDir, &folderError)) {
    throw UsageError("cannot create the output folder '" +
                     shown(options.outputDir) + "': " + folderError.message());
  }
  removeStaleTemporaries(options.outputDir, startedAt);
  ReportFile reportFile(options.reportPath);
  const std::vector<size_t> chosen = indicesOfShard(sources, options.shard);

  const int jobs = options.jobs ? options.jobs : defaultJobs();
  ProcessOptions run = options;
  run.params.threads = threadsPerFile(chosen.size(), jobs);

  const std::string shownOutput = shown(options.outputDir);
  BatchReport report(chosen.size(), options.quiet,
                     [&](const BatchCounts& counts) {
                       return batchSummary(counts, chosen.size(), shownOutput,
                                           options.skipExisting) +
                              formatMessage(" (%.2f s)",
                                            report.elapsedSeconds());
                     });
  const RunSummary summary = runParallel(
      chosen.size(), jobs, !options.keepGoing,
      [&](size_t k) {
        SourceJob job =
            processOneSource(run, kinds, sources[chosen[k]], chosen[k]);
        try {
          reportFile.append(job.outcome);
        } catch (...) {
          // A report that cannot be written fails the batch; the file
          // itself is on disk, so a resumed run skips it.
          if (!job.error) job.error = std::current_exception();
          job.outcome.status = SourceStatus::Failed;
          job.lines.push_back("velumbra-cli: failed: " +
                              describe(std::current_exception()));
        }
        report.fileDone(job.outcome.status, job.lines);
        if (job.error) std::rethrow_exception(job.error);
      },
      [](size_t, const std::exception_ptr&) {});
  report.finish();
  if (!options.quiet) {
    std::fprintf(
        stderr, "velumbra-cli: %s%s (%.2f s)\n",
        batchSummary(report.counts(), chosen.size(), shownOutput,
                     options.skipExisting)
            .c_str(),
        summary.notStarted
            ? (", " + std::to_string(summary.notStarted) +
               " not started after the failure (see --keep-going)")
                  .c_str()
            : "",
        report.elapsedSeconds());
  }
  return summary.failed || summary.notStarted ? kExitFailed : kExitOk;
}

int runConvert(const ConvertOptions& options, bool toGif) {
  const std::time_t startedAt = std::time(nullptr);
  std::vector<std::string> outputs;
  for (const std::string& input : options.inputs) {
    if (!exists(input)) {
      throw UsageError("BMP '" + shown(input) + "' does not exist");
    }
    outputs.push_back(toGif ? gifPathFor(input) : pngPathFor(input));
  }
  refuseToReplaceInputs(options.inputs, outputs.size(),
                        [&](size_t i) { return std::vector{outputs[i]}; });
  std::set<std::string> folders;
  for (const std::string& output : outputs) {
    folders.insert(folderOf(output));
  }
  for (const std::string& folder : folders) {
    removeStaleTemporaries(folder, startedAt);
  }
  BatchReport report(options.inputs.size(), options.quiet,
                     [&](const BatchCounts& counts) {
                       return formatMessage("%zu of %zu files converted, %zu "
                                            "failed",
                                            counts.written,
                                            options.inputs.size(),
                                            counts.failed);
                     });
  const int jobs = options.jobs ? options.jobs : defaultJobs();
  const int threads = threadsPerFile(options.inputs.size(), jobs);
  const RunSummary summary = runParallel(
      options.inputs.size(), jobs, false,
      [&](size_t i) {
        if (toGif) {
          convertBmpToGif(options.inputs[i], !options.opaque);
        } else {
          convertBmpToPng(options.inputs[i], !options.opaque, threads);
        }
      },
      [&](size_t i, const std::exception_ptr& error) {
        std::vector<std::string> lines;
        if (error) {
          lines.push_back("velumbra-cli: failed: " + shown(options.inputs[i]) +
                          ": " + describe(error));
        }
        report.fileDone(error != nullptr, lines);
      });
  report.finish();
  if (summary.failed) {
    std::fprintf(stderr, "velumbra-cli: %zu of %zu files converted, %zu failed\n",
                 summary.succeeded, options.inputs.size(), summary.failed);
    return kExitFailed;
  }
  return kExitOk;
}

int runRotate(const RotateOptions& options) {
  removeStaleTemporaries(folderOf(options.output), std::time(nullptr));
  rotateBmpFile(options.input, options.output,
                static_cast<double>(options.degrees),
                options.jobs > 0 ? options.jobs : usableCores());
  return kExitOk;
}

// One JSON object per file on standard output, an array for several, in
// the order given; a file that cannot be read is named on standard error
// and left out (exit 1), a page without paper is analysed with a warning.
int runAnalyze(const AnalyzeOptions& options) {
  const std::vector<std::string> sources =
      collectSources(options.inputs, "", false);
  std::vector<std::string> objects(sources.size());
  std::vector<std::string> messages(sources.size());
  const RunSummary summary = runParallel(
      sources.size(), defaultJobs(), false,
      [&](size_t i) {
        const PageAnalysis analysis = analyseSourceFile(sources[i]);
        if (!analysis.hasPaper()) {
          messages[i] = "velumbra-cli: warning: " + shown(sources[i]) + ": " +
                        analysis.whyNoPaper();
        }
        objects[i] = analysisJson(sources[i], analysis);
      },
      [&](size_t i, const std::exception_ptr& error) {
        if (error) {
          messages[i] =
              "velumbra-cli: failed: " + shown(sources[i]) + ": " + describe(error);
        }
      });
  for (const std::string& message : messages) {
    if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
  }
  std::vector<std::string> written;
  for (const std::string& object : objects) {
    if (!object.empty()) written.push_back(object);
  }
  if (sources.size() == 1) {
    if (!written.empty()) std::printf("%s\n", written.front().c_str());
  } else {
    std::string array = "[";
    for (size_t i = 0; i < written.size(); ++i) {
      array += (i ? ",\n " : "") + written[i];
    }
    std::printf("%s]\n", array.c_str());
  }
  return summary.failed ? kExitFailed : kExitOk;
}

int run(const std::vector<std::string>& args) {
  Options options;
  try {
    options = parseArguments(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr,
                 "velumbra-cli: %s\nTry 'velumbra-cli --help' for the options.\n",
                 escapeForTerminal(e.what()).c_str());
    return kExitUsage;
  }
  setPixelLimit(options.maxPixels, kRaiseMaxPixels);
  handleInterruptions();
  try {
    switch (options.command) {
      case Command::Help:
        std::fputs(usageText().c_str(), stdout);
        return kExitOk;
      case Command::Version:
        std::puts("velumbra-cli 2.64");
        return kExitOk;
      case Command::Process:
        registerImagingFormats();
        return runProcess(options.process);
      case Command::Gif:
        return runConvert(options.convert, true);
      case Command::Png:
        return runConvert(options.convert, false);
      case Command::Rotate:
        return runRotate(options.rotate);
      case Command::Analyze:
        registerImagingFormats();
        return runAnalyze(options.analyze);
    }
  } catch (const UsageError& e) {
    std::fprintf(stderr,
                 "velumbra-cli: %s\nTry 'velumbra-cli --help' for the options.\n",
                 e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velumbra-cli: %s\n", describeForTerminal(e).c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace
}  // namespace velumbra::cli

int main(int argc, char** argv) {
  return velumbra::cli::run(std::vector<std::string>(argv + 1, argv + argc));
}
