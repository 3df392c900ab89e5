// FileListBox: the list control of the source and target lists. It raises
// one `entryClicked` for every gesture that selects an entry, whatever the
// gesture: a click, a press on one entry released on another (the
// selection follows the mouse), a click on the entry already selected, or
// the keyboard (arrows, Home, End, Page keys). Selections made from code
// under a QSignalBlocker (app/file_lists.h) raise nothing.
#pragma once

#include <QListWidget>

namespace velumbra::app {

class FileListBox : public QListWidget {
  Q_OBJECT
 public:
  explicit FileListBox(QWidget* parent = nullptr);

 signals:
  // An entry was selected by mouse or keyboard; the selected row is the
  // one chosen.
  void entryClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // While a mouse button is down the selection may pass over several
  // entries; only the one under the mouse when it is released counts.
  bool pressed_ = false;
  bool pressedOnEntry_ = false;
  bool movedDuringPress_ = false;
};

}  // namespace velumbra::app
