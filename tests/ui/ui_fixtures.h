// Small pictures and mouse input for the header panel tests.
#pragma once

#include <QColor>
#include <QEvent>
#include <QPoint>
#include <QSize>
#include <QString>

class QWidget;

namespace velumbra::ui {

// Writes a picture of one colour; the format follows the extension. Folders
// on the way are made.
void writePicture(const QString& path, QSize size,
                  QColor color = QColor(200, 40, 40));
// Writes `text` as the file's whole content (a file that is no picture).
void writeBytes(const QString& path, const QByteArray& text);

// Sends one mouse event to `widget` at the global position `global` (a
// drag moves the window under the mouse, so drags are given in global
// positions). A press, release or double-click uses the left button.
void sendMouse(QWidget* widget, QEvent::Type type, QPoint global,
               Qt::MouseButtons buttons);

}  // namespace velumbra::ui
