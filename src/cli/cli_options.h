// The command line's grammar: commands, options, their ranges and defaults.
// Parsing checks every value once, before any work, and names the option and
// its allowed values in the error.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/page_cleanup.h"
#include "engine/transparency.h"
#include "toolkit/pixel_format.h"
#include "toolkit/pixel_limit.h"

namespace velumbra::cli {

// A mistake in the command line: reported with a one-line hint, exit 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Command { Help, Version, Process, Gif, Png, Rotate, Analyze };

// What `process` writes for each source: the keyed 24-bit BMP itself, or
// only its PNG or GIF form (the files `png` / `gif` make from that BMP).
enum class OutputFormat { Bmp, Png, Gif };

// --shard K/N: this run takes the sources whose path hashes to K of N.
struct Shard {
  unsigned index = 1;
  unsigned count = 1;  // 1: every source
};

struct ProcessOptions {
  std::string outputDir = "./output/";
  // -x -y -f -m -c -t -s --median, with the engine's declared defaults.
  TransparencyParams params;
  // --auto --alpha --despeckle --deskew; none set: the pipeline alone.
  CleanupParams cleanup;
  bool gif = false;
  bool png = false;
  OutputFormat format = OutputFormat::Bmp;
  bool formatGiven = false;
  // --files-from FILE ("-": standard input), one path a line or, with -0,
  // NUL-separated; read after the INPUTs.
  std::string filesFrom;
  bool nulSeparated = false;
  bool skipExisting = false;
  Shard shard;
  std::string reportPath;  // --report FILE.jsonl; empty: none
  int jobs = 0;  // 0: one per core
  bool keepGoing = false;
  bool quiet = false;
  std::optional<unsigned> seed;
  std::vector<std::string> inputs;
};

struct ConvertOptions {
  bool opaque = false;
  bool quiet = false;
  int jobs = 0;  // 0: one per core
  std::vector<std::string> inputs;
};

struct RotateOptions {
  int degrees = 0;
  int jobs = 0;  // threads sharing the page; 0: one per usable core
  std::string input;
  std::string output;
};

struct AnalyzeOptions {
  std::vector<std::string> inputs;
};

struct Options {
  Command command = Command::Help;
  // --max-pixels, taken by every command: the largest image any input may
  // be (0: no limit).
  uint64_t maxPixels = kDefaultMaxPixels;
  ProcessOptions process;
  ConvertOptions convert;
  RotateOptions rotate;
  AnalyzeOptions analyze;
};

// The refusal's hint for images over --max-pixels.
inline constexpr char kRaiseMaxPixels[] = "raise it with --max-pixels N";

// args excludes the program name. Throws UsageError.
Options parseArguments(const std::vector<std::string>& args);

// "#RRGGBB" (the "#" optional, any case) as a toolkit colour.
std::optional<Color> parseColor(const std::string& text);

// The --help text, its ranges and defaults taken from the declarations.
std::string usageText();

}  // namespace velumbra::cli
