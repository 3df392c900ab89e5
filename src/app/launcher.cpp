#include "app/launcher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace velumbra::app {

QString findPaintProgram() {
  for (const QString& name : kPaintPrograms) {
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty()) return found;
  }
  return QString();
}

void DesktopLauncher::openFolder(const QString& folder) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void DesktopLauncher::openInPaintProgram(const QString& file) {
  const QString program = findPaintProgram();
  if (program.isEmpty()) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(file));
    return;
  }
  QProcess::startDetached(program, {file});
}

}  // namespace velumbra::app
