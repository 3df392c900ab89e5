// Takes the documentation's picture of the header panel in top-bar mode:
// a small window whose title bar is the panel's caption strip, with the
// close button under the mouse. Run it on a real display (xvfb-run -a) so
// that real fonts render:
//   xvfb-run -a header_panel_shot docs/header-panel.png
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>

#include "shot_file.h"
#include "ui/flat_button.h"
#include "ui/header_panel.h"

namespace {

using velumbra::ui::FlatButton;
using velumbra::ui::HeaderPanel;

// A banner like the program's: a deep blue ground with soft light bands.
QPixmap banner(QSize size) {
  QPixmap picture(size);
  QPainter painter(&picture);
  QLinearGradient ground(0, 0, size.width(), 0);
  ground.setColorAt(0, QColor(22, 58, 96));
  ground.setColorAt(1, QColor(32, 104, 128));
  painter.fillRect(picture.rect(), ground);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (int band = 0; band < 4; ++band) {
    painter.setBrush(QColor(255, 255, 255, 14 + band * 4));
    painter.drawEllipse(QPointF(size.width() * (0.55 + band * 0.12), 0),
                        size.height() * (2.2 - band * 0.4),
                        size.height() * (1.1 - band * 0.2));
  }
  return picture;
}

QPixmap emblem(int side) {
  QPixmap picture(side, side);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(250, 250, 250));
  painter.setPen(QPen(QColor(200, 40, 40), 1.5));
  painter.drawRoundedRect(QRectF(1, 1, side - 2, side - 2), 3, 3);
  painter.setPen(QPen(QColor(200, 40, 40), 2));
  painter.drawEllipse(QRectF(side * 0.25, side * 0.25, side * 0.5, side * 0.5));
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: header_panel_shot OUTPUT.png\n");
    return 2;
  }
  QWidget window;
  window.setObjectName(QStringLiteral("f_demo"));
  window.setWindowTitle(QStringLiteral("Velumbra ver:2.64 — 透明处理"));
  window.resize(560, 150);
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, QColor(240, 240, 240));
  window.setPalette(palette);

  auto* panel = new HeaderPanel;
  panel->setFixedHeight(62);
  QPalette text = panel->palette();
  text.setColor(QPalette::WindowText, Qt::white);
  panel->setPalette(text);
  panel->setPicture(banner(QSize(756, 116)));
  panel->setIcon(emblem(16));
  panel->setLineColor(QColor(120, 170, 210));
  panel->setTopBar(true);

  auto* body = new QLabel(QStringLiteral(
      "TopBar 模式: 标题栏由面板绘制, 按钮自右向左: 关闭, 最大化, 最小化"));
  body->setContentsMargins(12, 8, 12, 8);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(panel);
  layout->addWidget(body, 1);

  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) {
    std::fprintf(stderr, "header_panel_shot: the window was never shown\n");
    return 1;
  }
  QTest::qWait(100);
  // The close button under the mouse: its hot picture.
  if (auto* close = panel->findChild<FlatButton*>("btn_close")) {
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(close, &enter);
  }
  QTest::qWait(50);

  return velumbra::testutil::writeShotFile(window.grab(), argv[1],
                                           "header_panel_shot")
             ? 0
             : 1;
}
