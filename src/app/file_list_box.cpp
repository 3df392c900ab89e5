#include "app/file_list_box.h"

#include <QMouseEvent>

namespace velumbra::app {

FileListBox::FileListBox(QWidget* parent) : QListWidget(parent) {
  connect(this, &QListWidget::currentRowChanged, this, [this] {
    if (pressed_) {
      movedDuringPress_ = true;
    } else {
      emit entryClicked();
    }
  });
}

void FileListBox::mousePressEvent(QMouseEvent* event) {
  pressed_ = true;
  movedDuringPress_ = false;
  pressedOnEntry_ = itemAt(event->position().toPoint()) != nullptr;
  QListWidget::mousePressEvent(event);
}

void FileListBox::mouseReleaseEvent(QMouseEvent* event) {
  QListWidget::mouseReleaseEvent(event);
  if (!pressed_) return;
  pressed_ = false;
  // A press on the empty area below the entries that selected nothing new
  // is no click on an entry.
  if ((pressedOnEntry_ || movedDuringPress_) && !selectedItems().isEmpty()) {
    emit entryClicked();
  }
}

}  // namespace velumbra::app
