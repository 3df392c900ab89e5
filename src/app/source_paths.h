// Sources that come from the desktop rather than from the window's own
// dialogs: the window program's command line, files dropped on the source
// list, and files handed over by a second copy (app/file_handoff.h). They
// are added as "选择文件" and "选择文件夹" add them.
#pragma once

#include <QString>
#include <QStringList>
#include <Qt>

class QDropEvent;
class QListWidget;
class QMimeData;

namespace velumbra::app {

// Adds each path to the source list in order: a folder adds its accepted
// images (addFolderImages), anything else is appended unless the list holds
// it already. A list that gains entries without a selection selects its
// first entry, without preview. Returns the paths that do not exist; they
// are not added.
QStringList addSourcePaths(QListWidget& list, const QStringList& paths);

// The notice that names sources that could not be added (at most ten, then
// how many more).
QString missingSourcesText(const QStringList& missing);

// The local files and folders among the URLs of a drag; empty when there
// are none.
QStringList localPathsOf(const QMimeData* data);

// How a drag of `possible` actions is taken: a copy, else a link, never a
// move (the file manager would then delete the user's file); IgnoreAction
// when neither is offered.
Qt::DropAction sourceDropAction(Qt::DropActions possible);

}  // namespace velumbra::app
