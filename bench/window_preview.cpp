// The live result in the real window, offscreen, on an A4 page at 300 dpi:
// the time from a change of the fuzziness to the updated preview, and the
// longest the window's event loop was kept from a 5 ms timer meanwhile (the
// timer records how late each of its ticks comes).
//
//   QT_QPA_PLATFORM=offscreen build/bench/velumbra_window_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "app/main_window.h"
#include "scanned_page.h"
#include "toolkit/bmp_codec.h"

namespace velumbra::bench {
namespace {

constexpr int kTickMs = 5;

// A timer that measures how late each tick arrives.
class LatenessProbe {
 public:
  LatenessProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(kTickMs);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double late = clock_.nsecsElapsed() / 1e6 - kTickMs;
      worst_ = std::max(worst_, late);
      clock_.restart();
    });
  }
  void start() {
    worst_ = 0;
    clock_.start();
    timer_.start();
  }
  double worstMs() const { return worst_; }

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  double worst_ = 0;
};

// Runs the event loop until the window shows the live result of
// `generation` (or a newer one).
void waitForResult(app::MainWindow& window, uint64_t generation) {
  if (window.livePreviewIdle()) return;
  QEventLoop loop;
  const auto connection = QObject::connect(
      &window, &app::MainWindow::livePreviewShown,
      [&loop, generation](uint64_t shown) {
        if (shown >= generation) loop.quit();
      });
  QTimer::singleShot(30000, &loop, &QEventLoop::quit);
  loop.exec();
  QObject::disconnect(connection);
}

void BM_WindowLivePreviewAfterFuzzinessChange(benchmark::State& state) {
  QTemporaryDir folder;
  const std::string page = folder.filePath("page.bmp").toStdString();
  writeBmpFile(makeScannedPage(), page);

  app::MainWindowSetup setup;
  setup.programFolder = folder.path().toStdString() + "/";
  setup.settingsPath = folder.filePath("Velumbra.ini").toStdString();
  setup.workArea = [] { return QRect(0, 0, 1600, 900); };
  app::MainWindow window(setup);
  window.show();
  QApplication::processEvents();
  window.findChild<QCheckBox*>("ckb_live_preview")->setChecked(true);
  // 1: "自适应大小", the copy scaled to the pane; 0: natural size, the
  // whole page computed and shown.
  window.findChild<QCheckBox*>("ckb_image_Stretch")->setChecked(state.range(0) != 0);

  QElapsedTimer select;
  select.start();
  window.addSources({QString::fromStdString(page)});
  waitForResult(window, window.livePreviewGeneration());
  const double selectMs = select.nsecsElapsed() / 1e6;

  auto* fuzziness = window.findChild<QSpinBox*>("e_mhd");
  LatenessProbe probe;
  probe.start();
  std::vector<double> times;
  int value = 20;
  for (auto _ : state) {
    value = value == 20 ? 40 : 20;
    QElapsedTimer clock;
    clock.start();
    fuzziness->setValue(value);
    waitForResult(window, window.livePreviewGeneration());
    const double seconds = clock.nsecsElapsed() / 1e9;
    state.SetIterationTime(seconds);
    times.push_back(seconds * 1e3);
  }
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times.empty() ? 0 : times[times.size() / 2];
  state.counters["max_loop_lateness_ms"] = probe.worstMs();
  state.counters["first_result_ms"] = selectMs;
  window.close();
}
BENCHMARK(BM_WindowLivePreviewAfterFuzzinessChange)
    ->ArgName("stretched")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velumbra::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
