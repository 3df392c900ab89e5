// The sources of a `process` run at archive scale: paths from the command
// line and from a list of any length, folders opened by the folder rule,
// duplicates and clashing output names found by sorting hashes rather than
// comparing every pair, and the split of a batch into shards.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/folder_case.h"

namespace velumbra::cli {

// Calls take(entry) for each entry of the list read from `in`: lines without
// their "\n" or, with nulSeparated, NUL-terminated entries (a last entry
// without its terminator counts too); empty entries are skipped. Reads as it
// goes, so the list may be of any length and come from a pipe. A read error
// raises std::system_error.
void readPathList(std::FILE* in, bool nulSeparated,
                  const std::function<void(std::string&& entry)>& take);

// The INPUTs, then the entries of the list file `listPath` ("-": standard
// input; none when empty), each a file or a folder whose accepted images
// it adds; a file named twice (by samePath) is kept once, where it first
// came. An entry that does not exist, an unreadable list and a batch
// without images raise UsageError naming them.
std::vector<std::string> collectSources(const std::vector<std::string>& inputs,
                                        const std::string& listPath,
                                        bool nulSeparated);

// FNV-1a, 64 bits, of the bytes: offset basis 14695981039346656037, prime
// 1099511628211.
uint64_t fnv1a64(std::string_view bytes);

// The shard, 1 .. count, a path belongs to: fnv1a64(path) % count + 1.
unsigned shardOf(std::string_view path, unsigned count);

// The indices 0 .. count-1 whose keys are equal, in groups of two or more,
// each group in ascending order and the groups by their first index. Keys
// are asked for again only within a group of equal hashes, so memory stays
// at 16 bytes an index beyond the groups themselves.
std::vector<std::vector<size_t>> groupsOfEqualKeys(
    size_t count, const std::function<std::string(size_t)>& key);

// Drops every later entry that names the same file as an earlier one by
// samePath; the first keeps its place.
void removeDuplicatePaths(std::vector<std::string>& paths,
                          const FolderCaseProbe& ignoresCase = folderIgnoresCase);

}  // namespace velumbra::cli
