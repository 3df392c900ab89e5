/*
 * Parses the command line into an Options value. parseArguments takes the first word as the
 * command and hands one ArgumentCursor, which walks the argument vector in order, to that
 * command's parser; each parser fills its own options struct and the shared maxPixels. Every value
 * goes through a helper that throws UsageError naming the option and its allowed range, so a bad
 * value stops parsing before any work. usageText reads the same engine declarations for its ranges
 * and defaults, and parseColor serves -c as well as callers outside.
 */
#include "cli/cli_options.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "toolkit/decimal_number.h"
#include "toolkit/errors.h"

namespace velumbra::cli {

namespace {


// 2^42, that is 4398046511104 pixels: the largest budget accepted, though 0 still means no limit.
constexpr uint64_t kMaxPixelsCeiling = uint64_t{1} << 42;

uint64_t maxPixelsValue(const std::string& option, const std::string& text) {
  const auto value = parseDecimal(text);
  // The sign is tested before the cast, since a negative value cast to uint64_t would wrap to a
  // huge number and pass as a budget.
  if (!value || *value < 0 ||
      static_cast<uint64_t>(*value) > kMaxPixelsCeiling) {
    throw UsageError("option " + option + ": '" + text +
                     "' is not a whole number from 0 to " +
                     std::to_string(kMaxPixelsCeiling));
  }
  return static_cast<uint64_t>(*value);
}

// The comparison is made on the parsed 64-bit value, before narrowing to int: "-j 2000" against
// 1..1024 gives "option -j: '2000' is not a whole number from 1 to 1024".
int wholeInRange(const std::string& option, const std::string& text, int low,
                 int high) {
  const auto value = parseDecimal(text);
  if (!value || *value < low || *value > high) {
    throw UsageError("option " + option + ": '" + text +
                     "' is not a whole number from " + std::to_string(low) +
                     " to " + std::to_string(high));
  }
  return static_cast<int>(*value);
}

int wholeIn(const std::string& option, const std::string& text,
            const IntParameter& parameter) {
  // Bounds come from the engine's IntParameter, the same declaration usageText prints, so the
  // check and --help agree.
  return wholeInRange(option, text, parameter.minimum, parameter.maximum);
}

// Normalises "0.30", ".3", "1" to the list's spelling; nullopt when the value
// is not one of the ten levels.
std::optional<std::string> thresholdLevel(const std::string& text) {
  double value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  // The whole text must be a number: from_chars stopping early, as in "0.3x", leaves end short of
  // last and rejects it.
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || text.empty()) return std::nullopt;
  // Levels are compared as numbers within 1e-9, so "0.30" and "0.3" both match the level 0.3 and
  // the list's own spelling is returned.
  for (const std::string_view level : kThresholdLevels) {
    if (std::abs(std::stod(std::string(level)) - value) < 1e-9)
      return std::string(level);
  }
  return std::nullopt;
}

// Takes the value of an option given as "-x 5", "--fuzz=5" or "-x5".
class ArgumentCursor {
 public:
  // Keeps a reference to the vector, which must outlive the cursor; index_ only moves forward.
  explicit ArgumentCursor(const std::vector<std::string>& args) : args_(args) {}
  bool done() const { return index_ >= args_.size(); }
  // No bound check here; every caller tests done() first.
  const std::string& next() { return args_[index_++]; }
  // An attached value wins; otherwise the next argument is consumed whatever it looks like, so "-o
  // -x" takes "-x" as the folder.
  std::string valueFor(const std::string& option, const std::string& attached) {
    if (!attached.empty()) return attached;
    if (done()) throw UsageError("option " + option + " needs a value");
    return next();
  }

 private:
  const std::vector<std::string>& args_;
  size_t index_ = 0;
};

// "--max-pixels N" or "--max-pixels=N" for the commands whose other
// arguments are plain words.
bool isMaxPixels(const std::string& arg) {
  // rfind with position 0 is a prefix test.
  return arg == "--max-pixels" || arg.rfind("--max-pixels=", 0) == 0;
}
std::string maxPixelsText(ArgumentCursor& cursor, const std::string& arg) {
  const size_t eq = arg.find('=');
  if (eq != std::string::npos) {
    // An empty value after '=' is refused rather than taking the next argument.
    if (eq + 1 == arg.size()) throw UsageError("option --max-pixels needs a value");
    return arg.substr(eq + 1);
  }
  return cursor.valueFor("--max-pixels", "");
}

constexpr unsigned kMaxShards = 1000000;

// "K/N" with 1 <= K <= N.
Shard shardValue(const std::string& option, const std::string& text) {
  const size_t slash = text.find('/');
  // A sign is refused here, before parseDecimal sees the part.
  const auto whole = [](const std::string& part) -> std::optional<int64_t> {
    if (part.empty() || part[0] == '+' || part[0] == '-') return std::nullopt;
    return parseDecimal(part);
  };
  const auto index = whole(text.substr(0, slash));
  const auto count =
      slash == std::string::npos ? std::nullopt : whole(text.substr(slash + 1));
  // "3/10" gives index 3 of 10; "0/5", "5/3", "4" (no slash, count empty) and counts over a
  // million are refused.
  if (!index || !count || *index < 1 || *count < *index ||
      *count > kMaxShards) {
    throw UsageError("option " + option + ": '" + text +
                     "' is not K/N with 1 <= K <= N <= " +
                     std::to_string(kMaxShards));
  }
  return Shard{static_cast<unsigned>(*index), static_cast<unsigned>(*count)};
}

OutputFormat formatValue(const std::string& option, const std::string& text) {
  // Only these exact lowercase words; "PNG" is refused.
  if (text == "bmp") return OutputFormat::Bmp;
  if (text == "png") return OutputFormat::Png;
  if (text == "gif") return OutputFormat::Gif;
  throw UsageError("option " + option + ": '" + text +
                   "' is not one of bmp, png, gif");
}

// A value that names a file: never empty.
std::string fileValue(const std::string& option, const std::string& text) {
  if (text.empty()) throw UsageError("option " + option + " needs a file name");
  return text;
}

// Options and inputs may be mixed in any order; later repeats of an option overwrite earlier ones.
void parseProcess(ArgumentCursor& cursor, ProcessOptions& o,
                  uint64_t& maxPixels) {
  bool onlyInputs = false;
  while (!cursor.done()) {
    std::string arg = cursor.next();
    // Empty words, words not starting with '-', a lone "-", and every word after "--" are inputs.
    if (onlyInputs || arg.empty() || arg[0] != '-' || arg == "-") {
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyInputs = true;
      continue;
    }
    std::string name = arg;
    std::string attached;
    // "--fuzz=5" splits at '=' into "--fuzz" and "5"; "-x5" splits after two characters into "-x"
    // and "5"; "--fuzz" alone leaves the value to the next argument.
    if (arg.rfind("--", 0) == 0) {
      if (const auto eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        attached = arg.substr(eq + 1);
        // Without this, an empty attached value would make value() consume the next argument
        // instead.
        if (attached.empty()) throw UsageError("option " + name + " needs a value");
      }
    } else if (arg.size() > 2) {
      name = arg.substr(0, 2);
      attached = arg.substr(2);
    }
    auto value = [&] { return cursor.valueFor(name, attached); };
    auto flag = [&] {
      // Flags reject an attached value, so "--median=1" and "-sq" (which splits to "-s" plus "q")
      // are errors.
      if (!attached.empty()) throw UsageError("option " + name + " takes no value");
      return true;
    };
    if (name == "-o" || name == "--output") {
      o.outputDir = value();
    } else if (name == "-x") {
      o.params.sampleX = wholeIn("-x", value(), kSampleX);
    } else if (name == "-y") {
      o.params.sampleY = wholeIn("-y", value(), kSampleY);
    } else if (name == "-f" || name == "--fuzz") {
      // The option is named as typed, so the message says "--fuzz" or "-f" as the user wrote it.
      o.params.fuzziness = wholeIn(name, value(), kFuzziness);
    } else if (name == "-m" || name == "--mode") {
      const std::string mode = value();
      if (mode == "paint") {
        o.params.colorMode = kPaintInDisplayColor;
      } else if (mode == "keep") {
        o.params.colorMode = kKeepColors;
      } else {
        throw UsageError("option " + name + ": '" + mode +
                         "' is not one of paint, keep");
      }
    } else if (name == "-c" || name == "--color") {
      const std::string text = value();
      const auto color = parseColor(text);
      if (!color) {
        throw UsageError("option " + name + ": '" + text +
                         "' is not a colour of the form #RRGGBB");
      }
      o.params.displayColor = *color;
    } else if (name == "-t" || name == "--threshold") {
      const std::string text = value();
      const auto level = thresholdLevel(text);
      if (!level) {
        throw UsageError("option " + name + ": '" + text +
                         "' is not one of 0.1, 0.2, ... 1.0");
      }
      // Stores the list's spelling, not the typed text.
      o.params.threshold = *level;
    } else if (name == "-s" || name == "--strengthen") {
      o.params.reduceTo16Bit = flag();
    } else if (name == "--median") {
      o.params.median = flag();
    } else if (name == "--gif") {
      o.gif = flag();
    } else if (name == "--png") {
      o.png = flag();
    } else if (name == "--format") {
      o.format = formatValue(name, value());
      // Records that --format was given at all, even as bmp, for the --alpha check after the loop.
      o.formatGiven = true;
    } else if (name == "--files-from") {
      o.filesFrom = fileValue(name, value());
    } else if (name == "-0" || name == "--null") {
      o.nulSeparated = flag();
    } else if (name == "--skip-existing") {
      o.skipExisting = flag();
    } else if (name == "--shard") {
      o.shard = shardValue(name, value());
    } else if (name == "--report") {
      o.reportPath = fileValue(name, value());
    } else if (name == "-j" || name == "--jobs") {
      // The default 0 (one per core) is only reached by leaving -j out; 1..1024 are accepted here.
      o.jobs = wholeInRange(name, value(), 1, 1024);
    } else if (name == "--keep-going") {
      o.keepGoing = flag();
    } else if (name == "-q" || name == "--quiet") {
      o.quiet = flag();
    } else if (name == "--max-pixels") {
      maxPixels = maxPixelsValue(name, value());
    } else if (name == "--auto") {
      o.cleanup.autoPaper = flag();
    } else if (name == "--alpha") {
      o.cleanup.alpha = flag();
    } else if (name == "--despeckle") {
      // Takes a size, not a flag; its range comes from kDespeckle.
      o.cleanup.despeckle = wholeIn(name, value(), kDespeckle);
    } else if (name == "--deskew") {
      o.cleanup.deskew = flag();
    } else if (name == "--seed") {
      // The range stops at 2147483647 so the int result converts to unsigned without change; seed
      // stays empty unless given.
      o.seed = static_cast<unsigned>(
          wholeInRange(name, value(), 0, 2147483647));
    } else {
      throw UsageError("unknown option " + arg);
    }
  }
  // These checks need every argument read, so they run after the loop.
  if (o.inputs.empty() && o.filesFrom.empty()) {
    throw UsageError("process needs at least one INPUT or --files-from FILE");
  }
  if (o.nulSeparated && o.filesFrom.empty()) {
    throw UsageError("option -0 applies to the list of --files-from FILE");
  }
  // Any of --gif, --png or --format, even --format bmp, conflicts with --alpha.
  if (o.cleanup.alpha && (o.gif || o.png || o.formatGiven)) {
    throw UsageError(
        "option --alpha writes NAME.png itself and no BMP for --gif, --png or "
        "--format to convert; give one or the other");
  }
}

// Options are matched only as whole words: "-j" takes the next word, and "--jobs=4" or "-j4" count
// as unknown options.
void parseConvert(ArgumentCursor& cursor, ConvertOptions& o,
                  const std::string& command, uint64_t& maxPixels) {
  bool onlyInputs = false;
  while (!cursor.done()) {
    const std::string arg = cursor.next();
    if (!onlyInputs && arg == "--") {
      onlyInputs = true;
    } else if (!onlyInputs && arg == "--opaque") {
      o.opaque = true;
    } else if (!onlyInputs && (arg == "-q" || arg == "--quiet")) {
      o.quiet = true;
    } else if (!onlyInputs && (arg == "-j" || arg == "--jobs")) {
      if (cursor.done()) throw UsageError("option " + arg + " needs a value");
      o.jobs = wholeInRange(arg, cursor.next(), 1, 1024);
    } else if (!onlyInputs && isMaxPixels(arg)) {
      maxPixels = maxPixelsValue("--max-pixels", maxPixelsText(cursor, arg));
    } else if (!onlyInputs && arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + arg + " for " + command);
    } else {
      o.inputs.push_back(arg);
    }
  }
  // command is "gif" or "png", so the message names the one typed.
  if (o.inputs.empty()) throw UsageError(command + " needs at least one BMP file");
}

// Only "--" and --max-pixels are recognised; every other word starting with '-' is refused unless
// after "--".
void parseAnalyze(ArgumentCursor& cursor, AnalyzeOptions& o,
                  uint64_t& maxPixels) {
  bool onlyInputs = false;
  while (!cursor.done()) {
    const std::string arg = cursor.next();
    if (!onlyInputs && arg == "--") {
      onlyInputs = true;
    } else if (!onlyInputs && isMaxPixels(arg)) {
      maxPixels = maxPixelsValue("--max-pixels", maxPixelsText(cursor, arg));
    } else if (!onlyInputs && arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + arg + " for analyze");
    } else {
      o.inputs.push_back(arg);
    }
  }
  if (o.inputs.empty()) throw UsageError("analyze needs at least one FILE");
}

// Has no "--" and no unknown-option check, so a negative angle passes as a positional word:
// "rotate -90 in.bmp out.bmp" gives three positionals.
void parseRotate(ArgumentCursor& cursor, RotateOptions& o,
                 uint64_t& maxPixels) {
  std::vector<std::string> positional;
  while (!cursor.done()) {
    const std::string arg = cursor.next();
    if (isMaxPixels(arg)) {
      maxPixels = maxPixelsValue("--max-pixels", maxPixelsText(cursor, arg));
    } else if (arg == "-j" || arg == "--jobs") {
      if (cursor.done()) throw UsageError("option " + arg + " needs a value");
      o.jobs = wholeInRange(arg, cursor.next(), 1, 1024);
    } else {
      positional.push_back(arg);
    }
  }
  // Options may come anywhere; exactly three other words must remain, read as DEGREES, IN, OUT.
  if (positional.size() != 3) {
    throw UsageError("rotate needs DEGREES IN.bmp OUT.bmp");
  }
  // The lower bound stops at -2147483647, one above the smallest int.
  o.degrees = wholeInRange("DEGREES", positional[0], -2147483647, 2147483647);
  o.input = positional[1];
  o.output = positional[2];
}

}  // namespace

// formatMessage fills the % specifiers in order, so a new placeholder needs its argument at the
// same position in the list below.
std::string usageText() {
  // Split into red, green and blue for the three %02X specifiers.
  const Color color = kDefaultDisplayColor;
  return formatMessage(
      "Usage:\n"
      "  velumbra-cli process [options] INPUT...   INPUT: image files or folders\n"
      "    -o, --output DIR      output folder, created if missing (default: ./output/)\n"
      "    -x N, -y N            sample point, %d..%d (default %d, %d)\n"
      "    -f, --fuzz N          fuzziness %d..%d (default %d)\n"
      "    -m, --mode paint|keep paint: binarise and paint in the display colour;\n"
      "                          keep: keep the colours (default %s)\n"
      "    -c, --color COLOR     display colour, #RRGGBB (default #%02X%02X%02X)\n"
      "    -t, --threshold T     binarisation threshold %s..%s in steps of 0.1 (default %s)\n"
      "    -s, --strengthen      16-bit mode\n"
      "    --median              median filter\n"
      "    --gif, --png          also convert each written BMP to a transparent GIF / PNG beside it\n"
      "    --format bmp|png|gif  what is written for each source (default bmp): png or gif\n"
      "                          write only the file --png / --gif would write, no BMP\n"
      "    --files-from FILE     also process the paths listed in FILE (- : standard input),\n"
      "                          one a line; folders in it as on the command line\n"
      "    -0, --null            the --files-from list is NUL-separated (what find writes with\n"
      "                          its print0 action), so names may hold newlines\n"
      "    --skip-existing       skip a source whose outputs all exist and are newer than it\n"
      "    --shard K/N           process only the sources whose path hashes to K of N:\n"
      "                          K = FNV-1a 64 of the path's bytes (as given, a folder's\n"
      "                          images as FOLDER/NAME) modulo N, plus 1\n"
      "    --report FILE.jsonl   append one JSON line per source: source, output, status\n"
      "                          (written, skipped, failed), error, width, height, milliseconds\n"
      "    -j, --jobs N          files processed at once (default: number of cores)\n"
      "    --keep-going          go on after a file fails (default: stop at the first failure)\n"
      "    --seed N              seed for the random sample point of images smaller than -x/-y\n"
      "    --auto                paper colour and fuzziness measured on each page (-x -y -f\n"
      "                          are ignored), uneven lighting evened out before keying\n"
      "    --alpha               write NAME.png with alpha instead of NAME.bmp: alpha is the\n"
      "                          ink's coverage, the colour the ink's own with the paper taken\n"
      "                          out (paint mode: the display colour; -t does not apply)\n"
      "    --despeckle N         after keying, remove pieces of ink of fewer than N pixels\n"
      "                          that stand alone (a dot near a larger piece, as an i's, stays)\n"
      "    --deskew              straighten each page by its measured skew before keying\n"
      "    -q, --quiet           no progress bar and no summary (failures are still named)\n"
      "  velumbra-cli gif [--opaque] [-j N] BMP... BMP to GIF beside each file, white transparent\n"
      "  velumbra-cli png [--opaque] [-j N] BMP... BMP to PNG beside each file, bottom-left colour transparent\n"
      "  velumbra-cli rotate [-j N] DEGREES IN.bmp OUT.bmp   -j: threads that share the page\n"
      "                          (default: the cores the program may run on)\n"
      "  velumbra-cli analyze FILE...                 per image one JSON object (an array for\n"
      "                          several): file, width, height, paper [r,g,b], fuzziness, sample\n"
      "                          [x,y] on clean paper, skew (degrees the content is turned,\n"
      "                          clockwise positive), lighting (darkest to brightest paper)\n"
      "  velumbra-cli --help | --version\n"
      "Every command also takes:\n"
      "    --max-pixels N        refuse input images of more than N pixels, before\n"
      "                          decoding them (default %llu: an A0 plan at 600 dpi;\n"
      "                          0: no limit)\n"
      "An output that would replace one of the run's own inputs is refused before any\n"
      "work (exit 2). SIGINT and SIGTERM remove the file being written and exit 130 / 143.\n",
      kSampleX.minimum, kSampleX.maximum, kSampleX.defaultValue,
      kSampleY.defaultValue, kFuzziness.minimum, kFuzziness.maximum,
      kFuzziness.defaultValue,
      kDefaultColorMode == kPaintInDisplayColor ? "paint" : "keep",
      redOf(color), greenOf(color), blueOf(color),
      std::string(kThresholdLevels.front()).c_str(),
      std::string(kThresholdLevels.back()).c_str(),
      std::string(kThresholdLevels[kDefaultThresholdIndex]).c_str(),
      static_cast<unsigned long long>(kDefaultMaxPixels));
}

// "#1a2B3c" drops the "#", builds 0x1A2B3C digit by digit, and gives rgb(0x1A, 0x2B, 0x3C).
std::optional<Color> parseColor(const std::string& text) {
  std::string hex = text;
  if (!hex.empty() && hex[0] == '#') hex.erase(0, 1);
  // After removing at most one "#", exactly six characters are needed; "#fff" and "##123456" are
  // refused.
  if (hex.size() != 6) return std::nullopt;
  unsigned value = 0;
  for (char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    value = value * 16 +
            static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                      ? c - '0'
                                      : std::tolower(c) - 'a' + 10);
  }
  return rgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

// Only the first word is read by this function; the command's parser consumes the rest.
Options parseArguments(const std::vector<std::string>& args) {
  Options options;
  if (args.empty()) throw UsageError("no command given");
  ArgumentCursor cursor(args);
  const std::string command = cursor.next();
  // Help and version leave the remaining arguments unread, so "--help foo" is not an error.
  if (command == "--help" || command == "-h" || command == "help") {
    options.command = Command::Help;
  } else if (command == "--version" || command == "-V") {
    options.command = Command::Version;
  } else if (command == "process") {
    options.command = Command::Process;
    parseProcess(cursor, options.process, options.maxPixels);
  } else if (command == "gif" || command == "png") {
    // Both conversions share one parser, the command word choosing the enum value and the error
    // text.
    options.command = command == "gif" ? Command::Gif : Command::Png;
    parseConvert(cursor, options.convert, command, options.maxPixels);
  } else if (command == "analyze") {
    options.command = Command::Analyze;
    parseAnalyze(cursor, options.analyze, options.maxPixels);
  } else if (command == "rotate") {
    options.command = Command::Rotate;
    parseRotate(cursor, options.rotate, options.maxPixels);
  } else {
    // The unknown word is quoted in the message, empty included.
    throw UsageError("unknown command '" + command + "'");
  }
  return options;
}

}  // namespace velumbra::cli
