// The C++ half of bench/quality: draws a scan page with known truth, and
// scores the command line's results for it against that truth. The page is
// drawn again from its seed for scoring, so no truth file is kept.
//
//   velumbra_quality_tool generate KIND SEED WxH DIR
//       writes DIR/page.jpg (and DIR/truth.png: the ink over white, to look
//       at); prints the page's facts as one JSON object
//   velumbra_quality_tool score KIND SEED WxH DIR
//       scores whatever results DIR holds (DIR/<variant>/page.bmp or .png,
//       variants below) and prints the scores as one JSON object; a variant
//       without a result gets null
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "imaging/image_decoder.h"
#include "imaging/png_codec.h"
#include "support/quality_metrics.h"
#include "support/scan_pages.h"
#include "toolkit/file_io.h"

namespace fs = std::filesystem;
using namespace velumbra;
using namespace velumbra::scan;

namespace {

[[noreturn]] void usage() {
  std::cerr << "usage: velumbra_quality_tool generate|score KIND SEED WxH DIR\n"
               "  KIND: gradient or fold\n";
  std::exit(2);
}

PageSpec parseSpec(char** argv) {
  PageSpec spec;
  const auto kind = parseKind(argv[2]);
  if (!kind) usage();
  spec.kind = *kind;
  spec.seed = static_cast<uint32_t>(std::stoul(argv[3]));
  if (std::sscanf(argv[4], "%dx%d", &spec.width, &spec.height) != 2) usage();
  return spec;
}

std::optional<DecodedImage> loadResult(const fs::path& file) {
  if (!fs::exists(file)) return std::nullopt;
  return decodeImage(readImageFile(file.string()), file.string());
}

std::string number(double value) {
  std::ostringstream out;
  out.precision(6);
  out << value;
  return out.str();
}

// `"NAME": F1, "NAME_precision": …, "NAME_recall": …`, nulls without a result.
std::string inkScoreOf(const std::string& name, const std::optional<DecodedImage>& result,
                       const RgbaLayer& truth, int slack = 0) {
  if (!result) {
    return "\"" + name + "\": null, \"" + name + "_precision\": null, \"" + name +
           "_recall\": null";
  }
  const InkScore score = scoreInk(inkMask(result->bitmap, result->hasAlpha),
                                  result->bitmap.width(), result->bitmap.height(), truth, slack);
  return "\"" + name + "\": " + number(score.f1()) + ", \"" + name +
         "_precision\": " + number(score.precision()) + ", \"" + name +
         "_recall\": " + number(score.recall());
}

int generate(const PageSpec& spec, const fs::path& dir) {
  const ScanPage page = makeScanPage(spec);
  fs::create_directories(dir);
  writeFileReplacing((dir / "page.jpg").string(), page.jpegBytes);
  Bitmap truth(spec.width, spec.height, PixelFormat::pf24bit);
  for (int y = 0; y < spec.height; ++y) {
    uint8_t* row = truth.scanLine(y);
    for (int x = 0; x < spec.width; ++x) {
      const uint8_t* ink = page.ink.at(x, y);
      for (int c = 0; c < 3; ++c) {
        row[3 * x + 2 - c] =
            static_cast<uint8_t>((ink[3] * ink[c] + (255 - ink[3]) * 255 + 127) / 255);
      }
    }
  }
  writeFileReplacing((dir / "truth.png").string(), encodeBitmapAsPng(truth));
  std::cout << "{\"skew\": " << number(page.skewDegrees) << ", \"paper\": ["
            << int(page.paper.r) << ", " << int(page.paper.g) << ", " << int(page.paper.b)
            << "], \"noise\": " << page.noiseLevel << "}\n";
  return 0;
}

int score(const PageSpec& spec, const fs::path& dir) {
  const ScanPage page = makeScanPage(spec);
  auto plain = loadResult(dir / "auto" / "page.bmp");
  std::cout << "{\"otsu\": " << number(scoreInk(otsuKeyed(page.page), page.ink).f1())
            << ", " << inkScoreOf("defaults", loadResult(dir / "defaults" / "page.bmp"), page.ink)
            << ", " << inkScoreOf("auto", plain, page.ink);
  if (auto alpha = loadResult(dir / "alpha" / "page.png")) {
    const Bitmap rgba = toBgra(std::move(*alpha));
    std::cout << ", \"alpha_grey\": " << number(alphaError(rgba, page.ink, {128, 128, 128}))
              << ", \"alpha_blue\": " << number(alphaError(rgba, page.ink, {40, 120, 200}));
  } else {
    std::cout << ", \"alpha_grey\": null, \"alpha_blue\": null";
  }
  auto despeckled = loadResult(dir / "despeckle" / "page.bmp");
  if (plain && despeckled) {
    const SpeckScore before = scoreSpecks(plain->bitmap, page);
    const SpeckScore after = scoreSpecks(despeckled->bitmap, page);
    std::cout << ", \"specks_before\": " << number(before.specksLeft)
              << ", \"specks_left\": " << number(after.specksLeft)
              << ", \"ink_lost_before\": " << number(before.inkLost)
              << ", \"ink_lost\": " << number(after.inkLost);
  } else {
    std::cout << ", \"specks_before\": null, \"specks_left\": null"
                 ", \"ink_lost_before\": null, \"ink_lost\": null";
  }
  std::cout << ", "
            << inkScoreOf("deskew", loadResult(dir / "deskew" / "page.bmp"), page.straightInk, 2)
            << "}\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) usage();
  const std::string command = argv[1];
  try {
    const PageSpec spec = parseSpec(argv);
    if (command == "generate") return generate(spec, argv[5]);
    if (command == "score") return score(spec, argv[5]);
  } catch (const std::exception& error) {
    std::cerr << "velumbra_quality_tool: " << error.what() << "\n";
    return 1;
  }
  usage();
}
