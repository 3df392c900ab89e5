// The program's dialogs: Qt's message boxes and file, folder and colour
// dialogs, each modal and owned by the window given at construction.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/dialogs.h"

namespace velumbra::app {

class QtDialogs : public Dialogs {
 public:
  explicit QtDialogs(QWidget* owner) : owner_(owner) {}

  void notice(const QString& text) override;
  bool question(const QString& text) override;
  QStringList openFiles(const FileDialogRequest& request) override;
  std::optional<QString> chooseFolder(const QString& title) override;
  std::optional<QString> saveFile(const FileDialogRequest& request) override;
  std::optional<QColor> chooseColor(const QColor& initial) override;
  void about() override;
  void error(const QString& title, const QString& text) override;

 private:
  QPointer<QWidget> owner_;
};

// Turns a "description|patterns|..." filter into Qt's form
// "description (patterns);;...". A parenthesised part at the end of a
// description is replaced by the pair's real patterns, because Qt takes the
// patterns from the parentheses.
QString qtFileFilter(const QString& pairs);

}  // namespace velumbra::app
