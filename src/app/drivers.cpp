#include "app/drivers.h"

#include <QSpinBox>
#include <filesystem>
#include <new>
#include <system_error>

#include "app/dialogs.h"
#include "engine/source_processing.h"
#include "imaging/decoded_image.h"
#include "toolkit/errors.h"
#include "toolkit/file_io.h"

namespace velumbra::app {

void requireFolder(const std::string& folder) {
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) {
    throw FileError("The output folder \"" + folder + "\" does not exist.");
  }
}

std::string processIntoHolder(
    const std::string& sourcePath, DecodeHolder& holder,
    const std::function<Bitmap(const Graphic&)>& pipeline,
    const std::function<std::string()>& outputFolder) {
  try {
    holder = loadSourceGraphic(sourcePath);
    // Our own reference: the holder may be replaced while the pipeline
    // shows a notice and the window handles events.
    const DecodeHolder source = holder;
    Bitmap result = pipeline(*source);
    const std::string output = outputPathFor(outputFolder(), sourcePath);
    refuseToReplaceSource(output, sourcePath);
    saveResultAsBmp(result, output);
    return output;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    throw Error(failureText(error, sourcePath));
  }
}

void refuseToReplaceSource(const std::string& output,
                           const std::string& source) {
  if (isSameFile(output, source)) {
    throw FileError("The result would overwrite its own source \"" + source +
                    "\" (the output \"" + output +
                    "\" is that file); choose another output folder.");
  }
}

std::string failureText(const std::exception& error,
                        const std::string& source) {
  std::string text = describeFailure(error);
  if (text.find(source) == std::string::npos) text += "\n" + source;
  return text;
}

void SampleFieldsHost::notice(const std::string& text) {
  dialogs_.notice(QString::fromStdString(text));
}

void SampleFieldsHost::sampleXChanged(int x) { x_.setValue(x); }

void SampleFieldsHost::sampleYChanged(int y) { y_.setValue(y); }

}  // namespace velumbra::app
