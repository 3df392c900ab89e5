#include "app/preview.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>

#include "app/bitmap_image.h"
#include "toolkit/bitmap.h"

namespace velumbra::app {

QString sizeText(int width, int height) {
  return QStringLiteral("图像尺寸:%1X%2像素").arg(width).arg(height);
}

PreviewPane::PreviewPane(QScrollArea& pane, QLabel& image)
    : pane_(pane), image_(image) {
  // Until a picture is set: what the label shows already.
  graphic_ =
      std::make_unique<Bitmap>(bitmapFromQImage(image_.pixmap().toImage()));
  keyable_ = false;
  stretched_ = pane_.widgetResizable();
  render();
}

void PreviewPane::setGraphic(std::unique_ptr<Graphic> graphic, bool keyable) {
  if (!graphic) graphic = std::make_unique<Bitmap>();
  // Convert first: a picture that cannot be shown leaves the old one.
  QImage shown = graphicToQImage(*graphic, transparent_ && keyable);
  graphic_ = std::move(graphic);
  keyable_ = keyable;
  image_.setPixmap(QPixmap::fromImage(std::move(shown)));
  if (!stretched_) image_.resize(image_.pixmap().size());
}

void PreviewPane::setStretched(bool stretched) {
  stretched_ = stretched;
  image_.setScaledContents(stretched);
  if (stretched) {
    pane_.setWidgetResizable(true);
    return;
  }
  pane_.setWidgetResizable(false);
  pane_.verticalScrollBar()->setValue(0);
  pane_.horizontalScrollBar()->setValue(0);
  QCoreApplication::processEvents();
  image_.resize(image_.pixmap().size());
  image_.move(0, 0);
}

void PreviewPane::setTransparent(bool transparent) {
  if (transparent == transparent_) return;
  transparent_ = transparent;
  render();
}

void PreviewPane::render() {
  image_.setPixmap(
      QPixmap::fromImage(graphicToQImage(*graphic_, transparent_ && keyable_)));
  if (!stretched_) image_.resize(image_.pixmap().size());
}

}  // namespace velumbra::app
