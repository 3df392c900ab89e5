// The source and target lists: full paths in the order of adding, no two
// naming the same file (toolkit/paths.h samePath: letter case counts unless
// the folder's file system ignores it), at most one selected entry.
// Changes made here raise no list signal, so that choosing an entry from
// code never previews it.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

#include "toolkit/folder_case.h"

class QListWidget;

namespace velumbra::app {

// The open-picture dialog's filter ("description|patterns" pairs).
extern const QString kOpenPictureFilter;

// Paths between Qt's text and the file system's bytes (UTF-8).
std::string toPath(const QString& path);
QString fromPath(const std::string& path);

// Appends `path` unless an entry names the same file by samePath; true if
// appended.
bool appendUnique(QListWidget& list, const QString& path,
                  const FolderCaseProbe& ignoresCase = folderIgnoresCase);

// Row of the selected entry, -1 when none is selected.
int selectedRow(const QListWidget& list);
// Selects the entry at `row` (-1: none).
void selectRow(QListWidget& list, int row);
// Selects the first entry when there are entries and none is selected.
void selectFirstIfNone(QListWidget& list);

// Removes the selected entry and leaves the list without selection; does
// nothing when none is selected.
void removeSelected(QListWidget& list);
void removeAll(QListWidget& list);

// The text of entry `row` as it is now. A row the list no longer has (it was
// shortened while a run went through it) raises the list's index error.
std::string entryAt(const QListWidget& list, int row);

// Adds the accepted images of `folder` (toolkit/source_folder.h) that the
// list does not hold yet; a folder without a closing "/" gets one.
void addFolderImages(QListWidget& list, const std::string& folder,
                     const FolderCaseProbe& ignoresCase = folderIgnoresCase);

}  // namespace velumbra::app
