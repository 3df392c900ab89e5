#include "engine/despeckle.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/cleanup_kernels.h"
#include "toolkit/errors.h"

namespace velumbra {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the ink mask's bytes are read as little-endian words");

// Pixels [begin, end) of one row.
struct InkRun {
  int begin;
  int end;
};

// The page's ink as runs, top row first and left to right within a row;
// the runs of row y are runs[rowStart[y]] up to runs[rowStart[y + 1]].
struct InkRuns {
  std::vector<InkRun> runs;
  std::vector<size_t> rowStart;

  size_t rowBegin(int y) const { return rowStart[static_cast<size_t>(y)]; }
  size_t rowEnd(int y) const { return rowStart[static_cast<size_t>(y) + 1]; }
};

// Appends the runs of one row's mask, 64 pixels a word. A run that fills
// the rest of a word stays open into the next one.
void appendRuns(const uint64_t* words, size_t wordCount,
                std::vector<InkRun>& runs) {
  constexpr uint64_t kAll = ~uint64_t{0};
  int open = -1;
  for (size_t w = 0; w < wordCount; ++w) {
    uint64_t bits = words[w];
    const int base = static_cast<int>(64 * w);
    if (open >= 0) {
      if (bits == kAll) continue;
      const int ones = std::countr_one(bits);
      runs.push_back({open, base + ones});
      open = -1;
      bits &= kAll << ones;
    }
    while (bits != 0) {
      const int start = std::countr_zero(bits);
      const uint64_t filledBelow = bits | ((uint64_t{1} << start) - 1);
      if (filledBelow == kAll) {
        open = base + start;
        break;
      }
      const int stop = std::countr_one(filledBelow);
      runs.push_back({base + start, base + stop});
      bits &= kAll << stop;
    }
  }
  if (open >= 0) runs.push_back({open, static_cast<int>(64 * wordCount)});
}

// Ink is whatever is not pure white, found by the 1-bit row kernel.
InkRuns inkRuns(const Bitmap& keyed) {
  const auto width = static_cast<size_t>(keyed.width());
  const size_t wordCount = (width + 63) / 64;
  // Whole words: the kernel writes (width + 7) / 8 bytes, the rest stays 0.
  std::vector<uint64_t> words(wordCount, 0);
  InkRuns ink;
  ink.rowStart.reserve(static_cast<size_t>(keyed.height()) + 1);
  ink.rowStart.push_back(0);
  for (int y = 0; y < keyed.height(); ++y) {
    inkMaskRow(keyed.scanLine(y), width,
               reinterpret_cast<uint8_t*>(words.data()));
    appendRuns(words.data(), wordCount, ink.runs);
    ink.rowStart.push_back(ink.runs.size());
  }
  return ink;
}

// The pieces the runs form, 8-connected: a run touches a run of the row
// above when they overlap or meet corner to corner. Each run ends up
// pointing at its piece's first run, which holds the piece's pixel count
// (counted up to minPixels only; no more is ever asked).
class InkPieces {
 public:
  InkPieces(const InkRuns& ink, int height, int minPixels)
      : piece_(ink.runs.size()),
        pixels_(ink.runs.size(), 0),
        minPixels_(static_cast<uint32_t>(minPixels)) {
    for (size_t i = 0; i < piece_.size(); ++i)
      piece_[i] = static_cast<uint32_t>(i);
    for (int y = 1; y < height; ++y) joinRows(ink, y);
    const uint32_t limit = minPixels_;
    for (size_t i = 0; i < piece_.size(); ++i) {
      // A run's piece index is never above its own, so one pass in order
      // leaves every run pointing at its piece's first run.
      piece_[i] = piece_[piece_[i]];
      const auto length =
          static_cast<uint32_t>(ink.runs[i].end - ink.runs[i].begin);
      uint32_t& count = pixels_[piece_[i]];
      count = std::min(limit, count + std::min(limit, length));
    }
    for (size_t i = 0; i < piece_.size(); ++i) {
      if (piece_[i] != i) continue;
      if (pixels_[i] >= limit) {
        ++largeCount_;
      } else {
        ++smallCount_;
      }
    }
  }

  uint32_t pieceOf(size_t run) const { return piece_[run]; }
  bool isLarge(size_t run) const { return pixels_[piece_[run]] >= minPixels_; }
  size_t largeCount() const { return largeCount_; }
  size_t smallCount() const { return smallCount_; }

 private:
  void joinRows(const InkRuns& ink, int y) {
    size_t above = ink.rowBegin(y - 1);
    const size_t aboveEnd = ink.rowEnd(y - 1);
    for (size_t i = ink.rowBegin(y); i < ink.rowEnd(y); ++i) {
      const InkRun run = ink.runs[i];
      while (above < aboveEnd && ink.runs[above].end < run.begin) ++above;
      for (size_t j = above; j < aboveEnd && ink.runs[j].begin <= run.end;
           ++j) {
        join(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
      }
    }
  }

  uint32_t root(uint32_t run) {
    while (piece_[run] != run) {
      piece_[run] = piece_[piece_[run]];
      run = piece_[run];
    }
    return run;
  }

  // The later root points at the earlier one.
  void join(uint32_t a, uint32_t b) {
    a = root(a);
    b = root(b);
    if (a < b) {
      piece_[b] = a;
    } else if (b < a) {
      piece_[a] = b;
    }
  }

  std::vector<uint32_t> piece_;
  std::vector<uint32_t> pixels_;
  uint32_t minPixels_;
  size_t largeCount_ = 0;
  size_t smallCount_ = 0;
};

// The large pieces' runs alone, and for each row the first row from it
// down that holds any, so that rows of paper and dust cost nothing.
class LargeInk {
 public:
  LargeInk(const InkRuns& ink, const InkPieces& pieces, int height)
      : nextRow_(static_cast<size_t>(height) + 1, height) {
    large_.rowStart.reserve(static_cast<size_t>(height) + 1);
    large_.rowStart.push_back(0);
    for (int y = 0; y < height; ++y) {
      for (size_t i = ink.rowBegin(y); i < ink.rowEnd(y); ++i) {
        if (pieces.isLarge(i)) large_.runs.push_back(ink.runs[i]);
      }
      large_.rowStart.push_back(large_.runs.size());
    }
    for (int y = height - 1; y >= 0; --y) {
      const auto row = static_cast<size_t>(y);
      nextRow_[row] =
          large_.rowBegin(y) != large_.rowEnd(y) ? y : nextRow_[row + 1];
    }
  }

  // Whether a large piece has a pixel within `reach` of the run on row y
  // (Chebyshev distance: the square around each pixel). In each row within
  // reach only the first large run that does not end too far left can be
  // near.
  bool near(int y, InkRun run, int reach) const {
    const int top = std::max(0, y - reach);
    const int bottom =
        std::min(static_cast<int>(nextRow_.size()) - 2, y + reach);
    for (int row = nextRow_[static_cast<size_t>(top)]; row <= bottom;
         row = nextRow_[static_cast<size_t>(row) + 1]) {
      const auto first =
          large_.runs.begin() + static_cast<ptrdiff_t>(large_.rowBegin(row));
      const auto last =
          large_.runs.begin() + static_cast<ptrdiff_t>(large_.rowEnd(row));
      const auto candidate = std::partition_point(
          first, last,
          [&](const InkRun& r) { return r.end <= run.begin - reach; });
      if (candidate != last && candidate->begin < run.end + reach) return true;
    }
    return false;
  }

 private:
  InkRuns large_;
  std::vector<int> nextRow_;
};

}  // namespace

int despeckleReach(int minPixels) {
  return std::max(2, 1 + static_cast<int>(std::ceil(std::sqrt(
                             static_cast<double>(std::max(minPixels, 0))))));
}

size_t despeckle(Bitmap& keyed, int minPixels) {
  if (keyed.pixelFormat() != PixelFormat::pf24bit) {
    throw Error("Despeckling needs a 24-bit image.");
  }
  if (minPixels <= 1 || keyed.empty()) return 0;
  const int height = keyed.height();
  const InkRuns ink = inkRuns(keyed);
  const InkPieces pieces(ink, height, minPixels);
  if (pieces.smallCount() == 0) return 0;

  // A small piece stays when any of its runs is near a large piece.
  const int reach = despeckleReach(minPixels);
  std::vector<uint8_t> kept(ink.runs.size(), 0);
  if (pieces.largeCount() != 0) {
    const LargeInk large(ink, pieces, height);
    for (int y = 0; y < height; ++y) {
      for (size_t i = ink.rowBegin(y); i < ink.rowEnd(y); ++i) {
        if (pieces.isLarge(i) || kept[pieces.pieceOf(i)]) continue;
        if (large.near(y, ink.runs[i], reach)) kept[pieces.pieceOf(i)] = 1;
      }
    }
  }

  size_t removed = 0;
  for (int y = 0; y < height; ++y) {
    uint8_t* line = nullptr;
    for (size_t i = ink.rowBegin(y); i < ink.rowEnd(y); ++i) {
      if (pieces.isLarge(i) || kept[pieces.pieceOf(i)]) continue;
      if (!line) line = keyed.scanLine(y);
      const InkRun run = ink.runs[i];
      std::memset(line + 3 * static_cast<ptrdiff_t>(run.begin), 255,
                  3 * static_cast<size_t>(run.end - run.begin));
      removed += static_cast<size_t>(run.end - run.begin);
    }
  }
  return removed;
}

}  // namespace velumbra
