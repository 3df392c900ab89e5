// The live result: the processing of the selected source, run on a copy
// scaled to the preview pane off the window's thread, so that every change of
// a parameter shows its effect while the window stays responsive.
//
// At most one computation runs at a time. A request made while one runs
// waits as the single pending one (a newer request replaces it), and the
// result of a computation that a newer request has superseded is dropped:
// only the newest request's result is ever shown. Results arrive on the
// window's thread through its event loop; the window never waits for one.
#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/page_cleanup.h"
#include "engine/transparency.h"
#include "toolkit/bitmap.h"
#include "toolkit/graphic.h"

namespace velumbra::app {

struct LiveRequest {
  std::shared_ptr<const Graphic> source;
  TransparencyParams params;
  CleanupParams cleanup;
  // The largest size the copy may have: the source is scaled down, keeping
  // its aspect ratio, to fit in it (never up). Empty: the source's own size.
  QSize fit;
  // The preview's transparency, for the image made beside the result.
  bool transparent = false;
};

struct LiveResult {
  uint64_t generation = 0;
  std::shared_ptr<const Graphic> source;
  // The result: 24 bits per pixel, or 32 with real alpha ("柔化边缘").
  std::shared_ptr<Bitmap> image;
  // Result pixels per source pixel (1: computed at full size).
  double scale = 1;
  // The preview's image of the result (previewImage), made with
  // `transparent` off the window's thread.
  QImage shown;
  bool transparent = false;
  // Why the computation failed (empty when it did not).
  QString error;
};

// The request as it is computed on a copy scaled by `scale`: the sample
// point moves with the picture (a point outside it stays outside) and the
// speck size shrinks with the area. Exposed for tests.
TransparencyParams scaledParams(const TransparencyParams& params,
                                QSize source, double scale);
CleanupParams scaledCleanup(const CleanupParams& cleanup, double scale);
// The scale that fits `source` into `fit` (empty `fit`: 1), at most 1.
double fitScale(QSize source, QSize fit);

// The pixel of the source under a point of a shown picture of size `shown`
// that came from the source at `scale` (a turned page's canvas grows evenly
// around it); may lie outside the source.
QPoint sourcePixelAt(QPointF shownPoint, QSize shown, QSize source,
                     double scale);

class LivePreview : public QObject {
  Q_OBJECT
 public:
  explicit LivePreview(QObject* parent = nullptr);
  ~LivePreview() override;

  // Starts the computation, or queues it behind the one running. Returns
  // the request's generation.
  uint64_t request(LiveRequest request);
  // Forgets the pending request and drops the running one's result.
  void cancel();
  uint64_t generation() const { return generation_; }
  // Nothing running and nothing pending.
  bool idle() const { return !running_ && !pending_; }

 signals:
  // The newest request's result (or failure).
  void ready(const velumbra::app::LiveResult& result);

 private:
  struct Shared;
  struct Job {
    uint64_t generation;
    LiveRequest request;
  };
  static const Graphic& workingCopy(Shared& shared, const LiveRequest& request,
                                    double& scale);
  static LiveResult compute(Shared& shared, uint64_t generation,
                            const LiveRequest& request);
  void startPending();
  void finished(const LiveResult& result);

  std::shared_ptr<Shared> shared_;
  uint64_t generation_ = 0;
  bool running_ = false;
  std::optional<Job> pending_;
};

}  // namespace velumbra::app
