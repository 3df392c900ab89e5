/*
 * Paints one pixmap stretched, centred or at the top-left. Each setter stores its value and
 * schedules a repaint, while paintEvent builds the keyed copy on demand; setPicture drops that
 * copy.
 */
#include "ui/picture_box.h"

#include <QPainter>

#include "ui/image_files.h"

namespace velumbra::ui {

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(const QPixmap& picture) {
  picture_ = picture;
  keyed_ = QPixmap();
  update();
}

void PictureBox::setStretch(bool stretch) {
  stretch_ = stretch;
  update();
}

void PictureBox::setCenter(bool center) {
  center_ = center;
  update();
}

void PictureBox::setTransparent(bool transparent) {
  transparent_ = transparent;
  update();
}

void PictureBox::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  // Built once per picture, so turning transparent off and on reuses the cached copy.
  if (transparent_ && keyed_.isNull()) {
    keyed_ = transparentPicture(picture_.toImage());
  }
  const QPixmap& shown = transparent_ ? keyed_ : picture_;
  QPainter painter(this);
  if (stretch_) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), shown);
  } else if (center_) {
    // A picture larger than the box gets negative offsets: 200 wide in 100 gives x = -50, cutting
    // both sides evenly.
    painter.drawPixmap((width() - shown.width()) / 2,
                       (height() - shown.height()) / 2, shown);
  } else {
    painter.drawPixmap(0, 0, shown);
  }
}

}  // namespace velumbra::ui
