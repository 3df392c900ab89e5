// The window's live result, the sample point picked on the preview and the
// automatic clean-up's values shown after a run.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QSpinBox>

#include "app/bitmap_image.h"
#include "app/color_swatch.h"
#include "app/dialogs.h"
#include "app/file_list_box.h"
#include "app/file_lists.h"
#include "app/live_preview.h"
#include "app/main_window.h"
#include "app/preview.h"

namespace velumbra::app {

// Creates the live worker and connects every processing and clean-up control to
// requestLivePreview, so any change asks for a fresh result. Each handler runs inside guarded(),
// so an exception reaches the error box instead of escaping the event loop. The control pointers
// must already be built when this runs.
void MainWindow::connectLivePreview() {
  live_ = std::make_unique<LivePreview>();
  connect(live_.get(), &LivePreview::ready, this,
          [this](const LiveResult& result) {
            // guarded() runs the handler at once, so capturing result by reference stays valid.
            guarded([this, &result] { showLiveResult(result); });
          });
  const auto request = [this] { guarded([this] { requestLivePreview(); }); };
  for (QSpinBox* field :
       {fuzzinessEdit_, despeckleSizeEdit_}) {
    connect(field, &QSpinBox::valueChanged, this, request);
  }
  for (QSpinBox* field : {sampleXEdit_, sampleYEdit_}) {
    // The swatch is updated before the request, so it shows the new sample point's colour even
    // when no live result follows.
    connect(field, &QSpinBox::valueChanged, this, [this] {
      guarded([this] {
        updateSampleSwatch();
        requestLivePreview();
      });
    });
  }
  for (QCheckBox* box : {reduceTo16BitBox_, medianBox_, autoPaperBox_,
                         softEdgesBox_, despeckleBox_, deskewBox_}) {
    connect(box, &QCheckBox::toggled, this, request);
  }
  for (QComboBox* list : {colorModeList_, thresholdList_}) {
    connect(list, &QComboBox::currentIndexChanged, this, request);
  }
  // The fit changes with the view mode and the pane's size.
  connect(stretchPreviewBox_, &QCheckBox::toggled, this, request);
  // Routes the viewport's and the label's events to eventFilter(), which sees the pane being
  // resized and the clicks on the preview.
  previewScroll_->viewport()->installEventFilter(this);
  previewImage_->installEventFilter(this);
  connect(livePreviewBox_, &QCheckBox::toggled, this,
          [this] { guarded([this] { applyLivePreview(); }); });
  connect(previewBackgroundList_, &QComboBox::currentIndexChanged, this,
          [this] { guarded([this] { applyPreviewBackground(); }); });
  // Choosing "颜色..." asks for the colour; the one picked is kept.
  connect(previewBackgroundList_, &QComboBox::activated, this, [this](int index) {
    guarded([this, index] {
      if (index != kColorBackground) return;
      if (const auto chosen = dialogs_->chooseColor(toQColor(previewBackgroundColor_))) {
        // Only the low 24 bits are kept, so the colour stored is plain RGB.
        previewBackgroundColor_ = fromQColor(*chosen) & 0xFFFFFF;
        applyPreviewBackground();
      } else {
        // When the dialog is cancelled, the list goes back to the index kept in
        // previewBackgroundIndex_.
        previewBackgroundList_->setCurrentIndex(previewBackgroundIndex_);
      }
    });
  });
}

QSize MainWindow::liveFitSize() const {
  // At natural size the result is shown pixel for pixel.
  if (!stretchPreviewBox_->isChecked()) return QSize();
  // Returns the viewport's size in device pixels. For example, a 400×300 viewport at ratio 2 asks
  // for 800×600.
  return previewScroll_->viewport()->size() *
         previewScroll_->viewport()->devicePixelRatio();
}

void MainWindow::requestLivePreview() {
  // Returns early when called before connectLivePreview() has made the worker.
  if (!live_) return;
  if (!livePreviewBox_->isChecked() || !liveSource_ ||
      selectedRow(*sourceList_) < 0) {
    // Cancelling here stops a pending result for a source that is no longer wanted from replacing
    // the preview later.
    live_->cancel();
    return;
  }
  live_->request({liveSource_, parameters(), cleanupParameters(), liveFitSize(),
                  preview_->transparent()});
}

void MainWindow::applyLivePreview() {
  if (livePreviewBox_->isChecked()) {
    requestLivePreview();
    return;
  }
  // Unlike requestLivePreview(), this dereferences live_ unchecked, so it needs
  // connectLivePreview() to have run.
  live_->cancel();
  // The result goes; the source it came from comes back.
  if (previewShowsSource_ && liveSource_ &&
      preview_->sharedGraphic() != liveSource_) {
    preview_->setGraphic(liveSource_);
    previewScale_ = 1;
  }
}

void MainWindow::showLiveResult(const LiveResult& result) {
  // Drops a result computed for a source that has since been replaced.
  if (result.source != liveSource_) return;
  if (!result.error.isEmpty()) {
    statusPanel_->setText(QStringLiteral("实时预览: ") + result.error);
    return;
  }
  statusPanel_->setText(statusNotice());
  // The preview now shows the result. previewShowsSource_ stays true so clicks still sample, and
  // previewScale_ records how the result maps back to the source's pixels.
  preview_->setResult(result.image, result.shown, result.transparent);
  previewShowsSource_ = true;
  previewScale_ = result.scale;
  previewImage_->setCursor(Qt::CrossCursor);
  emit livePreviewShown(result.generation);
}

uint64_t MainWindow::livePreviewGeneration() const {
  return live_->generation();
}

bool MainWindow::livePreviewIdle() const { return live_->idle(); }

void MainWindow::applyPreviewBackground() {
  previewBackgroundIndex_ = previewBackgroundList_->currentIndex();
  // currentIndex() is -1 when the list has no current entry; that case falls back to the first
  // background.
  preview_->setBackground(
      static_cast<PreviewBackground>(std::max(0, previewBackgroundIndex_)),
      previewBackgroundColor_);
}

bool MainWindow::sampleAtPreviewPoint(QPoint labelPoint) {
  if (!previewShowsSource_ || !liveSource_) return false;
  const std::optional<QPointF> shown = preview_->pictureAt(labelPoint);
  if (!shown) return false;
  const QSize shownSize(preview_->graphic().width(), preview_->graphic().height());
  const QSize sourceSize(liveSource_->width(), liveSource_->height());
  // The picture point is mapped back to the source through the shown size, the source size and
  // previewScale_, which is 1 when the source itself is shown.
  const QPoint pixel =
      sourcePixelAt(*shown, shownSize, sourceSize, previewScale_);
  // The fields clamp the pixel to their range.
  sampleXEdit_->setValue(pixel.x());
  sampleYEdit_->setValue(pixel.y());
  return true;
}

void MainWindow::updateSampleSwatch() {
  const int x = sampleXEdit_->value();
  const int y = sampleYEdit_->value();
  // Coordinates past the picture's right or bottom edge hide the swatch.
  if (!liveSource_ || x >= liveSource_->width() || y >= liveSource_->height()) {
    // No source, or the run would pick a random point instead.
    sampleColorSwatch_->hide();
    return;
  }
  Color color;
  if (const auto* bitmap = dynamic_cast<const Bitmap*>(liveSource_.get())) {
    color = bitmap->pixel(x, y);
  } else {
    // Graphics other than Bitmap are converted to a QImage once, and later calls reuse
    // sourcePixels_.
    if (sourcePixels_.isNull()) sourcePixels_ = graphicToQImage(*liveSource_, false);
    color = fromQColor(sourcePixels_.pixelColor(x, y));
  }
  sampleColorSwatch_->setColor(color);
  sampleColorSwatch_->setToolTip(QStringLiteral("采样点颜色: R%1 G%2 B%3")
                                     .arg(redOf(color))
                                     .arg(greenOf(color))
                                     .arg(blueOf(color)));
  sampleColorSwatch_->show();
}

void MainWindow::showChosenPaper(const PageAnalysis& analysis) {
  // Each setValue that changes a field emits valueChanged. That triggers a live request, and for
  // the sample fields also a swatch update.
  fuzzinessEdit_->setValue(analysis.fuzziness);
  sampleXEdit_->setValue(analysis.sampleX);
  sampleYEdit_->setValue(analysis.sampleY);
}

}  // namespace velumbra::app
