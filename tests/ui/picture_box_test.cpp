#include "ui/picture_box.h"

#include <gtest/gtest.h>


namespace velumbra::ui {
namespace {

// A 4 x 2 picture: red, but its bottom-left pixel (the transparent colour
// when drawn transparently) and one more pixel are blue.
QPixmap sample() {
  QImage image(4, 2, QImage::Format_RGB32);
  image.fill(Qt::red);
  image.setPixel(0, 1, qRgb(0, 0, 255));
  image.setPixel(3, 0, qRgb(0, 0, 255));
  return QPixmap::fromImage(image);
}

struct DrawCase {
  const char* name;
  bool stretch, center, transparent;
  QPoint at;        // a pixel of the 10 x 6 control
  QColor expected;  // green: the ground shows through
};

TEST(PictureBox, StretchedCentredOrTopLeftAndTransparent) {
  const QColor red(Qt::red), blue(0, 0, 255), green(Qt::green);
  const DrawCase cases[] = {
      {"stretched fills the control", true, false, false, {9, 0}, blue},
      {"stretched fills the control", true, false, false, {5, 2}, red},
      {"centred", false, true, false, {3, 2}, red},
      {"centred", false, true, false, {0, 0}, green},
      {"top-left", false, false, false, {0, 0}, red},
      {"top-left", false, false, false, {5, 3}, green},
      {"transparent leaves out the bottom-left colour",
       false,
       false,
       true,
       {0, 1},
       green},
      {"transparent leaves out the bottom-left colour",
       false,
       false,
       true,
       {3, 0},
       green},
      {"transparent leaves out the bottom-left colour",
       false,
       false,
       true,
       {1, 0},
       red},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget ground;
    ground.resize(10, 6);
    ground.setAutoFillBackground(true);
    QPalette palette = ground.palette();
    palette.setColor(QPalette::Window, green);
    ground.setPalette(palette);
    auto* box = new PictureBox(&ground);
    box->setGeometry(0, 0, 10, 6);
    box->setPicture(sample());
    box->setStretch(c.stretch);
    box->setCenter(c.center);
    box->setTransparent(c.transparent);
    EXPECT_EQ(ground.grab().toImage().pixelColor(c.at), c.expected);
  }

  QWidget empty;  // no picture: nothing drawn, no failure
  PictureBox nothing(&empty);
  EXPECT_FALSE(nothing.grab().isNull());
}

}  // namespace
}  // namespace velumbra::ui
