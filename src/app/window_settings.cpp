/*
 * Reads and writes the window's remembered values and options, all in the [output] section except
 * the pixel limit in [limits]. Each getter reads the file afresh through profile_, falling back to
 * a default or the caller's current value; save and saveOptions open a fresh Profile on the same
 * path, make its folder first, and rewrite the file key by key.
 */
#include "app/window_settings.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "engine/processing_parameters.h"
#include "toolkit/pixel_limit.h"

namespace velumbra::app {
namespace {

constexpr const char* kSection = "output";
constexpr const char* kLimitsSection = "limits";
constexpr const char* kMaxPixelsKey = "max_pixels";

// The options' keys and their ranges.
constexpr const char* kLivePreviewKey = "live_preview";
constexpr const char* kAutoPaperKey = "auto_paper";
constexpr const char* kSoftEdgesKey = "soft_edges";
constexpr const char* kDespeckleKey = "despeckle";
constexpr const char* kDespeckleSizeKey = "despeckle_size";
constexpr const char* kDeskewKey = "deskew";
constexpr const char* kPreviewBackgroundKey = "preview_background";
constexpr const char* kPreviewBackgroundColorKey = "preview_background_color";
// Highest preview background number; readings are clamped to 0 through this.
constexpr int kLastPreviewBackground = 2;

void makeFolderOf(const std::string& path) {
  std::error_code ignored;
  // Errors are ignored here; a folder that could not be made shows up as the FileError of the
  // first write.
  std::filesystem::create_directories(
      std::filesystem::path(path).parent_path(), ignored);
}

}  // namespace

std::string WindowSettings::outputFolder() const {
  return profile_.readString(kSection, "dir", "");
}

int WindowSettings::fuzziness() const {
  // A missing key and a text that does not convert both give kFuzziness.defaultValue.
  return parseProfileInteger(
             profile_.readString(kSection, "mhd",
                                 std::to_string(kFuzziness.defaultValue)))
      .value_or(kFuzziness.defaultValue);
}

int WindowSettings::colorMode(int current) const {
  return profile_.readInteger(kSection, "cb_color", current);
}

Color WindowSettings::displayColor() const {
  // Unlike the other getters, a text that does not convert raises Error through toProfileInteger.
  return static_cast<Color>(
      toProfileInteger(profile_.readString(
          kSection, "color", std::to_string(kDefaultDisplayColor))));
}

int WindowSettings::sampleX(int current) const {
  return profile_.readInteger(kSection, "x", current);
}

int WindowSettings::sampleY(int current) const {
  return profile_.readInteger(kSection, "y", current);
}

WindowSettings::Options WindowSettings::options() const {
  const Options defaults;
  Options options;
  const auto flag = [this](const char* key, bool fallback) {
    // Any nonzero number reads as on, so "2" is on and "0" off.
    return profile_.readInteger(kSection, key, fallback ? 1 : 0) != 0;
  };
  options.livePreview = flag(kLivePreviewKey, defaults.livePreview);
  options.autoPaper = flag(kAutoPaperKey, defaults.autoPaper);
  options.softEdges = flag(kSoftEdgesKey, defaults.softEdges);
  options.despeckle = flag(kDespeckleKey, defaults.despeckle);
  // Example: despeckle_size=0 reads as kDespeckleSizeMinimum, and a value over kDespeckle.maximum
  // reads as that maximum.
  options.despeckleSize = std::clamp(
      profile_.readInteger(kSection, kDespeckleSizeKey, defaults.despeckleSize),
      kDespeckleSizeMinimum, kDespeckle.maximum);
  options.deskew = flag(kDeskewKey, defaults.deskew);
  options.previewBackground =
      std::clamp(profile_.readInteger(kSection, kPreviewBackgroundKey,
                                      defaults.previewBackground),
                 0, kLastPreviewBackground);
  options.previewBackgroundColor =
      static_cast<Color>(profile_.readInteger(
          kSection, kPreviewBackgroundColorKey,
          static_cast<int32_t>(defaults.previewBackgroundColor))) &
      0xFFFFFF;
  return options;
}

uint64_t WindowSettings::maxPixels() const {
  const std::string text = profile_.readString(kLimitsSection, kMaxPixelsKey, "");
  uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  // Only a whole unsigned decimal text counts: "", "-5", "5e6" or "12abc" give kDefaultMaxPixels,
  // while "0" is returned as 0.
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return kDefaultMaxPixels;
  return value;
}

std::string WindowSettings::howToRaiseMaxPixels() const {
  // Example text: "raise it with max_pixels=N in the [limits] section of " followed by the
  // settings file path.
  return std::string("raise it with ") + kMaxPixelsKey + "=N in the [" +
         kLimitsSection + "] section of " + path();
}

void WindowSettings::save(const Values& values) const {
  makeFolderOf(path());
  Profile profile(path());
  // Each write rewrites the whole file; a FileError stops the remaining writes, leaving earlier
  // ones in place.
  profile.writeString(kSection, "dir", values.outputFolder);
  profile.writeString(kSection, "mhd", std::to_string(values.fuzziness));
  profile.writeInteger(kSection, "cb_color", values.colorMode);
  // Stored as a signed decimal, the form displayColor reads back.
  profile.writeString(kSection, "color",
                      std::to_string(static_cast<int32_t>(values.displayColor)));
  profile.writeInteger(kSection, "x", values.sampleX);
  profile.writeInteger(kSection, "y", values.sampleY);
}

// An option is written once it differs from its default, or when the file
// has it already (to record that it was turned back): a user who never
// touches the options keeps the file the six values make.
void WindowSettings::saveOptions(const Options& options) const {
  const Options defaults;
  makeFolderOf(path());
  Profile profile(path());
  const auto put = [&profile](const char* key, int32_t value, int32_t fallback) {
    // readString returns this marker only when the key is missing, unless the file holds the
    // marker itself.
    constexpr const char* kAbsent = "\x01";
    if (value != fallback ||
        profile.readString(kSection, key, kAbsent) != kAbsent) {
      profile.writeInteger(kSection, key, value);
    }
  };
  // Bools pass as 0 or 1. Example: despeckle switched on and later off again writes despeckle=0,
  // because the key is already there.
  put(kLivePreviewKey, options.livePreview, defaults.livePreview);
  put(kAutoPaperKey, options.autoPaper, defaults.autoPaper);
  put(kSoftEdgesKey, options.softEdges, defaults.softEdges);
  put(kDespeckleKey, options.despeckle, defaults.despeckle);
  put(kDespeckleSizeKey, options.despeckleSize, defaults.despeckleSize);
  put(kDeskewKey, options.deskew, defaults.deskew);
  put(kPreviewBackgroundKey, options.previewBackground,
      defaults.previewBackground);
  put(kPreviewBackgroundColorKey,
      static_cast<int32_t>(options.previewBackgroundColor),
      static_cast<int32_t>(defaults.previewBackgroundColor));
}

}  // namespace velumbra::app
