// Batches as archives run them: long lists from a pipe, runs killed and
// resumed, a list split into shards over machines, a report a program reads.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "cli/cli_run.h"
#include "export/gif_builder.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/canvas.h"
#include "toolkit/temp_dir.h"

namespace velumbra {
namespace {

using testutil::entriesOf;
using testutil::isPartialFile;
using testutil::quote;
using testutil::readBytes;
using testutil::RunResult;
using testutil::runCli;
using testutil::startCli;
using testutil::TempDir;

// A page that differs with `n`: grey paper, a dark bar, a coloured square.
Bitmap page(int n, int width, int height) {
  // n shifts the paper's red by n mod 20, the bar's right edge by n mod width/3 and the square's
  // green by n mod 200; at width 4 the bar never changes, since n mod 1 is 0.
  Bitmap bitmap(width, height, PixelFormat::pf24bit);
  Canvas canvas(bitmap);
  canvas.fillRect({0, 0, width, height}, rgb(200 + n % 20, 200, 190));
  canvas.fillRect({width / 8, height / 6, width / 2 + n % (width / 3), height / 3},
                  kBlack);
  canvas.fillRect({width / 3, height / 2, width * 2 / 3, height * 5 / 6},
                  rgb(20, 30 + n % 200, 160));
  return bitmap;
}

// Sources written an hour ago, so an output written now is newer for sure
// (file times are coarser than the clock).
void writeOld(const std::string& path, const Bitmap& bitmap) {
  writeBmpFile(bitmap, path);
  const time_t hourAgo = ::time(nullptr) - 3600;
  // utime sets the access and modification times together.
  const utimbuf times{hourAgo, hourAgo};
  ::utime(path.c_str(), &times);
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeList(const std::string& path, const std::vector<std::string>& entries,
               char separator) {
  std::ofstream out(path, std::ios::binary);
  // The separator follows every entry, the last one included, so a NUL list ends in a NUL.
  for (const std::string& entry : entries) out << entry << separator;
}

// Every output of `folder` (reports and job logs aside) as its bytes.
std::map<std::string, std::vector<uint8_t>> outputsOf(const std::string& folder) {
  std::map<std::string, std::vector<uint8_t>> files;
  for (const std::string& name : entriesOf(folder)) {
    // Leaving these out lets a folder that also holds reports compare equal to one that holds
    // none.
    if (name.ends_with(".jsonl") || name.ends_with(".joblog")) continue;
    files[name] = readBytes(folder + "/" + name);
  }
  return files;
}

// One line of the report: a flat JSON object of strings, numbers and nulls
// (null comes back as "null", a string without its quotes).
std::map<std::string, std::string> parseReportLine(const std::string& line) {
  std::map<std::string, std::string> fields;
  size_t at = 0;
  // expect skips spaces, then requires c and steps past it; a missing c throws with its position.
  const auto expect = [&](char c) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at >= line.size() || line[at] != c)
      throw std::runtime_error("expected '" + std::string(1, c) + "' at " +
                               std::to_string(at) + " in " + line);
    ++at;
  };
  const auto string = [&] {
    expect('"');
    std::string text;
    while (at < line.size() && line[at] != '"') {
      char c = line[at++];
      if (c == '\\') {
        // at() throws if the line ends right after a backslash, and escapes.at throws on an
        // unknown escape letter.
        const char e = line.at(at++);
        static const std::map<char, char> escapes = {
            {'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'"', '"'}, {'\\', '\\'}, {'/', '/'}};
        if (e == 'u') {
          c = static_cast<char>(std::stoi(line.substr(at, 4), nullptr, 16));
          at += 4;
        } else {
          c = escapes.at(e);
        }
      } else if (static_cast<unsigned char>(c) < 0x20) {
        // The report must escape control characters, so a raw one fails the test.
        throw std::runtime_error("raw control character in " + line);
      }
      text += c;
    }
    expect('"');
    return text;
  };
  expect('{');
  // The ++at in the loop condition is always nonzero and only steps past the comma.
  do {
    const std::string key = string();
    expect(':');
    while (line[at] == ' ') ++at;
    if (line[at] == '"') {
      fields[key] = string();
    } else {
      // Numbers and null are taken verbatim up to the next comma or brace, so 14 stays "14" and
      // null stays "null".
      const size_t end = line.find_first_of(",}", at);
      fields[key] = line.substr(at, end - at);
      at = end;
    }
    while (line[at] == ' ') ++at;
  } while (line[at] == ',' && ++at);
  expect('}');
  // A second object or junk after the brace fails, so each line must hold exactly one object.
  if (at != line.size()) throw std::runtime_error("text after the object: " + line);
  return fields;
}

std::vector<std::map<std::string, std::string>> readReport(const std::string& path) {
  std::vector<std::map<std::string, std::string>> lines;
  std::istringstream text(readText(path));
  // getline splits on newlines, so report lines may not contain raw ones; a name holding a newline
  // has to arrive escaped.
  for (std::string line; std::getline(text, line);) lines.push_back(parseReportLine(line));
  return lines;
}

class ArchiveBatch : public testing::Test {
 protected:
  // The input folder exists before each test writes sources into it.
  void SetUp() override { std::filesystem::create_directories(in_); }
  // `count` sources of width x height in the input folder, their paths.
  std::vector<std::string> makeSources(int count, int width, int height) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      // Names contain a space, as in scan 0.bmp.
      paths.push_back(in_ + "/scan " + std::to_string(i) + ".bmp");
      writeOld(paths.back(), page(i, width, height));
    }
    return paths;
  }
  TempDir dir_;
  std::string in_ = dir_.file("in");
};

TEST_F(ArchiveBatch, FiveThousandFilesFromStandardInputNulSeparated) {
  std::vector<std::string> sources;
  // Indices 0, 1000, 2000, 3000 and 4000 get a newline in their name, so five of the 5000 names
  // could not survive a line-separated list.
  for (int i = 0; i < 5000; ++i) {
    // Names a line-based list could not carry.
    sources.push_back(in_ + "/" + std::to_string(i) + (i % 1000 ? "" : " new\nline") + ".bmp");
    writeBmpFile(page(i, 6, 6), sources.back());
  }
  writeList(dir_.file("list"), sources, '\0');
  const std::string out = dir_.file("out");
  // The shell prefix exec <list; makes the list the standard input that --files-from - reads, and
  // -0 splits it on NUL bytes.
  const RunResult r =
      runCli({"process", "--files-from", "-", "-0", "-j", "2", "-o", out, "--report",
              dir_.file("report.jsonl")},
             dir_, "exec <" + quote(dir_.file("list")) + "; ");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("5000 of 5000 files written"), std::string::npos) << r.err;
  EXPECT_EQ(entriesOf(out).size(), 5000u);
  // The newline survives into the output's name.
  EXPECT_TRUE(std::filesystem::exists(out + "/1000 new\nline.bmp"));
  const auto report = readReport(dir_.file("report.jsonl"));
  ASSERT_EQ(report.size(), 5000u);
  std::set<std::string> reported;
  for (const auto& line : report) {
    EXPECT_EQ(line.at("status"), "written");
    reported.insert(line.at("source"));
  }
  // With 5000 lines and 5000 distinct sources in the set, each source is reported exactly once, in
  // any order.
  EXPECT_EQ(reported, std::set<std::string>(sources.begin(), sources.end()));
}

// SIGKILL at random moments, twice, then a run to the end: the outputs are
// byte for byte those of a run never interrupted, and no partial file stays.
TEST_F(ArchiveBatch, KilledAtRandomAndResumedEqualsACleanRun) {
  const std::vector<std::string> sources = makeSources(60, 500, 400);
  writeList(dir_.file("list"), sources, '\n');
  // --gif adds a GIF beside each BMP, so 60 sources give the 120 files checked below.
  const std::vector<std::string> options = {"--files-from", dir_.file("list"), "--gif",
                                            "-j", "2", "-q"};
  const auto withOutput = [&](const std::string& out, std::vector<std::string> extra) {
    std::vector<std::string> args = {"process", "-o", out};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const auto started = std::chrono::steady_clock::now();
  const RunResult clean = runCli(withOutput(dir_.file("clean"), {}), dir_);
  ASSERT_EQ(clean.status, 0) << clean.err;
  // The clean run's duration scales the kill times, so the kills land inside a run whatever the
  // machine's speed.
  const auto cleanRun = std::chrono::steady_clock::now() - started;

  const unsigned seed = std::random_device()();
  // The seed is printed with any failure, so the same kill times can be drawn again.
  SCOPED_TRACE("kill times drawn with seed " + std::to_string(seed));
  std::mt19937 random(seed);
  const std::string out = dir_.file("out");
  const std::string report = dir_.file("report.jsonl");
  const std::vector<std::string> resumable =
      withOutput(out, {"--skip-existing", "--report", report});
  for (int kill = 0; kill < 2; ++kill) {
    const pid_t pid = startCli(resumable, dir_.file("err.txt"));
    ASSERT_GT(pid, 0);
    // Each kill lands between 5% and 90% of the clean run's duration after the start.
    std::this_thread::sleep_for(std::uniform_real_distribution<double>(0.05, 0.9)(random) *
                                cleanRun);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Partial files count as stale once older than the run that finds them,
    // to the second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  }
  const RunResult resumed = runCli(resumable, dir_);
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  const auto cleanFiles = outputsOf(dir_.file("clean"));
  ASSERT_EQ(cleanFiles.size(), 120u);
  // The comparison is byte for byte, so an output cut short by a kill and left in place would fail
  // here.
  EXPECT_TRUE(outputsOf(out) == cleanFiles) << "outputs differ from the clean run";
  for (const std::string& name : entriesOf(out)) EXPECT_FALSE(isPartialFile(name)) << name;
  // The last run's lines: every source once, written or skipped.
  const auto lines = readReport(report);
  ASSERT_GE(lines.size(), 60u);
  std::set<std::string> last;
  // The last 60 lines are taken as the final run's, one per source, and none of them may be a
  // failure.
  for (size_t i = lines.size() - 60; i < lines.size(); ++i) {
    EXPECT_NE(lines[i].at("status"), "failed");
    last.insert(lines[i].at("source"));
  }
  EXPECT_EQ(last.size(), 60u);
}

TEST_F(ArchiveBatch, ShardsTogetherAreTheWholeWithNoFileTwice) {
  // Half the pages are smaller than the sample point, so their key point is
  // drawn: seeded by the place in the whole list, a shard draws the same.
  std::vector<std::string> sources = makeSources(30, 40, 30);
  for (int i = 0; i < 30; ++i) {
    sources.push_back(in_ + "/tiny " + std::to_string(i) + ".bmp");
    writeOld(sources.back(), page(i, 4, 4));
  }
  writeList(dir_.file("list"), sources, '\n');
  // --seed 7 fixes the drawn key points, and -x 20 puts the sample point outside the 4x4 pages but
  // inside the 40x30 ones.
  const std::vector<std::string> common = {"process", "-q", "--seed", "7", "-x", "20",
                                           "--files-from", dir_.file("list")};
  std::vector<std::string> whole = common;
  whole.insert(whole.end(), {"-o", dir_.file("whole")});
  ASSERT_EQ(runCli(whole, dir_).status, 0);

  std::multiset<std::string> reported;
  for (const char* shard : {"1/3", "2/3", "3/3"}) {
    std::vector<std::string> args = common;
    // shard[0] is the shard's number, giving report1.jsonl to report3.jsonl.
    const std::string report = dir_.file(std::string("report") + shard[0] + ".jsonl");
    // All three shards write into one folder, which is then compared with the single run's.
    args.insert(args.end(), {"--shard", shard, "-o", dir_.file("sharded"), "--report", report});
    const RunResult r = runCli(args, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = readReport(report);
    // 60 sources over 3 shards average 20 each; more than 5 only rules out a nearly empty shard.
    EXPECT_GT(lines.size(), 5u) << "shard " << shard << " nearly empty";
    for (const auto& line : lines) reported.insert(line.at("source"));
  }
  // A multiset keeps duplicates, so a source handled by two shards would make this fail.
  EXPECT_EQ(reported, std::multiset<std::string>(sources.begin(), sources.end()));
  EXPECT_TRUE(outputsOf(dir_.file("sharded")) == outputsOf(dir_.file("whole")));
}

TEST_F(ArchiveBatch, ReportLinesAgreeWithTheFilesOnDisk) {
  std::vector<std::string> sources = makeSources(3, 50, 40);
  // A quote and a backslash in the name test the report's escaping.
  sources.push_back(in_ + "/say \"hi\"\\.bmp");
  writeOld(sources.back(), page(9, 31, 17));
  sources.push_back(in_ + "/broken.bmp");
  // The file starts like a BMP but is not one, so decoding fails.
  std::ofstream(sources.back()) << "BM not a bitmap";
  const std::string out = dir_.file("out");
  const std::string report = dir_.file("report.jsonl");
  std::vector<std::string> args = {"process", "--keep-going", "--skip-existing", "-o", out,
                                   "--report", report};
  args.insert(args.end(), sources.begin(), sources.end());
  // --keep-going finishes the other files and exits 1 for the failure; the second run resumes with
  // the same report.
  ASSERT_EQ(runCli(args, dir_).status, 1);
  ASSERT_EQ(runCli(args, dir_).status, 1) << "a failure stays a failure when resumed";

  const auto lines = readReport(report);
  // Five sources over two runs give ten lines.
  ASSERT_EQ(lines.size(), 10u);
  for (size_t i = 0; i < lines.size(); ++i) {
    const auto& line = lines[i];
    SCOPED_TRACE(line.at("source"));
    // Every line has the same seven keys, failures included.
    EXPECT_EQ(line.size(), 7u);
    EXPECT_NO_THROW(std::stod(line.at("milliseconds")));
    // The output is named after the source's stem plus .bmp, even when nothing was written.
    EXPECT_EQ(line.at("output"), out + "/" +
                                     std::filesystem::path(line.at("source")).stem().string() +
                                     ".bmp");
    if (line.at("source") == sources.back()) {
      EXPECT_EQ(line.at("status"), "failed");
      EXPECT_NE(line.at("error").find("broken.bmp"), std::string::npos);
      EXPECT_EQ(line.at("width"), "null");
      EXPECT_FALSE(std::filesystem::exists(line.at("output")));
      continue;
    }
    EXPECT_EQ(line.at("error"), "null");
    if (i < 5) {
      EXPECT_EQ(line.at("status"), "written");
      const Bitmap written = readBmpFile(line.at("output"));
      EXPECT_EQ(line.at("width"), std::to_string(written.width()));
      EXPECT_EQ(line.at("height"), std::to_string(written.height()));
    } else {
      EXPECT_EQ(line.at("status"), "skipped");
      EXPECT_EQ(line.at("width"), "null");
    }
  }
}

// A source is done only when every output it gives exists and is newer.
TEST_F(ArchiveBatch, SkipExistingRedoesAStaleOrIncompleteSource) {
  const std::vector<std::string> sources = makeSources(3, 40, 30);
  const std::string out = dir_.file("out");
  // --png gives each source two outputs, one of them the PNG.
  std::vector<std::string> args = {"process", "-q", "--png", "--skip-existing", "-o", out,
                                   "--report", dir_.file("report.jsonl")};
  args.insert(args.end(), sources.begin(), sources.end());
  ASSERT_EQ(runCli(args, dir_).status, 0);
  // scan 1: its PNG lost (killed between the two files); scan 2: changed
  // after its outputs were written.
  std::filesystem::remove(out + "/scan 1.png");
  // Source 2's time is set an hour ahead, which makes its outputs older than it.
  const time_t future = ::time(nullptr) + 3600;
  const utimbuf later{future, future};
  ::utime(sources[2].c_str(), &later);
  // Removed so that the report holds only the second run's lines.
  std::filesystem::remove(dir_.file("report.jsonl"));
  ASSERT_EQ(runCli(args, dir_).status, 0);
  std::map<std::string, std::string> statusOf;
  for (const auto& line : readReport(dir_.file("report.jsonl")))
    statusOf[line.at("source")] = line.at("status");
  // scan 0 is complete and skipped; scan 1 lacks its PNG and scan 2 is newer than its outputs, so
  // both are redone.
  EXPECT_EQ(statusOf, (std::map<std::string, std::string>{{sources[0], "skipped"},
                                                          {sources[1], "written"},
                                                          {sources[2], "written"}}));
  EXPECT_TRUE(std::filesystem::exists(out + "/scan 1.png"));
}

// --format png / gif writes only the file the converters make from the BMP,
// byte for byte, whatever the pipeline's options.
TEST_F(ArchiveBatch, FormatWritesOnlyWhatTheConvertersWouldMake) {
  writeOld(in_ + "/a.bmp", page(3, 60, 40));
  // An indexed source: a GIF with a palette.
  bitmapToGifPicture(page(5, 48, 36), false, kWhite)->saveToFile(in_ + "/b.gif");
  // Each option set changes the processed BMPs, so the converted files are made again from this
  // round's BMPs.
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {}, {"-s"}, {"-m", "keep", "--median"}, {"--auto", "--deskew"}}) {
    const std::string shownOptions = testing::PrintToString(options);
    SCOPED_TRACE(shownOptions);
    // Cleared each round so files from the previous option set cannot leak into the comparisons.
    std::filesystem::remove_all(dir_.file("out"));
    const auto run = [&](const std::string& out, std::vector<std::string> extra) {
      std::vector<std::string> args = {"process", "-q", "-o", dir_.file(out), in_};
      args.insert(args.end(), options.begin(), options.end());
      args.insert(args.end(), extra.begin(), extra.end());
      const RunResult r = runCli(args, dir_);
      EXPECT_EQ(r.status, 0) << r.err;
    };
    run("out/bmp", {});
    const std::vector<std::string> bmps = {dir_.file("out/bmp/a.bmp"), dir_.file("out/bmp/b.bmp")};
    for (const char* converter : {"png", "gif"}) {
      // The png and gif subcommands convert the BMPs, and their results land beside them in
      // out/bmp, where converted reads them.
      std::vector<std::string> args = {converter};
      args.insert(args.end(), bmps.begin(), bmps.end());
      ASSERT_EQ(runCli(args, dir_).status, 0);
    }
    run("out/png", {"--format", "png"});
    // --format=gif is the joined spelling; the next run pairs --format gif with --png, which
    // yields both converted files and no BMP.
    run("out/gif", {"--format=gif"});
    run("out/both", {"--format", "gif", "--png"});
    const auto converted = outputsOf(dir_.file("out/bmp"));
    // Picks the named files from the converted set and throws out_of_range if one is missing.
    const auto only = [&](std::vector<std::string> names) {
      std::map<std::string, std::vector<uint8_t>> files;
      for (const std::string& name : names) files[name] = converted.at(name);
      return files;
    };
    EXPECT_TRUE(outputsOf(dir_.file("out/png")) == only({"a.png", "b.png"}));
    EXPECT_TRUE(outputsOf(dir_.file("out/gif")) == only({"a.gif", "b.gif"}));
    EXPECT_TRUE(outputsOf(dir_.file("out/both")) == only({"a.gif", "a.png", "b.gif", "b.png"}));
  }
}

TEST_F(ArchiveBatch, ListErrorsStopBeforeAnyWork) {
  const std::vector<std::string> sources = makeSources(2, 20, 20);
  // The missing file is second in the list, so the message must say entry 2.
  writeList(dir_.file("list"), {sources[0], in_ + "/gone.bmp", sources[1]}, '\n');
  const std::string out = dir_.file("out");
  const RunResult missing = runCli({"process", "--files-from", dir_.file("list"), "-o", out}, dir_);
  // Exit status 2 marks these list and report errors, apart from 1 for a failed file.
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("gone.bmp' (entry 2 of '"), std::string::npos) << missing.err;
  const RunResult unreadable =
      runCli({"process", "--files-from", dir_.file("nolist"), "-o", out}, dir_);
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_NE(unreadable.err.find("cannot read the list"), std::string::npos) << unreadable.err;
  const RunResult report = runCli(
      {"process", "--report", dir_.file("no/such/folder/r.jsonl"), "-o", out, sources[0]}, dir_);
  EXPECT_EQ(report.status, 2);
  EXPECT_NE(report.err.find("cannot open the report"), std::string::npos) << report.err;
  // The report error stopped the run before sources[0] was processed.
  EXPECT_FALSE(std::filesystem::exists(out + "/scan 0.bmp"));
}

// scripts/parallel-batch with two local slots (-S :), as on hosts sharing
// a folder: the outputs of one process, a report line per source.
TEST_F(ArchiveBatch, GnuParallelWithTwoLocalSlotsEqualsOneProcess) {
  // Fails rather than skips when GNU parallel is not installed.
  ASSERT_EQ(std::system("command -v parallel >/dev/null"), 0)
      << "GNU parallel is missing: run scripts/setup.sh";
  const std::vector<std::string> sources = makeSources(40, 60, 40);
  writeList(dir_.file("list"), sources, '\n');
  ASSERT_EQ(runCli({"process", "-q", "-m", "keep", "--files-from", dir_.file("list"), "-o",
                    dir_.file("one")},
                   dir_)
                .status,
            0);
  // Five shards over two local slots on one host, with -m keep after -- as in the single run.
  const std::string command =
      quote(VELUMBRA_SOURCE_DIR "/scripts/parallel-batch") + " -S 2/: --slots 2 --shards 5" +
      " --velumbra " + quote(VELUMBRA_CLI) + " " + quote(dir_.file("list")) + " " +
      quote(dir_.file("many")) + " -- -m keep >" + quote(dir_.file("batch.txt")) + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << readText(dir_.file("batch.txt"));
  // outputsOf leaves out the shard reports and job logs, so only the images are compared.
  EXPECT_TRUE(outputsOf(dir_.file("many")) == outputsOf(dir_.file("one")));
  size_t lines = 0;
  for (int shard = 1; shard <= 5; ++shard)
    lines += readReport(dir_.file("many/report-" + std::to_string(shard) + ".jsonl")).size();
  // The five reports together hold one line per source.
  EXPECT_EQ(lines, sources.size());
}

}  // namespace
}  // namespace velumbra
