// A stand-in for the window's dialogs: answers come from queues filled by the
// test, and everything shown is recorded. An empty queue answers as if the
// user had cancelled. Nothing here ever waits for input.
#pragma once

#include <deque>
#include <optional>
#include <vector>

#include "app/dialogs.h"

namespace velumbra::app {

class ScriptedDialogs : public Dialogs {
 public:
  enum class Kind {
    Notice,
    Question,
    OpenFiles,
    ChooseFolder,
    SaveFile,
    ChooseColor,
    About,
    Error
  };
  struct Shown {
    Kind kind;
    QString title;          // the dialog's title
    QString text;           // message text, or the filter of a file dialog
    QColor color;           // the colour dialog's preset
    QString defaultSuffix;  // of a save dialog
  };

  std::deque<bool> questionAnswers;
  std::deque<QStringList> openFilesAnswers;
  std::deque<std::optional<QString>> folderAnswers;
  std::deque<std::optional<QString>> saveAnswers;
  std::deque<std::optional<QColor>> colorAnswers;

  std::vector<Shown> shown;

  // The entries of `shown` of one kind.
  std::vector<Shown> all(Kind kind) const;

  void notice(const QString& text) override;
  bool question(const QString& text) override;
  QStringList openFiles(const FileDialogRequest& request) override;
  std::optional<QString> chooseFolder(const QString& title) override;
  std::optional<QString> saveFile(const FileDialogRequest& request) override;
  std::optional<QColor> chooseColor(const QColor& initial) override;
  void about() override;
  void error(const QString& title, const QString& text) override;
};

}  // namespace velumbra::app
