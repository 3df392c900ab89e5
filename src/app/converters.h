// The loop of the converter tabs "bmp2gif" and "bmp2png" over the target
// list, with the progress bar and the tabs' notices.
#pragma once

#include <QString>
#include <functional>
#include <string>

class QListWidget;
class QProgressBar;
class QWidget;

namespace velumbra::app {

class Dialogs;

// The notice of an empty target list (also the rotation's).
inline const QString kNoTargets = QStringLiteral("目标文件为空");

struct ConversionRun {
  QListWidget& targets;
  QProgressBar& progress;
  Dialogs& dialogs;
  QWidget& window;           // repainted when every target is done
  bool selectedOnly;         // "所选目标文件"
  std::string outputFolder;  // must exist (checked before any file)
};

// Converts the targets with `convert` (path of a BMP file): all of them, or
// only the selected one (the first when none is selected; the bar then stays
// hidden but still counts every entry). Pending events are handled before
// each entry. An empty list only shows "目标文件为空"; a missing output
// folder raises FileError before any file, without a notice. "转换完毕" is
// shown at the end, also when a file failed; the failure is raised after it
// and the remaining targets are left alone.
void runConversion(const ConversionRun& run,
                   const std::function<void(const std::string&)>& convert);

}  // namespace velumbra::app
