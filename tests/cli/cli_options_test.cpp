/*
 * Checks parseArguments, which turns a command-line word list into an Options value or throws
 * UsageError. A parameterised suite feeds it refused argument lists and looks for a given phrase
 * in each error text, so the messages must name the option, the bad value and what is allowed. The
 * other tests check the defaults of a bare process run, options in their short, attached, long and
 * = forms, the batch and clean-up options, the analyze, rotate and png commands, and the spellings
 * parseColor accepts.
 */
#include "cli/cli_options.h"

#include <gtest/gtest.h>

namespace velumbra::cli {
namespace {

// One refused command line and text that the UsageError message must contain. The check is a
// substring search, so a case can pin a whole sentence or just the option's name.
struct RefusedCase {
  std::vector<std::string> args;
  std::string mentions;  // the option and the allowed values
};

// Runs its test once for each RefusedCase listed in the instantiation below.
class RefusedArguments : public testing::TestWithParam<RefusedCase> {};

// Passes only if parseArguments throws UsageError and its text contains the case's phrase. A
// normal return fails with "accepted". Any other exception is not caught here, so it also fails
// the test.
TEST_P(RefusedArguments, NameTheOptionAndItsValues) {
  try {
    parseArguments(GetParam().args);
    FAIL() << "accepted";
  } catch (const UsageError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().mentions), std::string::npos)
        << e.what();
  }
}

// Each case breaks one rule. Some are ranges: -f up to 255, -x and -y from 1 to 10000, and --shard
// K/N with 1 <= K <= N <= 1000000. The threshold must be a step from 0.1 to 1.0, and 0.35 falls
// between two steps. Others are bad colour or mode spellings, flags given a value, options missing
// theirs, missing or extra operands, signs such as '+-5' or '1/+3', exponents like '1e9' and empty
// file names. Some are clashes, such as --alpha with --png, --gif or --format bmp, or -0 without
// --files-from.
INSTANTIATE_TEST_SUITE_P(
    Cli, RefusedArguments,
    testing::Values(
        RefusedCase{{"process", "-f", "300", "a.png"}, "-f: '300' is not a whole number from 0 to 255"},
        RefusedCase{{"process", "--fuzz=-1", "a.png"}, "--fuzz"},
        RefusedCase{{"process", "-t", "0.35", "a.png"}, "0.1, 0.2, ... 1.0"},
        RefusedCase{{"process", "-c", "reddish", "a.png"}, "#RRGGBB"},
        RefusedCase{{"process", "-x", "0", "a.png"}, "from 1 to 10000"},
        RefusedCase{{"process", "-y", "10001", "a.png"}, "from 1 to 10000"},
        RefusedCase{{"process", "-m", "bright", "a.png"}, "paint, keep"},
        RefusedCase{{"process", "-j", "0", "a.png"}, "-j"},
        RefusedCase{{"process", "--median=yes", "a.png"}, "takes no value"},
        RefusedCase{{"process", "-o"}, "needs a value"},
        RefusedCase{{"process", "--bogus", "a.png"}, "unknown option --bogus"},
        RefusedCase{{"process"}, "at least one INPUT"},
        RefusedCase{{"gif"}, "at least one BMP"},
        RefusedCase{{"rotate", "30", "a.bmp"}, "DEGREES IN.bmp OUT.bmp"},
        RefusedCase{{"rotate", "3.5", "a.bmp", "b.bmp"}, "DEGREES"},
        RefusedCase{{"rotate", "+-5", "a.bmp", "b.bmp"}, "DEGREES: '+-5'"},
        RefusedCase{{"rotate", "-j", "0", "30", "a.bmp", "b.bmp"}, "-j: '0'"},
        RefusedCase{{"rotate", "30", "a.bmp", "b.bmp", "--jobs"}, "--jobs needs a value"},
        RefusedCase{{"process", "-f", "+-0", "a.png"}, "-f: '+-0'"},
        RefusedCase{{"process", "--max-pixels", "1e9", "a.png"}, "--max-pixels: '1e9'"},
        RefusedCase{{"process", "--despeckle", "-3", "a.png"}, "--despeckle: '-3' is not a whole number from 0 to 100000"},
        RefusedCase{{"process", "--auto=yes", "a.png"}, "--auto takes no value"},
        RefusedCase{{"process", "--alpha", "--png", "a.png"}, "--alpha writes NAME.png itself"},
        RefusedCase{{"process", "--gif", "--alpha", "a.png"}, "--alpha writes NAME.png itself"},
        RefusedCase{{"process", "--shard", "0/3", "a.png"}, "--shard: '0/3' is not K/N with 1 <= K <= N <= 1000000"},
        RefusedCase{{"process", "--shard", "4/3", "a.png"}, "--shard: '4/3'"},
        RefusedCase{{"process", "--shard=3", "a.png"}, "--shard: '3'"},
        RefusedCase{{"process", "--shard", "1/+3", "a.png"}, "--shard: '1/+3'"},
        RefusedCase{{"process", "--shard", "1/1000001", "a.png"}, "--shard: '1/1000001'"},
        RefusedCase{{"process", "--format", "tiff", "a.png"}, "--format: 'tiff' is not one of bmp, png, gif"},
        RefusedCase{{"process", "--alpha", "--format", "bmp", "a.png"}, "--alpha writes NAME.png itself"},
        RefusedCase{{"process", "-0", "a.png"}, "-0 applies to the list of --files-from"},
        RefusedCase{{"process", "--files-from", ""}, "--files-from needs a file name"},
        RefusedCase{{"process", "--report", "", "a.png"}, "--report needs a file name"},
        RefusedCase{{"process", "--skip-existing"}, "at least one INPUT or --files-from FILE"},
        RefusedCase{{"analyze"}, "analyze needs at least one FILE"},
        RefusedCase{{"analyze", "--auto", "a.png"}, "unknown option --auto for analyze"},
        RefusedCase{{"frobnicate"}, "unknown command"},
        RefusedCase{{}, "no command"}));

// With only a command and one input, every parameter keeps its default. Output goes into
// ./output/, sampling is at (5, 5), fuzziness is 35, colour mode is 0, the display colour is red,
// the threshold is "0.8" and every flag is off.
TEST(CliOptions, DefaultsMatchTheWindowsFirstStart) {
  const Options o = parseArguments({"process", "in"});
  EXPECT_EQ(o.command, Command::Process);
  EXPECT_EQ(o.process.outputDir, "./output/");
  EXPECT_EQ(o.process.params.sampleX, 5);
  EXPECT_EQ(o.process.params.sampleY, 5);
  EXPECT_EQ(o.process.params.fuzziness, 35);
  EXPECT_EQ(o.process.params.colorMode, 0);
  EXPECT_EQ(o.process.params.displayColor, rgb(255, 0, 0));
  EXPECT_EQ(o.process.params.threshold, "0.8");
  EXPECT_FALSE(o.process.params.reduceTo16Bit || o.process.params.median || o.process.gif ||
               o.process.png || o.process.keepGoing || o.process.quiet);
}

// The clean-up flags land in process.cleanup, and --despeckle=12 gives 12. With none of them
// given, active() reports false.
TEST(CliOptions, CleanupOptionsAndAnalyze) {
  const Options o = parseArguments({"process", "--auto", "--alpha",
                                    "--despeckle=12", "--deskew", "a.png"});
  EXPECT_TRUE(o.process.cleanup.autoPaper && o.process.cleanup.alpha &&
              o.process.cleanup.deskew);
  EXPECT_EQ(o.process.cleanup.despeckle, 12);
  const CleanupParams none = parseArguments({"process", "a.png"}).process.cleanup;
  EXPECT_FALSE(none.active());
  // For analyze, --max-pixels may follow an input. The "--" makes the next word an input even
  // though it starts with a dash.
  const Options a = parseArguments({"analyze", "a.png", "--max-pixels", "9", "--", "-b.png"});
  EXPECT_EQ(a.command, Command::Analyze);
  EXPECT_EQ(a.analyze.inputs, (std::vector<std::string>{"a.png", "-b.png"}));
  EXPECT_EQ(a.maxPixels, 9u);
}

// One process line uses many options once, mixing forms: a separate value (-y 9), an attached one
// (-x7), a long option with = (--fuzz=12), and "--" before an input named like an option.
TEST(CliOptions, EveryOptionInItsForms) {
  const Options o = parseArguments(
      {"process", "-o", "out", "-x7", "-y", "9", "--fuzz=12", "-m", "keep",
       "-c", "#00ff80", "-t", ".30", "-s", "--median", "--gif", "--png",
       "-j", "3", "--keep-going", "-q", "--seed", "42", "--", "-odd name"});
  const ProcessOptions& p = o.process;
  EXPECT_EQ(p.outputDir, "out");
  EXPECT_EQ(p.params.sampleX, 7);
  EXPECT_EQ(p.params.sampleY, 9);
  EXPECT_EQ(p.params.fuzziness, 12);
  // -m keep maps to colour mode 1, where the default is 0.
  EXPECT_EQ(p.params.colorMode, 1);
  EXPECT_EQ(p.params.displayColor, rgb(0, 255, 128));
  // The threshold is stored normalised, so ".30" becomes "0.3".
  EXPECT_EQ(p.params.threshold, "0.3");
  EXPECT_TRUE(p.params.reduceTo16Bit && p.params.median && p.gif && p.png && p.keepGoing && p.quiet);
  EXPECT_EQ(p.jobs, 3);
  EXPECT_EQ(p.seed, 42u);
  EXPECT_EQ(p.inputs, std::vector<std::string>{"-odd name"});

  // rotate reads "-30" as a negative angle, not as an option. With no -j, jobs stays 0.
  const Options r = parseArguments({"rotate", "-30", "in.bmp", "out.bmp"});
  EXPECT_EQ(r.rotate.degrees, -30);
  EXPECT_EQ(r.rotate.jobs, 0);
  // -j may sit between the angle and the files, and the last word is taken as the output.
  const Options j = parseArguments({"rotate", "-30", "-j", "2", "in.bmp", "out.bmp"});
  EXPECT_EQ(j.rotate.degrees, -30);
  EXPECT_EQ(j.rotate.jobs, 2);
  EXPECT_EQ(j.rotate.output, "out.bmp");
  // The png converter takes --opaque, -j and more than one BMP input.
  const Options g = parseArguments({"png", "--opaque", "-j", "1", "a.bmp", "b.bmp"});
  EXPECT_EQ(g.command, Command::Png);
  EXPECT_TRUE(g.convert.opaque);
  EXPECT_EQ(g.convert.jobs, 1);
  EXPECT_EQ(g.convert.inputs.size(), 2u);
}

// Here --files-from "-" with -0 stands in for the operands, so no INPUT is given at all. --format
// gif sets formatGiven and is allowed beside --png.
TEST(CliOptions, BatchOptions) {
  const Options o = parseArguments(
      {"process", "--files-from", "-", "-0", "--skip-existing", "--shard=2/7",
       "--report", "r.jsonl", "--format", "gif", "--png"});
  const ProcessOptions& p = o.process;
  EXPECT_EQ(p.filesFrom, "-");
  EXPECT_TRUE(p.nulSeparated && p.skipExisting && p.png && p.formatGiven);
  // --shard=2/7 splits into index 2 and count 7.
  EXPECT_EQ(p.shard.index, 2u);
  EXPECT_EQ(p.shard.count, 7u);
  EXPECT_EQ(p.reportPath, "r.jsonl");
  EXPECT_EQ(p.format, OutputFormat::Gif);
  EXPECT_TRUE(p.inputs.empty());

  // Without the batch options, the format is BMP, there is one shard, and the list and report
  // paths are empty.
  const ProcessOptions plain = parseArguments({"process", "a.png"}).process;
  EXPECT_EQ(plain.format, OutputFormat::Bmp);
  EXPECT_EQ(plain.shard.count, 1u);
  EXPECT_FALSE(plain.skipExisting || plain.formatGiven || plain.nulSeparated);
  EXPECT_TRUE(plain.filesFrom.empty() && plain.reportPath.empty());
}

// Six hex digits are accepted with or without '#' and in any letter case, so "0a0B0c" reads as 10,
// 11, 12. The three-digit short form and non-hex digits give a false result.
TEST(CliOptions, ColourSpellings) {
  EXPECT_EQ(parseColor("#FF0000"), rgb(255, 0, 0));
  EXPECT_EQ(parseColor("0a0B0c"), rgb(10, 11, 12));
  EXPECT_FALSE(parseColor("#FFF"));
  EXPECT_FALSE(parseColor("#GG0000"));
}

}  // namespace
}  // namespace velumbra::cli
