/*
 * Tests WindowSettings against INI files written in a temp folder: defaults for a missing file,
 * lenient reading, values that throw or fall back, and saving that keeps other lines while writing
 * the six output values and the later options. Each read goes back to the file, so values written
 * by save, or by writeText behind the object, show up in the same object.
 */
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
  // The folder none/ does not exist either; getters taking an argument return that argument as
  // their default.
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
  // The section name matches in any case, spaces around = and the quotes are dropped, and 0x20
  // reads as 32.
  writeText(path,
            "[OUTPUT]\ndir = \"/scans/out/\"\nmhd=0x20\ncb_color=1\n"
            "color=0xFF00\nx=-3\ny=junk\n[limits]\nmax_pixels=1000\n");
  const WindowSettings settings(path);
  EXPECT_EQ(settings.outputFolder(), "/scans/out/");
  EXPECT_EQ(settings.fuzziness(), 32);
  EXPECT_EQ(settings.colorMode(0), 1);
  EXPECT_EQ(settings.displayColor(), Color{0xFF00});
  EXPECT_EQ(settings.sampleX(5), -3);  // the spin box clamps it
  // y=junk is not a number, so the argument 5 comes back.
  EXPECT_EQ(settings.sampleY(5), 5);
  EXPECT_EQ(settings.maxPixels(), 1000u);
  // The hint names the key, the section and this file's path.
  EXPECT_NE(settings.howToRaiseMaxPixels().find(
                "max_pixels=N in the [limits] section of " + path),
            std::string::npos);
}

TEST(WindowSettings, ABadColourRaisesAndABadBudgetKeepsTheDefault) {
  TempFolder folder;
  const std::string path = folder.file("Velumbra.ini");
  writeText(path, "[output]\ncolor=red\n[limits]\nmax_pixels=-5\n");
  const WindowSettings settings(path);
  // The bad colour throws only when it is read, not when the settings object is made.
  try {
    settings.displayColor();
    FAIL() << "a colour that is no number was read";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "'red' is not a valid integer value");
  }
  // -5 is no valid pixel count, so the default stays.
  EXPECT_EQ(settings.maxPixels(), kDefaultMaxPixels);
}

TEST(WindowSettings, SaveWritesTheSixValuesAndKeepsOtherLines) {
  TempFolder folder;
  const std::string path = folder.file("new/config/Velumbra.ini");
  std::filesystem::create_directories(folder.file("new/config"));
  writeText(path, "; mine\n[limits]\nmax_pixels=7\n");
  const WindowSettings settings(path);
  // Fields in order: folder, fuzziness, colour mode, colour, sample x and y; 0x123456 is written
  // in decimal as 1193046, and [output] is appended after the kept lines.
  settings.save({"/out/", 40, 1, 0x123456, 8, 9});
  EXPECT_EQ(readText(path),
            "; mine\n[limits]\nmax_pixels=7\n[output]\ndir=/out/\nmhd=40\n"
            "cb_color=1\ncolor=1193046\nx=8\ny=9\n");
  EXPECT_EQ(settings.fuzziness(), 40);
  EXPECT_EQ(settings.maxPixels(), 7u);

  const WindowSettings fresh(folder.file("fresh/dir/Velumbra.ini"));
  // Saving to a path whose folders do not exist creates them.
  fresh.save({"", 0, 0, 0, 1, 1});  // makes the folder first
  EXPECT_EQ(fresh.sampleX(5), 1);
}

TEST(WindowSettings, TheLaterOptionsRoundTripAndAnOldFileGivesTheirDefaults) {
  TempFolder folder;
  const std::string path = folder.file("Velumbra.ini");
  // Written by a program before the options: every option is its default.
  writeText(path, "[output]\ndir=/out/\nmhd=40\ncb_color=1\ncolor=255\nx=8\ny=9\n");
  const WindowSettings settings(path);
  const WindowSettings::Options defaults;
  const WindowSettings::Options old = settings.options();
  EXPECT_FALSE(old.livePreview || old.autoPaper || old.softEdges ||
               old.despeckle || old.deskew);
  EXPECT_EQ(old.despeckleSize, defaults.despeckleSize);
  EXPECT_EQ(old.previewBackground, defaults.previewBackground);
  EXPECT_EQ(old.previewBackgroundColor, defaults.previewBackgroundColor);

  // Options at their defaults leave an old file as it was.
  settings.saveOptions(defaults);
  EXPECT_EQ(readText(path), "[output]\ndir=/out/\nmhd=40\ncb_color=1\ncolor=255\nx=8\ny=9\n");
  // Fields in order: live preview, auto paper, soft edges, despeckle, despeckle size, deskew,
  // preview background and its colour.
  settings.saveOptions({true, true, false, true, 40, true, 1, 0x102030});
  const WindowSettings::Options read = settings.options();
  EXPECT_TRUE(read.livePreview && read.autoPaper && read.despeckle && read.deskew);
  EXPECT_FALSE(read.softEdges);
  EXPECT_EQ(read.despeckleSize, 40);
  EXPECT_EQ(read.previewBackground, 1);
  EXPECT_EQ(read.previewBackgroundColor, Color{0x102030});
  // The six values stay as they were, for older programs too.
  EXPECT_EQ(settings.fuzziness(), 40);
  EXPECT_EQ(settings.sampleY(0), 9);
  // New options go after the six values, live_preview first.
  EXPECT_NE(readText(path).find("mhd=40\ncb_color=1\ncolor=255\nx=8\ny=9\n"
                                "live_preview=1\n"),
            std::string::npos);
  // Turned back to its default, a written option stays written.
  WindowSettings::Options off = read;
  off.livePreview = false;
  settings.saveOptions(off);
  EXPECT_NE(readText(path).find("live_preview=0\n"), std::string::npos);
  EXPECT_FALSE(settings.options().livePreview);

  // Junk gives the default, numbers out of range are clamped.
  writeText(path, "[output]\nlive_preview=yes\ndespeckle_size=1\npreview_background=9\n");
  const WindowSettings::Options odd = settings.options();
  EXPECT_FALSE(odd.livePreview);
  EXPECT_EQ(odd.despeckleSize, kDespeckleSizeMinimum);
  EXPECT_EQ(odd.previewBackground, 2);
}

}  // namespace
}  // namespace velumbra::app
