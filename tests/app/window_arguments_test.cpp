// The window program's command line.
#include "app/window_arguments.h"

#include <gtest/gtest.h>

namespace velumbra::app {
namespace {

// Each case is parsed against the working folder /home/u; relative paths are made absolute and
// normalised, so ../b.jpg gives /home/b.jpg and /scans/ loses its trailing slash.
TEST(WindowArguments, ReadsPathsHelpAndQtsOwnOptions) {
  // In the last case -style and --platform consume the next argument, -reverse takes none and
  // -stylesheet=s.qss carries its value inline, leaving a.png as the only path.
  const struct {
    QStringList arguments;
    QStringList paths;
    bool help;
  } cases[] = {
      {{}, {}, false},
      {{"a.png", "/scans/", "../b.jpg", "./c d.gif"},
       {"/home/u/a.png", "/scans", "/home/b.jpg", "/home/u/c d.gif"},
       false},
      {{"--help"}, {}, true},
      {{"a.png", "-h"}, {"/home/u/a.png"}, true},
      // After "--" an argument that looks like an option is a file.
      {{"--", "-x.png", "--help"}, {"/home/u/-x.png", "/home/u/--help"}, false},
      {{"-"}, {"/home/u/-"}, false},
      // Qt's options and their values are not files.
      {{"-style", "fusion", "a.png", "--platform", "xcb", "-reverse",
        "-stylesheet=s.qss", "-qwindowtitle", "T"},
       {"/home/u/a.png"},
       false},
  };
  for (const auto& c : cases) {
    const WindowArguments read = parseWindowArguments(c.arguments, "/home/u");
    EXPECT_EQ(read.paths, c.paths) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(read.help, c.help) << c.arguments.join(' ').toStdString();
    // Asking for help is a flag, not an error, and none of these inputs sets error.
    EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
  }
}

// -reverse=1 fails because -reverse takes no value, unlike the -stylesheet=... form.
TEST(WindowArguments, AnUnknownOptionIsAUsageError) {
  for (const QStringList& arguments :
       {QStringList{"-x"}, QStringList{"a.png", "--open"},
        QStringList{"-reverse=1"}}) {
    const WindowArguments read = parseWindowArguments(arguments, "/home/u");
    // The message must name the offending argument, which is the last one in each list.
    EXPECT_TRUE(read.error.contains(arguments.last()))
        << read.error.toStdString();
  }
}

}  // namespace
}  // namespace velumbra::app
