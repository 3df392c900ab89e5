// GIF's variable-length LZW coding of a frame's colour indices.
//
// Codes start m + 1 bits wide (m = the minimum code size), with a clear code
// first; a string that is not yet known gets the next free code while that
// is below 4095, otherwise a clear code starts a new table. After a code is
// written the width grows by one bit once the next free code no longer fits,
// up to 12 bits. The end code closes the data. Codes are packed least
// significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velumbra {

// The packed codes of `count` indices (each must be below 2^minCodeSize:
// larger ones give a stream that decodes wrongly), without
// the code-size byte and not yet cut into sub-blocks. minCodeSize is 2..8;
// count may be 0 (a clear code and the end code).
std::vector<uint8_t> lzwEncode(const uint8_t* indices, size_t count,
                               int minCodeSize);

}  // namespace velumbra
