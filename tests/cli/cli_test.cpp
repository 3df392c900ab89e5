// Drives velumbra-cli as a process on small inputs made here.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cli/cli_run.h"
#include "engine/source_processing.h"
#include "export/png_writer.h"
#include "imaging/imaging_formats.h"
#include "imaging/jpeg_codec.h"
#include "imaging/metafile_fixtures.h"
#include "imaging/rotation.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/canvas.h"
#include "toolkit/file_io.h"
#include "toolkit/temp_dir.h"

namespace velumbra {
namespace {

using testutil::entriesOf;
using testutil::isPartialFile;
using testutil::readBytes;
using testutil::startCli;
using testutil::waitFor;
using testutil::RunResult;
using testutil::runCli;
using testutil::TempDir;

// A small scan: grey paper, a black bar, a blue square.
Bitmap smallScan(int width = 40, int height = 30) {
  // A 24-bit bitmap is filled with the paper colour first, so the bar and the square are drawn on
  // top of it.
  Bitmap bitmap(width, height, PixelFormat::pf24bit);
  Canvas canvas(bitmap);
  canvas.fillRect({0, 0, width, height}, rgb(200, 200, 190));
  canvas.fillRect({5, 5, 30, 9}, kBlack);
  canvas.fillRect({10, 15, 20, 25}, rgb(20, 30, 160));
  return bitmap;
}

// The encoder is chosen by extension alone: a .png name gets a PNG and any other name a BMP. A
// ".jpeg" name therefore still holds BMP bytes.
void writeScan(const std::string& path, const Bitmap& bitmap = smallScan()) {
  if (path.ends_with(".png")) {
    saveTransparentPng(bitmap, path, false, 0);
  } else {
    writeBmpFile(bitmap, path);
  }
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

class CliTest : public testing::Test {
 protected:
  // Registers the image decoders once per suite, before any test decodes a PNG or a metafile in
  // this process.
  static void SetUpTestSuite() { registerImagingFormats(); }
  // Each test gets a fresh scratch folder. runCli also writes stdout.txt and stderr.txt into it,
  // so each run replaces the previous run's captures.
  TempDir dir_;
};

// Help goes to standard output with status 0 and names the process command.
TEST_F(CliTest, HelpAndVersion) {
  const RunResult help = runCli({"--help"}, dir_);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("velumbra-cli process"), std::string::npos);
  const RunResult version = runCli({"--version"}, dir_);
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("2.64"), std::string::npos);
}

// Each line fails validation: an out-of-range value, a threshold between steps, a bad colour, or
// an input that does not exist. Each must exit with status 2, point to --help, and not even create
// the output folder.
TEST_F(CliTest, ParameterErrorsStopBeforeAnyWork) {
  writeScan(dir_.file("a.bmp"));
  const std::string out = dir_.file("out");
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"process", "-f", "300", "-o", out, dir_.file("a.bmp")},
           {"process", "-t", "0.35", "-o", out, dir_.file("a.bmp")},
           {"process", "-c", "reddish", "-o", out, dir_.file("a.bmp")},
           {"process", "-o", out, dir_.file("a.bmp"), dir_.file("missing.png")}}) {
    const RunResult r = runCli(args, dir_);
    EXPECT_EQ(r.status, 2) << args[1];
    EXPECT_NE(r.err.find("Try 'velumbra-cli --help'"), std::string::npos);
    EXPECT_FALSE(exists(out)) << "work started for " << args[1];
  }
}

// A folder given as INPUT yields only some of its top-level files. a.PNG and c.jpeg are written,
// while b.tiff, d, e.txt, sub/f.png and .hidden.png are not. The status is still 0, so the
// excluded files were never tried.
TEST_F(CliTest, FolderInputTakesTheWindowsImagesOnly) {
  const std::string in = dir_.file("in");
  std::filesystem::create_directories(in + "/sub");
  for (const char* name : {"a.PNG", "b.tiff", "c.jpeg", "d", "e.txt", "sub/f.png", ".hidden.png"}) {
    std::ofstream(in + "/" + name) << "x";
  }
  writeScan(in + "/a.PNG");
  writeScan(in + "/sub/f.png");
  writeScan(in + "/.hidden.png");
  std::filesystem::remove(in + "/c.jpeg");
  writeScan(in + "/c.jpeg");  // a BMP under a JPEG name: decoded by content
  const std::string out = dir_.file("out");
  const RunResult r = runCli({"process", "-q", "-o", out, in}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> written;
  for (const auto& e : std::filesystem::directory_iterator(out))
    written.push_back(e.path().filename().string());
  std::sort(written.begin(), written.end());
  // Outputs are named after each input's base name plus .bmp, whatever the input's extension.
  EXPECT_EQ(written, (std::vector<std::string>{"a.bmp", "c.bmp"}));
}

// Output names come from base names only, so x/a.bmp and y/a.png both map to a.bmp. The clash is
// reported with status 2, and the unrelated b.bmp, listed first, is not written either.
TEST_F(CliTest, SameBaseNameIsAClashBeforeAnythingIsWritten) {
  std::filesystem::create_directories(dir_.file("x"));
  std::filesystem::create_directories(dir_.file("y"));
  writeScan(dir_.file("x/a.bmp"));
  writeScan(dir_.file("y/a.png"));
  writeScan(dir_.file("b.bmp"));
  const std::string out = dir_.file("out");
  const RunResult r = runCli(
      {"process", "-o", out, dir_.file("b.bmp"), dir_.file("x/a.bmp"), dir_.file("y/a.png")}, dir_);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("same base name"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("a.bmp"), std::string::npos);
  EXPECT_FALSE(exists(out + "/b.bmp"));
}

// Input 2 starts with the BMP signature but holds no bitmap. With -j 1 and no --keep-going, the
// run stops at input 2: it keeps the output of 1, never writes 3, and exits 1.
TEST_F(CliTest, BrokenInputStopsOrIsSkippedWithKeepGoing) {
  writeScan(dir_.file("1.bmp"));
  std::ofstream(dir_.file("2.bmp")) << "BM not really a bitmap";
  writeScan(dir_.file("3.bmp"));
  const std::vector<std::string> inputs = {dir_.file("1.bmp"), dir_.file("2.bmp"),
                                           dir_.file("3.bmp")};
  const std::string stop = dir_.file("stop");
  std::vector<std::string> args = {"process", "-q", "-j", "1", "-o", stop};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const RunResult stopped = runCli(args, dir_);
  EXPECT_EQ(stopped.status, 1);
  // The failure line names the broken input in full.
  EXPECT_NE(stopped.err.find("failed: " + inputs[1]), std::string::npos) << stopped.err;
  EXPECT_TRUE(exists(stop + "/1.bmp"));
  EXPECT_FALSE(exists(stop + "/3.bmp"));
  EXPECT_FALSE(exists(stop + "/2.bmp"));
  EXPECT_EQ(stopped.err.find("files written"), std::string::npos)
      << "-q prints no summary: " << stopped.err;

  // Not on a terminal: the failures and the summary, nothing else.
  const std::string going = dir_.file("going");
  // With --keep-going every input is tried. Inputs 1 and 3 are written and 2 is reported, the
  // status is still 1, and the summary counts 2 of 3 files.
  args = {"process", "--keep-going", "-o", going};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const RunResult kept = runCli(args, dir_);
  EXPECT_EQ(kept.status, 1);
  EXPECT_TRUE(exists(going + "/1.bmp"));
  EXPECT_TRUE(exists(going + "/3.bmp"));
  EXPECT_FALSE(exists(going + "/2.bmp"));
  // The failure must be the very first thing on stderr, with nothing printed before it.
  EXPECT_EQ(kept.err.rfind("velumbra-cli: failed: " + inputs[1], 0), 0u) << kept.err;
  EXPECT_NE(kept.err.find("\nvelumbra-cli: 2 of 3 files written to " + going +
                          ", 1 failed ("),
            std::string::npos)
      << kept.err;
  // A carriage return or escape sequence would mean a progress display was drawn even though
  // stderr is a file.
  EXPECT_EQ(kept.err.find_first_of("\r\033"), std::string::npos) << "a progress bar";
}

// This host ignores every notice and every sample-point change, so processSourceFile can be called
// directly inside the test.
class SilentHost : public TransparencyHost {
 public:
  void notice(const std::string&) override {}
  void sampleXChanged(int) override {}
  void sampleYChanged(int) override {}
};

// The parameters the command line uses without options.
TransparencyParams defaultParams() {
  // These values must equal the parser's defaults; otherwise the no-options case below would
  // compare unlike settings.
  TransparencyParams base;
  base.sampleX = 5;
  base.sampleY = 5;
  base.fuzziness = 35;
  base.colorMode = 0;
  base.threshold = "0.8";
  base.displayColor = rgb(255, 0, 0);
  return base;
}

// The command line writes exactly what the shared per-file steps write for
// the same parameters, for each option that changes the result.
TEST_F(CliTest, OutputEqualsTheEngineForEveryOption) {
  // The CLI and the engine both read this one file, so any difference in the BMPs comes from how
  // options reach the parameters.
  writeScan(dir_.file("scan.png"));
  struct Case {
    std::vector<std::string> options;
    TransparencyParams params;
  };
  const TransparencyParams base = defaultParams();
  std::vector<Case> cases;
  // Case 0 has no options and uses the defaults.
  cases.push_back({{}, base});
  {
    TransparencyParams p = base;
    p.colorMode = 1;
    p.reduceTo16Bit = true;
    // -m keep gives colour mode 1, and -s turns on the 16-bit reduction.
    cases.push_back({{"-m", "keep", "-s"}, p});
  }
  {
    TransparencyParams p = base;
    p.median = true;
    p.threshold = "0.3";
    p.displayColor = rgb(0, 0, 255);
    p.fuzziness = 0;
    p.sampleX = 12;
    p.sampleY = 20;
    // Each option is paired with the field it should set, so a wrong mapping in the parser shows
    // up as a byte difference.
    cases.push_back({{"--median", "-t", "0.3", "-c", "#0000FF", "-f", "0", "-x", "12", "-y", "20"}, p});
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string cliOut = dir_.file("cli" + std::to_string(i));
    std::vector<std::string> args = {"process", "-q", "-o", cliOut};
    args.insert(args.end(), cases[i].options.begin(), cases[i].options.end());
    args.push_back(dir_.file("scan.png"));
    const RunResult r = runCli(args, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string engineOut = dir_.file("engine" + std::to_string(i));
    std::filesystem::create_directories(engineOut);
    SilentHost host;
    // The engine writes the same base name, scan.bmp, into its own folder, so the two files can be
    // compared byte for byte.
    processSourceFile(dir_.file("scan.png"), engineOut, cases[i].params, host);
    EXPECT_EQ(readBytes(cliOut + "/scan.bmp"), readBytes(engineOut + "/scan.bmp"))
        << "case " << i;
  }
  // The options do change the result.
  EXPECT_NE(readBytes(dir_.file("cli0/scan.bmp")), readBytes(dir_.file("cli1/scan.bmp")));
}

// Metafiles are sources like scans: drawn on white at their frame's size,
// then the same steps, into the same bytes as the engine's.
TEST_F(CliTest, MetafilesProcessIntoTheEnginesBmp) {
  using testutil::colorRef;
  const std::string emf = dir_.file("logo.emf");
  const std::string wmf = dir_.file("stamp.wmf");
  // The EMF fixture is built for a 40 x 30 frame, the size checked below.
  testutil::writeBytes(emf, testutil::logoEmf(40, 30));
  // A frame of 600 x 450 units at 1440 per inch is 5/12 by 5/16 inch, which is 40 x 30 pixels at
  // 96 per inch. That matches the size checked below. The rectangle inside is filled dark red.
  testutil::writeBytes(wmf, testutil::WmfBuilder()
                                .placeable(0, 0, 600, 450, 1440)
                                .window(0, 0, 600, 450)
                                .solidBrush(colorRef(160, 20, 20))
                                .select(0)
                                .rectangle(100, 100, 500, 350)
                                .build());
  const std::string cliOut = dir_.file("cli");
  const RunResult r = runCli({"process", "-q", "-o", cliOut, emf, wmf}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string engineOut = dir_.file("engine");
  std::filesystem::create_directories(engineOut);
  SilentHost host;
  // The engine processes each source with the default parameters into its own folder.
  for (const std::string& source : {emf, wmf}) {
    processSourceFile(source, engineOut, defaultParams(), host);
  }
  for (const std::string name : {"/logo.bmp", "/stamp.bmp"}) {
    EXPECT_EQ(readBytes(cliOut + name), readBytes(engineOut + name)) << name;
    // The sizes are checked as well, so matching bytes cannot hide a frame drawn at the wrong
    // scale in both outputs.
    Bitmap bitmap;
    bitmap.loadFromFile(cliOut + name);
    EXPECT_EQ(bitmap.width(), 40) << name;
    EXPECT_EQ(bitmap.height(), 30) << name;
  }
}

// An 8 x 6 picture is sampled at (50, 40), outside it. The run still succeeds and warns with the
// file name and the point. With the same --seed, two runs give identical bytes.
TEST_F(CliTest, SamplePointOutsideTheImageWarnsAndSeedRepeats) {
  writeScan(dir_.file("tiny.bmp"), smallScan(8, 6));
  std::vector<std::vector<uint8_t>> results;
  for (const char* name : {"s1", "s2"}) {
    const std::string out = dir_.file(name);
    const RunResult r = runCli({"process", "-q", "--seed", "7", "-m", "keep", "-x", "50",
                                "-y", "40", "-o", out, dir_.file("tiny.bmp")},
                               dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: " + dir_.file("tiny.bmp")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("(50, 40)"), std::string::npos) << r.err;
    results.push_back(readBytes(out + "/tiny.bmp"));
  }
  EXPECT_EQ(results[0], results[1]);
}

// With --gif and --png, scan.gif and scan.png are written beside scan.bmp in the output folder.
TEST_F(CliTest, ConvertersWriteBesideEachBmp) {
  const std::string out = dir_.file("out");
  writeScan(dir_.file("scan.bmp"));
  RunResult r = runCli({"process", "-q", "--gif", "--png", "-o", out, dir_.file("scan.bmp")}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists(out + "/scan.gif"));
  EXPECT_TRUE(exists(out + "/scan.png"));
  const auto gif = readBytes(out + "/scan.gif");
  ASSERT_GT(gif.size(), 40u);
  // The assertion message marks the low bit of byte 35 as white's transparency. A default run sets
  // it, and --opaque clears it below.
  EXPECT_EQ(gif[35] & 1, 1) << "white is transparent";

  std::filesystem::remove(out + "/scan.gif");
  std::filesystem::remove(out + "/scan.png");
  // The gif command writes next to its input, here the BMP made above. The earlier converter
  // outputs were removed first so the new files can be told apart.
  r = runCli({"gif", "--opaque", out + "/scan.bmp"}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  const auto opaque = readBytes(out + "/scan.gif");
  ASSERT_GT(opaque.size(), 40u);
  EXPECT_EQ(opaque[35] & 1, 0);
  r = runCli({"png", out + "/scan.bmp"}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists(out + "/scan.png"));

  // A missing input is a usage error (status 2). An existing file that does not decode is a run
  // failure (status 1) that names the file.
  r = runCli({"png", dir_.file("absent.bmp")}, dir_);
  EXPECT_EQ(r.status, 2);
  std::ofstream(dir_.file("bad.bmp")) << "garbage";
  r = runCli({"gif", dir_.file("bad.bmp")}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.bmp"), std::string::npos);
}

// A 100 x 50 picture turned 30 degrees grows to a 110 x 92 box and stays 24-bit. A missing rotate
// input exits 1, unlike the converters' 2.
TEST_F(CliTest, RotateWritesTheRotatedBox) {
  writeScan(dir_.file("in.bmp"), smallScan(100, 50));
  const RunResult r = runCli({"rotate", "30", dir_.file("in.bmp"), dir_.file("out.bmp")}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  const Bitmap rotated = readBmpFile(dir_.file("out.bmp"));
  EXPECT_EQ(rotated.width(), 110);
  EXPECT_EQ(rotated.height(), 92);
  EXPECT_EQ(rotated.pixelFormat(), PixelFormat::pf24bit);
  const RunResult missing = runCli({"rotate", "30", dir_.file("none.bmp"), dir_.file("o.bmp")}, dir_);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("none.bmp"), std::string::npos);
}

// Outputs must never replace the run's own inputs: the same file by device
// and inode, whatever its name, refused before anything is written.
TEST_F(CliTest, AnOutputThatWouldReplaceAnInputIsRefusedBeforeAnyWork) {
  const std::string in = dir_.file("in");
  const std::string out = dir_.file("out");
  std::filesystem::create_directories(in);
  std::filesystem::create_directories(out);
  for (const char* name : {"s.bmp", "g.gif", "p.png", "h.png", "other.png"}) {
    writeScan(in + "/" + name);
  }
  // A hard link gives out/h.bmp the same inode as in/h.png. Processing h.png into out would
  // therefore replace the input under another name.
  std::filesystem::create_hard_link(in + "/h.png", out + "/h.bmp");
  struct Case {
    std::vector<std::string> args;
    std::string replaced;
  };
  // Each case would overwrite one input. The output folder is the input folder (plain, with --gif,
  // and with --png and a trailing slash), or the hard link, or a converter given a file that
  // already has its output extension.
  const Case cases[] = {
      {{"process", "-o", in, in + "/other.png", in + "/s.bmp"}, in + "/s.bmp"},
      {{"process", "--gif", "-o", in, in + "/g.gif"}, in + "/g.gif"},
      {{"process", "--png", "-o", in + "/", in + "/p.png"}, in + "/p.png"},
      {{"process", "-o", out, in + "/h.png"}, in + "/h.png"},
      {{"gif", in + "/s.bmp", in + "/g.gif"}, in + "/g.gif"},
      {{"png", in + "/p.png"}, in + "/p.png"},
  };
  // Besides status 2 and a message naming the input, the input's bytes and the folder listing must
  // be unchanged. This shows nothing was written for any of the case's inputs.
  for (const Case& c : cases) {
    const auto before = readBytes(c.replaced);
    const auto inBefore = entriesOf(in);
    const RunResult r = runCli(c.args, dir_);
    EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.replaced << "\n" << r.err;
    EXPECT_NE(r.err.find("refusing to overwrite inputs"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(c.replaced), std::string::npos) << r.err;
    EXPECT_EQ(readBytes(c.replaced), before) << c.replaced;
    EXPECT_EQ(entriesOf(in), inBefore) << "something was written";
  }
}

// A FIFO would block a plain open forever; devices read as endless or
// empty. Each is refused at once, by kind, in every command.
TEST_F(CliTest, SpecialFilesAreRefusedNotWaitedFor) {
  // A named pipe with a .bmp name; a plain read-open of it would wait for a writer that never
  // comes.
  const std::string fifo = dir_.file("pipe.bmp");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string out = dir_.file("out");
  // Process, gif and rotate all run the same check, each exiting 1 and naming the file's kind.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"process", "-q", "-o", out, fifo},
           {"gif", "-q", fifo},
           {"rotate", "5", fifo, dir_.file("r.bmp")}}) {
    const RunResult r = runCli(args, dir_);
    EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find("named pipe (FIFO), not a regular file"),
              std::string::npos)
        << r.err;
  }
  // /dev/zero reads as endless zeros. It must be refused as a character device, without being read
  // first and then called empty.
  const RunResult device = runCli({"rotate", "5", "/dev/zero", dir_.file("r.bmp")}, dir_);
  EXPECT_EQ(device.status, 1);
  EXPECT_NE(device.err.find("character device, not a regular file"),
            std::string::npos)
      << device.err;
  EXPECT_EQ(device.err.find("empty"), std::string::npos) << device.err;
}

TEST_F(CliTest, MaxPixelsRefusesLargerImagesSayingHowToRaiseIt) {
  writeScan(dir_.file("scan.png"));  // 40 x 30
  writeScan(dir_.file("scan.bmp"));
  const std::string out = dir_.file("out");
  // The 40 x 30 scan is 1200 pixels, one more than the limit of 1199, and nothing is written.
  const RunResult refused =
      runCli({"process", "-q", "--max-pixels", "1199", "-o", out, dir_.file("scan.png")}, dir_);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("scan.png"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("40 x 30 = 1200 pixels, more than the limit of "
                             "1199 pixels; raise it with --max-pixels N"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(exists(out + "/scan.bmp"));
  // A limit equal to the pixel count passes, and a limit of 0 does not refuse this image either.
  EXPECT_EQ(runCli({"process", "-q", "--max-pixels=1200", "-o", out, dir_.file("scan.png")}, dir_).status, 0);
  EXPECT_EQ(runCli({"process", "-q", "--max-pixels", "0", "-o", out, dir_.file("scan.png")}, dir_).status, 0);
  // The converters and rotate also obey the limit. The option may come before the angle or after
  // the files.
  EXPECT_EQ(runCli({"gif", "--max-pixels", "100", dir_.file("scan.bmp")}, dir_).status, 1);
  EXPECT_EQ(runCli({"rotate", "--max-pixels", "100", "5", dir_.file("scan.bmp"), dir_.file("r.bmp")}, dir_).status, 1);
  EXPECT_EQ(runCli({"rotate", "5", dir_.file("scan.bmp"), dir_.file("r.bmp"), "--max-pixels=1200"}, dir_).status, 0);
  // A negative limit is a usage error.
  const RunResult bad = runCli({"process", "--max-pixels", "-1", dir_.file("scan.png")}, dir_);
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--max-pixels"), std::string::npos) << bad.err;
}

// Worker threads share the process's umask: every output of a parallel
// batch must have the mode the umask gives.
TEST_F(CliTest, ParallelOutputsTakeTheUmasksMode) {
  const std::string in = dir_.file("in");
  std::filesystem::create_directories(in);
  for (int i = 0; i < 24; ++i) writeScan(in + "/" + std::to_string(i) + ".bmp");
  // There are 24 inputs, each giving a BMP, a GIF and a PNG, so 72 files. Each file's mode is 0666
  // with the umask's bits cleared: 0644 under 022 and 0600 under 077.
  for (const mode_t mask : {mode_t{022}, mode_t{077}}) {
    const std::string out = dir_.file("out" + std::to_string(mask));
    char prefix[32];
    // The umask is set in the shell, which then execs timeout and the program, so the program
    // inherits it.
    std::snprintf(prefix, sizeof prefix, "umask %03o; ", mask);
    const RunResult r = runCli(
        {"process", "-q", "-j", "2", "--gif", "--png", "-o", out, in}, dir_,
        prefix);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto written = entriesOf(out);
    EXPECT_EQ(written.size(), 72u);
    for (const std::string& name : written) {
      struct stat info {};
      ASSERT_EQ(::stat((out + "/" + name).c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask) << name;
    }
  }
}

TEST_F(CliTest, NamesWithControlCharactersAndStrayBytesAreEscaped) {
  // The name holds a newline, an escape sequence, a lone 0xFF byte and a valid three-byte UTF-8
  // sequence.
  const std::string name = "bad\nname\x1b[31m\xff\xe5\x8d\xb0.png";
  std::ofstream(dir_.file(name)) << "not an image";
  const RunResult r = runCli({"process", "-q", "-o", dir_.file("out"), dir_.file(name)}, dir_);
  EXPECT_EQ(r.status, 1);
  // Control bytes and invalid bytes are escaped as \n or \xHH in upper-case hex. The valid UTF-8
  // bytes pass through unchanged.
  EXPECT_NE(r.err.find("bad\\nname\\x1B[31m\\xFF\xe5\x8d\xb0.png"), std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.err.find('\xff'), std::string::npos);
  // Every line is the program's own: none starts inside the name.
  std::istringstream lines(r.err);
  // Had the newline been printed raw, one line would start with "name".
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.rfind("name", 0), 0u) << line;
  }
}

// Sixty inputs of 900 x 900 make a batch last long enough to be interrupted partway through.
class InterruptedBatch : public CliTest {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(in_);
    std::filesystem::create_directories(out_);
    for (int i = 0; i < 60; ++i)
      writeScan(in_ + "/" + std::to_string(i) + ".bmp", smallScan(900, 900));
  }
  std::vector<std::string> outputs() const { return entriesOf(out_); }
  std::string in_ = dir_.file("in");
  std::string out_ = dir_.file("out");
};

TEST_F(InterruptedBatch, SigintAndSigtermRemoveThePartialFileAndReportSoFar) {
  // For each signal, the test waits for at least two outputs, then sends the signal. It expects an
  // orderly exit with 128 plus the signal number (130 for SIGINT, 143 for SIGTERM), not death by
  // the signal.
  for (const int signal : {SIGINT, SIGTERM}) {
    std::filesystem::remove_all(out_);
    const std::string err = dir_.file("err.txt");
    const pid_t pid = startCli({"process", "-q", "-j", "2", "-o", out_, in_}, err);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitFor([&] {
      return std::filesystem::exists(out_) && outputs().size() >= 2;
    }));
    ::kill(pid, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    const auto left = outputs();
    EXPECT_LT(left.size(), 60u) << "the batch was not interrupted";
    // Every file left must be complete: no .part name, and a BMP that reads back 900 wide.
    for (const std::string& name : left) {
      EXPECT_FALSE(isPartialFile(name)) << name;
      if (!isPartialFile(name)) {
        EXPECT_EQ(readBmpFile(out_ + "/" + name).width(), 900) << name;
      }
    }
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    // Even with -q, an interrupted run prints the notice and a count out of 60.
    EXPECT_NE(text.str().find("interrupted: "), std::string::npos) << text.str();
    EXPECT_NE(text.str().find(" of 60 files written"), std::string::npos) << text.str();
  }
}

// SIGKILL leaves the partial file behind; the next run into the folder
// removes it, and only partial files of ours that no live run holds.
TEST_F(InterruptedBatch, TheNextRunRemovesAKilledRunsPartialFile) {
  // The run is killed as soon as a .part file appears in the output folder, so SIGKILL leaves a
  // partial file behind.
  const std::string err = dir_.file("err.txt");
  const pid_t pid = startCli({"process", "-q", "-j", "1", "-o", out_, in_}, err);
  ASSERT_GT(pid, 0);
  std::string partial;
  ASSERT_TRUE(waitFor([&] {
    for (const std::string& name : outputs()) {
      if (isPartialFile(name)) {
        partial = name;
        ::kill(pid, SIGKILL);
        return true;
      }
    }
    return false;
  }));
  ::waitpid(pid, nullptr, 0);
  // The kill may come just after a rename; this one of ours is left for sure.
  const std::string stale = out_ + "/59.bmp.partZZZZZZ";
  std::ofstream(stale) << "half";
  // Another program's file of a similar name stays.
  std::ofstream(out_ + "/notes.txt.partAbC123") << "mine";
  // Every file's times are set two seconds back, so none is newer than the run that follows.
  const time_t before = ::time(nullptr) - 2;
  const utimbuf times{before, before};
  for (const std::string& name : outputs()) {
    ::utime((out_ + "/" + name).c_str(), &times);
  }

  // A single-input run into the same folder must leave only the foreign notes.txt.partAbC123 among
  // the .part names.
  const RunResult r = runCli({"process", "-q", "-o", out_, in_ + "/0.bmp"}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> partials;
  for (const std::string& name : outputs()) {
    if (isPartialFile(name)) partials.push_back(name);
  }
  EXPECT_EQ(partials, std::vector<std::string>{"notes.txt.partAbC123"})
      << "left by the kill: " << partial;
}

}  // namespace
}  // namespace velumbra

namespace velumbra {
namespace {

// A larger scan for the clean-up: noisy cream paper, lines of dark text,
// a speck.
Bitmap textScan(Color paper = rgb(236, 228, 210)) {
  // A deterministic 300 x 200 page. A linear congruential sequence seeded with 99 picks n from
  // (state >> 16) % 7 - 3, so each paper channel varies by -3 to +3.
  Bitmap bitmap(300, 200, PixelFormat::pf24bit);
  uint32_t state = 99;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) {
      state = state * 1103515245u + 12345u;
      const int n = static_cast<int>((state >> 16) % 7) - 3;
      // Ink fills rows inside 31 to 169 where y % 20 is below 5, such as rows 40 to 44 and 60 to
      // 64. Columns run from 21 to 279, and every fourth 7-pixel group is left as a gap.
      const bool ink = y > 30 && y < 170 && (y % 20) < 5 && x > 20 && x < 280 &&
                       (x / 7) % 4 != 3;
      bitmap.setPixel(x, y, ink ? rgb(25, 25, 30)
                                : rgb(redOf(paper) + n, greenOf(paper) + n,
                                      blueOf(paper) + n));
    }
  }
  return bitmap;
}

class CliCleanupTest : public CliTest {};

// For one file, analyze prints a single object that starts with file, width, height and paper.
// Skew comes later, then lighting, and the output ends in a newline.
TEST_F(CliCleanupTest, AnalyzePrintsAnObjectOrAnArray) {
  writeScan(dir_.file("page.bmp"), textScan());
  const std::string odd = dir_.file("say \"hi\"\\.bmp");
  writeScan(odd, textScan());
  const RunResult one = runCli({"analyze", dir_.file("page.bmp")}, dir_);
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.rfind("{\"file\": \"" + dir_.file("page.bmp") +
                              "\", \"width\": 300, \"height\": 200, \"paper\": [",
                          0),
            0u)
      << one.out;
  const size_t skew = one.out.find(", \"skew\": ");
  EXPECT_NE(skew, std::string::npos) << one.out;
  EXPECT_GT(one.out.find(", \"lighting\": ", skew), skew) << one.out;
  EXPECT_EQ(one.out.back(), '\n');

  // For two files, analyze prints an array whose objects are separated by "},\n {". Quotes and
  // backslashes in the name are escaped.
  const RunResult two = runCli({"analyze", dir_.file("page.bmp"), odd}, dir_);
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_EQ(two.out.front(), '[');
  EXPECT_NE(two.out.find("say \\\"hi\\\"\\\\.bmp"), std::string::npos) << two.out;
  EXPECT_NE(two.out.find("},\n {\"file\""), std::string::npos);

  // An unreadable file is named on stderr and left out; the rest print.
  std::ofstream(dir_.file("broken.png")) << "not a png";
  // The unreadable file goes to stderr and sets status 1. The array then opens directly with the
  // readable file.
  const RunResult mixed =
      runCli({"analyze", dir_.file("broken.png"), dir_.file("page.bmp")}, dir_);
  EXPECT_EQ(mixed.status, 1);
  EXPECT_NE(mixed.err.find("failed: " + dir_.file("broken.png")), std::string::npos);
  EXPECT_EQ(mixed.out.rfind("[{\"file\": \"" + dir_.file("page.bmp"), 0), 0u)
      << mixed.out;
}

// A JPEG is analysed from its reduced decode: the sizes printed are still
// the file's own, odd ones included, and a damaged file fails by name as
// any unreadable file does.
TEST_F(CliCleanupTest, AnalyzeOfAJpegPrintsItsFullSize) {
  // The JPEG is 1001 x 777, odd sizes that the printed width and height must still match. cut.jpg
  // holds the first half of the same bytes; it must be reported as truncated and left out of
  // stdout.
  const std::vector<uint8_t> jpeg = encodeJpeg(smallScan(1001, 777), 85);
  writeFileReplacing(dir_.file("odd.jpg"), jpeg);
  writeFileReplacing(dir_.file("cut.jpg"),
                     std::span(jpeg).first(jpeg.size() / 2));
  const RunResult r =
      runCli({"analyze", dir_.file("odd.jpg"), dir_.file("cut.jpg")}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\"width\": 1001, \"height\": 777"), std::string::npos)
      << r.out;
  EXPECT_NE(r.err.find("failed: " + dir_.file("cut.jpg") + ": "), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("truncated"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("cut.jpg"), std::string::npos) << r.out;
}

// --alpha writes page.png in place of the BMP. In the PNG, byte 25 is the IHDR colour type (6
// means RGBA), and bytes 18 and 19 are the low half of the width.
TEST_F(CliCleanupTest, AutoAlphaWritesAnRgbaPngInsteadOfTheBmp) {
  writeScan(dir_.file("page.bmp"), textScan());
  const std::string out = dir_.file("out");
  const RunResult r = runCli({"process", "-q", "--auto", "--alpha",
                              "--despeckle", "12", "--deskew", "-m", "keep",
                              "-o", out, dir_.file("page.bmp")},
                             dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(exists(out + "/page.bmp"));
  const std::vector<uint8_t> png = readBytes(out + "/page.png");
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(png[25], 6) << "colour type RGBA";
  // Straightened by the little skew so small a page shows, or not at all.
  EXPECT_GE(png[18] * 256 + png[19], 300) << "IHDR width";
}

// --auto finds the paper itself, so -x 900 raises no warning. With -m keep the paper turns white,
// and (30, 42), in the first ink band, keeps its exact ink colour.
TEST_F(CliCleanupTest, AutoKeysThePaperWithoutASamplePoint) {
  writeScan(dir_.file("page.bmp"), textScan());
  const std::string out = dir_.file("out");
  // -x and -y outside the picture: --auto ignores them, so no warning.
  const RunResult r = runCli({"process", "-q", "--auto", "-m", "keep", "-x",
                              "900", "-o", out, dir_.file("page.bmp")},
                             dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  const Bitmap result = readBmpFile(out + "/page.bmp");
  EXPECT_EQ(result.pixel(5, 5), kWhite);
  EXPECT_EQ(result.pixel(150, 12), kWhite);
  EXPECT_EQ(result.pixel(30, 42), rgb(25, 25, 30));
}

// An all-black page leaves --auto no paper, so processing fails and names the file. analyze still
// succeeds with a warning and reports paper [0, 0, 0].
TEST_F(CliCleanupTest, AutoOnAPageWithoutPaperFailsByName) {
  Bitmap black(50, 40, PixelFormat::pf24bit);
  Canvas(black).fillRect({0, 0, 50, 40}, kBlack);
  writeScan(dir_.file("night.bmp"), black);
  const RunResult r = runCli({"process", "-q", "--auto", "-o",
                              dir_.file("out"), dir_.file("night.bmp")},
                             dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("night.bmp: Automatic clean-up: no paper found: the page "
                       "is dark throughout"),
            std::string::npos)
      << r.err;
  const RunResult analyzed = runCli({"analyze", dir_.file("night.bmp")}, dir_);
  EXPECT_EQ(analyzed.status, 0);
  EXPECT_NE(analyzed.err.find("warning"), std::string::npos);
  EXPECT_NE(analyzed.out.find("\"paper\": [0, 0, 0]"), std::string::npos);
}

}  // namespace
}  // namespace velumbra
