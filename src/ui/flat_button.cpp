#include "ui/flat_button.h"

#include <qdrawutil.h>

#include <QEvent>
#include <QIcon>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <exception>

#include "toolkit/errors.h"
#include "ui/image_files.h"
#include "ui/tag.h"

namespace velumbra::ui {
namespace {

// A state bitmap: 24 bits a pixel, or 32 for a picture with its own alpha
// channel so that its soft edges survive.
QImage stateBitmap(const QPixmap& picture) {
  if (picture.isNull()) return {};
  const QImage image = picture.toImage();
  return image.convertToFormat(image.hasAlphaChannel()
                                   ? QImage::Format_ARGB32_Premultiplied
                                   : QImage::Format_RGB888);
}

}  // namespace

FlatButton::FlatButton(QWidget* parent)
    : QToolButton(parent), programFolder_(defaultProgramFolder()) {
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setTag(this, kKeepOwnLookTag);
}

void FlatButton::setGlyphNormal(const QPixmap& picture) {
  setPicture(kNormal, picture);
}
void FlatButton::setGlyphHot(const QPixmap& picture) {
  setPicture(kHot, picture);
}
void FlatButton::setGlyphDisabled(const QPixmap& picture) {
  setPicture(kDisabled, picture);
}

void FlatButton::setPicture(State which, const QPixmap& picture) {
  pictures_[which] = picture;
  bitmaps_[which] = stateBitmap(picture);
  lastShown_ = -1;
  refreshState();
}

void FlatButton::setAutoSize(bool autoSize) {
  autoSize_ = autoSize;
  refreshState();
}

void FlatButton::setDisplayHotFrame(bool display) {
  displayHotFrame_ = display;
  update();
}

void FlatButton::loadGlyphFiles() {
  if (glyphFilesLookedUp_) return;
  glyphFilesLookedUp_ = true;
  QString base = fileName_.trimmed();
  if (base.isEmpty()) base = objectName();
  base = nameAfterFirstUnderscore(base);
  static constexpr const char* kFolders[3] = {
      "images/button/normal/", "images/button/hot/", "images/button/Disabled/"};
  std::exception_ptr failure;
  for (State which : {kNormal, kHot, kDisabled}) {
    const QString path =
        findImageFile(programFolder_ + QLatin1String(kFolders[which]), base);
    if (path.isEmpty()) continue;
    try {
      setPicture(which, QPixmap::fromImage(loadImageFile(path)));
    } catch (const std::exception&) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void FlatButton::refreshState() {
  if (!isEnabled()) {
    state_ = kDisabled;
  } else if (state_ != kHot) {
    state_ = kNormal;
  }
  if (state_ != lastShown_) {
    lastShown_ = state_;
    switch (state_) {
      case kNormal:
        showGlyph(bitmaps_[kNormal]);
        break;
      case kHot:
        showGlyph(bitmaps_[kHot]);
        break;
      case kDisabled:
        showGlyph(bitmaps_[kDisabled].isNull() ? bitmaps_[kNormal]
                                               : bitmaps_[kDisabled]);
        break;
    }
  }
  if (autoSize_ && !glyph_.isNull()) {
    updateGeometry();
    resize(sizeHint());
  }
  update();
}

void FlatButton::showGlyph(const QImage& bitmap) {
  if (bitmap.isNull()) return;  // an empty bitmap keeps the glyph shown
  glyph_ = bitmap;
  drawnGlyph_ = transparentPicture(bitmap);
  // The same picture in every icon mode: the state pictures already say
  // what hover and disabled look like, so the style must not tint them.
  QIcon icon;
  for (QIcon::Mode mode :
       {QIcon::Normal, QIcon::Active, QIcon::Selected, QIcon::Disabled}) {
    icon.addPixmap(drawnGlyph_, mode);
  }
  setIcon(icon);
  setIconSize(drawnGlyph_.size());
}

QSize FlatButton::sizeHint() const {
  if (autoSize_ && !glyph_.isNull()) return glyph_.size() + QSize(1, 1);
  return QToolButton::sizeHint();
}

QSize FlatButton::minimumSizeHint() const {
  if (autoSize_ && !glyph_.isNull()) return sizeHint();
  return QToolButton::minimumSizeHint();
}

void FlatButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  // Disabled, or without the hot frame: the bare glyph at the top-left.
  // (A button that has no glyph at all still shows its caption below.)
  if (!(isEnabled() && displayHotFrame_) && !glyph_.isNull()) {
    painter.drawPixmap(0, 0, drawnGlyph_);
    return;
  }
  // A flat speed button: a one-pixel bevel, raised under the mouse and
  // sunken while down, and no fill. A style's hot panel would fill the
  // button with its own light colour, and a caption coloured for the ground
  // behind the button (white on the header's banner) would vanish on it.
  // Glyph and caption are centred side by side at their own size (the style
  // would shrink a glyph that fills the button).
  QStyleOptionToolButton option;
  initStyleOption(&option);
  if (state_ == kHot) option.state |= QStyle::State_MouseOver;
  const bool down = option.state & (QStyle::State_Sunken | QStyle::State_On);
  if (down || (isEnabled() && (option.state & QStyle::State_MouseOver))) {
    qDrawShadePanel(&painter, rect(), palette(), down, 1);
  }
  constexpr int kSpacing = 4;
  const QString caption = text();
  const int textWidth =
      caption.isEmpty() ? 0 : fontMetrics().horizontalAdvance(caption);
  const int glyphWidth = drawnGlyph_.isNull() ? 0 : drawnGlyph_.width();
  const int spacing = glyphWidth > 0 && textWidth > 0 ? kSpacing : 0;
  const int shift = down ? 1 : 0;
  int x = (width() - glyphWidth - spacing - textWidth) / 2 + shift;
  if (glyphWidth > 0) {
    painter.drawPixmap(x, (height() - drawnGlyph_.height()) / 2 + shift,
                       drawnGlyph_);
    x += glyphWidth + spacing;
  }
  if (textWidth > 0) {
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                        QPalette::ButtonText));
    painter.drawText(QRect(x, shift, textWidth, height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     caption);
  }
}

void FlatButton::enterEvent(QEnterEvent* event) {
  QToolButton::enterEvent(event);
  if (!isEnabled()) return;
  showGlyph(bitmaps_[kHot]);
  state_ = kHot;
  refreshState();
  emit mouseEntered();
}

void FlatButton::leaveEvent(QEvent* event) {
  QToolButton::leaveEvent(event);
  if (!isEnabled()) return;
  showGlyph(bitmaps_[kNormal]);
  state_ = kNormal;
  refreshState();
  emit mouseLeft();
}

void FlatButton::changeEvent(QEvent* event) {
  QToolButton::changeEvent(event);
  // Leaving the disabled state means the normal one (refreshState): the
  // next enter makes the button hot again.
  if (event->type() == QEvent::EnabledChange) refreshState();
}

void FlatButton::showEvent(QShowEvent* event) {
  QToolButton::showEvent(event);
  if (glyphFilesLookedUp_) return;
  try {
    loadGlyphFiles();
  } catch (const std::exception& error) {
    emit loadFailed(QString::fromStdString(error.what()));
  }
}

}  // namespace velumbra::ui
