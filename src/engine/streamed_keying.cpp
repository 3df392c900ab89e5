#include "engine/streamed_keying.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/band_keying.h"
#include "toolkit/bmp_codec.h"

namespace velumbra {
namespace {

// The sample's colour from rows y - 1, y and y + 1 of the source, which is
// started again afterwards.
std::optional<ColorKey> keyFromSource(RowSource& source,
                                      const TransparencyParams& params,
                                      TransparencyHost& host,
                                      const RandomInt& random) {
  const int width = source.width();
  const int height = source.height();
  std::vector<uint8_t> rows(3 * 3 * static_cast<size_t>(width));
  bool read = false;
  std::optional<ColorKey> key = chooseKey(
      width, height, params, host, random, [&](int y, const uint8_t* around[3]) {
        const int first = std::max(y - 1, 0);
        const int last = std::min(y + 1, height - 1);
        uint8_t* slots[3];
        for (int k = 0; k < 3; ++k) slots[k] = rows.data() + k * 3 * static_cast<size_t>(width);
        source.skipRows(first);
        source.readRows(slots, last - first + 1);
        read = true;
        for (int k = 0; k < 3; ++k) {
          around[k] = slots[std::clamp(y - 1 + k, first, last) - first];
        }
      });
  if (read) source.restart();
  return key;
}

// Hands out the bands in order; each is decoded under the lock, with the raw
// rows on either side of it that the median reads.
class BandFeed {
 public:
  BandFeed(RowSource& source, bool median, int bandRows)
      : source_(source),
        median_(median),
        bandRows_(bandRows),
        rowBytes_(3 * static_cast<size_t>(source.width())),
        above_(rowBytes_),
        below_(rowBytes_) {}

  size_t rowBytes() const { return rowBytes_; }

  // Fills in[0..count + 1] (rows in slots of `raw`) for the next band;
  // false when every band is handed out or another thread failed.
  bool next(std::vector<uint8_t>& raw, std::vector<const uint8_t*>& in,
            int& top, int& count) {
    std::lock_guard<std::mutex> hold(lock_);
    const int height = source_.height();
    if (failed_ || next_ >= height) return false;
    top = next_;
    count = std::min(bandRows_, height - top);
    next_ += count;
    uint8_t* slots[kMaxSlots];
    for (int i = 0; i < count + 2; ++i) {
      slots[i] = raw.data() + static_cast<size_t>(i) * rowBytes_;
      in[static_cast<size_t>(i)] = slots[i];
    }
    if (!median_) {
      source_.readRows(slots + 1, count);
      return true;
    }
    // The first row of a band was read ahead as the row below the last band.
    if (top == 0) {
      source_.readRows(slots + 1, 1);
      in[0] = slots[1];
    } else {
      std::memcpy(slots[0], above_.data(), rowBytes_);
      std::memcpy(slots[1], below_.data(), rowBytes_);
    }
    if (count > 1) source_.readRows(slots + 2, count - 1);
    if (top + count < height) {
      source_.readRows(slots + count + 1, 1);
      std::memcpy(below_.data(), slots[count + 1], rowBytes_);
    } else {
      in[static_cast<size_t>(count) + 1] = slots[count];
    }
    std::memcpy(above_.data(), slots[count], rowBytes_);
    return true;
  }

  void fail() {
    std::lock_guard<std::mutex> hold(lock_);
    failed_ = true;
  }

  static constexpr int kMaxSlots = 258;

 private:
  RowSource& source_;
  bool median_;
  int bandRows_;
  size_t rowBytes_;
  std::mutex lock_;
  int next_ = 0;
  bool failed_ = false;
  std::vector<uint8_t> above_;  // the last raw row of the band handed out
  std::vector<uint8_t> below_;  // the raw row after it, read ahead
};

}  // namespace

void keyRowsIntoBmp(RowSource& source, const TransparencyParams& params,
                    TransparencyHost& host, const RandomInt& random,
                    const std::string& outputPath, int bandRows) {
  const int threshold = thresholdOf(params);
  const int width = source.width();
  const int height = source.height();
  const std::optional<ColorKey> key =
      keyFromSource(source, params, host, random);
  bandRows = std::clamp(bandRows, 1, BandFeed::kMaxSlots - 2);
  BandFeed feed(source, params.median, bandRows);
  const size_t stride = static_cast<size_t>(rowStride(width, 24));
  writeBmp24Bands(outputPath, width, height, [&](BmpBandSink& sink) {
    auto work = [&] {
      BandKeyer keyer(width, params, threshold, key ? &*key : nullptr);
      std::vector<uint8_t> raw(static_cast<size_t>(bandRows + 2) *
                               feed.rowBytes());
      std::vector<uint8_t> out(static_cast<size_t>(bandRows) * stride);
      std::vector<const uint8_t*> in(static_cast<size_t>(bandRows) + 2);
      std::vector<uint8_t*> outRows(static_cast<size_t>(bandRows));
      int top = 0, count = 0;
      while (feed.next(raw, in, top, count)) {
        // Bottom row first, as the file keeps them.
        for (int i = 0; i < count; ++i) {
          outRows[static_cast<size_t>(i)] =
              out.data() + static_cast<size_t>(count - 1 - i) * stride;
        }
        keyer.keyRows(in.data(), outRows.data(), count);
        sink.putBand(top, count, out.data());
      }
    };
    const int threads = std::clamp(pageThreads(params.threads), 1,
                                   (height + bandRows - 1) / bandRows);
    std::vector<std::exception_ptr> errors(static_cast<size_t>(threads));
    auto guarded = [&](size_t t) {
      try {
        work();
      } catch (...) {
        errors[t] = std::current_exception();
        feed.fail();
      }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) {
      helpers.emplace_back(guarded, static_cast<size_t>(t));
    }
    guarded(0);
    for (std::thread& helper : helpers) helper.join();
    for (const std::exception_ptr& error : errors) {
      if (error) std::rethrow_exception(error);
    }
  });
}

}  // namespace velumbra
