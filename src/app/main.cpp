// Program entry: one copy per logon, one main window, settings written when
// it closes.
#include <QApplication>
#include <QBuffer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "app/instance_guard.h"
#include "app/main_window.h"
#include "app/program.h"
#include "toolkit/file_io.h"

namespace {

using velumbra::app::Tf_main;

// Hooks for the test suite and the documentation, off unless their
// environment variable is set:
//  VELUMBRA_TEST_QUIT_AFTER_MS=N  print "velumbra: window shown" once the
//      window is up, then close it (as the exit button does) after N ms;
//  VELUMBRA_GRAB_WINDOW=FILE      once the window is placed, save a picture
//      of it as PNG to FILE and close it. docs/window.png comes from
//        xvfb-run -a -s "-screen 0 1280x800x24" env XDG_CONFIG_HOME=$(mktemp
//        -d)
//          VELUMBRA_GRAB_WINDOW=docs/window.png build/src/app/velumbra
void installHooks(Tf_main& window) {
  if (const char* quit = std::getenv("VELUMBRA_TEST_QUIT_AFTER_MS")) {
    std::puts("velumbra: window shown");
    std::fflush(stdout);
    QTimer::singleShot(std::atoi(quit), &window, [&window] { window.close(); });
  }
  if (const char* file = std::getenv("VELUMBRA_GRAB_WINDOW")) {
    const std::string path = file;
    // Placement runs 1 ms after the first show; give painting time too.
    QTimer::singleShot(500, &window, [&window, path] {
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
  velumbra::app::MainWindowSetup setup;
  setup.programFolder = program.paths().folder;
  setup.settingsPath = velumbra::app::settingsFilePath();
  Tf_main f_main(std::move(setup));
  f_main.show();
  installHooks(f_main);
  application.exec();
  return 0;
}
