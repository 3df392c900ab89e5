#include "cli/source_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace velumbra::cli {
namespace {

using namespace std::string_literals;

std::vector<std::string> readList(const std::string& bytes, bool nul) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(
      fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r"), &std::fclose);
  std::vector<std::string> entries;
  readPathList(in.get(), nul, [&](std::string&& e) { entries.push_back(e); });
  return entries;
}

TEST(PathList, LinesOrNulSeparatedEntries) {
  using List = std::vector<std::string>;
  EXPECT_EQ(readList("a.png\nb c.png\n\nlast.png", false),
            (List{"a.png", "b c.png", "last.png"}));
  // Only NUL ends an entry: a name may hold a newline or a backslash.
  EXPECT_EQ(readList("new\nline.png\0\0x\\y.png\0tail"s, true),
            (List{"new\nline.png", "x\\y.png", "tail"}));
  EXPECT_EQ(readList("", false), List{});
}

// Other tools reproduce the shard of a path from the documented function:
// the published FNV-1a 64 test vectors.
TEST(Shards, Fnv1a64OfThePathModuloNPlusOne) {
  EXPECT_EQ(fnv1a64(""), 0xcbf29ce484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171f73967e8ull);
  EXPECT_EQ(shardOf("foobar", 7), 0x85944171f73967e8ull % 7 + 1);
  EXPECT_EQ(shardOf("anything", 1), 1u);
  // Paths spread over every shard.
  std::vector<int> counts(5, 0);
  for (int i = 0; i < 5000; ++i) ++counts[shardOf("scans/" + std::to_string(i) + ".png", 5) - 1];
  for (const int n : counts) EXPECT_NEAR(n, 1000, 150);
}

TEST(Sources, DuplicatesGoByTheFileSystemsCaseRule) {
  // "ci/" ignores case, "cs/" tells it apart.
  const auto ignores = [](const std::string& folder) { return folder == "ci/"; };
  std::vector<std::string> paths = {"cs/A.png", "ci/A.png", "cs/a.png", "ci/a.png",
                                    "b.png",    "cs/A.png", "CI/a.png", "b.png"};
  removeDuplicatePaths(paths, ignores);
  EXPECT_EQ(paths, (std::vector<std::string>{"cs/A.png", "ci/A.png", "cs/a.png",
                                             "b.png", "CI/a.png"}));
}

TEST(Sources, GroupsOfEqualKeysInOrder) {
  const std::vector<std::string> keys = {"x", "y", "x", "z", "y", "x"};
  const auto groups = groupsOfEqualKeys(keys.size(), [&](size_t i) { return keys[i]; });
  EXPECT_EQ(groups, (std::vector<std::vector<size_t>>{{0, 2, 5}, {1, 4}}));
}

}  // namespace
}  // namespace velumbra::cli
