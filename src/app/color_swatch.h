// A clickable colour swatch holding a toolkit colour value (red in the low
// byte, then green, then blue; the high byte is kept but not shown).
#pragma once

#include <QColor>
#include <QLabel>

#include "toolkit/pixel_format.h"

namespace velumbra::app {

QColor toQColor(Color color);
Color fromQColor(const QColor& color);

class ColorSwatch : public QLabel {
  Q_OBJECT
 public:
  explicit ColorSwatch(QWidget* parent = nullptr);

  Color color() const { return color_; }
  void setColor(Color color);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Color color_ = 0;
};

}  // namespace velumbra::app
