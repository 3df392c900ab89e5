/*
 * Sorts dropped, handed-over or command-line paths into folders, files and missing paths for the
 * source list, words the notice for the missing ones, and picks the action taken for a drag.
 */
#include "app/source_paths.h"

#include <QListWidget>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "app/file_lists.h"

namespace velumbra::app {
namespace {

constexpr int kMissingShown = 10;

}  // namespace

QStringList addSourcePaths(QListWidget& list, const QStringList& paths) {
  QStringList missing;
  for (const QString& path : paths) {
    const std::string name = toPath(path);
    std::error_code error;
    // status follows links and reports a path it cannot read as not existing, so such a path lands
    // in the missing list.
    const auto status = std::filesystem::status(name, error);
    if (std::filesystem::is_directory(status)) {
      addFolderImages(list, name);
    } else if (std::filesystem::exists(status)) {
      appendUnique(list, path);
    } else {
      missing << path;
    }
  }
  selectFirstIfNone(list);
  return missing;
}

QString missingSourcesText(const QStringList& missing) {
  QString text = QStringLiteral("以下文件不存在,未加入列表:");
  for (const QString& path : missing.mid(0, kMissingShown)) {
    text += QLatin1Char('\n') + path;
  }
  if (missing.size() > kMissingShown) {
    // Example: 13 missing paths list the first 10 and then a line with the remaining 3.
    text +=
        QStringLiteral("\n……另有 %1 个").arg(missing.size() - kMissingShown);
  }
  return text;
}

QStringList localPathsOf(const QMimeData* data) {
  QStringList paths;
  if (!data || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  return paths;
}

Qt::DropAction sourceDropAction(Qt::DropActions possible) {
  if (possible & Qt::CopyAction) return Qt::CopyAction;
  if (possible & Qt::LinkAction) return Qt::LinkAction;
  return Qt::IgnoreAction;
}

}  // namespace velumbra::app
