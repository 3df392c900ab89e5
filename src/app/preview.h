// The preview pane: one picture shown in a label inside a scrolling pane,
// either stretched to the pane or at its natural size, optionally with its
// automatic transparent colour (or, for a result with alpha, its own alpha)
// let through onto a chosen background.
#pragma once

#include <QImage>
#include <QPointF>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "toolkit/bitmap.h"
#include "toolkit/graphic.h"

class QLabel;
class QScrollArea;

namespace velumbra::app {

// "图像尺寸:600X401像素": the size text of the file lists' labels.
QString sizeText(int width, int height);

// What the transparent parts of the preview show (the window's list
// indexes them in this order).
enum PreviewBackground : int {
  kPaneBackground = 0,          // the pane behind the picture
  kCheckerboardBackground = 1,  // grey and white squares
  kColorBackground = 2,         // one colour the user picked
};

// The image the pane shows for a picture: with `transparent`, a keyable
// picture's automatic transparent colour (or an alpha result's own alpha)
// lets the background through; an alpha result without it lies on white.
// Premultiplied, so that the window's pixmap takes it over without a pass;
// safe off the window's thread.
QImage previewImage(const Graphic& graphic, bool transparent, bool keyable,
                    bool alpha);

class PreviewPane {
 public:
  // `image` must be the pane's widget; both outlive the preview.
  PreviewPane(QScrollArea& pane, QLabel& image);

  // The picture shown now (the start-up picture until another is set).
  const Graphic& graphic() const { return *graphic_; }

  // Shows `graphic`, keeping the fit and transparency options. `keyable`
  // false shows it as it is even with transparency on (the start-up
  // photograph is no keyed image).
  void setGraphic(std::shared_ptr<const Graphic> graphic, bool keyable = true);
  // Shows a result: a 32-bit one's fourth byte is alpha (with transparency
  // on it is laid over the background by that alpha, else over white).
  // `shown` is previewImage's image of it made beforehand with
  // `shownTransparent`; it is made anew when that no longer applies.
  void setResult(std::shared_ptr<const Bitmap> bitmap, QImage shown = QImage(),
                 bool shownTransparent = false);
  bool transparent() const { return transparent_; }
  const std::shared_ptr<const Graphic>& sharedGraphic() const { return graphic_; }

  // The point of the shown picture under a point of the label, in the
  // picture's pixels (fractions within a pixel); none without a picture.
  std::optional<QPointF> pictureAt(QPoint labelPoint) const;

  // Stretched: the picture fills the whole pane, aspect ratio not kept.
  // Natural: the label takes the picture's size at the pane's top left and
  // the pane scrolls to its start; pending events are handled on the way,
  // so that the pane has laid itself out before the label is placed.
  void setStretched(bool stretched);
  bool stretched() const { return stretched_; }

  // Every pixel of the bottom-left pixel's colour shows the background.
  void setTransparent(bool transparent);
  // What transparent pixels show; `color` for kColorBackground.
  void setBackground(PreviewBackground background, Color color);

 private:
  void show(QImage image);
  void render();

  QScrollArea& pane_;
  QLabel& image_;
  std::shared_ptr<const Graphic> graphic_;
  bool keyable_ = true;
  bool alpha_ = false;
  bool stretched_ = true;
  bool transparent_ = false;
};

}  // namespace velumbra::app
