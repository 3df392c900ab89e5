// The pieces of the processing drivers ("批量处理", "单独处理") that do not
// depend on the window's layout: the output folder check, the pipeline's
// host and the text of a failure. The per-file steps are the engine's
// (engine/source_processing.h).
#pragma once

#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "engine/transparency.h"
#include "toolkit/bitmap.h"
#include "toolkit/graphic.h"

class QSpinBox;

namespace velumbra::app {

class Dialogs;

// Raises FileError naming the folder unless a folder of that name exists.
void requireFolder(const std::string& folder);

// The image held between runs: each source loaded replaces it, and it stays
// after the run (also when the pipeline or the save failed).
using DecodeHolder = std::shared_ptr<const Graphic>;

// What the error box says when `source` failed: describeFailure(error), and
// the source's path on a line of its own when that text does not name it.
std::string failureText(const std::exception& error, const std::string& source);

// The pipeline's host in the window: notices go to the dialogs, a replaced
// sample point into the two fields, so that the next file uses it.
class SampleFieldsHost : public TransparencyHost {
 public:
  SampleFieldsHost(Dialogs& dialogs, QSpinBox& x, QSpinBox& y)
      : dialogs_(dialogs), x_(x), y_(y) {}
  void notice(const std::string& text) override;
  void sampleXChanged(int x) override;
  void sampleYChanged(int y) override;

 private:
  Dialogs& dialogs_;
  QSpinBox& x_;
  QSpinBox& y_;
};

}  // namespace velumbra::app
