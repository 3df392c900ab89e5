// velumbra-cli: the main job without a window. Runs exactly the engine code
// the window runs, so the same source and parameters give the same file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/analysis_json.h"
#include "cli/cli_options.h"
#include "cli/interruption.h"
#include "cli/parallel_runner.h"
#include "cli/progress.h"
#include "cli/terminal_text.h"
#include "engine/page_analysis.h"
#include "engine/source_processing.h"
#include "engine/transparency.h"
#include "export/bmp_conversion.h"
#include "cli/cleaned_output.h"
#include "imaging/decoded_image.h"
#include "imaging/imaging_formats.h"
#include "imaging/rotation.h"
#include "toolkit/bmp_codec.h"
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

std::string describe(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return describeForTerminal(e);
  } catch (...) {
    return "unknown error";
  }
}

// A name as the terminal shows it.
std::string shown(const std::string& path) { return escapeForTerminal(path); }

bool isFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

int defaultJobs() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores ? static_cast<int>(cores) : 1;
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

// Sources from files and folders; an input that does not exist is a usage
// error, found before any work.
std::vector<std::string> collectSources(const std::vector<std::string>& inputs) {
  std::vector<std::string> sources;
  for (const std::string& input : inputs) {
    if (isFolder(input)) {
      for (const std::string& path : listSourceImages(input))
        appendUniquePath(sources, path);
    } else if (exists(input)) {
      appendUniquePath(sources, input);
    } else {
      throw UsageError("INPUT '" + shown(input) +
                       "' does not exist (give image files or folders)");
    }
  }
  if (sources.empty()) throw UsageError("no images found in the INPUTs");
  return sources;
}

// Two sources with one output name would overwrite each other in an order
// that parallel work does not fix; refuse them before anything is written.
void checkClashes(const std::vector<std::string>& sources,
                  const ProcessOptions& options) {
  std::map<std::string, std::string> byOutput;
  std::string clashes;
  for (const std::string& source : sources) {
    const std::string named =
        cleanedOutputPathFor(options.outputDir, source, options.cleanup);
    const auto [it, added] = byOutput.emplace(lowerAscii(named), source);
    if (!added) {
      clashes += "\n  " + shown(it->second) + " and " + shown(source) +
                 " both write " + shown(named);
    }
  }
  if (!clashes.empty()) {
    throw UsageError("inputs with the same base name:" + clashes);
  }
}

// A run whose output would replace one of its own inputs would destroy
// that input (and read it half-written); the same file is found by device
// and inode, so links and other spellings of a name count too.
void refuseToReplaceInputs(const std::vector<std::string>& inputs,
                           const std::vector<std::string>& outputs) {
  std::string replaced;
  std::set<std::string> named;
  for (const std::string& output : outputs) {
    for (const std::string& input : inputs) {
      if (isSameFile(output, input) && named.insert(output).second) {
        replaced += "\n  " + shown(output) + " is the input " + shown(input);
      }
    }
  }
  if (!replaced.empty()) {
    throw UsageError("refusing to overwrite inputs with outputs:" + replaced);
  }
}

std::vector<std::string> processOutputs(const std::vector<std::string>& sources,
                                        const ProcessOptions& options) {
  std::vector<std::string> outputs;
  for (const std::string& source : sources) {
    const std::string bmp =
        cleanedOutputPathFor(options.outputDir, source, options.cleanup);
    outputs.push_back(bmp);
    if (options.gif) outputs.push_back(gifPathFor(bmp));
    if (options.png) outputs.push_back(pngPathFor(bmp));
  }
  return outputs;
}

// The progress bar and counts of a batch, shared by the workers' reports
// and the summary an interruption prints.
class BatchReport {
 public:
  // `interrupted(written, failed)` is what follows "interrupted: ".
  BatchReport(size_t total, bool quiet,
              std::function<std::string(size_t, size_t)> interrupted)
      : progress_(total, showProgress(quiet)) {
    setInterruptionReport([this, interrupted] {
      std::lock_guard<std::mutex> hold(lock_);
      progress_.finish();
      std::fprintf(stderr, "velumbra-cli: interrupted: %s\n",
                   interrupted(written_, failed_).c_str());
    });
  }
  ~BatchReport() { setInterruptionReport({}); }

  // One file finished: its lines above the bar, then the bar moves on.
  void fileDone(bool failed, const std::vector<std::string>& lines) {
    std::lock_guard<std::mutex> hold(lock_);
    ++(failed ? failed_ : written_);
    for (const std::string& line : lines) progress_.message(line);
    progress_.advance();
  }
  void finish() {
    setInterruptionReport({});
    std::lock_guard<std::mutex> hold(lock_);
    progress_.finish();
  }
  double elapsedSeconds() const { return progress_.elapsedSeconds(); }

 private:
  std::mutex lock_;
  Progress progress_;
  size_t written_ = 0;
  size_t failed_ = 0;
};

int runProcess(const ProcessOptions& options) {
  const std::time_t startedAt = std::time(nullptr);
  const std::vector<std::string> sources = collectSources(options.inputs);
  checkClashes(sources, options);
  refuseToReplaceInputs(sources, processOutputs(sources, options));
  std::error_code folderError;
  if (!ensureFolder(options.outputDir, &folderError)) {
    throw UsageError("cannot create the output folder '" +
                     shown(options.outputDir) + "': " + folderError.message());
  }
  removeStaleTemporaries(options.outputDir, startedAt);

  const int jobs = options.jobs ? options.jobs : defaultJobs();
  // The cores are shared between the files in flight and the threads of
  // each page: one file alone gets them all.
  TransparencyParams params = options.params;
  const int inFlight = static_cast<int>(
      std::min(sources.size(), static_cast<size_t>(std::max(jobs, 1))));
  params.threads = std::max(1, availableCores() / std::max(inFlight, 1));

  const std::string shownOutput = shown(options.outputDir);
  BatchReport report(sources.size(), options.quiet,
                     [&](size_t written, size_t failed) {
                       return formatMessage(
                           "%zu of %zu files written to %s, %zu failed "
                           "(%.2f s)",
                           written, sources.size(), shownOutput.c_str(),
                           failed, report.elapsedSeconds());
                     });
  std::vector<std::string> warnings(sources.size());
  const RunSummary summary = runParallel(
      sources.size(), jobs, !options.keepGoing,
      [&](size_t i) {
        FileHost host;
        RandomInt random;  // clock-seeded unless --seed makes it repeatable
        std::mt19937 generator(options.seed.value_or(0) + static_cast<unsigned>(i));
        if (options.seed) {
          random = [&generator](int n) {
            return std::uniform_int_distribution<int>(0, n - 1)(generator);
          };
        }
        const std::string output =
            options.cleanup.active()
                ? cleanSourceFile(sources[i], options.outputDir, params,
                                  options.cleanup, host, random)
                : processSourceFile(sources[i], options.outputDir, params,
                                    host, random);
        if (host.replaced()) warnings[i] = host.describe(params);
        if (options.gif) convertBmpToGif(output, true);
        if (options.png) convertBmpToPng(output, true);
      },
      [&](size_t i, const std::exception_ptr& error) {
        std::vector<std::string> lines;
        if (!warnings[i].empty()) {
          lines.push_back("velumbra-cli: warning: " + shown(sources[i]) +
                          ": " + warnings[i]);
        }
        if (error) {
          lines.push_back("velumbra-cli: failed: " + shown(sources[i]) + ": " +
                          describe(error));
        }
        report.fileDone(error != nullptr, lines);
      });
  report.finish();
  std::fprintf(stderr,
               "velumbra-cli: %zu of %zu files written to %s, %zu failed%s "
               "(%.2f s)\n",
               summary.succeeded, sources.size(), shownOutput.c_str(),
               summary.failed,
               summary.notStarted
                   ? (", " + std::to_string(summary.notStarted) +
                      " not started after the failure (see --keep-going)")
                         .c_str()
                   : "",
               report.elapsedSeconds());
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
  refuseToReplaceInputs(options.inputs, outputs);
  std::set<std::string> folders;
  for (const std::string& output : outputs) {
    folders.insert(folderOf(output));
  }
  for (const std::string& folder : folders) {
    removeStaleTemporaries(folder, startedAt);
  }
  BatchReport report(options.inputs.size(), options.quiet,
                     [&](size_t written, size_t failed) {
                       return formatMessage("%zu of %zu files converted, %zu "
                                            "failed",
                                            written, options.inputs.size(),
                                            failed);
                     });
  const RunSummary summary = runParallel(
      options.inputs.size(), options.jobs ? options.jobs : defaultJobs(), false,
      [&](size_t i) {
        if (toGif) {
          convertBmpToGif(options.inputs[i], !options.opaque);
        } else {
          convertBmpToPng(options.inputs[i], !options.opaque);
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
  Bitmap source = readBmpFile(options.input);
  Bitmap rotated;
  rotateBitmap(source, rotated, static_cast<double>(options.degrees));
  saveResultAsBmp(rotated, options.output);
  return kExitOk;
}

// One JSON object per file on standard output, an array for several, in
// the order given; a file that cannot be read is named on standard error
// and left out (exit 1), a page without paper is analysed with a warning.
int runAnalyze(const AnalyzeOptions& options) {
  const std::vector<std::string> sources = collectSources(options.inputs);
  std::vector<std::string> objects(sources.size());
  std::vector<std::string> messages(sources.size());
  const RunSummary summary = runParallel(
      sources.size(), defaultJobs(), false,
      [&](size_t i) {
        const Bitmap page =
            workingBitmap(loadSourceGraphic(sources[i]), false);
        const PageAnalysis analysis = analysePage(page);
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
