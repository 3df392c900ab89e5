// The transparency pipeline: turns one picture into the result image. It
// samples the background colour at the sample point, turns every pixel within
// the tolerance of it white, and optionally binarises the rest and paints it
// in the display colour.
//
// The window and the command line fill TransparencyParams from their own
// controls or options and call makeTransparent; the host interface shows the
// notices and takes the replaced sample point back into its fields.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/processing_parameters.h"
#include "toolkit/bitmap.h"
#include "toolkit/graphic.h"

namespace velumbra {

// Colour 1 (red 1, green 0, blue 0): stands in for pure black while an image
// is keyed, so that cleared pixels (pure black) can be told from black ink.
inline constexpr Color kBlackMarker = 0x000001;

// The two notices shown when the sample point lies outside the picture.
inline constexpr char kSampleXOutOfRange[] = "采样点横坐标超出范围,随机取点!";
inline constexpr char kSampleYOutOfRange[] = "采样点纵坐标超出范围,随机取点!";

// What the user chose, as the window's controls hold it. Ranges and
// defaults are declared in engine/processing_parameters.h.
struct TransparencyParams {
  bool reduceTo16Bit = false;  // "效果加强": reduce to 5-6-5 colour first
  bool median = false;         // "中值滤波": 3 x 3 median before keying
  // Column and row of the sample point, from 0 at the left and top.
  int sampleX = kSampleX.defaultValue;
  int sampleY = kSampleY.defaultValue;
  int fuzziness = kFuzziness.defaultValue;  // tolerance of the colour key
  // Selected item of the colour mode list (ColorMode); anything else (-1:
  // none) counts as kKeepColors.
  int colorMode = kDefaultColorMode;
  // Binarisation level, one of kThresholdLevels.
  std::string threshold{kThresholdLevels[kDefaultThresholdIndex]};
  Color displayColor = kDefaultDisplayColor;
  // Set by the automatic clean-up (engine/page_cleanup.h), unset otherwise:
  // the colour the key clears around, in place of the sample point's. The
  // sample point is then not read and no notice is shown.
  std::optional<Color> keyColor;
  // With keyColor: every pixel at least as light as keyColor - fuzziness
  // in all three channels is cleared too, not only those up to keyColor +
  // fuzziness, since nothing lighter than paper is ink (the white border of
  // a straightened page, paper brightened by evening out the lighting).
  bool clearLighterThanKey = false;
  // Threads that work on the page, 0 for every core the process may use.
  // The result is the same for any number.
  int threads = 0;
};

// Threads for one page: `requested`, or every core the process may run on
// (usableCores) when 0.
int pageThreads(int requested);

// What the pipeline tells its caller while it runs.
class TransparencyHost {
 public:
  virtual ~TransparencyHost() = default;
  // A notice for the user (kSampleXOutOfRange, kSampleYOutOfRange); the
  // pipeline goes on when it returns.
  virtual void notice(const std::string& text) = 0;
  // The sample point's column or row was replaced; the value is already
  // clamped to the field's range and is the one the key uses.
  virtual void sampleXChanged(int x) = 0;
  virtual void sampleYChanged(int y) = 0;
  // The colour the key clears around, as the key sees it (after the
  // marking, the median or the 16-bit reduction), once it is chosen.
  virtual void keyColorChosen(Color color) {}
};

// Uniform integers in [0, n) for n >= 1. The default draws from a generator
// seeded from the clock at every call of makeTransparent.
using RandomInt = std::function<int(int n)>;

// The binarisation threshold of a level text: a decimal number from 0 to 1
// with a point as separator ("0.8", ".5", "1"), times 255, rounded to the
// nearest integer with ties to even ("0.5" gives 128, "0.1" gives 26).
// Anything else raises Error naming the text.
int thresholdFromText(const std::string& text);

// The binarisation level the parameters ask for, 0 when the colours are
// kept; a bad level raises Error as thresholdFromText does.
int thresholdOf(const TransparencyParams& params);

// The picture as the pipeline's 24-bit working bitmap: a 24-bit bitmap as it
// is (taken over, or copied from the const form), a 32-bit one narrowed,
// anything else drawn on white (in 16 bits first in 16-bit mode where the
// drawing may blend). A picture without pixels raises Error. Steps that
// change the page before keying (page_cleanup.h) start from it; handed to
// makeTransparent as an owned Bitmap it is keyed in place.
Bitmap workingBitmap(std::unique_ptr<Graphic> picture, bool reduceTo16Bit);
Bitmap workingBitmap(const Graphic& picture, bool reduceTo16Bit);

// Runs the pipeline on `picture` and returns the result bitmap. Errors of any
// step pass to the caller after every intermediate image is released; the
// host has then seen whatever notices came before the failure. A picture
// without pixels raises Error.
Bitmap makeTransparent(const Graphic& picture, const TransparencyParams& params,
                       TransparencyHost& host,
                       const RandomInt& random = RandomInt());

// The same for a picture the caller hands over (null counts as empty), with
// the same result: its memory becomes the result's where it can (a 24-bit
// bitmap is worked on in place, a 32-bit one narrowed in place first), and
// anything else is released as soon as it has been drawn, so one image
// costs little more than its result.
Bitmap makeTransparent(std::unique_ptr<Graphic> picture,
                       const TransparencyParams& params, TransparencyHost& host,
                       const RandomInt& random = RandomInt());

}  // namespace velumbra
