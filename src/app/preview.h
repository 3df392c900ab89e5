// The preview pane: one picture shown in a label inside a scrolling pane,
// either stretched to the pane or at its natural size, optionally with its
// automatic transparent colour let through.
#pragma once

#include <QString>
#include <memory>
#include <string>

#include "toolkit/graphic.h"

class QLabel;
class QScrollArea;

namespace velumbra::app {

// "图像尺寸:600X401像素": the size text of the file lists' labels.
QString sizeText(int width, int height);

class PreviewPane {
 public:
  // `image` must be the pane's widget; both outlive the preview.
  PreviewPane(QScrollArea& pane, QLabel& image);

  // The picture shown now (the start-up picture until another is set).
  const Graphic& graphic() const { return *graphic_; }

  // Shows `graphic`, keeping the fit and transparency options. `keyable`
  // false shows it as it is even with transparency on (the start-up
  // photograph is no keyed image).
  void setGraphic(std::unique_ptr<Graphic> graphic, bool keyable = true);

  // Stretched: the picture fills the whole pane, aspect ratio not kept.
  // Natural: the label takes the picture's size at the pane's top left and
  // the pane scrolls to its start; pending events are handled on the way,
  // so that the pane has laid itself out before the label is placed.
  void setStretched(bool stretched);
  bool stretched() const { return stretched_; }

  // Every pixel of the bottom-left pixel's colour shows the pane behind it.
  void setTransparent(bool transparent);

 private:
  void render();

  QScrollArea& pane_;
  QLabel& image_;
  std::unique_ptr<Graphic> graphic_;
  bool keyable_ = true;
  bool stretched_ = true;
  bool transparent_ = false;
};

}  // namespace velumbra::app
