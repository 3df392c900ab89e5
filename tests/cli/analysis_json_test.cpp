/*
 * Checks how jsonString quotes and escapes file names, and the fixed one-line layout analysisJson
 * gives a page analysis.
 */
#include "cli/analysis_json.h"

#include <gtest/gtest.h>

namespace velumbra::cli {
namespace {

struct JsonCase {
  std::string text;
  std::string json;
};

class JsonStrings : public testing::TestWithParam<JsonCase> {};

// Strings holding a NUL are built with an explicit length so that byte survives into the case.
TEST_P(JsonStrings, AreValidJsonForAnyName) {
  EXPECT_EQ(jsonString(GetParam().text), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Names, JsonStrings,
    testing::Values(
        JsonCase{"scan 1.png", "\"scan 1.png\""},
        JsonCase{"say \"hi\".png", "\"say \\\"hi\\\".png\""},
        JsonCase{"back\\slash", "\"back\\\\slash\""},
        JsonCase{"a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
        JsonCase{std::string("\x1b[31m\x7f\x01", 7), "\"\\u001b[31m\\u007f\\u0001\""},
        JsonCase{"印章.png", "\"印章.png\""},
        JsonCase{"caf\xc3\xa9 \xf0\x9f\x93\x84", "\"caf\xc3\xa9 \xf0\x9f\x93\x84\""},
        // Bytes that are no UTF-8: a Latin-1 name, a cut sequence, an
        // overlong slash, a surrogate, past U+10FFFF.
        JsonCase{"caf\xe9.png", "\"caf\xef\xbf\xbd.png\""},
        JsonCase{"x\xe5\x8d", "\"x\xef\xbf\xbd\xef\xbf\xbd\""},
        JsonCase{"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
        JsonCase{"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        JsonCase{"\xf4\x90\x80\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
        JsonCase{std::string("nul\0in", 6), "\"nul\\u0000in\""}));

TEST(AnalysisJson, KeysInTheirOrderOnOneLine) {
  PageAnalysis page;
  page.width = 2480;
  page.height = 3508;
  page.paper = rgb(231, 226, 212);
  page.fuzziness = 31;
  page.sampleX = 1210;
  page.sampleY = 96;
  page.skew = -1.254;
  page.lighting = 14;
  // Skew prints with two decimals, so -1.254 becomes -1.25.
  EXPECT_EQ(analysisJson("in/a.jpg", page),
            "{\"file\": \"in/a.jpg\", \"width\": 2480, \"height\": 3508, "
            "\"paper\": [231, 226, 212], \"fuzziness\": 31, \"sample\": "
            "[1210, 96], \"skew\": -1.25, \"lighting\": 14}");
  page.skew = -0.001;  // never "-0.00"
  // -0.001 rounds to zero and is printed without a minus sign.
  EXPECT_NE(analysisJson("a", page).find("\"skew\": 0.00,"), std::string::npos);
}

}  // namespace
}  // namespace velumbra::cli
