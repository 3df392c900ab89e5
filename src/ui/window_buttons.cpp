#include "ui/window_buttons.h"

#include <QFile>

// The resources live in this static library; nothing would pull their
// registration into the program unless it is named here.
static void initWindowButtonResources() { Q_INIT_RESOURCE(window_buttons); }

namespace velumbra::ui {
namespace {

QString resourcePath(const QString& name) {
  static const bool initialised = (initWindowButtonResources(), true);
  (void)initialised;
  return QStringLiteral(":/") + name;
}

}  // namespace

QByteArray windowButtonData(const QString& name) {
  QFile file(resourcePath(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QPixmap windowButtonPicture(const QString& name) {
  QPixmap picture;
  picture.loadFromData(windowButtonData(name), "BMP");
  return picture;
}

}  // namespace velumbra::ui
