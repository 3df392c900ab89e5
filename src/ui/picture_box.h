// An image control: shows one picture, stretched to the control, centred or
// at the top-left corner, optionally with its transparent colour left out
// (see transparentPicture). It paints nothing where there is no picture, so
// what lies behind it shows through.
#pragma once

#include <QPixmap>
#include <QWidget>

namespace velumbra::ui {

class PictureBox : public QWidget {
 public:
  explicit PictureBox(QWidget* parent = nullptr);

  const QPixmap& picture() const { return picture_; }
  void setPicture(const QPixmap& picture);

  // Stretched to the whole control (without keeping the aspect ratio).
  bool stretch() const { return stretch_; }
  void setStretch(bool stretch);
  // Not stretched: centred in the control instead of at its top-left.
  bool center() const { return center_; }
  void setCenter(bool center);
  bool transparent() const { return transparent_; }
  void setTransparent(bool transparent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
  QPixmap keyed_;  // picture_ without its transparent colour, made on demand
  bool stretch_ = false;
  bool center_ = false;
  bool transparent_ = false;
};

}  // namespace velumbra::ui
