// The window program's command line: image files and folders to add as
// sources, and --help. Qt's own options (-style fusion, -platform xcb, ...)
// are passed over here; QApplication takes them.
//
// Read before the instance check, without a QApplication, so that a second
// copy (which never makes one) sees the same files the first would.
#pragma once

#include <QString>
#include <QStringList>

namespace velumbra::app {

struct WindowArguments {
  // Absolute and cleaned, in the order given.
  QStringList paths;
  bool help = false;
  // A usage error ("unknown option -x"); empty when the line is good.
  QString error;
};

// `arguments` without the program name; relative paths are resolved against
// `workingFolder`. After "--" every argument is a path.
WindowArguments parseWindowArguments(const QStringList& arguments,
                                     const QString& workingFolder);

// What --help prints.
QString windowHelpText();

}  // namespace velumbra::app
