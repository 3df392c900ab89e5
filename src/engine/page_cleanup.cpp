#include "engine/page_cleanup.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "engine/despeckle.h"
#include "engine/soft_alpha.h"
#include "imaging/rotation.h"
#include "toolkit/errors.h"

namespace velumbra {
namespace {

// Passes everything on to the caller's host and keeps the key colour, which
// the soft alpha needs as the paper's.
class KeyRecorder : public TransparencyHost {
 public:
  explicit KeyRecorder(TransparencyHost& host) : host_(host) {}
  void notice(const std::string& text) override { host_.notice(text); }
  void sampleXChanged(int x) override { host_.sampleXChanged(x); }
  void sampleYChanged(int y) override { host_.sampleYChanged(y); }
  void keyColorChosen(Color color) override {
    key_ = color;
    host_.keyColorChosen(color);
  }
  // White when nothing was keyed (a sample point outside a tiny picture):
  // only white is then paper.
  Color key() const { return key_.value_or(kWhite); }

 private:
  TransparencyHost& host_;
  std::optional<Color> key_;
};

// A turn that moves no corner of an A4 page at 300 dpi by half a pixel
// would only blur it.
constexpr double kLeastTurn = 0.01;

// The page turned by -skew about its centre onto a white canvas that holds
// all of it (rotation.h's rotateBitmap keeps the box of the corner pixels'
// centres, a pixel short of that). The canvas grows by an even number of
// pixels each way, so that the page's centre stays on the pixel grid: an
// odd growth would shift the whole page by half a pixel, and under a small
// turn every line would come out as two half-dark rows.
Bitmap straightened(const Bitmap& page, double skew) {
  const double radians = skew * std::numbers::pi / 180;
  const double c = std::abs(std::cos(radians));
  const double s = std::abs(std::sin(radians));
  const auto grown = [](int side, double turned) {
    return side + 2 * static_cast<int>(std::ceil(std::max(turned - side, 0.0) / 2));
  };
  const int width = grown(page.width(), page.width() * c + page.height() * s);
  const int height = grown(page.height(), page.width() * s + page.height() * c);
  Bitmap result(width, height, PixelFormat::pf24bit);
  drawRotated(result, page, static_cast<float>(-skew), width / 2.0f,
              height / 2.0f, (width - page.width()) / 2,
              (height - page.height()) / 2);
  return result;
}

CleanedPage cleanWork(Bitmap work, const TransparencyParams& params,
                      const CleanupParams& cleanup, TransparencyHost& host,
                      const RandomInt& random) {
  // A bad level fails before any work, as in the pipeline itself.
  if (params.colorMode == kPaintInDisplayColor) thresholdFromText(params.threshold);
  CleanedPage page;
  page.analysis.width = work.width();
  page.analysis.height = work.height();
  TransparencyParams keying = params;
  if (cleanup.autoPaper || cleanup.deskew) {
    AnalysisSteps steps;
    steps.skew = cleanup.deskew;
    // A point on clean paper, for a front end to show beside the paper's
    // colour and tolerance.
    steps.samplePoint = cleanup.autoPaper;
    steps.keepPaperMap = cleanup.autoPaper;
    page.analysis = analysePage(work, steps);
  }
  if (cleanup.autoPaper) {
    if (!page.analysis.hasPaper()) {
      throw Error("Automatic clean-up: " + page.analysis.whyNoPaper() +
                  "; set the sample point and fuzziness by hand.");
    }
    page.analysis.paperMap.flatten(work);
    keying.keyColor = page.analysis.paper;
    keying.fuzziness = page.analysis.noiseTolerance;
    keying.clearLighterThanKey = true;
  }
  if (cleanup.deskew && std::abs(page.analysis.skew) >= kLeastTurn) {
    work = straightened(work, page.analysis.skew);
    page.turnedBy = page.analysis.skew;
  }
  // The paint mode's colour goes on with the alpha, after keying; without
  // alpha, the automatic key also cuts the ink's fringe.
  if (cleanup.alpha) {
    keying.colorMode = kKeepColors;
  } else if (cleanup.autoPaper) {
    trimFringes(work, page.analysis.paper, page.analysis.noiseTolerance);
  }

  KeyRecorder recorder(host);
  Bitmap keyed = makeTransparent(std::make_unique<Bitmap>(std::move(work)),
                                 keying, recorder, random);
  if (cleanup.despeckle > 1) {
    page.speckPixelsRemoved = despeckle(keyed, cleanup.despeckle);
  }
  if (cleanup.alpha) {
    SoftAlphaParams alpha;
    alpha.paper = recorder.key();
    alpha.tolerance = keying.fuzziness;
    if (params.colorMode == kPaintInDisplayColor) alpha.paint = params.displayColor;
    page.image = softAlpha(keyed, alpha);
  } else {
    page.image = std::move(keyed);
  }
  return page;
}

}  // namespace

CleanedPage cleanPage(std::unique_ptr<Graphic> picture,
                      const TransparencyParams& params,
                      const CleanupParams& cleanup, TransparencyHost& host,
                      const RandomInt& random) {
  return cleanWork(workingBitmap(std::move(picture), params.reduceTo16Bit),
                   params, cleanup, host, random);
}

CleanedPage cleanPage(const Graphic& picture, const TransparencyParams& params,
                      const CleanupParams& cleanup, TransparencyHost& host,
                      const RandomInt& random) {
  return cleanWork(workingBitmap(picture, params.reduceTo16Bit), params,
                   cleanup, host, random);
}

}  // namespace velumbra
