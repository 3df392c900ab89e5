// Every processing parameter declared once: its name as users read it, its
// range and its default. The engine's TransparencyParams takes its defaults
// from here, the window builds its spin boxes and lists from here, and the
// command line checks its options against these ranges and prints them in
// --help, so the front ends cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "toolkit/pixel_format.h"

namespace velumbra {

// A whole-number parameter: the values from minimum to maximum.
struct IntParameter {
  std::string_view name;
  int minimum;
  int maximum;
  int defaultValue;
  constexpr bool contains(long long value) const {
    return value >= minimum && value <= maximum;
  }
  constexpr int clamp(int value) const {
    return value < minimum ? minimum : value > maximum ? maximum : value;
  }
};

// Tolerance of the colour key ("分辨模糊参数").
inline constexpr IntParameter kFuzziness{"fuzziness", 0, 255, 35};
// The sample point on the paper ("图像颜色采样坐标"), in pixels; a point
// outside the picture is replaced by a random one within this range.
inline constexpr IntParameter kSampleX{"sample point x", 1, 10000, 5};
inline constexpr IntParameter kSampleY{"sample point y", 1, 10000, 5};

// Pieces of ink smaller than this many pixels that stand alone on paper are
// removed after keying (0: none are).
inline constexpr IntParameter kDespeckle{"despeckle", 0, 100000, 0};

// The binarisation levels ("二值化阀值") in the order the window lists them.
inline constexpr std::array<std::string_view, 10> kThresholdLevels = {
    "0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0"};
inline constexpr size_t kDefaultThresholdIndex = 7;  // "0.8"

// The colour modes ("颜色处理"), as the window's list indexes them.
enum ColorMode : int {
  kPaintInDisplayColor = 0,  // binarise, paint what stays in the display colour
  kKeepColors = 1,           // keep the picture's own colours
};
inline constexpr int kDefaultColorMode = kPaintInDisplayColor;

// The colour binarised ink is painted in ("图像显示颜色").
inline constexpr Color kDefaultDisplayColor = rgb(255, 0, 0);

}  // namespace velumbra
