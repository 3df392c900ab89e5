// One zlib stream from pieces compressed at the same time on several
// threads. libdeflate compresses a whole buffer into a complete deflate
// stream, its last block marked final; each piece but the last has that mark
// cleared and an empty stored block appended (what zlib's sync flush writes),
// so that the next piece's blocks follow on a byte boundary. A piece starts
// without the previous one's 32 KiB of history, which costs a few bytes at
// each join, nothing more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velumbra {

// The zlib stream of `data`: the header 78 DA (deflate, 32K window,
// "maximum" level), libdeflate's raw deflate at `level`, the Adler-32 of
// `data` most significant byte first. Data of 2 MiB or more is cut into up
// to eight pieces at multiples of `pieceAlign` bytes (a PNG's rows),
// compressed `threads` at a time; how it is cut depends on its size alone,
// so the bytes are the same for any number of threads. Raises
// OutOfMemoryError when the compressor or its output cannot be allocated.
std::vector<uint8_t> zlibStream(const uint8_t* data, size_t count, int level,
                                int threads = 1, size_t pieceAlign = 1);

// Where the final block of a raw deflate stream ends, in bits from the
// start, and where its header is; nothing when `stream` is not one whole
// valid deflate stream (blocks are walked, not decompressed).
struct FinalBlock {
  uint64_t headerBit = 0;
  uint64_t endBit = 0;
};
std::optional<FinalBlock> findFinalBlock(const uint8_t* stream, size_t size);

// Adler-32 of two pieces joined, from the checksum of each and the second
// one's length.
uint32_t adler32Combine(uint32_t first, uint32_t second, uint64_t secondLength);

}  // namespace velumbra
