/*
 * Keeps the source and target lists as distinct file paths with at most one selected entry. Paths
 * go between Qt text and file-system bytes through QFile's name encoding. Adding, selecting and
 * removing happen under a QSignalBlocker, so code-made changes raise no list signal.
 */
#include "app/file_lists.h"

#include <QFile>
#include <QListWidget>
#include <QSignalBlocker>

#include "toolkit/errors.h"
#include "toolkit/paths.h"
#include "toolkit/source_folder.h"

namespace velumbra::app {

// Pairs of description and patterns; the first pair joins every accepted pattern.
const QString kOpenPictureFilter = QStringLiteral(
    "All (*.gif;*.jpg;*.bmp;*.ico;*.emf;*.wmf;*.png;*.tiff;*.exif)|"
    "*.gif;*.jpg;*.bmp;*.ico;*.emf;*.wmf;*.png;*.tif;*.exif|"
    "GIF Image (*.gif)|*.gif|JPEG Image File (*.jpg)|*.jpg|"
    "Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|"
    "Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf|"
    "*.png|*.png|*.tiff|*.tif|*.exif|*.exif");

std::string toPath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

QString fromPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

bool appendUnique(QListWidget& list, const QString& path,
                  const FolderCaseProbe& ignoresCase) {
  const std::string added = toPath(path);
  for (int row = 0; row < list.count(); ++row) {
    // Linear scan comparing file-system paths, so one file named twice by a different spelling
    // that samePath accepts is still a duplicate.
    if (samePath(toPath(list.item(row)->text()), added, ignoresCase)) {
      return false;
    }
  }
  // Blocked only for the insertion; the scan above changes nothing.
  const QSignalBlocker quiet(list);
  list.addItem(path);
  return true;
}

int selectedRow(const QListWidget& list) {
  const QList<QListWidgetItem*> selected = list.selectedItems();
  return selected.isEmpty() ? -1 : list.row(selected.first());
}

void selectRow(QListWidget& list, int row) {
  const QSignalBlocker quiet(list);
  if (row < 0) {
    list.clearSelection();
    // Clearing the selection alone would leave a current row; -1 removes it as well.
    list.setCurrentRow(-1);
  } else {
    list.setCurrentRow(row);
  }
}

void selectFirstIfNone(QListWidget& list) {
  if (list.count() > 0 && selectedRow(list) < 0) selectRow(list, 0);
}

void removeSelected(QListWidget& list) {
  const int row = selectedRow(list);
  if (row < 0) return;
  {
    const QSignalBlocker quiet(list);
    // takeItem hands the item to the caller, so it is deleted here.
    delete list.takeItem(row);
  }
  // Whatever row the list made current after the removal, it ends with no selection.
  selectRow(list, -1);
}

void removeAll(QListWidget& list) {
  const QSignalBlocker quiet(list);
  list.clear();
}

std::string entryAt(const QListWidget& list, int row) {
  if (row < 0 || row >= list.count()) {
    // Raised for a row past the end, for example when entries were removed while a run handled
    // events.
    throw Error(formatMessage("List index out of bounds (%d)", row));
  }
  return toPath(list.item(row)->text());
}

void addFolderImages(QListWidget& list, const std::string& folder,
                     const FolderCaseProbe& ignoresCase) {
  for (const std::string& path :
       listSourceImages(withTrailingSeparator(folder))) {
    appendUnique(list, fromPath(path), ignoresCase);
  }
}

}  // namespace velumbra::app
