// Drives velumbra-cli as a process on small inputs made here.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/source_processing.h"
#include "export/png_writer.h"
#include "imaging/imaging_formats.h"
#include "imaging/rotation.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/canvas.h"
#include "toolkit/temp_dir.h"

namespace velumbra {
namespace {

using testutil::readBytes;
using testutil::TempDir;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

std::string quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

RunResult runCli(const std::vector<std::string>& args, const TempDir& dir) {
  std::string command = quote(VELUMBRA_CLI);
  for (const auto& arg : args) command += " " + quote(arg);
  const std::string out = dir.file("stdout.txt");
  const std::string err = dir.file("stderr.txt");
  command += " >" + quote(out) + " 2>" + quote(err);
  RunResult result;
  const int raw = std::system(command.c_str());
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  const auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  result.out = slurp(out);
  result.err = slurp(err);
  return result;
}

// A small scan: grey paper, a black bar, a blue square.
Bitmap smallScan(int width = 40, int height = 30) {
  Bitmap bitmap(width, height, PixelFormat::pf24bit);
  Canvas canvas(bitmap);
  canvas.fillRect({0, 0, width, height}, rgb(200, 200, 190));
  canvas.fillRect({5, 5, 30, 9}, kBlack);
  canvas.fillRect({10, 15, 20, 25}, rgb(20, 30, 160));
  return bitmap;
}

void writeScan(const std::string& path, const Bitmap& bitmap = smallScan()) {
  if (path.ends_with(".png")) {
    SaveBitmapAsPng(bitmap, path, false, 0);
  } else {
    writeBmpFile(bitmap, path);
  }
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

class CliTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { registerImagingFormats(); }
  TempDir dir_;
};

TEST_F(CliTest, HelpAndVersion) {
  const RunResult help = runCli({"--help"}, dir_);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("velumbra-cli process"), std::string::npos);
  const RunResult version = runCli({"--version"}, dir_);
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("2.64"), std::string::npos);
}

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
  EXPECT_EQ(written, (std::vector<std::string>{"a.bmp", "c.bmp"}));
}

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
  EXPECT_NE(stopped.err.find("failed: " + inputs[1]), std::string::npos) << stopped.err;
  EXPECT_TRUE(exists(stop + "/1.bmp"));
  EXPECT_FALSE(exists(stop + "/3.bmp"));
  EXPECT_FALSE(exists(stop + "/2.bmp"));

  const std::string going = dir_.file("going");
  args = {"process", "-q", "--keep-going", "-o", going};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const RunResult kept = runCli(args, dir_);
  EXPECT_EQ(kept.status, 1);
  EXPECT_TRUE(exists(going + "/1.bmp"));
  EXPECT_TRUE(exists(going + "/3.bmp"));
  EXPECT_FALSE(exists(going + "/2.bmp"));
  EXPECT_NE(kept.err.find("2 of 3 files written"), std::string::npos) << kept.err;
}

class SilentHost : public TransparencyHost {
 public:
  void notice(const std::string&) override {}
  void sampleXChanged(int) override {}
  void sampleYChanged(int) override {}
};

// The command line writes exactly what the shared per-file steps write for
// the same parameters, for each option that changes the result.
TEST_F(CliTest, OutputEqualsTheEngineForEveryOption) {
  writeScan(dir_.file("scan.png"));
  struct Case {
    std::vector<std::string> options;
    TransparencyParams params;
  };
  TransparencyParams base;
  base.sampleX = 5;
  base.sampleY = 5;
  base.fuzziness = 35;
  base.colorMode = 0;
  base.threshold = "0.8";
  base.displayColor = rgb(255, 0, 0);
  std::vector<Case> cases;
  cases.push_back({{}, base});
  {
    TransparencyParams p = base;
    p.colorMode = 1;
    p.reduceTo16Bit = true;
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
    processSourceFile(dir_.file("scan.png"), engineOut, cases[i].params, host);
    EXPECT_EQ(readBytes(cliOut + "/scan.bmp"), readBytes(engineOut + "/scan.bmp"))
        << "case " << i;
  }
  // The options do change the result.
  EXPECT_NE(readBytes(dir_.file("cli0/scan.bmp")), readBytes(dir_.file("cli1/scan.bmp")));
}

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

TEST_F(CliTest, ConvertersWriteBesideEachBmp) {
  const std::string out = dir_.file("out");
  writeScan(dir_.file("scan.bmp"));
  RunResult r = runCli({"process", "-q", "--gif", "--png", "-o", out, dir_.file("scan.bmp")}, dir_);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists(out + "/scan.gif"));
  EXPECT_TRUE(exists(out + "/scan.png"));
  const auto gif = readBytes(out + "/scan.gif");
  ASSERT_GT(gif.size(), 40u);
  EXPECT_EQ(gif[35] & 1, 1) << "white is transparent";

  std::filesystem::remove(out + "/scan.gif");
  std::filesystem::remove(out + "/scan.png");
  r = runCli({"gif", "--opaque", out + "/scan.bmp"}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  const auto opaque = readBytes(out + "/scan.gif");
  ASSERT_GT(opaque.size(), 40u);
  EXPECT_EQ(opaque[35] & 1, 0);
  r = runCli({"png", out + "/scan.bmp"}, dir_);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists(out + "/scan.png"));

  r = runCli({"png", dir_.file("absent.bmp")}, dir_);
  EXPECT_EQ(r.status, 2);
  std::ofstream(dir_.file("bad.bmp")) << "garbage";
  r = runCli({"gif", dir_.file("bad.bmp")}, dir_);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("bad.bmp"), std::string::npos);
}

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

}  // namespace
}  // namespace velumbra
