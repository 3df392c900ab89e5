/*
 * Paints the program's pictures with QPainter into pixmaps. A seal and a checkerboard are combined
 * into the emblem, which the banner and the about picture use. The placeholder page reuses the
 * seal. The helpers save and restore the painter, so the caller's pen, brush and clip survive
 * them. The emblem's and the banner's proportions scale with the size they are given; the
 * placeholder is a fixed 480 x 340.
 */
#include "app/artwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

namespace velumbra::app {
namespace {

// The stamp red is shared by the emblem's seal and the placeholder's stamp, the paper colour fills
// the emblem's sheet, and the ink draws the placeholder's signature.
const QColor kStampRed(200, 30, 40);
const QColor kPaper(246, 239, 219);
const QColor kInk(38, 52, 110);

// The face asked for by its Latin and its Chinese name, then the CJK fonts
// a Linux desktop usually has, so that Chinese text always renders.
QFont cjkFont(const QString& latinName, const QString& localName,
              int pixelSize) {
  QFont font;
  // Qt tries the families in this order, so the requested face wins when it is installed and the
  // CJK fonts after it cover the Chinese text.
  font.setFamilies({latinName, localName, QStringLiteral("WenQuanYi Micro Hei"),
                    QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Noto Serif CJK SC"),
                    QStringLiteral("Droid Sans Fallback")});
  font.setPixelSize(pixelSize);
  return font;
}

// Ten points, 36 degrees (π/5) apart, alternate between the outer and the inner radius. The first
// point is at -π/2, which is straight up because y grows downward: for i = 0 it is (centre.x,
// centre.y - outer).
QPolygonF star(QPointF centre, double outer, double inner) {
  QPolygonF points;
  for (int i = 0; i < 10; ++i) {
    const double radius = i % 2 == 0 ? outer : inner;
    const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    points << centre +
                  QPointF(radius * std::cos(angle), radius * std::sin(angle));
  }
  return points;
}

// A round seal: double ring, star, and short strokes standing for the
// characters set along the rim.
void paintStamp(QPainter& p, QPointF centre, double radius, QColor colour) {
  p.save();
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(colour, radius * 0.09));
  // The outer ring's pen is 9% of the radius wide; the thin inner ring lies at 86% of the radius.
  p.drawEllipse(centre, radius, radius);
  p.setPen(QPen(colour, radius * 0.025));
  p.drawEllipse(centre, radius * 0.86, radius * 0.86);
  p.setPen(QPen(colour, radius * 0.07, Qt::SolidLine, Qt::RoundCap));
  for (int i = 0; i < 11; ++i) {
    // The eleven ticks span 0.8π to 0.8π + 10 × 0.14π = 2.2π. On screen this runs from the lower
    // left over the top to the lower right, leaving the bottom open for the bar.
    const double angle = std::numbers::pi * (0.8 + i * 0.14);
    const QPointF dir(std::cos(angle), std::sin(angle));
    p.drawLine(centre + dir * radius * 0.62, centre + dir * radius * 0.74);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPolygon(star(centre, radius * 0.32, radius * 0.13));
  // The bar sits below the star, from 0.42 to 0.5 of the radius under the centre, and is 0.8 of
  // the radius wide.
  p.drawRect(QRectF(centre.x() - radius * 0.4, centre.y() + radius * 0.42,
                    radius * 0.8, radius * 0.08));
  p.restore();
}

void paintChecker(QPainter& p, const QRectF& area, double cell) {
  p.save();
  p.setClipRect(area);
  p.fillRect(area, QColor(255, 255, 255));
  const QColor grey(206, 210, 216);
  // Rows and columns start while their top-left corner is still inside the area. The last ones can
  // overrun it, and the clip rect cuts them back. Starting each row's columns at row % 2 and
  // stepping by 2 gives the checker pattern.
  for (int row = 0; row * cell < area.height(); ++row) {
    for (int col = row % 2; col * cell < area.width(); col += 2) {
      p.fillRect(
          QRectF(area.x() + col * cell, area.y() + row * cell, cell, cell),
          grey);
    }
  }
  p.restore();
}

// The product's emblem: a sheet whose paper gives way to the transparency
// checkerboard along a diagonal, a red seal across the boundary.
void paintEmblem(QPainter& p, const QRectF& area) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The shorter side sets every size, so the emblem keeps its proportions in any area. The sheet
  // is 0.8 × 0.92 of that side and centred.
  const double side = std::min(area.width(), area.height());
  const QRectF sheet(area.center().x() - side * 0.4,
                     area.center().y() - side * 0.46, side * 0.8, side * 0.92);
  QPainterPath outline;
  outline.addRoundedRect(sheet, side * 0.04, side * 0.04);
  // The clip to the rounded outline keeps the rounded corners on the checkerboard and on the paper
  // polygon.
  p.setClipPath(outline);
  paintChecker(p, sheet, side / 12);
  QPolygonF paper;
  // The paper's top edge runs the full width, but its bottom edge covers only the left quarter.
  // The diagonal from the top right to that point leaves the checkerboard showing at the lower
  // right.
  paper << sheet.topLeft() << sheet.topRight()
        << QPointF(sheet.left() + sheet.width() * 0.25, sheet.bottom())
        << sheet.bottomLeft();
  p.setPen(Qt::NoPen);
  p.setBrush(kPaper);
  p.drawPolygon(paper);
  p.setPen(
      QPen(QColor(150, 140, 120), side * 0.025, Qt::SolidLine, Qt::RoundCap));
  // Four ruled lines, 0.1 of the sheet's height apart from 0.16 down, each shorter by 0.14 of its
  // width: the line for i = 3 ends at 0.36.
  for (int i = 0; i < 4; ++i) {
    const double y = sheet.top() + sheet.height() * (0.16 + 0.1 * i);
    p.drawLine(QPointF(sheet.left() + sheet.width() * 0.12, y),
               QPointF(sheet.left() + sheet.width() * (0.78 - 0.14 * i), y));
  }
  // Clipping is turned off so the seal can cross the sheet's edge and the outline's stroke is
  // drawn whole, not only its inner half.
  p.setClipping(false);
  paintStamp(p,
             QPointF(sheet.center().x() + side * 0.06,
                     sheet.top() + sheet.height() * 0.66),
             side * 0.24, kStampRed);
  p.setBrush(Qt::NoBrush);
  // At least one pixel wide, so a small emblem still shows its edge.
  p.setPen(QPen(QColor(90, 90, 90), std::max(1.0, side * 0.012)));
  p.drawPath(outline);
  p.restore();
}

}  // namespace

QFont uiFont(int pixelSize) {
  return cjkFont(QStringLiteral("SimSun"), QStringLiteral("宋体"), pixelSize);
}

QFont calligraphyFont(int pixelSize) {
  return cjkFont(QStringLiteral("LiSu"), QStringLiteral("隶书"), pixelSize);
}

QPixmap bannerPicture(int height) {
  // The banner is seven times as wide as it is high. The emblem takes the square at the left,
  // inset by a tenth of the height, and the text starts at 1.1 × height.
  const int width = height * 7;
  QPixmap picture(width, height);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const double margin = height * 0.1;
  paintEmblem(p,
              QRectF(margin, margin, height - 2 * margin, height - 2 * margin));
  // Pixel sizes are truncated: at the default height of 62 the title is 26 pixels and the subtitle
  // 13.
  QFont title = uiFont(int(height * 0.42));
  title.setBold(true);
  p.setFont(title);
  p.setPen(QColor(255, 255, 255));
  const double textLeft = height * 1.1;
  // The title is aligned to the bottom of a box ending at 0.62 of the height, and the subtitle to
  // the top of one starting at 0.64, so the two meet near that line.
  p.drawText(QRectF(textLeft, 0, width - textLeft, height * 0.62),
             Qt::AlignLeft | Qt::AlignBottom, QStringLiteral("Velumbra"));
  p.setFont(uiFont(int(height * 0.21)));
  p.setPen(QColor(200, 222, 240));
  p.drawText(QRectF(textLeft, height * 0.64, width - textLeft, height * 0.3),
             Qt::AlignLeft | Qt::AlignTop,
             QStringLiteral("扫描图像背景透明处理 · 印章 签名 线条图"));
  return picture;
}

QPixmap aboutPicture(int side) {
  QPixmap picture(side, side);
  picture.fill(Qt::transparent);
  QPainter p(&picture);
  // No antialiasing hint is set here because paintEmblem sets its own.
  paintEmblem(p, QRectF(0, 0, side, side));
  return picture;
}

QPixmap previewPlaceholder() {
  const int width = 480, height = 340;
  QPixmap picture(width, height);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient paper(0, 0, width, height);
  paper.setColorAt(0, QColor(250, 244, 226));
  paper.setColorAt(1, QColor(236, 226, 198));
  // The gradient covers the whole pixmap, so none of its uninitialised pixels remain.
  p.fillRect(picture.rect(), paper);
  // Scanner grain: a fixed sequence of faint specks, the same every time.
  uint32_t seed = 0x2017u;
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 900; ++i) {
    // One linear congruential step, wrapping modulo 2^32 as unsigned arithmetic. x comes from the
    // low bits and y from the bits above bit 12. The alpha uses the top four bits: 40 + 0..15 × 4
    // gives 40 to 100.
    seed = seed * 1664525u + 1013904223u;
    const int x = int(seed % uint32_t(width));
    const int y = int((seed >> 12) % uint32_t(height));
    p.fillRect(x, y, 1, 1, QColor(150, 130, 90, 40 + int(seed >> 28) * 4));
  }
  // Lines of type.
  p.setPen(QPen(QColor(95, 95, 100), 6, Qt::SolidLine, Qt::FlatCap));
  for (int i = 0; i < 9; ++i) {
    const int y = 40 + i * 22;
    // The line ends vary with i: i = 1 ends at 430 - 37 = 393, and i = 2 at 430 - 74 % 60 = 416.
    // The last line stops at 240, like the end of a paragraph.
    const int end = i == 8 ? 240 : 430 - (i * 37) % 60;
    p.drawLine(40, y, end, y);
  }
  // A signature.
  QPainterPath signature;
  signature.moveTo(70, 290);
  signature.cubicTo(95, 240, 120, 320, 140, 280);
  signature.cubicTo(155, 250, 170, 300, 190, 275);
  signature.cubicTo(210, 250, 230, 310, 270, 270);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(signature);
  // The stamp, slightly faded as on a real scan.
  QColor stamp = kStampRed;
  stamp.setAlpha(210);
  // Alpha 210 of 255 lets the paper show faintly through the seal.
  paintStamp(p, QPointF(360, 255), 62, stamp);
  return picture;
}

}  // namespace velumbra::app
