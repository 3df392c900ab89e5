/*
 * Implements the scripted dialogs: every call appends a Shown record, and the dialogs that return
 * something pop their next answer from the matching queue.
 */
#include "app/scripted_dialogs.h"

namespace velumbra::app {
namespace {

// Answers are used front first, so they are queued in the order the dialogs open; an empty queue
// yields the cancelled value.
template <class T>
T takeOr(std::deque<T>& queue, const T& cancelled) {
  if (queue.empty()) return cancelled;
  const T answer = queue.front();
  queue.pop_front();
  return answer;
}

}  // namespace

// Returns copies of the matching entries, in the order they were shown.
std::vector<ScriptedDialogs::Shown> ScriptedDialogs::all(Kind kind) const {
  std::vector<Shown> result;
  for (const Shown& entry : shown) {
    if (entry.kind == kind) result.push_back(entry);
  }
  return result;
}

void ScriptedDialogs::notice(const QString& text) {
  shown.push_back({Kind::Notice, kNoticeTitle, text, {}, {}});
}

bool ScriptedDialogs::question(const QString& text) {
  // An unscripted question answers false, the same as Cancel.
  shown.push_back({Kind::Question, kNoticeTitle, text, {}, {}});
  return takeOr(questionAnswers, false);
}

QStringList ScriptedDialogs::openFiles(const FileDialogRequest& request) {
  // A file dialog's filter is stored in the text field.
  shown.push_back({Kind::OpenFiles, request.title, request.filter, {}, {}});
  return takeOr(openFilesAnswers, QStringList());
}

std::optional<QString> ScriptedDialogs::chooseFolder(const QString& title) {
  shown.push_back({Kind::ChooseFolder, title, {}, {}, {}});
  return takeOr(folderAnswers, std::optional<QString>());
}

std::optional<QString> ScriptedDialogs::saveFile(
    const FileDialogRequest& request) {
  shown.push_back({Kind::SaveFile,
                   request.title,
                   request.filter,
                   {},
                   request.defaultSuffix});
  return takeOr(saveAnswers, std::optional<QString>());
}

std::optional<QColor> ScriptedDialogs::chooseColor(const QColor& initial) {
  // Only the preset colour is recorded; title and text stay empty.
  shown.push_back({Kind::ChooseColor, {}, {}, initial, {}});
  return takeOr(colorAnswers, std::optional<QColor>());
}

void ScriptedDialogs::about() {
  shown.push_back({Kind::About, {}, {}, {}, {}});
}

void ScriptedDialogs::error(const QString& title, const QString& text) {
  shown.push_back({Kind::Error, title, text, {}, {}});
}

}  // namespace velumbra::app
