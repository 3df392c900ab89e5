// Handing a folder or a picture to other programs: the desktop's file
// manager and a paint program. The window reaches them only through this
// interface, so tests can see what would have been started.
#pragma once

#include <QString>
#include <QStringList>

namespace velumbra::app {

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Shows `folder` in the desktop's file manager.
  virtual void openFolder(const QString& folder) = 0;
  // Opens the picture `file` in a paint program. Whether the program
  // started is not examined.
  virtual void openInPaintProgram(const QString& file) = 0;
};

// The paint programs looked for on PATH, in order of preference.
inline const QStringList kPaintPrograms = {QStringLiteral("kolourpaint"),
                                           QStringLiteral("pinta"),
                                           QStringLiteral("gimp")};

// Full path of the first of kPaintPrograms found on PATH; "" if none.
QString findPaintProgram();

// The desktop's own: QDesktopServices for the folder (a local-file URL)
// and, without a paint program on PATH, for the picture; the paint program
// is started detached with the file as its one argument, never through a
// shell, so blanks and quotes in the path reach it unchanged.
class DesktopLauncher : public Launcher {
 public:
  void openFolder(const QString& folder) override;
  void openInPaintProgram(const QString& file) override;
};

}  // namespace velumbra::app
