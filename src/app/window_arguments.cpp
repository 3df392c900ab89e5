/*
 * Splits the window program's arguments into paths, a help request or a usage error, without
 * needing a QApplication. Arguments not starting with "-" become absolute, cleaned paths; Qt's own
 * options are recognised and skipped together with any value, so that QApplication can read them
 * later from the same command line.
 */
#include "app/window_arguments.h"

#include <QDir>
#include <array>

namespace velumbra::app {
namespace {

// QGuiApplication's and QApplication's own options, without the leading
// dash; Qt accepts them with one or two dashes, and those with a value also
// as "-name=value".
constexpr std::array kQtOptionsWithValue = {
    "platform",        "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "qwindowicon",        "qwindowtitle",  "session",
    "display",         "geometry",           "style",         "stylesheet",
    "qmljsdebugger"};
constexpr std::array kQtFlags = {"reverse", "nograb", "dograb", "widgetcount"};

// Exact, case-sensitive match of an option name against one of the lists.
template <size_t N>
bool listed(const std::array<const char*, N>& names, const QString& name) {
  for (const char* known : names) {
    if (name == QLatin1String(known)) return true;
  }
  return false;
}

}  // namespace

WindowArguments parseWindowArguments(const QStringList& arguments,
                                     const QString& workingFolder) {
  WindowArguments result;
  const QDir working(workingFolder);
  bool optionsEnded = false;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (optionsEnded || !argument.startsWith(QLatin1Char('-')) ||
        argument == QLatin1String("-")) {
      result.paths << QDir::cleanPath(working.absoluteFilePath(argument));
      continue;
    }
    if (argument == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    // "-help" with one dash is not among these and ends as an unknown option.
    if (argument == QLatin1String("-h") ||
        argument == QLatin1String("--help")) {
      result.help = true;
      continue;
    }
    // Drops one or two leading dashes and any "=value", so "--style=fusion" and "-style" both give
    // the name "style".
    QString name =
        argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    const bool valueAttached = equals >= 0;
    if (valueAttached) name.truncate(equals);
    if (listed(kQtOptionsWithValue, name)) {
      // Example: "-style fusion" skips "fusion"; a value-taking option given last moves past the
      // end and ends the loop.
      if (!valueAttached) ++i;  // its value is the next argument
      continue;
    }
    // A flag with an attached value, such as "-reverse=1", falls through to the usage error.
    if (!valueAttached && listed(kQtFlags, name)) continue;
    result.error = QStringLiteral(
                       "unknown option %1 (a file whose name starts "
                       "with \"-\" goes after \"--\")")
                       .arg(argument);
    // Parsing stops at the first unknown option; paths seen before it stay in the result.
    return result;
  }
  return result;
}

QString windowHelpText() {
  return QStringLiteral(
      "Usage: velumbra [OPTION]... [FILE|FOLDER]...\n"
      "Starts the Velumbra window and adds each FILE to its source list, and\n"
      "the png, gif, jpg, jpeg, bmp, ico, emf, wmf, exif and tif files of "
      "each\n"
      "FOLDER (no hidden files, no subfolders), as the buttons \"选择文件\" "
      "and\n"
      "\"选择文件夹\" do. Relative paths are taken from the current folder;\n"
      "paths that do not exist are named in a notice.\n"
      "\n"
      "Only one window runs per login session. When it already runs, a copy\n"
      "started with files hands them to that window, which comes to the\n"
      "front, and ends; one started without files just ends.\n"
      "\n"
      "  -h, --help   print this help and exit\n"
      "  --           every argument after it is a file or folder\n"
      "\n"
      "Qt's standard options (-style NAME, -platform NAME, -reverse, ...)\n"
      "are accepted too. The command line without a window is velumbra-cli\n"
      "(velumbra-cli --help).\n"
      "\n"
      "Exit status: 0, also for a copy that hands its files over; 1 when the\n"
      "files could not be handed to the running window; 2 for a usage "
      "error.\n");
}

}  // namespace velumbra::app
