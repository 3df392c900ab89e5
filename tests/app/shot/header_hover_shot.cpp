// Takes the documentation's picture of the header's "关于" button under the
// mouse, in the real window, on Qt's offscreen platform (fonts through
// fontconfig, so the installed CJK font draws the captions):
//   QT_SCALE_FACTOR=2 QT_QPA_PLATFORM=offscreen
//     build/tests/app/header_hover_shot docs/header-hover.png   (one line)
// The picture is the right-hand part of the header band, "关于" hot with
// its frame, "退出" in its normal state beside it.
#include <QApplication>
#include <QEnterEvent>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/main_window.h"
#include "shot_file.h"
#include "ui/flat_button.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: header_hover_shot OUTPUT.png\n");
    return 2;
  }
  // A fresh program folder and settings file: nothing of the user's.
  QTemporaryDir scratch;
  if (!scratch.isValid()) {
    std::fprintf(stderr, "header_hover_shot: no temporary folder\n");
    return 1;
  }
  velumbra::app::MainWindowSetup setup;
  setup.programFolder = (scratch.path() + "/").toStdString();
  setup.settingsPath = (scratch.path() + "/Velumbra.ini").toStdString();
  setup.workArea = [] { return QRect(0, 0, 1109, 579); };
  velumbra::app::MainWindow window(std::move(setup));
  window.show();
  QTest::qWait(200);

  auto* header =
      window.findChild<QWidget*>(QStringLiteral("NkBackgroundPanel1"));
  auto* about =
      window.findChild<velumbra::ui::FlatButton*>(QStringLiteral("btn3"));
  if (!header || !about) {
    std::fprintf(stderr, "header_hover_shot: no header buttons\n");
    return 1;
  }
  QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QApplication::sendEvent(about, &enter);
  QTest::qWait(50);

  constexpr int kWidth = 300;
  const QRect part(header->width() - kWidth, 0, kWidth, header->height());
  return velumbra::testutil::writeShotFile(header->grab(part), argv[1],
                                           "header_hover_shot")
             ? 0
             : 1;
}
