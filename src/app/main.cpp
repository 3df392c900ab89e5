// Program entry: one copy per logon, one main window, settings written when
// it closes. Files named on the command line become sources, in this copy
// or, when a copy already runs, in that one.
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QListWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "app/file_handoff.h"
#include "app/file_lists.h"
#include "app/instance_guard.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/qt_dialogs.h"
#include "app/qt_translations.h"
#include "app/window_arguments.h"
#include "toolkit/file_io.h"

namespace {

using velumbra::app::MainWindow;

// Hooks for the test suite and the documentation, off unless their
// environment variable is set:
//  VELUMBRA_TEST_QUIT_AFTER_MS=N  print "velumbra: window shown" once the
//      window is up, then after N ms print "velumbra: source PATH" for each
//      source and close the window (as the exit button does);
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
    QTimer::singleShot(std::atoi(quit), &window, [&window] {
      const auto* sources = window.findChild<QListWidget*>("ListBox1");
      for (int row = 0; row < sources->count(); ++row) {
        std::printf("velumbra: source %s\n",
                    sources->item(row)->text().toUtf8().constData());
      }
      std::fflush(stdout);
      window.close();
    });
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

velumbra::app::WindowArguments readArguments(int argc, char** argv) {
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return velumbra::app::parseWindowArguments(arguments, QDir::currentPath());
}

// A second copy: its files go to the running one; nothing is shown.
int handOver(int argc, char** argv, const QStringList& paths) {
  QCoreApplication core(argc, argv);  // the socket's event machinery
  const QString failure = velumbra::app::handFilesToRunningCopy(
      velumbra::app::defaultInstanceSocketPath(), paths, ::getuid(), 5000);
  if (failure.isEmpty()) return 0;
  std::fprintf(stderr,
               "velumbra: the files could not be handed to the running "
               "window: %s\n",
               failure.toLocal8Bit().constData());
  return 1;
}

// Receives the files of copies started later. Without it the window works
// as before; later copies then report that they could not hand files over.
void listenForLaterCopies(velumbra::app::HandoffServer& server,
                          MainWindow& window) {
  const QString failure =
      server.listen(velumbra::app::defaultInstanceSocketPath());
  if (!failure.isEmpty()) {
    std::fprintf(stderr,
                 "velumbra: files from later copies cannot be received: %s\n",
                 failure.toLocal8Bit().constData());
  }
  QObject::connect(
      &server, &velumbra::app::HandoffServer::pathsReceived, &window,
      [&window](const QStringList& paths) {
        window.guarded([&] { window.receiveHandedSources(paths); });
      });
}

}  // namespace

int main(int argc, char** argv) {
  // First, so that its exit work also runs for a copy that stops below.
  const velumbra::app::ProgramUnit program(velumbra::app::currentProgramFile());
  const velumbra::app::WindowArguments arguments = readArguments(argc, argv);
  if (arguments.help) {
    std::fputs(velumbra::app::windowHelpText().toLocal8Bit().constData(),
               stdout);
    return 0;
  }
  if (!arguments.error.isEmpty()) {
    std::fprintf(stderr, "velumbra: %s\nTry 'velumbra --help'.\n",
                 arguments.error.toLocal8Bit().constData());
    return 2;
  }
  const velumbra::app::InstanceGuard guard(
      velumbra::app::defaultInstanceLockPath());
  if (guard.anotherCopyRuns()) {
    // Silently, as without files: the other copy serves.
    if (arguments.paths.isEmpty()) return 0;
    return handOver(argc, argv, arguments.paths);
  }

  QApplication application(argc, argv);
  // Standard dialogs and buttons speak the window's language.
  velumbra::app::installQtTranslations(application);
  // Lets Wayland compositors and docks match the window to its menu entry.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.velumbra.velumbra"));
  velumbra::app::MainWindowSetup setup;
  std::unique_ptr<GrabDialogs> grabDialogs;
  if (const char* source = std::getenv("VELUMBRA_GRAB_SOURCE")) {
    grabDialogs =
        std::make_unique<GrabDialogs>(nullptr, QString::fromLocal8Bit(source));
    setup.dialogs = grabDialogs.get();
  }
  setup.programFolder = program.paths().folder;
  setup.settingsPath = velumbra::app::settingsFilePath();
  setup.sources = arguments.paths;
  MainWindow f_main(std::move(setup));
  velumbra::app::HandoffServer handoff(::getuid());
  listenForLaterCopies(handoff, f_main);
  f_main.show();
  installHooks(f_main);
  application.exec();
  return 0;
}
