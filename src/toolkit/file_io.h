// Whole-file reading and all-or-nothing file writing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace velumbra {

// The whole file. A missing or unreadable file raises FileError
// "Cannot open file "<path>". <reason>". Files above maxBytes are refused.
std::vector<uint8_t> readFile(const std::string& path,
                              uint64_t maxBytes = uint64_t{8} << 30);

// Writes a new file beside `path` and renames it over `path` only when every
// byte was written, so a failure (full disk, a writer that throws) never
// leaves a damaged file where a good one was. Errors raise FileError
// "Cannot create file "<path>". <reason>"; the writer's own errors pass
// through after the partial file is removed.
void writeFileReplacing(const std::string& path,
                        const std::function<void(std::FILE*)>& writer);
void writeFileReplacing(const std::string& path,
                        std::span<const uint8_t> bytes);

// Makes the folder with every missing parent folder; true when it exists
// afterwards. On false, *error (when given) says why it could not be made.
bool ensureFolder(const std::string& folder, std::error_code* error = nullptr);

}  // namespace velumbra
