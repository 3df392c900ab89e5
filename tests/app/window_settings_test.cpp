#include "app/window_settings.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/processing_parameters.h"
#include "temp_folder.h"
#include "toolkit/errors.h"
#include "toolkit/pixel_limit.h"

namespace velumbra::app {
namespace {

TEST(WindowSettings, AMissingFileGivesEveryDefault) {
  TempFolder folder;
  const WindowSettings settings(folder.file("none/Velumbra.ini"));
  EXPECT_EQ(settings.outputFolder(), "");
  EXPECT_EQ(settings.fuzziness(), kFuzziness.defaultValue);
  EXPECT_EQ(settings.colorMode(1), 1);
  EXPECT_EQ(settings.displayColor(), Color{255});
  EXPECT_EQ(settings.sampleX(5), 5);
  EXPECT_EQ(settings.sampleY(6), 6);
  EXPECT_EQ(settings.maxPixels(), kDefaultMaxPixels);
}

TEST(WindowSettings, ReadsTheProfileWay) {
  TempFolder folder;
  const std::string path = folder.file("Velumbra.ini");
  writeText(path,
            "[OUTPUT]\ndir = \"/scans/out/\"\nmhd=0x20\ncb_color=1\n"
            "color=0xFF00\nx=-3\ny=junk\n[limits]\nmax_pixels=1000\n");
  const WindowSettings settings(path);
  EXPECT_EQ(settings.outputFolder(), "/scans/out/");
  EXPECT_EQ(settings.fuzziness(), 32);
  EXPECT_EQ(settings.colorMode(0), 1);
  EXPECT_EQ(settings.displayColor(), Color{0xFF00});
  EXPECT_EQ(settings.sampleX(5), -3);  // the spin box clamps it
  EXPECT_EQ(settings.sampleY(5), 5);
  EXPECT_EQ(settings.maxPixels(), 1000u);
  EXPECT_NE(settings.howToRaiseMaxPixels().find(
                "max_pixels=N in the [limits] section of " + path),
            std::string::npos);
}

TEST(WindowSettings, ABadColourRaisesAndABadBudgetKeepsTheDefault) {
  TempFolder folder;
  const std::string path = folder.file("Velumbra.ini");
  writeText(path, "[output]\ncolor=red\n[limits]\nmax_pixels=-5\n");
  const WindowSettings settings(path);
  try {
    settings.displayColor();
    FAIL() << "a colour that is no number was read";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "'red' is not a valid integer value");
  }
  EXPECT_EQ(settings.maxPixels(), kDefaultMaxPixels);
}

TEST(WindowSettings, SaveWritesTheSixValuesAndKeepsOtherLines) {
  TempFolder folder;
  const std::string path = folder.file("new/config/Velumbra.ini");
  std::filesystem::create_directories(folder.file("new/config"));
  writeText(path, "; mine\n[limits]\nmax_pixels=7\n");
  const WindowSettings settings(path);
  settings.save({"/out/", 40, 1, 0x123456, 8, 9});
  EXPECT_EQ(readText(path),
            "; mine\n[limits]\nmax_pixels=7\n[output]\ndir=/out/\nmhd=40\n"
            "cb_color=1\ncolor=1193046\nx=8\ny=9\n");
  EXPECT_EQ(settings.fuzziness(), 40);
  EXPECT_EQ(settings.maxPixels(), 7u);

  const WindowSettings fresh(folder.file("fresh/dir/Velumbra.ini"));
  fresh.save({"", 0, 0, 0, 1, 1});  // makes the folder first
  EXPECT_EQ(fresh.sampleX(5), 1);
}

}  // namespace
}  // namespace velumbra::app
