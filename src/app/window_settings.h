// The values the window keeps between runs, in the settings file
// (Velumbra.ini): six in section "output", written when the window closes,
// the options of the live preview and the automatic clean-up beside them,
// and the pixel budget "max_pixels" in section "limits", only ever read.
//
// Reads follow the profile rules (app/profile.h). Each read is its own call,
// so the window applies them in its own order: a colour that is not a whole
// number stops the reads that come after it.
#pragma once

#include <cstdint>
#include <string>

#include "app/profile.h"
#include "engine/processing_parameters.h"
#include "toolkit/pixel_format.h"

namespace velumbra::app {

// "去除斑点" removes pieces smaller than its size; below 2 it would remove
// nothing.
inline constexpr int kDespeckleSizeMinimum = 2;

class WindowSettings {
 public:
  // The six values as the window's controls hold them.
  struct Values {
    std::string outputFolder;  // "dir"
    int fuzziness = 0;         // "mhd"
    int colorMode = 0;         // "cb_color": the colour-mode list's index
    Color displayColor = 0;    // "color"
    int sampleX = 0;           // "x"
    int sampleY = 0;           // "y"
  };

  // The options the window added later, each in its own key of section
  // "output"; a file without them (written by an older program) gives these
  // defaults, and older programs leave the keys alone.
  struct Options {
    bool livePreview = false;   // "live_preview": "实时预览"
    bool autoPaper = false;     // "auto_paper": "自动取样"
    bool softEdges = false;     // "soft_edges": "柔化边缘"
    bool despeckle = false;     // "despeckle": "去除斑点"
    int despeckleSize = 12;     // "despeckle_size": its size in pixels
    bool deskew = false;        // "deskew": "自动纠偏"
    int previewBackground = 0;  // "preview_background": PreviewBackground
    Color previewBackgroundColor = 0xFFFFFF;  // "preview_background_color"
  };

  explicit WindowSettings(std::string path) : profile_(std::move(path)) {}
  const std::string& path() const { return profile_.path(); }

  // "" when missing.
  std::string outputFolder() const;
  // A whole number (decimal or 0x hex), else the declared default
  // (engine/processing_parameters.h); the spin box clamps it to its range.
  int fuzziness() const;
  // `current` when missing or not a number.
  int colorMode(int current) const;
  // Default kDefaultDisplayColor. A value that is not a whole number raises Error
  // "'<text>' is not a valid integer value".
  Color displayColor() const;
  int sampleX(int current) const;
  int sampleY(int current) const;
  // Each option from its key; a missing key or a text that is no whole
  // number gives the default, a number outside an option's range is
  // clamped to it (any number but 0 ticks a box).
  Options options() const;
  // The pixel budget (0: no limit); the default when missing or not a
  // plain decimal number.
  uint64_t maxPixels() const;
  // How a user raises the budget, for the refusal's message.
  std::string howToRaiseMaxPixels() const;

  // Writes the six values, keeping every other line of the file, after
  // making the file's folder (new accounts have no configuration folder).
  // Raises FileError "Unable to write to <path>" when it cannot.
  void save(const Values& values) const;
  // Writes the options the same way; an option at its default only when
  // the file holds it already, so that a file stays as the six values make
  // it until an option is used.
  void saveOptions(const Options& options) const;

 private:
  Profile profile_;
};

}  // namespace velumbra::app
