#include "app/window_settings.h"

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

}  // namespace

std::string WindowSettings::outputFolder() const {
  return profile_.readString(kSection, "dir", "");
}

int WindowSettings::fuzziness() const {
  return parseProfileInteger(
             profile_.readString(kSection, "mhd",
                                 std::to_string(kFuzziness.defaultValue)))
      .value_or(kFuzziness.defaultValue);
}

int WindowSettings::colorMode(int current) const {
  return profile_.readInteger(kSection, "cb_color", current);
}

Color WindowSettings::displayColor() const {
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

uint64_t WindowSettings::maxPixels() const {
  const std::string text = profile_.readString(kLimitsSection, kMaxPixelsKey, "");
  uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return kDefaultMaxPixels;
  return value;
}

std::string WindowSettings::howToRaiseMaxPixels() const {
  return std::string("raise it with ") + kMaxPixelsKey + "=N in the [" +
         kLimitsSection + "] section of " + path();
}

void WindowSettings::save(const Values& values) const {
  std::error_code ignored;
  std::filesystem::create_directories(
      std::filesystem::path(path()).parent_path(), ignored);
  Profile profile(path());
  profile.writeString(kSection, "dir", values.outputFolder);
  profile.writeString(kSection, "mhd", std::to_string(values.fuzziness));
  profile.writeInteger(kSection, "cb_color", values.colorMode);
  profile.writeString(kSection, "color",
                      std::to_string(static_cast<int32_t>(values.displayColor)));
  profile.writeInteger(kSection, "x", values.sampleX);
  profile.writeInteger(kSection, "y", values.sampleY);
}

}  // namespace velumbra::app
