/*
 * Gathers the source paths of a run from the command-line INPUTs and an optional list read from a
 * file or standard input, expanding each folder through listSourceImages. readPathList streams the
 * list entry by entry with getdelim, so the list never has to fit in memory at once; addListed
 * turns its failures into UsageError with the entry number. collectSources then drops repeated
 * files once, through removeDuplicatePaths, which hashes lower-cased paths with fnv1a64, sorts the
 * hashes and compares with samePath only inside groups of equal keys. The same hash also places a
 * path in one of count shards.
 */
#include "cli/source_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include "cli/cli_options.h"
#include "cli/terminal_text.h"
#include "toolkit/paths.h"
#include "toolkit/source_folder.h"

namespace velumbra::cli {
namespace {

enum class EntryKind { Missing, Folder, File };

// stat follows symbolic links, so a link to a folder counts as a Folder; any stat failure, not
// only a missing path, counts as Missing.
EntryKind kindOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return EntryKind::Missing;
  return S_ISDIR(info.st_mode) ? EntryKind::Folder : EntryKind::File;
}

// Adds a file, or a folder's accepted images; false when the path does not
// exist. Duplicates are dropped once, at the end, in one sort.
bool addEntry(std::vector<std::string>& sources, std::string&& path) {
  // Folder images are appended in the order listSourceImages gives them; the path itself is moved
  // from only in the File case.
  switch (kindOf(path)) {
    case EntryKind::Missing:
      return false;
    case EntryKind::Folder:
      for (std::string& image : listSourceImages(path))
        sources.push_back(std::move(image));
      return true;
    case EntryKind::File:
      sources.push_back(std::move(path));
      return true;
  }
  // Reached only for a value outside the three enumerators, and answers as Missing does.
  return false;
}

// Deleter for the unique_ptr, so the list file is closed on every way out of addListed, including
// a UsageError thrown from inside the callback.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

void addListed(std::vector<std::string>& sources, const std::string& listPath,
               bool nulSeparated) {
  // "-" reads standard input, which stays unowned: opened remains empty and nothing closes stdin.
  const bool standardInput = listPath == "-";
  std::unique_ptr<std::FILE, FileCloser> opened;
  if (!standardInput) {
    // "rb" reads bytes unchanged; the glibc "e" flag opens the file close-on-exec.
    opened.reset(std::fopen(listPath.c_str(), "rbe"));
    if (!opened) {
      throw UsageError("cannot read the list '" + escapeForTerminal(listPath) +
                       "' of --files-from: " +
                       std::generic_category().message(errno));
    }
  }
  // Built piece by piece: "literal" + string trips a false -Wrestrict of
  // GCC 12 once inlined.
  std::string listName = "standard input";
  if (!standardInput) {
    listName = "'";
    listName += escapeForTerminal(listPath);
    listName += "'";
  }
  // Counts only the entries handed over, which are non-empty, so in the list "a\n\nb\n" the entry
  // b is reported as entry 2.
  size_t entry = 0;
  try {
    readPathList(standardInput ? stdin : opened.get(), nulSeparated,
                 [&](std::string&& path) {
                   ++entry;
                   // A copy is passed because addEntry moves from its argument, and path is still
                   // needed for the error message.
                   if (!addEntry(sources, std::string(path))) {
                     throw UsageError("'" + escapeForTerminal(path) +
                                      "' (entry " + std::to_string(entry) +
                                      " of " + listName +
                                      ") does not exist");
                   }
                 });
  } catch (const std::system_error& e) {
    // A read error from readPathList, raised as std::system_error, becomes a UsageError naming the
    // list.
    throw UsageError("cannot read the list " + listName + " of --files-from: " +
                     e.code().message());
  }
}

}  // namespace

void readPathList(std::FILE* in, bool nulSeparated,
                  const std::function<void(std::string&&)>& take) {
  const int separator = nulSeparated ? '\0' : '\n';
  char* buffer = nullptr;
  size_t capacity = 0;
  // getdelim grows the buffer with realloc; it is freed however we leave.
  struct BufferOwner {
    char*& buffer;
    ~BufferOwner() { std::free(buffer); }
  } owner{buffer};
  for (;;) {
    // Cleared so that a stale errno is not reported; when ferror is set but errno stays 0, EIO is
    // used instead.
    errno = 0;
    const ssize_t read = ::getdelim(&buffer, &capacity, separator, in);
    // getdelim returns -1 both at end of input and on error; ferror tells them apart.
    if (read < 0) {
      if (std::ferror(in)) {
        throw std::system_error(errno ? errno : EIO, std::generic_category());
      }
      return;
    }
    size_t length = static_cast<size_t>(read);
    // The separator is stripped only when present, so a last entry without one stays whole: "a\nb"
    // gives "a" (read 2, length 1) and then "b" (read 1, kept).
    if (length > 0 && buffer[length - 1] == static_cast<char>(separator)) {
      --length;
    }
    // Empty entries, such as a blank line or two NULs in a row, are skipped.
    if (length > 0) take(std::string(buffer, length));
  }
}

// INPUTs come before list entries and duplicates are removed only after both, so a file named in
// both keeps its INPUT position.
std::vector<std::string> collectSources(const std::vector<std::string>& inputs,
                                        const std::string& listPath,
                                        bool nulSeparated) {
  std::vector<std::string> sources;
  for (const std::string& input : inputs) {
    if (!addEntry(sources, std::string(input))) {
      throw UsageError("INPUT '" + escapeForTerminal(input) +
                       "' does not exist (give image files or folders)");
    }
  }
  if (!listPath.empty()) addListed(sources, listPath, nulSeparated);
  removeDuplicatePaths(sources);
  // Raised as well when every source came from the list or when every folder held no accepted
  // image.
  if (sources.empty()) throw UsageError("no images found in the INPUTs");
  sources.shrink_to_fit();
  return sources;
}

uint64_t fnv1a64(std::string_view bytes) {
  uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

unsigned shardOf(std::string_view path, unsigned count) {
  // count must be at least 1 for the modulo; a hash with remainder 3 under count 4 lands in shard
  // 4.
  return static_cast<unsigned>(fnv1a64(path) % count) + 1;
}

std::vector<std::vector<size_t>> groupsOfEqualKeys(
    size_t count, const std::function<std::string(size_t)>& key) {
  std::vector<std::pair<uint64_t, size_t>> hashes;
  hashes.reserve(count);
  // Only the 64-bit hash and index are kept per key, so each key string is built here and dropped
  // at once.
  for (size_t i = 0; i < count; ++i) hashes.emplace_back(fnv1a64(key(i)), i);
  // Pairs sort by hash and then by index, so indices ascend within each run of equal hashes.
  std::sort(hashes.begin(), hashes.end());
  std::vector<std::vector<size_t>> groups;
  for (size_t run = 0; run < hashes.size();) {
    size_t end = run + 1;
    while (end < hashes.size() && hashes[end].first == hashes[run].first) ++end;
    // Equal hashes almost always mean equal keys; split by the keys anyway.
    std::vector<std::pair<std::string, size_t>> keyed;
    // A run of one hash cannot hold a group, so its key is not asked for a second time.
    for (size_t i = run; end - run > 1 && i < end; ++i)
      keyed.emplace_back(key(hashes[i].second), hashes[i].second);
    std::sort(keyed.begin(), keyed.end());
    for (size_t first = 0; first < keyed.size();) {
      size_t last = first + 1;
      while (last < keyed.size() && keyed[last].first == keyed[first].first)
        ++last;
      // Only keys with two or more indices form a group; a hash collision between different keys
      // leaves each alone.
      if (last - first > 1) {
        std::vector<size_t> group;
        for (size_t i = first; i < last; ++i) group.push_back(keyed[i].second);
        groups.push_back(std::move(group));
      }
      first = last;
    }
    run = end;
  }
  // Groups are disjoint and each is ascending, so sorting them lexicographically orders them by
  // their first index.
  std::sort(groups.begin(), groups.end());
  return groups;
}

void removeDuplicatePaths(std::vector<std::string>& paths,
                          const FolderCaseProbe& ignoresCase) {
  // samePath holds only for paths equal but for ASCII case, so only paths
  // with one lower-cased text need comparing.
  const auto groups = groupsOfEqualKeys(
      paths.size(), [&](size_t i) { return lowerAscii(paths[i]); });
  std::vector<bool> dropped(paths.size(), false);
  for (const std::vector<size_t>& group : groups) {
    std::vector<size_t> kept;
    // Groups are ascending, so the earliest index of each distinct file is kept first; where
    // samePath tells "A.png" and "a.png" apart, "A.png", "a.png", "A.png" keeps indices 0 and 1
    // and drops 2.
    for (const size_t index : group) {
      const bool repeat = std::any_of(kept.begin(), kept.end(), [&](size_t k) {
        return samePath(paths[k], paths[index], ignoresCase);
      });
      if (repeat) {
        dropped[index] = true;
      } else {
        kept.push_back(index);
      }
    }
  }
  // Compacts in place while keeping the order of the survivors, then trims the tail.
  size_t next = 0;
  for (size_t i = 0; i < paths.size(); ++i) {
    if (dropped[i]) continue;
    if (next != i) paths[next] = std::move(paths[i]);
    ++next;
  }
  paths.resize(next);
}

}  // namespace velumbra::cli
