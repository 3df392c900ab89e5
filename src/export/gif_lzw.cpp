#include "export/gif_lzw.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace velumbra {
namespace {

constexpr int kMaxBits = 12;
constexpr uint32_t kLastAssignable = 4095;  // codes up to 4094 are given out

// Open-addressed map from (prefix code, next index) to the string's code.
// 8192 slots hold the at most 4096 strings of one table with room to spare;
// a clear empties it.
class StringTable {
 public:
  StringTable() { clear(); }
  void clear() { std::fill(std::begin(slots_), std::end(slots_), kEmpty); }

  // The code of prefix + index, or -1.
  int find(uint32_t key) const {
    for (uint32_t slot = hash(key);; slot = (slot + 1) & kMask) {
      const uint32_t entry = slots_[slot];
      if (entry == kEmpty) return -1;
      if ((entry >> kCodeBits) == key)
        return static_cast<int>(entry & kCodeMask);
    }
  }
  void insert(uint32_t key, uint32_t code) {
    uint32_t slot = hash(key);
    while (slots_[slot] != kEmpty) slot = (slot + 1) & kMask;
    slots_[slot] = (key << kCodeBits) | code;
  }

 private:
  static constexpr int kCodeBits = 12;
  static constexpr uint32_t kCodeMask = (1u << kCodeBits) - 1;
  static constexpr uint32_t kSize = 8192;
  static constexpr uint32_t kMask = kSize - 1;
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;  // keys use only 20 bits

  static uint32_t hash(uint32_t key) { return (key * 2654435761u) >> 19; }

  uint32_t slots_[kSize];
};

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out) {}
  void put(uint32_t code, int width) {
    bits_ |= uint64_t{code} << count_;
    count_ += width;
    while (count_ >= 8) {
      out_.push_back(static_cast<uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }
  void finish() {
    if (count_ > 0) out_.push_back(static_cast<uint8_t>(bits_));
    bits_ = 0;
    count_ = 0;
  }

 private:
  std::vector<uint8_t>& out_;
  uint64_t bits_ = 0;
  int count_ = 0;
};

}  // namespace

std::vector<uint8_t> lzwEncode(const uint8_t* indices, size_t count,
                               int minCodeSize) {
  if (minCodeSize < 2 || minCodeSize > 8) {
    throw std::invalid_argument("lzwEncode: minimum code size 2..8");
  }
  const uint32_t clearCode = 1u << minCodeSize;
  const uint32_t endCode = clearCode + 1;
  std::vector<uint8_t> out;
  out.reserve(count / 4 + 16);
  BitWriter writer(out);
  auto table = std::make_unique<StringTable>();
  uint32_t nextCode = endCode + 1;
  int width = minCodeSize + 1;

  // Writes a code, then widens once the next free code needs more bits.
  auto emit = [&](uint32_t code) {
    writer.put(code, width);
    if (nextCode >= (1u << width) && width < kMaxBits) ++width;
  };

  // Strings made of one index repeated (paper, flat ink) are also kept per
  // index by length, so a run walks through its known strings in one step
  // instead of one table look-up per pixel. The hash table stays the full
  // record; the output is the same either way.
  std::vector<uint16_t> runCodes[256];  // [v][k]: code of v repeated k times
  auto forgetRuns = [&] {
    for (uint32_t v = 0; v < 256; ++v) {
      runCodes[v].assign(2, 0);
      runCodes[v][1] = static_cast<uint16_t>(v);
    }
  };
  forgetRuns();

  emit(clearCode);
  if (count > 0) {
    uint32_t current = indices[0];
    uint32_t runValue = indices[0];
    size_t runLength = 1;  // `current` is runValue repeated; 0 if not
    size_t i = 1;
    while (i < count) {
      const uint32_t index = indices[i];
      if (runLength > 0 && index == runValue) {
        const size_t known = runCodes[runValue].size() - 1;
        if (runLength < known) {
          size_t step = 1;
          const size_t limit = std::min(known - runLength, count - i);
          while (step < limit && indices[i + step] == runValue) ++step;
          i += step;
          runLength += step;
          current = runCodes[runValue][runLength];
          continue;
        }
      }
      const uint32_t key = (current << 8) | index;
      const int found = table->find(key);
      if (found >= 0) {
        current = static_cast<uint32_t>(found);
        runLength = 0;
        ++i;
        continue;
      }
      emit(current);
      if (nextCode < kLastAssignable) {
        if (runLength > 0 && index == runValue) {
          runCodes[runValue].push_back(static_cast<uint16_t>(nextCode));
        }
        table->insert(key, nextCode++);
      } else {
        emit(clearCode);
        table->clear();
        forgetRuns();
        nextCode = endCode + 1;
        width = minCodeSize + 1;
      }
      current = index;
      runValue = index;
      runLength = 1;
      ++i;
    }
    emit(current);
  }
  emit(endCode);
  writer.finish();
  return out;
}

}  // namespace velumbra
