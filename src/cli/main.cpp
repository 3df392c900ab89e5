// velumbra-cli: the main job without a window. Runs exactly the engine code
// the window runs, so the same source and parameters give the same file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_options.h"
#include "cli/parallel_runner.h"
#include "cli/progress.h"
#include "engine/source_processing.h"
#include "engine/transparency.h"
#include "export/bmp_conversion.h"
#include "imaging/decoded_image.h"
#include "imaging/imaging_formats.h"
#include "imaging/rotation.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/errors.h"
#include "toolkit/file_io.h"
#include "toolkit/paths.h"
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
    return describeFailure(e);
  } catch (...) {
    return "unknown error";
  }
}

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
      throw UsageError("INPUT '" + input +
                       "' does not exist (give image files or folders)");
    }
  }
  if (sources.empty()) throw UsageError("no images found in the INPUTs");
  return sources;
}

// Two sources with one output name would overwrite each other in an order
// that parallel work does not fix; refuse them before anything is written.
void checkClashes(const std::vector<std::string>& sources,
                  const std::string& outputFolder) {
  std::map<std::string, std::string> byOutput;
  std::string clashes;
  for (const std::string& source : sources) {
    const std::string output = lowerAscii(outputPathFor(outputFolder, source));
    const auto [it, added] = byOutput.emplace(output, source);
    if (!added) {
      clashes += "\n  " + it->second + " and " + source + " both write " +
                 outputPathFor(outputFolder, source);
    }
  }
  if (!clashes.empty()) {
    throw UsageError("inputs with the same base name:" + clashes);
  }
}

int runProcess(const ProcessOptions& options) {
  const std::vector<std::string> sources = collectSources(options.inputs);
  checkClashes(sources, options.outputDir);
  std::error_code folderError;
  if (!ensureFolder(options.outputDir, &folderError)) {
    throw UsageError("cannot create the output folder '" + options.outputDir +
                     "': " + folderError.message());
  }

  TransparencyParams params;
  params.reduceTo16Bit = options.strengthen;
  params.median = options.median;
  params.sampleX = options.sampleX;
  params.sampleY = options.sampleY;
  params.fuzziness = options.fuzziness;
  params.colorMode = options.colorMode;
  params.threshold = options.threshold;
  params.displayColor = options.displayColor;

  Progress progress(sources.size(), showProgress(options.quiet));
  std::vector<std::string> warnings(sources.size());
  const RunSummary summary = runParallel(
      sources.size(), options.jobs ? options.jobs : defaultJobs(),
      !options.keepGoing,
      [&](size_t i) {
        FileHost host;
        RandomInt random;  // clock-seeded unless --seed makes it repeatable
        std::mt19937 generator(options.seed.value_or(0) + static_cast<unsigned>(i));
        if (options.seed) {
          random = [&generator](int n) {
            return std::uniform_int_distribution<int>(0, n - 1)(generator);
          };
        }
        const std::string output = processSourceFile(
            sources[i], options.outputDir, params, host, random);
        if (host.replaced()) warnings[i] = host.describe(params);
        if (options.gif) convertBmpToGif(output, true);
        if (options.png) convertBmpToPng(output, true);
      },
      [&](size_t i, const std::exception_ptr& error) {
        if (!warnings[i].empty()) {
          progress.message("velumbra-cli: warning: " + sources[i] + ": " +
                           warnings[i]);
        }
        if (error) {
          progress.message("velumbra-cli: failed: " + sources[i] + ": " +
                           describe(error));
        }
        progress.advance();
      });
  progress.finish();
  std::fprintf(stderr,
               "velumbra-cli: %zu of %zu files written to %s, %zu failed%s "
               "(%.2f s)\n",
               summary.succeeded, sources.size(), options.outputDir.c_str(),
               summary.failed,
               summary.notStarted
                   ? (", " + std::to_string(summary.notStarted) +
                      " not started after the failure (see --keep-going)")
                         .c_str()
                   : "",
               progress.elapsedSeconds());
  return summary.failed || summary.notStarted ? kExitFailed : kExitOk;
}

int runConvert(const ConvertOptions& options, bool toGif) {
  for (const std::string& input : options.inputs) {
    if (!exists(input)) throw UsageError("BMP '" + input + "' does not exist");
  }
  Progress progress(options.inputs.size(), showProgress(options.quiet));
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
        if (error) {
          progress.message("velumbra-cli: failed: " + options.inputs[i] +
                           ": " + describe(error));
        }
        progress.advance();
      });
  progress.finish();
  if (summary.failed) {
    std::fprintf(stderr, "velumbra-cli: %zu of %zu files converted, %zu failed\n",
                 summary.succeeded, options.inputs.size(), summary.failed);
    return kExitFailed;
  }
  return kExitOk;
}

int runRotate(const RotateOptions& options) {
  Bitmap source = readBmpFile(options.input);
  Bitmap rotated;
  RotateBitmap(source, rotated, static_cast<double>(options.degrees));
  saveResultAsBmp(rotated, options.output);
  return kExitOk;
}

int run(const std::vector<std::string>& args) {
  Options options;
  try {
    options = parseArguments(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr,
                 "velumbra-cli: %s\nTry 'velumbra-cli --help' for the options.\n",
                 e.what());
    return kExitUsage;
  }
  try {
    switch (options.command) {
      case Command::Help:
        std::fputs(kUsage, stdout);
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
    }
  } catch (const UsageError& e) {
    std::fprintf(stderr,
                 "velumbra-cli: %s\nTry 'velumbra-cli --help' for the options.\n",
                 e.what());
    return kExitUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velumbra-cli: %s\n", describeFailure(e).c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace
}  // namespace velumbra::cli

int main(int argc, char** argv) {
  return velumbra::cli::run(std::vector<std::string>(argv + 1, argv + argc));
}
