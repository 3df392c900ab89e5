// Program entry: one copy per logon, one main window, settings written when
// it closes.
#include <QApplication>
#include <QBuffer>
#include <QListWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "app/file_lists.h"
#include "app/instance_guard.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/qt_dialogs.h"
#include "app/qt_translations.h"
#include "toolkit/file_io.h"

namespace {

using velumbra::app::MainWindow;

// Hooks for the test suite and the documentation, off unless their
// environment variable is set:
//  VELUMBRA_TEST_QUIT_AFTER_MS=N  print "velumbra: window shown" once the
//      window is up, then close it (as the exit button does) after N ms;
//  VELUMBRA_GRAB_WINDOW=FILE      once the window is placed, save a picture
//      of it as PNG to FILE and close it. docs/window.png comes from
//        xvfb-run -a -s "-screen 0 1280x800x24" env XDG_CONFIG_HOME=$(mktemp
//        -d)
//          VELUMBRA_GRAB_WINDOW=docs/window.png build/src/app/velumbra
//  VELUMBRA_GRAB_SOURCE=IMAGE     before the picture is taken, add IMAGE as
//      a source ("选择文件") and preview it; with VELUMBRA_GRAB_TARGET=1 also
//      process it ("单独处理") and preview the result. Notices and questions
//      are then answered with OK and printed instead of shown.
//      docs/preview-before.png and docs/preview-after.png come from the
//      command above with VELUMBRA_GRAB_SOURCE=samples/stamp.png (and
//      VELUMBRA_GRAB_TARGET=1).

// The program's dialogs, but the open dialog chooses the grab source and
// notices never wait for a user.
class GrabDialogs : public velumbra::app::QtDialogs {
 public:
  GrabDialogs(QWidget* owner, QString source)
      : QtDialogs(owner), source_(std::move(source)) {}
  void notice(const QString& text) override {
    std::fprintf(stderr, "velumbra: %s\n", text.toUtf8().constData());
  }
  bool question(const QString& text) override {
    notice(text);
    return true;
  }
  QStringList openFiles(const velumbra::app::FileDialogRequest&) override {
    return {source_};
  }
  void error(const QString& title, const QString& text) override {
    notice(text);
  }

 private:
  QString source_;
};

void previewGrabSource(MainWindow& window) {
  window.addSourceFiles();
  window.previewSelectedSource();
  if (!std::getenv("VELUMBRA_GRAB_TARGET")) return;
  window.processSelectedSource();
  velumbra::app::selectRow(*window.findChild<QListWidget*>("ListBox2"), 0);
  window.previewSelectedTarget();
}

void installHooks(MainWindow& window) {
  if (std::getenv("VELUMBRA_GRAB_SOURCE")) {
    QTimer::singleShot(200, &window, [&window] {
      window.guarded([&window] { previewGrabSource(window); });
    });
  }
  if (const char* quit = std::getenv("VELUMBRA_TEST_QUIT_AFTER_MS")) {
    std::puts("velumbra: window shown");
    std::fflush(stdout);
    QTimer::singleShot(std::atoi(quit), &window, [&window] { window.close(); });
  }
  if (const char* file = std::getenv("VELUMBRA_GRAB_WINDOW")) {
    const std::string path = file;
    // Placement runs 1 ms after the first show; give painting time too.
    QTimer::singleShot(800, &window, [&window, path] {
      QByteArray png;
      QBuffer buffer(&png);
      buffer.open(QIODevice::WriteOnly);
      window.grab().save(&buffer, "PNG");
      try {
        velumbra::writeFileReplacing(
            path, std::span(reinterpret_cast<const uint8_t*>(png.constData()),
                            size_t(png.size())));
      } catch (const std::exception& error) {
        std::fprintf(stderr, "velumbra: %s\n", error.what());
      }
      window.close();
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  // First, so that its exit work also runs for a copy that stops below.
  const velumbra::app::ProgramUnit program(velumbra::app::currentProgramFile());
  const velumbra::app::InstanceGuard guard(
      velumbra::app::defaultInstanceLockPath());
  if (guard.anotherCopyRuns()) return 0;  // silently: the other copy serves

  QApplication application(argc, argv);
  // Standard dialogs and buttons speak the window's language.
  velumbra::app::installQtTranslations(application);
  velumbra::app::MainWindowSetup setup;
  std::unique_ptr<GrabDialogs> grabDialogs;
  if (const char* source = std::getenv("VELUMBRA_GRAB_SOURCE")) {
    grabDialogs =
        std::make_unique<GrabDialogs>(nullptr, QString::fromLocal8Bit(source));
    setup.dialogs = grabDialogs.get();
  }
  setup.programFolder = program.paths().folder;
  setup.settingsPath = velumbra::app::settingsFilePath();
  MainWindow f_main(std::move(setup));
  f_main.show();
  installHooks(f_main);
  application.exec();
  return 0;
}
