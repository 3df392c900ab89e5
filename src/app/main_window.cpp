/*
 * Runs the main window's handlers: the constructor picks the dialogs and launcher, builds the
 * widgets and connects every button, list, check box and event filter to a member handler, each
 * wrapped in guarded so that a failure becomes a report instead of ending the program. The first
 * show loads the saved settings and only then adds the sources from the command line; closing
 * writes the settings back. Selecting a source shows it in the preview pane and feeds the live
 * preview through liveSource_, while showing a target or a rotation cancels it. Processing appends
 * each written file to the target list, which the converters, the rotation preview and the rotated
 * save then read.
 */
#include "app/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMouseEvent>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "app/angle_edit.h"
#include "app/artwork.h"
#include "app/color_swatch.h"
#include "app/converters.h"
#include "app/file_list_box.h"
#include "app/file_lists.h"
#include "app/guarded.h"
#include "app/launcher.h"
#include "app/live_preview.h"
#include "app/preview.h"
#include "app/program.h"
#include "app/profile.h"
#include "app/qt_dialogs.h"
#include "app/source_paths.h"
#include "app/window_settings.h"
#include "engine/cleaned_source.h"
#include "engine/source_processing.h"
#include "export/bmp_conversion.h"
#include "export/png_writer.h"
#include "imaging/imaging_formats.h"
#include "imaging/rotation.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/cores.h"
#include "toolkit/decimal_number.h"
#include "toolkit/file_io.h"
#include "toolkit/paths.h"
#include "toolkit/picture.h"
#include "toolkit/pixel_limit.h"
#include "ui/header_panel.h"
#include "ui/flat_button.h"
#include "ui/tag.h"

namespace velumbra::app {
namespace {

const QString kProductTitle = QStringLiteral("Velumbra ver:2.64");

}  // namespace

// Dialogs and a launcher given in the setup are used but not owned; otherwise the window makes its
// own and keeps them in the own* members, so dialogs_ and launcher_ are set on every path before
// buildUi and connectHandlers run, and connectHandlers runs after buildUi because it uses the
// widget members.
MainWindow::MainWindow(MainWindowSetup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)) {
  if (setup_.dialogs) {
    dialogs_ = setup_.dialogs;
  } else {
    ownDialogs_ = std::make_unique<QtDialogs>(this);
    dialogs_ = ownDialogs_.get();
  }
  if (setup_.launcher) {
    launcher_ = setup_.launcher;
  } else {
    ownLauncher_ = std::make_unique<DesktopLauncher>();
    launcher_ = ownLauncher_.get();
  }
  // An empty case test in the setup falls back to the free function of the same name, so later
  // list operations can always call it.
  if (!setup_.folderIgnoresCase) setup_.folderIgnoresCase = folderIgnoresCase;
  registerImagingFormats();
  applicationTitle_ = QCoreApplication::applicationName();
  buildUi();
  connectHandlers();
}

MainWindow::~MainWindow() = default;

QString MainWindow::statusNotice() {
  return QStringLiteral(
      "Velumbra 扫描图像背景透明处理 —— 印章、签名、线条图去底  "
      "发布日期:2017-10-26");
}

// Reports carry applicationTitle_, which is the application name until the first show sets the
// product title.
void MainWindow::guarded(const std::function<void()>& handler) {
  runGuarded(*dialogs_, applicationTitle_, handler);
}

// The setup's callback comes first (it lets tests fix the area), then the current screen's
// available geometry, and the designed size only when the window has no screen yet.
QRect MainWindow::workArea() const {
  if (setup_.workArea) return setup_.workArea();
  if (const QScreen* current = screen()) return current->availableGeometry();
  return QRect(0, 0, kDesignedWidth, kDesignedHeight);
}

// shown_ limits the settings load and the command-line sources to the first show; later shows,
// such as after restoring from minimized, only run the base handler.
void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  guarded([this] { onFirstShow(); });
  // Apart from the show handler, so that a handler ended by a bad setting
  // loses none of the user's files.
  if (!setup_.sources.isEmpty()) {
    guarded([this] { addSources(setup_.sources); });
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  guarded([this] { saveSettings(); });
  // The window closes even when the settings could not be written: the
  // error box has told the user, and keeping the window would not help.
  event->accept();
}

// Settings are read in a fixed order; when one read throws, the guard ends the handler and every
// field after it keeps the value the widgets were built with.
void MainWindow::onFirstShow() {
  pages_->setCurrentIndex(0);
  targetSizeLabel_->clear();
  sourceSizeLabel_->clear();
  const std::string programFolder = setup_.programFolder;
  applicationTitle_ = kProductTitle;
  setWindowTitle(kProductTitle);
  statusPanel_->setText(statusNotice());

  const WindowSettings settings(setup_.settingsPath);
  setPixelLimit(settings.maxPixels(), settings.howToRaiseMaxPixels());
  outputFolderEdit_->setText(QString::fromStdString(settings.outputFolder()));
  // The spin edit clamps a number to its range.
  fuzzinessEdit_->setValue(settings.fuzziness());
  // The stored mode defaults to the list's current index; a value outside the list gives -1, which
  // clears the selection, so with three entries a stored 5 leaves no mode chosen.
  const int mode = settings.colorMode(colorModeList_->currentIndex());
  colorModeList_->setCurrentIndex(
      mode >= 0 && mode < colorModeList_->count() ? mode : -1);
  // The later options before the colour, which may end the reads.
  const WindowSettings::Options options = settings.options();
  autoPaperBox_->setChecked(options.autoPaper);
  softEdgesBox_->setChecked(options.softEdges);
  despeckleBox_->setChecked(options.despeckle);
  despeckleSizeEdit_->setValue(options.despeckleSize);
  deskewBox_->setChecked(options.deskew);
  previewBackgroundColor_ = options.previewBackgroundColor;
  previewBackgroundList_->setCurrentIndex(options.previewBackground);
  applyPreviewBackground();
  livePreviewBox_->setChecked(options.livePreview);
  // A colour that is not a whole number ends the handler here, before the
  // sample point, the default folder and the placement.
  displayColorSwatch_->setColor(settings.displayColor());
  sampleXEdit_->setValue(settings.sampleX(sampleXEdit_->value()));
  sampleYEdit_->setValue(settings.sampleY(sampleYEdit_->value()));

  // The default folder is made only when the settings gave no folder, so a saved choice is never
  // replaced.
  if (outputFolderEdit_->text().isEmpty()) {
    outputFolderEdit_->setText(
        QString::fromStdString(makeDefaultOutputFolder(programFolder)));
  }
  // Placement happens when the timer fires, after this show event has returned; stopping first
  // restarts the interval if it was already running.
  placementTimer_->stop();
  placementTimer_->start();
}

// Stopping the timer makes a timer that repeats place the window once; the window then covers the
// work area and the converter tabs go back to the first.
void MainWindow::placeOnWorkArea() {
  placementTimer_->stop();
  const QRect area = workArea();
  move(area.topLeft());
  resize(area.size());  // the height limit caps it
  converterTabs_->setCurrentIndex(0);
}

// Two separate writes: when the first throws, the options are not saved either. The fields are
// given in the order the setting structs declare them.
void MainWindow::saveSettings() {
  WindowSettings(setup_.settingsPath)
      .save({outputFolderEdit_->text().toStdString(), fuzzinessEdit_->value(),
             colorModeList_->currentIndex(), displayColorSwatch_->color(),
             sampleXEdit_->value(), sampleYEdit_->value()});
  WindowSettings(setup_.settingsPath)
      .saveOptions({livePreviewBox_->isChecked(), autoPaperBox_->isChecked(),
                    softEdgesBox_->isChecked(), despeckleBox_->isChecked(),
                    despeckleSizeEdit_->value(), deskewBox_->isChecked(),
                    previewBackgroundList_->currentIndex(),
                    previewBackgroundColor_});
}

// An empty result means the user cancelled, and nothing changes; a new colour asks for a fresh
// live result so the preview shows it.
void MainWindow::chooseDisplayColor() {
  if (const auto chosen = dialogs_->chooseColor(toQColor(displayColorSwatch_->color()))) {
    displayColorSwatch_->setColor(fromQColor(*chosen));
    requestLivePreview();
  }
}

void MainWindow::showAbout() { dialogs_->about(); }

void MainWindow::closeWindow() { close(); }

// File lists, preview, processing, converters and rotation.

namespace {

const QString kNoSources = QStringLiteral("输入文件为空!");
const QString kNoOutputFolder = QStringLiteral("输出路径不存在!");
const QString kConfirmBatch = QStringLiteral("开始批量处理?");
const QString kChooseSource = QStringLiteral("请选择输入文件!");
const QString kProcessed = QStringLiteral("处理完毕");

}  // namespace

// preview_ is made here, before any handler that uses it can fire, and takes its first
// transparency from the box's current state.
void MainWindow::connectHandlers() {
  connect(placementTimer_, &QTimer::timeout, this,
          [this] { guarded([this] { placeOnWorkArea(); }); });
  connect(displayColorSwatch_, &ColorSwatch::clicked, this,
          [this] { guarded([this] { chooseDisplayColor(); }); });
  connect(aboutButton_, &QToolButton::clicked, this,
          [this] { guarded([this] { showAbout(); }); });
  connect(exitButton_, &QToolButton::clicked, this,
          [this] { guarded([this] { closeWindow(); }); });
  preview_ = std::make_unique<PreviewPane>(*previewScroll_, *previewImage_);
  preview_->setTransparent(transparentPreviewBox_->isChecked());

  const std::pair<QAbstractButton*, void (MainWindow::*)()> clicks[] = {
      {addFilesButton_, &MainWindow::addSourceFiles},
      {addFolderButton_, &MainWindow::addSourceFolder},
      {removeSourceButton_, &MainWindow::removeSelectedSource},
      {clearSourcesButton_, &MainWindow::clearSources},
      {removeTargetButton_, &MainWindow::removeSelectedTarget},
      {clearTargetsButton_, &MainWindow::clearTargets},
      {chooseOutputFolderButton_, &MainWindow::chooseOutputFolder},
      {openOutputFolderButton_, &MainWindow::openOutputFolder},
      {openInPaintButton_, &MainWindow::openSourceInPaintProgram},
      {processAllButton_, &MainWindow::processAllSources},
      {processSelectedButton_, &MainWindow::processSelectedSource},
      {convertToGifButton_, &MainWindow::convertTargetsToGif},
      {convertToPngButton_, &MainWindow::convertTargetsToPng},
      {saveRotatedButton_, &MainWindow::saveRotatedPicture},
  };
  // Each lambda captures its own member pointer, so one loop connects every entry of the table,
  // and each click runs through guarded.
  for (const auto& [button, handler] : clicks) {
    connect(button, &QAbstractButton::clicked, this, [this, handler] {
      guarded([this, handler] { (this->*handler)(); });
    });
  }
  // Option boxes act on every change of their state, also one made by code.
  connect(stretchPreviewBox_, &QCheckBox::toggled, this,
          [this] { guarded([this] { applyPreviewStretch(); }); });
  connect(transparentPreviewBox_, &QCheckBox::toggled, this,
          [this] { guarded([this] { applyPreviewTransparency(); }); });

  // A list previews the entry selected by mouse or keyboard, whatever the
  // gesture (FileListBox).
  const std::pair<FileListBox*, void (MainWindow::*)()> lists[] = {
      {sourceList_, &MainWindow::previewSelectedSource},
      {targetList_, &MainWindow::previewSelectedTarget}};
  for (const auto& [list, handler] : lists) {
    connect(list, &FileListBox::entryClicked, this, [this, handler] {
      guarded([this, handler] { (this->*handler)(); });
    });
  }
  // Files and folders dropped from the desktop join the sources.
  sourceList_->viewport()->installEventFilter(this);
  sourceList_->viewport()->setAcceptDrops(true);
  outputFolderEdit_->installEventFilter(this);
  connectLivePreview();
  // Every change of the text, typed or spun; texts that are no number yet
  // ("-") change nothing.
  connect(rotationAngleEdit_, &AngleEdit::fieldTextChanged, this,
          [this](const QString& text) {
            guarded([this, &text] { previewRotation(text); });
          });
}

// Double-clicks on the folder field open the chooser and are consumed; drag and drop on the source
// list goes to filterSourceDrop; a left press on the preview is consumed only when it set a sample
// point; a resize of the pane while stretching asks for a new live result and is still passed on;
// everything else goes to the base class.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == outputFolderEdit_ && event->type() == QEvent::MouseButtonDblClick) {
    guarded([this] { chooseOutputFolder(); });
    return true;
  }
  if (watched == sourceList_->viewport() && filterSourceDrop(event)) {
    return true;
  }
  if (watched == previewImage_ && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
    bool taken = false;
    // taken stays false when the handler throws, so the press then reaches the image as usual.
    guarded([this, point, &taken] { taken = sampleAtPreviewPoint(point); });
    if (taken) return true;
  }
  if (watched == previewScroll_->viewport() && event->type() == QEvent::Resize &&
      stretchPreviewBox_->isChecked()) {
    // A larger pane deserves a larger copy; queued, as the pane is still
    // being laid out.
    QTimer::singleShot(0, this, [this] { guarded([this] { requestLivePreview(); }); });
  }
  return QWidget::eventFilter(watched, event);
}

const Graphic& MainWindow::previewPicture() const { return preview_->graphic(); }

// A cancelled dialog gives an empty list and changes nothing; appendUnique skips paths already
// listed, comparing with the folder case rule, and the first row is selected only when none is.
void MainWindow::addSourceFiles() {
  const QStringList chosen =
      dialogs_->openFiles({QString(), kOpenPictureFilter, QString()});
  if (chosen.isEmpty()) return;
  for (const QString& path : chosen) {
    appendUnique(*sourceList_, path, setup_.folderIgnoresCase);
  }
  selectFirstIfNone(*sourceList_);
}

void MainWindow::addSourceFolder() {
  const auto folder = dialogs_->chooseFolder(QStringLiteral("请选择目录"));
  if (!folder) return;
  addFolderImages(*sourceList_, toPath(*folder), setup_.folderIgnoresCase);
  selectFirstIfNone(*sourceList_);
}

// The count before adding marks the first new row: with three entries and two new ones, row 3 is
// selected. When every path was a duplicate the count is unchanged and nothing is previewed;
// missing paths are reported after the preview, in one notice.
void MainWindow::addSources(const QStringList& paths) {
  const int before = sourceList_->count();
  const QStringList missing = addSourcePaths(*sourceList_, paths);
  // With the live result on, a page from the desktop shows its result at
  // once: the first one added is selected and previewed.
  if (livePreviewBox_->isChecked() && sourceList_->count() > before) {
    selectRow(*sourceList_, before);
    previewSelectedSource();
  }
  if (!missing.isEmpty()) dialogs_->notice(missingSourcesText(missing));
}

// A minimized window is restored before it is raised and activated, so the handed files arrive in
// a visible window.
void MainWindow::receiveHandedSources(const QStringList& paths) {
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  addSources(paths);
}

// Local files and folders dropped on the source list are added; the list's
// own drag and drop (moving entries) stays off.
bool MainWindow::filterSourceDrop(QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      const Qt::DropAction action = sourceDropAction(drag->possibleActions());
      if (action != Qt::IgnoreAction &&
          !localPathsOf(drag->mimeData()).isEmpty()) {
        drag->setDropAction(action);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const Qt::DropAction action = sourceDropAction(drop->possibleActions());
      const QStringList paths = localPathsOf(drop->mimeData());
      if (action == Qt::IgnoreAction || paths.isEmpty()) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(action);
      drop->accept();
      // After the drop has ended: a notice shown inside it would hold the
      // file manager's drag until the user closes it.
      QTimer::singleShot(0, this, [this, paths] {
        guarded([this, &paths] { addSources(paths); });
      });
      return true;
    }
    default:
      return false;
  }
}

void MainWindow::removeSelectedSource() { removeSelected(*sourceList_); }

void MainWindow::clearSources() { removeAll(*sourceList_); }

void MainWindow::removeSelectedTarget() { removeSelected(*targetList_); }

void MainWindow::clearTargets() { removeAll(*targetList_); }

// Without a selection nothing changes. liveSource_ shares the shown graphic, so the live result is
// computed from the same picture; sourcePixels_ is cleared so nothing from the previous source is
// reused, and the scale goes back to 1 because the pane now shows the source at full size.
void MainWindow::previewSelectedSource() {
  const int row = selectedRow(*sourceList_);
  if (row < 0) return;
  // The drivers' load by extension.
  std::shared_ptr<const Graphic> source =
      loadSourceGraphic(entryAt(*sourceList_, row));
  preview_->setGraphic(source);
  liveSource_ = std::move(source);
  sourcePixels_ = QImage();
  previewShowsSource_ = true;
  previewScale_ = 1;
  previewImage_->setCursor(Qt::CrossCursor);
  sourceSizeLabel_->setText(
      sizeText(preview_->graphic().width(), preview_->graphic().height()));
  applyPreviewStretch();
  updateSampleSwatch();
  requestLivePreview();
}

// Ownership of the loaded graphic moves to the preview; showOtherThanSource comes first so a live
// result still being computed is dropped and cannot replace the target on screen.
void MainWindow::previewSelectedTarget() {
  const int row = selectedRow(*targetList_);
  if (row < 0) return;
  Picture picture;
  picture.loadFromFile(entryAt(*targetList_, row));
  showOtherThanSource();
  preview_->setGraphic(picture.releaseGraphic());
  targetSizeLabel_->setText(
      sizeText(preview_->graphic().width(), preview_->graphic().height()));
  applyPreviewStretch();
}

void MainWindow::applyPreviewStretch() {
  preview_->setStretched(stretchPreviewBox_->isChecked());
}

// Cancelling raises the live preview's generation, so a running computation's result is no longer
// shown; the cursor and the flag stop marking the pane as showing a source.
void MainWindow::showOtherThanSource() {
  live_->cancel();
  previewShowsSource_ = false;
  previewImage_->unsetCursor();
}

void MainWindow::applyPreviewTransparency() { preview_->setTransparent(transparentPreviewBox_->isChecked()); }

// The chosen folder is stored with a trailing separator; a cancelled chooser leaves the field as
// it was.
void MainWindow::chooseOutputFolder() {
  const auto folder = dialogs_->chooseFolder(QStringLiteral("请选择输出目录"));
  if (folder) outputFolderEdit_->setText(fromPath(withTrailingSeparator(toPath(*folder))));
}

// The error_code form of is_directory turns an unreadable or missing path into false instead of an
// exception, so both cases end in the same notice.
void MainWindow::openOutputFolder() {
  std::error_code ignored;
  if (!std::filesystem::is_directory(toPath(outputFolderEdit_->text()), ignored)) {
    dialogs_->notice(kNoOutputFolder);
    return;
  }
  if (!launcher_->openFolder(outputFolderEdit_->text())) {
    dialogs_->notice(noFileManagerNotice());
  }
}

// Selecting the first row when none is selected makes selectedRow non-negative, since the list was
// just checked to be non-empty.
void MainWindow::openSourceInPaintProgram() {
  if (sourceList_->count() == 0) {
    dialogs_->notice(kNoSources);
    return;
  }
  selectFirstIfNone(*sourceList_);
  if (!launcher_->openInPaintProgram(
          sourceList_->item(selectedRow(*sourceList_))->text())) {
    dialogs_->notice(noPaintProgramNotice());
  }
}

// Read anew from the widgets on each call; the threshold goes over as the list's text, not its
// index.
TransparencyParams MainWindow::parameters() const {
  TransparencyParams params;
  params.reduceTo16Bit = reduceTo16BitBox_->isChecked();
  params.median = medianBox_->isChecked();
  params.sampleX = sampleXEdit_->value();
  params.sampleY = sampleYEdit_->value();
  params.fuzziness = fuzzinessEdit_->value();
  params.colorMode = colorModeList_->currentIndex();
  params.threshold = thresholdList_->currentText().toStdString();
  params.displayColor = displayColorSwatch_->color();
  return params;
}

CleanupParams MainWindow::cleanupParameters() const {
  CleanupParams cleanup;
  cleanup.autoPaper = autoPaperBox_->isChecked();
  cleanup.alpha = softEdgesBox_->isChecked();
  // Zero means no speck removal; the size field counts only while its box is checked.
  cleanup.despeckle = despeckleBox_->isChecked() ? despeckleSizeEdit_->value() : 0;
  cleanup.deskew = deskewBox_->isChecked();
  return cleanup;
}

// With any cleanup active the file goes through cleanSourceFile and is written as an RGBA PNG,
// else through processSourceFile. The host writes sample point changes back to the fields, and the
// loaded hook keeps the decoded source in decoded_. Out-of-memory passes on unchanged; other
// failures are rethrown as Error with the path in the text. The output joins the target list only
// on success.
void MainWindow::processSource(const std::string& path) {
  std::string output;
  try {
    SampleFieldsHost host(*dialogs_, *sampleXEdit_, *sampleYEdit_);
    SourceFileHooks hooks;
    hooks.loaded = [this](std::shared_ptr<const Graphic> source) {
      decoded_ = std::move(source);
    };
    hooks.outputFolder = [this] { return toPath(outputFolderEdit_->text()); };
    const CleanupParams cleanup = cleanupParameters();
    if (cleanup.active()) {
      CleanedPage page;
      output = cleanSourceFile(path, std::string(), parameters(), cleanup,
                               host,
                               [](const Bitmap& image, const std::string& to) {
                                 saveRgbaPng(image, to, usableCores());
                               },
                               RandomInt(), hooks, &page);
      // The paper analysis is shown only when automatic paper detection was asked for.
      if (cleanup.autoPaper) showChosenPaper(page.analysis);
    } else {
      output = processSourceFile(path, std::string(), parameters(), host,
                                 RandomInt(), hooks);
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    throw Error(failureText(error, path));
  }
  appendUnique(*targetList_, fromPath(output), setup_.folderIgnoresCase);
}

// Checks run in order: no sources, no usable output folder, then the confirmation; the target list
// is emptied only after the user agrees.
void MainWindow::processAllSources() {
  if (sourceList_->count() == 0) {
    dialogs_->notice(kNoSources);
    return;
  }
  if (!ensureFolder(toPath(outputFolderEdit_->text()))) {
    dialogs_->notice(kNoOutputFolder);
    return;
  }
  if (!dialogs_->question(kConfirmBatch)) return;
  removeAll(*targetList_);
  progressBar_->setMaximum(sourceList_->count());
  progressBar_->setValue(0);
  progressBar_->show();
  // Lets the progress bar paint before the first file starts.
  QCoreApplication::processEvents();
  try {
    // Counted once; each entry is read when its turn comes, so the window
    // stays usable between files.
    const int count = sourceList_->count();
    for (int row = 0; row < count; ++row) {
      // The bar moves before each file, so it shows the file being worked on: with three sources
      // it reads 1, 2 and 3.
      progressBar_->setValue(progressBar_->value() + 1);
      QCoreApplication::processEvents();
      processSource(entryAt(*sourceList_, row));
    }
  } catch (...) {
    progressBar_->hide();
    throw;
  }
  progressBar_->hide();
}

// The output folder is checked before the selection, so without both the folder notice comes
// first.
void MainWindow::processSelectedSource() {
  if (!ensureFolder(toPath(outputFolderEdit_->text()))) {
    dialogs_->notice(kNoOutputFolder);
    return;
  }
  const int row = selectedRow(*sourceList_);
  if (row < 0) {
    dialogs_->notice(kChooseSource);
    return;
  }
  try {
    processSource(entryAt(*sourceList_, row));
  } catch (...) {
    dialogs_->notice(kProcessed);
    throw;
  }
  dialogs_->notice(kProcessed);
}

// The conversion gets the target list, bar, dialogs, window, the selected-only choice and the
// output folder; the lambda converts one path, reading the transparency box when it runs.
void MainWindow::convertTargetsToGif() {
  runConversion({*targetList_, *progressBar_, *dialogs_, *this,
                 gifSelectedTargetButton_->isChecked(), toPath(outputFolderEdit_->text())},
                [this](const std::string& path) {
                  convertBmpToGif(path, gifTransparentBox_->isChecked());
                });
}

void MainWindow::convertTargetsToPng() {
  runConversion({*targetList_, *progressBar_, *dialogs_, *this, pngSelectedTargetButton_->isChecked(),
                 toPath(outputFolderEdit_->text())},
                [this](const std::string& path) {
                  convertBmpToPng(path, pngTransparentBox_->isChecked(),
                                  usableCores());
                });
}

// Text that is no whole number, such as "-", is ignored without a notice; "45" rotates by 45.0.
// Without targets the user is told and nothing is read.
void MainWindow::previewRotation(const QString& text) {
  const std::optional<int32_t> angle = parseDecimal32(text.toStdString());
  if (!angle) return;
  if (targetList_->count() == 0) {
    dialogs_->notice(kNoTargets);
    return;
  }
  selectFirstIfNone(*targetList_);
  // The toolkit's own reader: targets are the BMP files processing wrote.
  const Bitmap source =
      readBmpFile(entryAt(*targetList_, selectedRow(*targetList_)));
  // Every core turns a share of the page; the pixels are the same.
  auto rotated = std::make_unique<Bitmap>(
      rotatedPicture(source, static_cast<double>(*angle), usableCores()));
  showOtherThanSource();
  preview_->setGraphic(std::move(rotated));
}

// Saves whatever the preview holds at the moment, which may be a source or a target as well as a
// rotation; a cancelled dialog writes nothing.
void MainWindow::saveRotatedPicture() {
  const auto name = dialogs_->saveFile(
      {QString(), QStringLiteral("*.bmp|*.bmp"), QStringLiteral("bmp")});
  if (!name) return;
  // The picture writes itself: a rotation is a 24-bit bitmap and gives a
  // BMP; a picture the general loader read writes the format the chosen
  // name's extension names.
  preview_->graphic().saveToFile(toPath(*name));
}

}  // namespace velumbra::app
