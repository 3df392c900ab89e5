/*
 * Starts outside desktop programs for the window and builds the notices shown when none is found.
 * A folder opens through the desktop's default handler when xdg-mime names one, else in the first
 * file manager found from a fixed list. A picture opens in the first paint program found, else
 * through the desktop handler. Programs are looked up on the search path in list order. The
 * notices suggest Debian packages drawn from the same lists.
 */
#include "app/launcher.h"

#include <QDesktopServices>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace velumbra::app {
namespace {

// Long enough for xdg-mime's shell script on a busy machine, short enough
// that a hung helper does not freeze the window for long.
constexpr int kQueryTimeoutMs = 3000;

// "nautilus、dolphin、thunar 或 pcmanfm".
QString packageList(const std::vector<DesktopProgram>& programs, size_t count) {
  QStringList packages;
  for (size_t i = 0; i < programs.size() && i < count; ++i) {
    packages << programs[i].package;
  }
  // Needs at least one package; the last is joined with " 或 ", the rest with "、", so three paint
  // programs give "kolourpaint、pinta 或 gimp".
  const QString last = packages.takeLast();
  return packages.join(QStringLiteral("、")) + QStringLiteral(" 或 ") + last;
}

bool openWithDesktop(const QString& path, const QString& mimeType) {
  // openUrl runs only when a default handler exists, and its own result also counts.
  return desktopHasHandlerFor(mimeType) &&
         QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

}  // namespace

const std::vector<DesktopProgram>& paintPrograms() {
  // Built once on first use; the order is the order of preference.
  static const std::vector<DesktopProgram> programs = {
      {QStringLiteral("kolourpaint"), QStringLiteral("kolourpaint")},
      {QStringLiteral("pinta"), QStringLiteral("pinta")},
      {QStringLiteral("gimp"), QStringLiteral("gimp")},
  };
  return programs;
}

const std::vector<DesktopProgram>& fileManagers() {
  static const std::vector<DesktopProgram> programs = {
      {QStringLiteral("nautilus"), QStringLiteral("nautilus")},
      {QStringLiteral("dolphin"), QStringLiteral("dolphin")},
      {QStringLiteral("thunar"), QStringLiteral("thunar")},
      {QStringLiteral("pcmanfm"), QStringLiteral("pcmanfm")},
      {QStringLiteral("pcmanfm-qt"), QStringLiteral("pcmanfm-qt")},
      {QStringLiteral("nemo"), QStringLiteral("nemo")},
      {QStringLiteral("caja"), QStringLiteral("caja")},
  };
  return programs;
}

QString findProgram(const std::vector<DesktopProgram>& programs) {
  for (const DesktopProgram& program : programs) {
    // The first command found on the search path wins, and its full path is returned.
    const QString found = QStandardPaths::findExecutable(program.command);
    if (!found.isEmpty()) return found;
  }
  return QString();
}

QString findPaintProgram() { return findProgram(paintPrograms()); }

bool desktopHasHandlerFor(const QString& mimeType) {
  const QString query =
      QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  // Both helpers must be on the search path, else no handler counts as present.
  if (query.isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
    return false;
  }
  QProcess process;
  // With standard input from the null device the helper cannot wait on input, and its error output
  // is discarded.
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(query,
                {QStringLiteral("query"), QStringLiteral("default"), mimeType});
  // A helper that exceeds the timeout is killed and then reaped.
  if (!process.waitForFinished(kQueryTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    return false;
  }
  // A handler counts only after a normal exit with code 0 and non-empty output.
  return process.exitStatus() == QProcess::NormalExit &&
         process.exitCode() == 0 &&
         !process.readAllStandardOutput().trimmed().isEmpty();
}

QString noFileManagerNotice() {
  return QStringLiteral(
             "没有找到文件管理器, 无法打开输出目录.\n"
             "请安装一个文件管理器, 例如 Debian 软件包 ") +
         packageList(fileManagers(), 4) + QStringLiteral(".");
}

QString noPaintProgramNotice() {
  return QStringLiteral(
             "没有找到画图程序, 无法打开图片.\n"
             "请安装一个画图程序, 例如 Debian 软件包 ") +
         packageList(paintPrograms(), paintPrograms().size()) +
         QStringLiteral(".");
}

bool DesktopLauncher::openFolder(const QString& folder) {
  if (openWithDesktop(folder, QStringLiteral("inode/directory"))) return true;
  const QString manager = findProgram(fileManagers());
  // The file manager is started detached, not as a child this window waits on.
  return !manager.isEmpty() && QProcess::startDetached(manager, {folder});
}

bool DesktopLauncher::openInPaintProgram(const QString& file) {
  const QString program = findPaintProgram();
  // A paint program is preferred to the desktop handler, the reverse of the order used for
  // folders.
  if (!program.isEmpty()) return QProcess::startDetached(program, {file});
  return openWithDesktop(file, QMimeDatabase().mimeTypeForFile(file).name());
}

}  // namespace velumbra::app
