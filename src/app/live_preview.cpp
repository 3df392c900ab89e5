#include "app/live_preview.h"

#include <QImage>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <random>

#include "app/bitmap_image.h"
#include "app/preview.h"
#include "imaging/decoded_image.h"

namespace velumbra::app {

// What the running computation shares with the window: the way back, and
// the scaled copy of the last source, so that a change of a parameter does
// not scale the page again. Only one computation runs at a time, so the
// copy needs no lock; the way back does, as the window may go meanwhile.
struct LivePreview::Shared {
  std::mutex mutex;
  LivePreview* owner = nullptr;  // null once the window's preview is gone

  std::shared_ptr<const Graphic> scaledFrom;
  QSize scaledFit;
  Bitmap scaled;
  double scale = 1;
};

namespace {

// The live result shows no notices and writes no fields back; a sample
// point outside the picture is replaced the same way every time, so the
// preview does not flicker between random points.
class QuietHost : public TransparencyHost {
 public:
  void notice(const std::string&) override {}
  void sampleXChanged(int) override {}
  void sampleYChanged(int) override {}
};

int scaledCoordinate(int value, int sourceExtent, int scaledExtent,
                     double scale) {
  if (value < 0 || value >= sourceExtent) return value;  // stays outside
  return std::min(static_cast<int>(value * scale), scaledExtent - 1);
}

QSize scaledSize(QSize source, double scale) {
  return QSize(std::max(1, static_cast<int>(std::lround(source.width() * scale))),
               std::max(1, static_cast<int>(std::lround(source.height() * scale))));
}

}  // namespace

double fitScale(QSize source, QSize fit) {
  if (fit.isEmpty() || source.isEmpty()) return 1;
  return std::min({1.0, double(fit.width()) / source.width(),
                   double(fit.height()) / source.height()});
}

TransparencyParams scaledParams(const TransparencyParams& params, QSize source,
                                double scale) {
  if (scale >= 1) return params;
  const QSize scaled = scaledSize(source, scale);
  TransparencyParams result = params;
  result.sampleX = scaledCoordinate(params.sampleX, source.width(),
                                    scaled.width(), scale);
  result.sampleY = scaledCoordinate(params.sampleY, source.height(),
                                    scaled.height(), scale);
  return result;
}

CleanupParams scaledCleanup(const CleanupParams& cleanup, double scale) {
  CleanupParams result = cleanup;
  if (scale < 1 && cleanup.despeckle > 1) {
    result.despeckle = std::max(
        2, static_cast<int>(std::lround(cleanup.despeckle * scale * scale)));
  }
  return result;
}

QPoint sourcePixelAt(QPointF shownPoint, QSize shown, QSize source,
                     double scale) {
  const double marginX = (shown.width() - source.width() * scale) / 2;
  const double marginY = (shown.height() - source.height() * scale) / 2;
  return QPoint(static_cast<int>(std::floor((shownPoint.x() - marginX) / scale)),
                static_cast<int>(std::floor((shownPoint.y() - marginY) / scale)));
}

LivePreview::LivePreview(QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>()) {
  shared_->owner = this;
}

LivePreview::~LivePreview() {
  const std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->owner = nullptr;
}

uint64_t LivePreview::request(LiveRequest request) {
  pending_ = Job{++generation_, std::move(request)};
  if (!running_) startPending();
  return generation_;
}

void LivePreview::cancel() {
  ++generation_;
  pending_.reset();
}

// The copy the computation works on: the source itself at full size, else
// the cached scaled copy, made anew when the source or the fit changed.
const Graphic& LivePreview::workingCopy(Shared& shared,
                                        const LiveRequest& request,
                                        double& scale) {
  const Graphic& source = *request.source;
  const QSize size(source.width(), source.height());
  scale = fitScale(size, request.fit);
  if (scale >= 1) {
    scale = 1;
    return source;
  }
  if (shared.scaledFrom != request.source || shared.scaledFit != request.fit) {
    shared.scaled = Bitmap();
    shared.scaledFrom.reset();
    const QImage image = graphicToQImage(source, false);
    shared.scaled = bitmapFromQImage(image.scaled(
        scaledSize(size, scale), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    shared.scaledFrom = request.source;
    shared.scaledFit = request.fit;
  }
  // The scale the copy really has, rounded to whole pixels.
  scale = double(shared.scaled.width()) / size.width();
  return shared.scaled;
}

LiveResult LivePreview::compute(Shared& shared, uint64_t generation,
                                const LiveRequest& request) {
  LiveResult result;
  result.generation = generation;
  result.source = request.source;
  try {
    double scale = 1;
    const Graphic& copy = workingCopy(shared, request, scale);
    const QSize size(request.source->width(), request.source->height());
    QuietHost host;
    std::mt19937 generator(1);
    const RandomInt random = [&generator](int n) {
      return std::uniform_int_distribution<int>(0, n - 1)(generator);
    };
    CleanedPage page = cleanPage(copy, scaledParams(request.params, size, scale),
                                 scaledCleanup(request.cleanup, scale), host,
                                 random);
    result.image = std::make_shared<Bitmap>(std::move(page.image));
    result.scale = scale;
    result.transparent = request.transparent;
    result.shown = previewImage(*result.image, request.transparent, true,
                                result.image->pixelFormat() == PixelFormat::pf32bit);
  } catch (const std::bad_alloc&) {
    result.error = QStringLiteral("Not enough memory for the live preview.");
  } catch (const std::exception& error) {
    result.error = QString::fromStdString(describeFailure(error));
  }
  return result;
}

void LivePreview::startPending() {
  Job job = std::move(*pending_);
  pending_.reset();
  running_ = true;
  QThreadPool::globalInstance()->start([shared = shared_, job = std::move(job)] {
    LiveResult result = compute(*shared, job.generation, job.request);
    const std::lock_guard<std::mutex> lock(shared->mutex);
    if (!shared->owner) return;
    LivePreview* owner = shared->owner;
    // Queued to the window's thread; dropped there if the preview goes
    // before it is delivered.
    QMetaObject::invokeMethod(
        owner, [owner, result = std::move(result)] { owner->finished(result); },
        Qt::QueuedConnection);
  });
}

void LivePreview::finished(const LiveResult& result) {
  running_ = false;
  if (result.generation == generation_) emit ready(result);
  if (pending_) startPending();
}

}  // namespace velumbra::app
