/*
 * Shows a picture in the preview label and keeps what is needed to redraw it. The pane holds the
 * current picture (never null) plus flags for keying, alpha, fit and transparency; setGraphic,
 * setResult and setTransparent all turn the picture into a premultiplied QImage through
 * previewImage, and show puts that into the label. setStretched and setBackground change only the
 * widgets. pictureAt maps label points back to picture pixels using the same stretched flag.
 */
#include "app/preview.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>

#include "app/bitmap_image.h"
#include "app/color_swatch.h"
#include "toolkit/bitmap.h"

namespace velumbra::app {

QString sizeText(int width, int height) {
  return QStringLiteral("图像尺寸:%1X%2像素").arg(width).arg(height);
}

// The start-up picture is shown unkeyed, and the fit flag is read from the scroll area so it
// agrees with the widget from the start.
PreviewPane::PreviewPane(QScrollArea& pane, QLabel& image)
    : pane_(pane), image_(image) {
  // Until a picture is set: what the label shows already.
  graphic_ =
      std::make_unique<Bitmap>(bitmapFromQImage(image_.pixmap().toImage()));
  keyable_ = false;
  stretched_ = pane_.widgetResizable();
  render();
}

namespace {

constexpr int kCheckerSquare = 8;

// A 16 by 16 tile with grey squares on one diagonal; as a brush it repeats into a checkerboard of
// 8-pixel squares.
QPixmap checkerboard() {
  QPixmap tile(2 * kCheckerSquare, 2 * kCheckerSquare);
  tile.fill(Qt::white);
  QPainter painter(&tile);
  const QColor grey(204, 204, 204);
  painter.fillRect(0, 0, kCheckerSquare, kCheckerSquare, grey);
  painter.fillRect(kCheckerSquare, kCheckerSquare, kCheckerSquare,
                   kCheckerSquare, grey);
  return tile;
}

// The 32-bit bitmap's pixels with their fourth byte as alpha.
QImage alphaImage(const Bitmap& bitmap) {
  QImage image(bitmap.width(), bitmap.height(), QImage::Format_ARGB32);
  if (image.isNull()) return bitmapToQImage(bitmap, false);  // raises
  for (int y = 0; y < bitmap.height(); ++y) {
    // Each bitmap row is read straight into the image's scan line.
    bitmap.readRow32(y, reinterpret_cast<Pixel32*>(image.scanLine(y)));
  }
  return image;
}

}  // namespace

QImage previewImage(const Graphic& graphic, bool transparent, bool keyable,
                    bool alpha) {
  // Keying happens only when transparency is on and the picture is keyable.
  if (!alpha) {
    // Alpha is 0 or 255 and a transparent pixel is all 0: already
    // premultiplied.
    QImage image = graphicToQImage(graphic, transparent && keyable);
    if (image.format() == QImage::Format_ARGB32) {
      image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return image;
  }
  // Only setResult sets the alpha flag, and only for a Bitmap it was given, so this cast sees a
  // Bitmap.
  QImage image = alphaImage(static_cast<const Bitmap&>(graphic));
  // Alpha here is not premultiplied, so this conversion makes a real pass over the pixels; without
  // transparency the picture is composited onto white instead.
  if (transparent) return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage onWhite(image.size(), QImage::Format_RGB32);
  onWhite.fill(Qt::white);
  QPainter(&onWhite).drawImage(0, 0, image);
  return onWhite;
}

void PreviewPane::show(QImage image) {
  image_.setPixmap(QPixmap::fromImage(std::move(image)));
  // Only in natural mode does the label take the pixmap's size; stretched, the scroll area sizes
  // it.
  if (!stretched_) image_.resize(image_.pixmap().size());
}

void PreviewPane::setGraphic(std::shared_ptr<const Graphic> graphic,
                             bool keyable) {
  // An empty bitmap replaces null so that graphic_ is never null and render can always dereference
  // it.
  if (!graphic) graphic = std::make_shared<Bitmap>();
  // Convert first: a picture that cannot be shown leaves the old one.
  QImage shown = previewImage(*graphic, transparent_, keyable, false);
  graphic_ = std::move(graphic);
  keyable_ = keyable;
  alpha_ = false;
  show(std::move(shown));
}

void PreviewPane::setResult(std::shared_ptr<const Bitmap> bitmap, QImage shown,
                            bool shownTransparent) {
  if (!bitmap) bitmap = std::make_shared<Bitmap>();
  const bool alpha = bitmap->pixelFormat() == PixelFormat::pf32bit;
  // A prepared image is reused only if it exists and was made with the pane's current
  // transparency; one made opaque while the pane is now transparent is rebuilt.
  if (shown.isNull() || shownTransparent != transparent_) {
    shown = previewImage(*bitmap, transparent_, true, alpha);
  }
  graphic_ = std::move(bitmap);
  keyable_ = true;
  alpha_ = alpha;
  show(std::move(shown));
}

std::optional<QPointF> PreviewPane::pictureAt(QPoint labelPoint) const {
  const QSize picture = image_.pixmap().size();
  if (picture.isEmpty() || image_.width() <= 0 || image_.height() <= 0) {
    return std::nullopt;
  }
  // The 0.5 moves to the pixel's centre: label point (10, 4) maps to (10.5, 4.5).
  if (!stretched_) return QPointF(labelPoint) + QPointF(0.5, 0.5);
  // Scales by picture size over label size: picture 800 wide, label 400 wide, x 10 gives 10.5 ×
  // 800 / 400 = 21.
  return QPointF((labelPoint.x() + 0.5) * picture.width() / image_.width(),
                 (labelPoint.y() + 0.5) * picture.height() / image_.height());
}

void PreviewPane::setBackground(PreviewBackground background, Color color) {
  // The label's own background, painted under the picture: it stays sharp
  // when the picture is stretched.
  image_.setAutoFillBackground(background != kPaneBackground);
  QPalette palette = image_.palette();
  // The brush is also set for the pane choice, but auto-fill is off then, so it is not painted.
  palette.setBrush(QPalette::Window, background == kCheckerboardBackground
                                         ? QBrush(checkerboard())
                                         : QBrush(toQColor(color)));
  image_.setPalette(palette);
}

void PreviewPane::setStretched(bool stretched) {
  stretched_ = stretched;
  image_.setScaledContents(stretched);
  if (stretched) {
    pane_.setWidgetResizable(true);
    return;
  }
  // Natural mode: the pane stops sizing the label, scrolls back to the start, and the label then
  // takes the pixmap's size at the top left.
  pane_.setWidgetResizable(false);
  pane_.verticalScrollBar()->setValue(0);
  pane_.horizontalScrollBar()->setValue(0);
  QCoreApplication::processEvents();
  image_.resize(image_.pixmap().size());
  image_.move(0, 0);
}

void PreviewPane::setTransparent(bool transparent) {
  // Skips the reconversion when nothing changes.
  if (transparent == transparent_) return;
  transparent_ = transparent;
  render();
}

// Rebuilds the shown image from the stored picture with the current transparency, keying and alpha
// flags.
void PreviewPane::render() {
  show(previewImage(*graphic_, transparent_, keyable_, alpha_));
}

}  // namespace velumbra::app
