/*
 * Runs one conversion over a target list. It first checks for entries and the output folder, then
 * advances the progress bar for each row, handling pending events, and passes each chosen path to
 * the given converter. The bar is hidden and "转换完毕" shown on both the normal and the failing path,
 * and the failure is then raised.
 */
#include "app/converters.h"

#include <QCoreApplication>
#include <QListWidget>
#include <QProgressBar>
#include <new>

#include "app/dialogs.h"
#include "app/drivers.h"
#include "app/file_lists.h"
#include "toolkit/errors.h"

namespace velumbra::app {
namespace {

const QString kConverted = QStringLiteral("转换完毕");

void advance(QProgressBar& progress) {
  progress.setValue(progress.value() + 1);
  QCoreApplication::processEvents();
}

}  // namespace

void runConversion(const ConversionRun& run,
                   const std::function<void(const std::string&)>& convert) {
  if (run.targets.count() == 0) {
    run.dialogs.notice(kNoTargets);
    return;
  }
  if (run.selectedOnly) selectFirstIfNone(run.targets);
  requireFolder(run.outputFolder);

  run.progress.setValue(0);
  run.progress.setMaximum(run.targets.count());
  if (!run.selectedOnly) {
    run.progress.show();
    QCoreApplication::processEvents();
  }
  try {
    // The count is fixed at the start; if the list shrinks while events are handled, entryAt
    // raises for the missing rows and ends the run.
    const int count = run.targets.count();
    for (int row = 0; row < count; ++row) {
      // The bar counts every row, including skipped ones, so in selected-only mode it still
      // reaches its maximum.
      advance(run.progress);
      // Read now: the list may have changed while events were handled.
      const std::string path = entryAt(run.targets, row);
      if (run.selectedOnly && row != selectedRow(run.targets)) continue;
      if (path.empty()) continue;
      try {
        convert(path);
      } catch (const std::bad_alloc&) {
        // Out of memory passes through unchanged instead of being rewrapped as Error with the
        // file's path.
        throw;
      } catch (const std::exception& error) {
        throw Error(failureText(error, path));
      }
    }
    run.window.update();
  } catch (...) {
    run.progress.hide();
    run.dialogs.notice(kConverted);
    throw;
  }
  run.progress.hide();
  run.dialogs.notice(kConverted);
}

}  // namespace velumbra::app
