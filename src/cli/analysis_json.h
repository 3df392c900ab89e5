// The JSON that `analyze` prints: one object per page with the keys file,
// width, height, paper, fuzziness, sample, skew, lighting, in that order.
#pragma once

#include <string>
#include <string_view>

#include "engine/page_analysis.h"

namespace velumbra::cli {

// `text` as a JSON string literal, quotes included. Quotes, backslashes and
// control characters are escaped (\", \\, \n, \t, \u001b ...), and so is
// DEL; valid UTF-8 passes as it is. Bytes that are no valid UTF-8 (a file
// name in another encoding) cannot be carried by JSON text: each becomes
// U+FFFD, so the output stays valid JSON.
std::string jsonString(std::string_view text);

// {"file": "...", "width": 2480, "height": 3508, "paper": [231, 226, 212],
//  "fuzziness": 31, "sample": [1210, 96], "skew": -1.25, "lighting": 14}
// on one line; the skew in degrees with two decimals.
std::string analysisJson(const std::string& file, const PageAnalysis& page);

}  // namespace velumbra::cli
