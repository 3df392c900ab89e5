/*
 * Shows the program's modal dialogs through Qt, each parented to the owner window kept at
 * construction, and turns a cancelled dialog into an empty list, false or nullopt. qtFileFilter
 * converts the program's "description|patterns" filters into Qt's form for the open and save
 * dialogs.
 */
#include "app/qt_dialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QMessageBox>

#include "app/about_box.h"

namespace velumbra::app {

// Notices and the question carry no icon: only the error box has one.
void QtDialogs::notice(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, kNoticeTitle, text, QMessageBox::Ok,
                  owner_);
  box.exec();
}

bool QtDialogs::question(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, kNoticeTitle, text,
                  QMessageBox::Ok | QMessageBox::Cancel, owner_);
  box.setDefaultButton(QMessageBox::Ok);
  // Only the Ok button gives true; Cancel or closing the box gives false.
  return box.exec() == QMessageBox::Ok;
}

QStringList QtDialogs::openFiles(const FileDialogRequest& request) {
  return QFileDialog::getOpenFileNames(owner_, request.title, QString(),
                                       qtFileFilter(request.filter));
}

std::optional<QString> QtDialogs::chooseFolder(const QString& title) {
  const QString folder =
      QFileDialog::getExistingDirectory(owner_, title, QString());
  // Qt returns an empty string when the dialog is cancelled.
  if (folder.isEmpty()) return std::nullopt;
  return folder;
}

std::optional<QString> QtDialogs::saveFile(const FileDialogRequest& request) {
  // A dialog object is built rather than using the static function, so that a name typed without
  // an extension gets request.defaultSuffix.
  QFileDialog dialog(owner_, request.title, QString(),
                     qtFileFilter(request.filter));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix(request.defaultSuffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog.selectedFiles().first();
}

std::optional<QColor> QtDialogs::chooseColor(const QColor& initial) {
  const QColor chosen = QColorDialog::getColor(initial, owner_);
  // Qt returns an invalid colour when the dialog is cancelled.
  if (!chosen.isValid()) return std::nullopt;
  return chosen;
}

void QtDialogs::about() {
  AboutBox box(owner_);
  box.exec();
}

void QtDialogs::error(const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, owner_);
  box.exec();
}

QString qtFileFilter(const QString& pairs) {
  const QStringList parts = pairs.split(QLatin1Char('|'));
  QStringList filters;
  // Parts are taken two at a time and an unpaired last part is dropped. Example: "Images
  // (*.png)|*.png;*.jpg|All|*" gives "Images (*.png *.jpg);;All (*)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    if (description.endsWith(QLatin1Char(')'))) {
      const qsizetype open = description.lastIndexOf(QLatin1Char('('));
      if (open >= 0) description = description.left(open).trimmed();
    }
    const QString patterns =
        parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts).join(' ');
    // An empty description shows the patterns themselves, e.g. "*.png (*.png)".
    filters << (description.isEmpty() ? patterns : description) + " (" +
                   patterns + ")";
  }
  return filters.join(";;");
}

}  // namespace velumbra::app
