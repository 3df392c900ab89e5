#include "engine/band_keying.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <random>
#include <thread>

#include "engine/filter_kernels.h"
#include "engine/pixel_kernels.h"
#include "imaging/draw.h"
#include "toolkit/cores.h"

namespace velumbra {
namespace {

constexpr Argb kMarker = argbFromColor(kBlackMarker);
const std::vector<ColorMap> kToMarker = {{argbFromColor(kBlack), kMarker}};

// The random point for a sample coordinate outside the picture: below
// `limit`, then held in the field's range as the field itself would hold it.
int randomSample(const RandomInt& random, int limit,
                 const IntParameter& field) {
  const int drawn = std::clamp(random(limit), 0, limit - 1);
  return field.clamp(drawn);
}

// One marked row as the median reads it: alpha 255 (as the whole-page
// filter reads a 24-bit row back), padded by a repeated pixel at each end.
void loadPadded(RowSteps& steps, const uint8_t* line, uint32_t* slot,
                int width) {
  steps.markInto(line, slot + 1);
  slot[0] = slot[1];
  slot[width + 1] = slot[width];
}

}  // namespace

int pageThreads(int requested) {
  return requested > 0 ? requested : usableCores();
}

RowSteps::RowSteps(int width, const TransparencyParams& params, int threshold)
    : width_(width), pixels_(static_cast<size_t>(width)) {
  if (params.reduceTo16Bit) reduced_ = Bitmap(width, 1, PixelFormat::pf16bit);
  finish_.paint = params.colorMode == kPaintInDisplayColor;
  finish_.threshold = threshold;
  finish_.ink = argbFromColor(params.displayColor);
}

void RowSteps::markInto(const uint8_t* line, Pixel32* target) {
  // A 24-bit row comes out opaque, the marker included.
  remapRow(line, 24, reinterpret_cast<uint8_t*>(target), 32, width_,
           kToMarker);
  if (!reduced_.empty()) {
    reduced_.writeRow32(0, target);
    reduced_.readRow32(0, target);
    for (int x = 0; x < width_; ++x) target[x] |= 0xFF000000u;
  }
}

const Pixel32* RowSteps::mark(const uint8_t* line) {
  markInto(line, pixels_.data());
  return pixels_.data();
}

RowFinish RowSteps::finishWith(const ColorKey* key) const {
  RowFinish finish = finish_;
  if (key && key->keysAny()) {
    finish.keys = true;
    finish.lower = key->lower();
    finish.upper = key->upper();
  }
  return finish;
}

void RowSteps::clearPadding(uint8_t* line) const {
  const size_t used = 3 * pixels_.size();
  std::memset(line + used, 0, static_cast<size_t>(rowStride(width_, 24)) - used);
}

void RowSteps::finish(const ColorKey* key, uint8_t* line) {
  finishKeyedRow(buffer(), line, pixels_.size(), finishWith(key));
  clearPadding(line);
}

std::optional<ColorKey> chooseKey(int width, int height,
                                  const TransparencyParams& params,
                                  TransparencyHost& host,
                                  const RandomInt& random,
                                  const RowsAround& rowsAround) {
  if (params.keyColor) {
    ColorKey key(argbFromColor(*params.keyColor), params.fuzziness);
    if (params.clearLighterThanKey) key.clearLighter();
    host.keyColorChosen(*params.keyColor);
    return key;
  }
  // A generator seeded from the clock at every call.
  std::mt19937 engine(static_cast<std::mt19937::result_type>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count()));
  const RandomInt clockRandom = [&engine](int n) {
    return std::uniform_int_distribution<int>(0, n - 1)(engine);
  };
  const RandomInt& draw = random ? random : clockRandom;
  int x = params.sampleX;
  int y = params.sampleY;
  if (width <= x) {
    host.notice(kSampleXOutOfRange);
    x = randomSample(draw, width, kSampleX);
    host.sampleXChanged(x);
  }
  if (height <= y) {
    host.notice(kSampleYOutOfRange);
    y = randomSample(draw, height, kSampleY);
    host.sampleYChanged(y);
  }
  // A point outside the picture (negative, or clamped to the field's range
  // past a small picture) keys nothing.
  if (x < 0 || x >= width || y < 0 || y >= height) return std::nullopt;
  const uint8_t* rows[3] = {};
  rowsAround(y, rows);
  RowSteps steps(width, params, 0);
  Pixel32 sample = 0;
  if (params.median) {
    const size_t padded = static_cast<size_t>(width) + 2;
    std::vector<uint32_t> marked(3 * padded);
    for (int k = 0; k < 3; ++k) {
      loadPadded(steps, rows[k], marked.data() + k * padded, width);
    }
    std::vector<uint32_t> out(static_cast<size_t>(width));
    medianRow3(reinterpret_cast<const uint8_t*>(marked.data()),
               reinterpret_cast<const uint8_t*>(marked.data() + padded),
               reinterpret_cast<const uint8_t*>(marked.data() + 2 * padded),
               reinterpret_cast<uint8_t*>(out.data()),
               static_cast<size_t>(width));
    sample = out[static_cast<size_t>(x)];
  } else {
    sample = steps.mark(rows[1])[x];
  }
  host.keyColorChosen(colorFromPixel(sample));
  return ColorKey(sample, params.fuzziness);
}

BandKeyer::BandKeyer(int width, const TransparencyParams& params,
                     int threshold, const ColorKey* key)
    : width_(width),
      median_(params.median),
      key_(key),
      steps_(width, params, threshold) {
  if (median_ && steps_.marksBlackOnly()) {
    kept_.resize(2 * 3 * static_cast<size_t>(width));
  } else if (median_) {
    ring_.resize(3 * (static_cast<size_t>(width) + 2));
  }
}

void BandKeyer::loadMarked(const uint8_t* line, uint32_t* slot) {
  loadPadded(steps_, line, slot, width_);
}

void BandKeyer::keyRows(const uint8_t* const* in, uint8_t* const* out,
                        int count) {
  if (steps_.marksBlackOnly()) {
    if (median_) {
      keyMedianRowsInOnePass(in, out, count);
      return;
    }
    const RowFinish finish = steps_.finishWith(key_);
    for (int i = 0; i < count; ++i) {
      markFinishRow(in[i + 1], out[i], static_cast<size_t>(width_), finish,
                    kMarker);
      steps_.clearPadding(out[i]);
    }
    return;
  }
  // The 16-bit mode: marked and reduced into 32-bit rows, then finished.
  if (!median_) {
    for (int i = 0; i < count; ++i) {
      steps_.mark(in[i + 1]);
      steps_.finish(key_, out[i]);
    }
    return;
  }
  const size_t padded = static_cast<size_t>(width_) + 2;
  uint32_t* rows[3] = {ring_.data(), ring_.data() + padded,
                       ring_.data() + 2 * padded};
  for (int k = 0; k < 3; ++k) loadMarked(in[k], rows[k]);
  for (int i = 0; i < count; ++i) {
    medianRow3(reinterpret_cast<const uint8_t*>(rows[0]),
               reinterpret_cast<const uint8_t*>(rows[1]),
               reinterpret_cast<const uint8_t*>(rows[2]), steps_.buffer(),
               static_cast<size_t>(width_));
    // Finished before the next row is marked: both use the one buffer.
    // in[i + 2] is already in the ring, so out[i] may be in[i + 1].
    steps_.finish(key_, out[i]);
    if (i + 1 < count) {
      std::rotate(rows, rows + 1, rows + 3);
      loadMarked(in[i + 3], rows[2]);
    }
  }
}

void BandKeyer::keyMedianRowsInOnePass(const uint8_t* const* in,
                                       uint8_t* const* out, int count) {
  const RowFinish finish = steps_.finishWith(key_);
  const size_t bytes = 3 * static_cast<size_t>(width_);
  const uint8_t* above = in[0];
  for (int i = 0; i < count; ++i) {
    const uint8_t* middle = in[i + 1];
    const uint8_t* below = in[i + 2];
    uint8_t* target = out[i];
    // Keyed in place, the row is still wanted as it was: as the middle row
    // now (and the edge row standing for its neighbour), as the row above
    // next. Its raw bytes are kept, in turn in one of two rows.
    if (target == above || target == middle || target == below) {
      uint8_t* kept = kept_.data() + (i % 2) * bytes;
      std::memcpy(kept, target, bytes);
      if (above == target) above = kept;
      if (middle == target) middle = kept;
      if (below == target) below = kept;
    }
    medianFinishRow(above, middle, below, target,
                    static_cast<size_t>(width_), finish, kMarker);
    steps_.clearPadding(target);
    above = middle;
  }
}

void keyPage(const Bitmap& source, Bitmap& target,
             const TransparencyParams& params, int threshold,
             const ColorKey* key, int threads) {
  const int width = source.width();
  const int height = source.height();
  const int runs = std::clamp(threads, 1, height);
  // In place, each run reads the raw row on either side of it, which the
  // neighbouring run may already have keyed: copied before any thread starts.
  const bool inPlace = &source == &target;
  const size_t stride = static_cast<size_t>(rowStride(width, 24));
  std::vector<uint8_t> edges(params.median && inPlace ? 2 * stride * runs : 0);
  struct Run {
    std::vector<const uint8_t*> in;
    std::vector<uint8_t*> out;
  };
  std::vector<Run> plan(static_cast<size_t>(runs));
  for (int r = 0; r < runs; ++r) {
    const int begin = static_cast<int>(int64_t{height} * r / runs);
    const int end = static_cast<int>(int64_t{height} * (r + 1) / runs);
    Run& run = plan[static_cast<size_t>(r)];
    auto edge = [&](int y, size_t slot) -> const uint8_t* {
      if (!params.median) return nullptr;
      const uint8_t* line = source.scanLine(std::clamp(y, 0, height - 1));
      if (!inPlace) return line;
      uint8_t* copy = edges.data() + (2 * static_cast<size_t>(r) + slot) * stride;
      std::memcpy(copy, line, stride);
      return copy;
    };
    run.in.push_back(edge(begin - 1, 0));
    for (int y = begin; y < end; ++y) {
      run.in.push_back(source.scanLine(y));
      run.out.push_back(target.scanLine(y));
    }
    run.in.push_back(edge(end, 1));
  }
  auto keyRun = [&](const Run& run) {
    BandKeyer keyer(width, params, threshold, key);
    keyer.keyRows(run.in.data(), run.out.data(),
                  static_cast<int>(run.out.size()));
  };
  std::vector<std::exception_ptr> errors(plan.size());
  std::vector<std::thread> helpers;
  for (size_t r = 1; r < plan.size(); ++r) {
    helpers.emplace_back([&, r] {
      try {
        keyRun(plan[r]);
      } catch (...) {
        errors[r] = std::current_exception();
      }
    });
  }
  try {
    keyRun(plan[0]);
  } catch (...) {
    errors[0] = std::current_exception();
  }
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& error : errors) {
    if (error) std::rethrow_exception(error);
  }
}

}  // namespace velumbra
