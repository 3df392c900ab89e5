/*
 * Finds the optional picture files beside the program and turns them into pixmaps. findImageFile
 * tries fixed extensions in order under a folder that already ends in "/", loadImageFile decodes
 * by content and throws on failure, and transparentPicture keys out the bottom-left colour of
 * pictures without alpha.
 */
#include "ui/image_files.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>

#include "toolkit/errors.h"

namespace velumbra::ui {

QString defaultProgramFolder() {
  return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

QString findImageFile(const QString& folder, const QString& baseName) {
  if (baseName.isEmpty()) return {};
  // The order settles ties: with both "main.jpg" and "main.png" present, the .jpg path is
  // returned.
  for (const char* extension : {".jpg", ".gif", ".bmp", ".png"}) {
    const QString candidate = folder + baseName + QLatin1String(extension);
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return {};
}

QString nameAfterFirstUnderscore(const QString& name) {
  const qsizetype underscore = name.indexOf(QLatin1Char('_'));
  // Only the first underscore counts: "f_main_2" gives "main_2", and "_x" gives "x".
  return underscore < 0 ? name : name.mid(underscore + 1);
}

QImage loadImageFile(const QString& path) {
  QImageReader reader(path);
  // The content decides: a PNG saved under a .jpg name still loads.
  reader.setDecideFormatFromContent(true);
  QImage image = reader.read();
  if (image.isNull()) {
    throw InvalidGraphicError(
        "\"" + path.toStdString() +
        "\" is not a valid picture: " + reader.errorString().toStdString());
  }
  return image;
}

QPixmap transparentPicture(const QImage& image) {
  if (image.isNull()) return {};
  if (image.hasAlphaChannel()) return QPixmap::fromImage(image);
  QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
  // The key is read after the conversion, so it has full alpha and compares exactly with the
  // converted pixels.
  const QRgb key = keyed.pixel(0, keyed.height() - 1);
  for (int y = 0; y < keyed.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
    for (int x = 0; x < keyed.width(); ++x) {
      if (row[x] == key) row[x] = 0;
    }
  }
  return QPixmap::fromImage(keyed);
}

}  // namespace velumbra::ui
