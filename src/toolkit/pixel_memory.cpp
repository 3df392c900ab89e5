#include "toolkit/pixel_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace velumbra {
namespace {

// The block's capacity sits in a header in front of the pixels; 64 bytes
// keep the pixels aligned for any vector width.
constexpr size_t kHeader = 64;
// Smaller blocks come cheaply from the C allocator's own free lists.
constexpr size_t kRecycleMin = size_t{1} << 20;
// What one thread keeps at most: enough for the working images of one page.
constexpr size_t kKeepBlocks = 6;
constexpr size_t kKeepBytes = size_t{768} << 20;

size_t& capacityOf(uint8_t* block) {
  return *reinterpret_cast<size_t*>(block - kHeader);
}

void freeBlock(uint8_t* block) { std::free(block - kHeader); }

// Set when this thread's recycler is gone: a picture that outlives it (a
// static or thread_local one, destroyed later at exit) frees its block
// straight away. Constant-initialised, so it can be read at any point of
// the thread's exit.
thread_local bool recyclerGone = false;

class RecycledBlocks {
 public:
  ~RecycledBlocks() {
    trim();
    recyclerGone = true;
  }

  // The smallest kept block that fits without wasting more than half of it.
  uint8_t* take(size_t bytes) {
    auto best = blocks_.end();
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
      const size_t capacity = capacityOf(*it);
      if (capacity >= bytes && capacity / 2 <= bytes &&
          (best == blocks_.end() || capacity < capacityOf(*best))) {
        best = it;
      }
    }
    if (best == blocks_.end()) return nullptr;
    uint8_t* block = *best;
    kept_ -= capacityOf(block);
    blocks_.erase(best);
    return block;
  }

  void keep(uint8_t* block) {
    const size_t capacity = capacityOf(block);
    if (capacity < kRecycleMin || capacity > kKeepBytes) {
      freeBlock(block);
      return;
    }
    // The oldest blocks make room for the newest.
    while (!blocks_.empty() &&
           (blocks_.size() >= kKeepBlocks || kept_ + capacity > kKeepBytes)) {
      kept_ -= capacityOf(blocks_.front());
      freeBlock(blocks_.front());
      blocks_.erase(blocks_.begin());
    }
    blocks_.push_back(block);
    kept_ += capacity;
  }

  void trim() {
    for (uint8_t* block : blocks_) freeBlock(block);
    blocks_.clear();
    kept_ = 0;
  }

 private:
  std::vector<uint8_t*> blocks_;
  size_t kept_ = 0;
};

thread_local RecycledBlocks recycled;

// Large fresh blocks are asked to be backed by huge pages: their first touch
// then faults in 2 MB steps instead of 4 KB ones. Only a hint.
void adviseHugePages(uint8_t* memory, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kPage = 4096;
  if (bytes < (size_t{4} << 20)) return;
  const uintptr_t begin =
      (reinterpret_cast<uintptr_t>(memory) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) & ~(kPage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace

uint8_t* allocatePixels(size_t bytes, bool zeroed) {
  if (bytes > SIZE_MAX - kHeader) return nullptr;
  if (bytes >= kRecycleMin && !recyclerGone) {
    if (uint8_t* block = recycled.take(bytes)) {
      if (zeroed) std::memset(block, 0, bytes);
      return block;
    }
  }
  void* raw = zeroed ? std::calloc(bytes + kHeader, 1) : std::malloc(bytes + kHeader);
  if (raw == nullptr) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(raw) + kHeader;
  capacityOf(block) = bytes;
  adviseHugePages(block, bytes);
  return block;
}

uint8_t* shrinkPixels(uint8_t* block, size_t bytes) {
  if (block == nullptr || bytes >= capacityOf(block)) return block;
  void* raw = std::realloc(block - kHeader, bytes + kHeader);
  if (raw == nullptr) return block;
  block = static_cast<uint8_t*>(raw) + kHeader;
  capacityOf(block) = bytes;
  return block;
}

void releasePixels(uint8_t* block) {
  if (block == nullptr) return;
  if (recyclerGone) {
    freeBlock(block);
  } else {
    recycled.keep(block);
  }
}

void trimPixelMemory() {
  if (!recyclerGone) recycled.trim();
}

}  // namespace velumbra
