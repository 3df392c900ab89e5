/*
 * Test helpers that write a one-colour picture or raw bytes, making any parent folders first and
 * stopping the run with qFatal when a write fails. sendMouse builds one synthetic mouse event and
 * delivers it straight to a widget.
 */
#include "ui_fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

namespace velumbra::ui {

void writePicture(const QString& path, QSize size, QColor color) {
  QDir().mkpath(QFileInfo(path).path());
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  if (!image.save(path)) qFatal("cannot write %s", qPrintable(path));
}

void writeBytes(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
    qFatal("cannot write %s", qPrintable(path));
  }
}

void sendMouse(QWidget* widget, QEvent::Type type, QPoint global,
               Qt::MouseButtons buttons) {
  const QPointF local = widget->mapFromGlobal(QPointF(global));
  // A move reports no changed button, and every other type reports the left button; `buttons`
  // carries the held state.
  const Qt::MouseButton button =
      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, local, local, QPointF(global), button, buttons,
                    Qt::NoModifier);
  QApplication::sendEvent(widget, &event);
}

}  // namespace velumbra::ui
