/*
 * Converts between the toolkit's packed Color and QColor, and shows a label whose whole background
 * is the held colour. The colour is drawn through the palette's Window role, which autofill
 * paints. setColor keeps color_ and the palette in step, and clicked fires on a left-button
 * release.
 */
#include "app/color_swatch.h"

#include <QMouseEvent>

namespace velumbra::app {

QColor toQColor(Color color) {
  // Only the three colour bytes are read, so the high byte of Color is dropped and the QColor is
  // opaque.
  return QColor(redOf(color), greenOf(color), blueOf(color));
}

Color fromQColor(const QColor& color) {
  return rgb(uint8_t(color.red()), uint8_t(color.green()),
             uint8_t(color.blue()));
}

ColorSwatch::ColorSwatch(QWidget* parent) : QLabel(parent) {
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);
  setCursor(Qt::PointingHandCursor);
  // Applies the default color_ so the palette matches color() from the start.
  setColor(color_);
}

void ColorSwatch::setColor(Color color) {
  color_ = color;
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, toQColor(color));
  setPalette(palette);
}

void ColorSwatch::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // A press dragged off the label and released outside it emits nothing.
  if (event->button() == Qt::LeftButton && rect().contains(event->pos())) {
    emit clicked();
  }
}

}  // namespace velumbra::app
