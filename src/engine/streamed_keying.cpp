#include "engine/streamed_keying.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "engine/band_keying.h"
#include "toolkit/bmp_codec.h"

namespace velumbra {
namespace {

// Raw rows kept from the top of the page, handed out before the source's
// own: what was read for a sample point near the top, so that the decoder
// need not start again.
struct KeptRows {
  std::vector<uint8_t> bytes;
  int count = 0;
};

// The sample's colour from rows y - 1, y and y + 1 of the source. Rows of
// the first band are read and kept; for a point further down the source
// skips to them and starts again afterwards.
std::optional<ColorKey> keyFromSource(RowSource& source,
                                      const TransparencyParams& params,
                                      TransparencyHost& host,
                                      const RandomInt& random, int bandRows,
                                      KeptRows& kept) {
  const int width = source.width();
  const int height = source.height();
  const size_t rowBytes = 3 * static_cast<size_t>(width);
  bool restart = false;
  std::optional<ColorKey> key = chooseKey(
      width, height, params, host, random, [&](int y, const uint8_t* around[3]) {
        const int last = std::min(y + 1, height - 1);
        const int first = last < bandRows + 1 ? 0 : std::max(y - 1, 0);
        kept.bytes.resize(rowBytes * static_cast<size_t>(last - first + 1));
        std::vector<uint8_t*> slots;
        for (int row = first; row <= last; ++row) {
          slots.push_back(kept.bytes.data() + (row - first) * rowBytes);
        }
        source.skipRows(first);
        source.readRows(slots.data(), last - first + 1);
        for (int k = 0; k < 3; ++k) {
          around[k] = slots[std::clamp(y - 1 + k, 0, last) - first];
        }
        kept.count = last + 1;
        restart = first > 0;
      });
  if (restart) {
    source.restart();
    kept = KeptRows();
  }
  return key;
}

// Hands out the bands of one run of rows [begin, end) in order, each with
// the raw rows on either side of it that the median reads (the edge row
// itself at the page's top and bottom). The source stands at row begin - 1
// (with the median, past the top) or begin, after any kept rows.
class BandFeed {
 public:
  BandFeed(RowSource& source, bool median, int bandRows, int begin, int end,
           KeptRows kept)
      : source_(source),
        median_(median),
        bandRows_(bandRows),
        begin_(begin),
        end_(end),
        next_(begin),
        rowBytes_(3 * static_cast<size_t>(source.width())),
        kept_(std::move(kept)),
        above_(rowBytes_),
        below_(rowBytes_) {}

  size_t rowBytes() const { return rowBytes_; }

  // Fills in[0..count + 1] (rows in slots of `raw`) for the next band;
  // false when the run is done.
  bool next(std::vector<uint8_t>& raw, std::vector<const uint8_t*>& in,
            int& top, int& count) {
    const int height = source_.height();
    if (next_ >= end_) return false;
    top = next_;
    count = std::min(bandRows_, end_ - top);
    next_ += count;
    uint8_t* slots[kMaxSlots];
    for (int i = 0; i < count + 2; ++i) {
      slots[i] = raw.data() + static_cast<size_t>(i) * rowBytes_;
      in[static_cast<size_t>(i)] = slots[i];
    }
    if (!median_) {
      read(slots + 1, count);
      return true;
    }
    if (top == 0) {
      read(slots + 1, 1);
      in[0] = slots[1];
    } else if (top == begin_) {
      read(slots, 2);
    } else {
      // The first row of a band was read ahead as the row below the last.
      std::memcpy(slots[0], above_.data(), rowBytes_);
      std::memcpy(slots[1], below_.data(), rowBytes_);
    }
    if (count > 1) read(slots + 2, count - 1);
    if (top + count < height) {
      read(slots + count + 1, 1);
      std::memcpy(below_.data(), slots[count + 1], rowBytes_);
    } else {
      in[static_cast<size_t>(count) + 1] = slots[count];
    }
    std::memcpy(above_.data(), slots[count], rowBytes_);
    return true;
  }

  static constexpr int kMaxSlots = 258;

 private:
  void read(uint8_t* const* rows, int count) {
    while (count > 0 && keptUsed_ < kept_.count) {
      std::memcpy(*rows++, kept_.bytes.data() + rowBytes_ * keptUsed_++,
                  rowBytes_);
      --count;
    }
    if (count > 0) source_.readRows(rows, count);
  }

  RowSource& source_;
  bool median_;
  int bandRows_;
  int begin_;
  int end_;
  int next_;
  size_t rowBytes_;
  KeptRows kept_;
  int keptUsed_ = 0;
  std::vector<uint8_t> above_;  // the last raw row of the band handed out
  std::vector<uint8_t> below_;  // the raw row after it, read ahead
};

// Where each thread's run of rows begins (and the page's height last). A
// run other than the first reads its own copy of the file and must first
// pass over the rows above it, which costs their entropy decoding (about
// kSkipShare of the cost of a row decoded and keyed, measured on scanned
// pages at 4:2:0), so the runs shrink down the page until every thread has
// about the same work.
constexpr double kSkipShare = 0.4;

std::vector<int> runStarts(int height, int runs) {
  std::vector<int> starts(static_cast<size_t>(runs) + 1, height);
  const double keep = 1.0 - kSkipShare;
  // Run r covers length - kSkipShare * start rows; the lengths add up to
  // the height.
  const double length =
      height * kSkipShare / (1.0 - std::pow(keep, runs));
  double start = 0;
  for (int r = 0; r < runs; ++r) {
    starts[static_cast<size_t>(r)] =
        std::min(height, static_cast<int>(std::lround(start)));
    start = start * keep + length;
  }
  return starts;
}

}  // namespace

void keyRowsIntoBmp(RowSource& source, const TransparencyParams& params,
                    TransparencyHost& host, const RandomInt& random,
                    const std::string& outputPath, int bandRows) {
  const int threshold = thresholdOf(params);
  const int width = source.width();
  const int height = source.height();
  bandRows = std::clamp(bandRows, 1, BandFeed::kMaxSlots - 2);
  KeptRows kept;
  const std::optional<ColorKey> key =
      keyFromSource(source, params, host, random, bandRows, kept);
  // Runs of at least two bands, each past the first on a reader of its own
  // standing at its first row (the row above it with the median).
  const int wanted = std::clamp(pageThreads(params.threads), 1,
                                std::max(1, height / (2 * bandRows)));
  const std::vector<int> starts = runStarts(height, wanted);
  std::vector<std::unique_ptr<RowSource>> readers;
  for (int r = 1; r < wanted; ++r) {
    std::unique_ptr<RowSource> reader = source.reopen();
    if (!reader) break;  // the file changed: the rows it has are read alone
    readers.push_back(std::move(reader));
  }
  const int runs = readers.size() + 1 == static_cast<size_t>(wanted) ? wanted : 1;
  const std::vector<int> bounds =
      runs == wanted ? starts : std::vector<int>{0, height};
  const size_t stride = static_cast<size_t>(rowStride(width, 24));
  writeBmp24Bands(outputPath, width, height, [&](BmpBandSink& sink) {
    std::atomic<bool> failed{false};
    auto keyRun = [&](RowSource& rows, int begin, int end, KeptRows first) {
      BandFeed feed(rows, params.median, bandRows, begin, end,
                    std::move(first));
      BandKeyer keyer(width, params, threshold, key ? &*key : nullptr);
      std::vector<uint8_t> raw(static_cast<size_t>(bandRows + 2) *
                               feed.rowBytes());
      std::vector<uint8_t> out(static_cast<size_t>(bandRows) * stride);
      std::vector<const uint8_t*> in(static_cast<size_t>(bandRows) + 2);
      std::vector<uint8_t*> outRows(static_cast<size_t>(bandRows));
      int top = 0, count = 0;
      while (!failed && feed.next(raw, in, top, count)) {
        // Bottom row first, as the file keeps them.
        for (int i = 0; i < count; ++i) {
          outRows[static_cast<size_t>(i)] =
              out.data() + static_cast<size_t>(count - 1 - i) * stride;
        }
        keyer.keyRows(in.data(), outRows.data(), count);
        sink.putBand(top, count, out.data());
      }
    };
    std::vector<std::exception_ptr> errors(static_cast<size_t>(runs));
    auto guarded = [&](int r, const auto& work) {
      try {
        work();
      } catch (...) {
        errors[static_cast<size_t>(r)] = std::current_exception();
        failed = true;
      }
    };
    std::vector<std::thread> helpers;
    for (int r = 1; r < runs; ++r) {
      helpers.emplace_back([&, r] {
        guarded(r, [&] {
          const int begin = bounds[static_cast<size_t>(r)];
          RowSource& rows = *readers[static_cast<size_t>(r) - 1];
          rows.skipRows(params.median ? begin - 1 : begin);
          keyRun(rows, begin, bounds[static_cast<size_t>(r) + 1], KeptRows());
        });
      });
    }
    guarded(0, [&] { keyRun(source, 0, bounds[1], std::move(kept)); });
    for (std::thread& helper : helpers) helper.join();
    for (const std::exception_ptr& error : errors) {
      if (error) std::rethrow_exception(error);
    }
  });
}

}  // namespace velumbra
