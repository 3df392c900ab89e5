/*
 * Provides the parts of processing that do not depend on the window's layout. These are the
 * output-folder check and the failure text of the error box. It also holds a pipeline host that
 * forwards notices to the dialogs and a changed sample point into the two spin boxes.
 */
#include "app/drivers.h"

#include <QSpinBox>
#include <filesystem>
#include <new>
#include <system_error>

#include "app/dialogs.h"
#include "engine/source_processing.h"
#include "imaging/decoded_image.h"
#include "toolkit/errors.h"

namespace velumbra::app {

void requireFolder(const std::string& folder) {
  std::error_code error;
  // The error_code overload makes a file-system failure count as "no folder" instead of throwing.
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
    throw FileError("The output folder \"" + folder + "\" does not exist.");
  }
}

std::string failureText(const std::exception& error,
                        const std::string& source) {
  std::string text = describeFailure(error);
  // For example, "cannot decode" for "/a/b.bmp" becomes "cannot decode\n/a/b.bmp"; a text that
  // already names the path is kept as is.
  if (text.find(source) == std::string::npos) text += "\n" + source;
  return text;
}

void SampleFieldsHost::notice(const std::string& text) {
  dialogs_.notice(QString::fromStdString(text));
}

void SampleFieldsHost::sampleXChanged(int x) { x_.setValue(x); }

void SampleFieldsHost::sampleYChanged(int y) { y_.setValue(y); }

}  // namespace velumbra::app
