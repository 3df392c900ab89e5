#include "toolkit/pixel_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace velumbra {
namespace {

constexpr size_t kPage = size_t{8} << 20;  // large enough to be recycled

TEST(PixelMemory, ALargeBlockIsHandedOutAgainAndZeroedWhenAsked) {
  trimPixelMemory();
  uint8_t* first = allocatePixels(kPage, false);
  ASSERT_NE(first, nullptr);
  std::memset(first, 0xAB, kPage);
  releasePixels(first);
  uint8_t* again = allocatePixels(kPage - 100, true);
  EXPECT_EQ(again, first);
  for (size_t i = 0; i < kPage - 100; i += 4099) ASSERT_EQ(again[i], 0) << i;
  releasePixels(again);
  trimPixelMemory();
}

TEST(PixelMemory, ABlockFarTooLargeOrTooSmallIsNotReused) {
  trimPixelMemory();
  uint8_t* big = allocatePixels(4 * kPage, false);
  releasePixels(big);
  // Taking a block four times the size asked for would waste it.
  uint8_t* small = allocatePixels(kPage, false);
  EXPECT_NE(small, big);
  releasePixels(small);
  uint8_t* tiny = allocatePixels(64, true);
  ASSERT_NE(tiny, nullptr);
  EXPECT_EQ(tiny[63], 0);
  releasePixels(tiny);
  releasePixels(nullptr);
  trimPixelMemory();
}

TEST(PixelMemory, EachThreadKeepsItsOwnBlocksAndFreesThemAtExit) {
  trimPixelMemory();
  uint8_t* here = allocatePixels(kPage, false);
  std::thread([&] {
    releasePixels(here);  // kept by that thread, freed when it ends
    uint8_t* there = allocatePixels(kPage, false);
    EXPECT_EQ(there, here);
    releasePixels(there);
  }).join();
  uint8_t* mine = allocatePixels(kPage, false);
  ASSERT_NE(mine, nullptr);
  releasePixels(mine);
  trimPixelMemory();
}

// A picture held by a static or thread_local object made before the
// thread first asked for pixels is destroyed after the thread's recycler:
// its block must be freed, not handed to the recycler that is gone (ASan
// sees the difference).
struct HeldUntilThreadExit {
  uint8_t* block = nullptr;
  ~HeldUntilThreadExit() { releasePixels(block); }
};

TEST(PixelMemory, ABlockReleasedAfterItsThreadsRecyclerIsFreed) {
  std::thread([] {
    static thread_local HeldUntilThreadExit held;  // before the recycler
    uint8_t* warm = allocatePixels(kPage, false);  // the recycler starts
    releasePixels(warm);
    held.block = allocatePixels(kPage, false);
    ASSERT_NE(held.block, nullptr);
  }).join();
}

TEST(PixelMemory, AShrunkBlockKeepsItsStartAndIsReusedAtItsNewSize) {
  trimPixelMemory();
  uint8_t* block = allocatePixels(4 * kPage, false);
  ASSERT_NE(block, nullptr);
  for (size_t i = 0; i < kPage; ++i) block[i] = static_cast<uint8_t>(i * 7);
  EXPECT_EQ(shrinkPixels(block, 8 * kPage), block);  // never grows
  uint8_t* shrunk = shrinkPixels(block, kPage);
  ASSERT_NE(shrunk, nullptr);
  for (size_t i = 0; i < kPage; i += 4099) {
    ASSERT_EQ(shrunk[i], static_cast<uint8_t>(i * 7)) << i;
  }
  releasePixels(shrunk);
  // Kept as a block of its new size: right for a request of that size.
  EXPECT_EQ(allocatePixels(kPage, false), shrunk);
  releasePixels(shrunk);
  EXPECT_EQ(shrinkPixels(nullptr, 10), nullptr);
  trimPixelMemory();
}

TEST(PixelMemory, AnImpossibleSizeGivesNull) {
  EXPECT_EQ(allocatePixels(SIZE_MAX - 8, false), nullptr);
}

}  // namespace
}  // namespace velumbra
