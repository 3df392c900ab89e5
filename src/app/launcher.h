// Handing a folder or a picture to other programs: the desktop's file
// manager and a paint program. The window reaches them only through this
// interface, so tests can see what would have been started, and it tells
// the user when the desktop has no program for the job.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace velumbra::app {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Shows `folder` in the desktop's file manager. False when the desktop
  // has none: nothing was started.
  virtual bool openFolder(const QString& folder) = 0;
  // Opens the picture `file` in a paint program. True once a program was
  // started (whether it then opens the file is not examined); false when
  // there is no program for it.
  virtual bool openInPaintProgram(const QString& file) = 0;
};

// A program looked for on PATH and the Debian package that provides it.
struct DesktopProgram {
  QString command;
  QString package;
};

// The paint programs looked for on PATH, in order of preference.
const std::vector<DesktopProgram>& paintPrograms();
// File managers started directly when the desktop names no handler for
// folders, in order of preference.
const std::vector<DesktopProgram>& fileManagers();

// Full path of the first of `programs` found on PATH; "" if none.
QString findProgram(const std::vector<DesktopProgram>& programs);
// The same for paintPrograms().
QString findPaintProgram();

// True when the desktop names a default application for the MIME type
// (`xdg-mime query default TYPE` prints one, and xdg-open is there to
// start it).
bool desktopHasHandlerFor(const QString& mimeType);

// The notices shown when nothing could take the folder or the picture: what
// is missing and which Debian packages provide it.
QString noFileManagerNotice();
QString noPaintProgramNotice();

// The desktop's own. A folder goes to the application the desktop names
// for folders (QDesktopServices with a local-file URL), else to the first
// of fileManagers() on PATH. A picture goes to the first of
// paintPrograms() on PATH, else to the desktop's application for its type.
// Programs are started detached with the path as their one argument,
// never through a shell, so blanks and quotes in it reach them unchanged.
class DesktopLauncher : public Launcher {
 public:
  bool openFolder(const QString& folder) override;
  bool openInPaintProgram(const QString& file) override;
};

}  // namespace velumbra::app
