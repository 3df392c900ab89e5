// Takes the documentation's picture of the live result: the sample stamp
// selected as a source with "实时预览" and "柔化边缘" on, its result laid
// over the checkerboard, in the real window on Qt's offscreen platform:
//   QT_QPA_PLATFORM=offscreen build/tests/app/live_preview_shot
//     samples/stamp.png docs/live-preview.png   (one command line)
// The picture is the parameter group and the preview group side by side.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app/main_window.h"
#include "shot_file.h"

namespace {

template <class W>
W* control(velumbra::app::MainWindow& window, const char* name) {
  return window.findChild<W*>(QString::fromLatin1(name));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: live_preview_shot SOURCE OUTPUT.png\n");
    return 2;
  }
  QTemporaryDir scratch;
  if (!scratch.isValid()) {
    std::fprintf(stderr, "live_preview_shot: no temporary folder\n");
    return 1;
  }
  velumbra::app::MainWindowSetup setup;
  setup.programFolder = (scratch.path() + "/").toStdString();
  setup.settingsPath = (scratch.path() + "/Velumbra.ini").toStdString();
  setup.workArea = [] { return QRect(0, 0, 1109, 640); };
  velumbra::app::MainWindow window(std::move(setup));
  window.show();
  QTest::qWait(200);

  auto* live = control<QCheckBox>(window, "ckb_live_preview");
  auto* softEdges = control<QCheckBox>(window, "chk_soft_edges");
  auto* background = control<QComboBox>(window, "cb_preview_background");
  auto* tabs = control<QTabWidget>(window, "PageControl2");
  auto* parameters = control<QWidget>(window, "grp_parameters");
  auto* preview = control<QWidget>(window, "grp_preview");
  if (!live || !softEdges || !background || !tabs || !parameters || !preview) {
    std::fprintf(stderr, "live_preview_shot: controls missing\n");
    return 1;
  }
  tabs->setCurrentIndex(3);
  softEdges->setChecked(true);
  background->setCurrentIndex(1);
  live->setChecked(true);
  window.addSources({QString::fromLocal8Bit(argv[1])});
  QElapsedTimer clock;
  clock.start();
  while (!window.livePreviewIdle() && clock.elapsed() < 20000) QTest::qWait(20);
  QTest::qWait(100);

  const QPixmap left = parameters->grab();
  const QPixmap right = preview->grab();
  QPixmap both(left.width() + right.width(), std::max(left.height(), right.height()));
  both.fill(window.palette().window().color());
  {
    QPainter painter(&both);
    painter.drawPixmap(0, 0, left);
    painter.drawPixmap(left.width(), 0, right);
  }
  return velumbra::testutil::writeShotFile(both, argv[2], "live_preview_shot") ? 0 : 1;
}
