// Every message box and common dialog the window shows goes through this
// interface: the program uses Qt's dialogs (QtDialogs), tests a scripted
// stand-in that answers from a queue and records what was shown, so that no
// test ever waits on a modal box.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

namespace velumbra::app {

// Title of every notice and question.
inline const QString kNoticeTitle = QStringLiteral("提示");

// An open-files or save-file dialog. `filter` is a list of
// "description|patterns" pairs joined by "|", patterns separated by ";"
// ("Bitmaps (*.bmp)|*.bmp|All|*.gif;*.png").
struct FileDialogRequest {
  QString title;
  QString filter;
  QString defaultSuffix;  // save dialogs: added to a name typed without one
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Modal notice titled "提示" with one OK button and no icon.
  virtual void notice(const QString& text) = 0;
  // Modal question titled "提示" with OK and Cancel, no icon; true for OK.
  virtual bool question(const QString& text) = 0;
  // The chosen files in the dialog's order; empty when cancelled.
  virtual QStringList openFiles(const FileDialogRequest& request) = 0;
  // The chosen folder (as the dialog gives it, no "/" appended); nullopt
  // when cancelled.
  virtual std::optional<QString> chooseFolder(const QString& title) = 0;
  // The chosen file name; nullopt when cancelled.
  virtual std::optional<QString> saveFile(const FileDialogRequest& request) = 0;
  // The colour dialog preset with `initial`; nullopt when cancelled.
  virtual std::optional<QColor> chooseColor(const QColor& initial) = 0;
  // The about box, modal; returns when it closes.
  virtual void about() = 0;
  // The error box of a failed handler: error icon, `title`, one OK button.
  virtual void error(const QString& title, const QString& text) = 0;
};

}  // namespace velumbra::app
