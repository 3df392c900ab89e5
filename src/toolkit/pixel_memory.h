// Memory for pixels, recycled within a thread.
//
// A scanned page is tens of megabytes, and every fresh block of that size
// comes from the kernel page by page: touching it the first time costs about
// as much as copying it. Work on a page allocates several such blocks and
// frees them again, and the next page needs blocks of the same sizes, so each
// thread keeps a few freed large blocks and hands them out again.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velumbra {

// A block of at least `bytes` bytes, zero-filled when `zeroed`; null when the
// memory cannot be had. Release it with releasePixels only.
uint8_t* allocatePixels(size_t bytes, bool zeroed);

// Shrinks a block to `bytes` (at most its size), giving the rest back to the
// system; the first `bytes` bytes keep their content. Returns the block, which
// may have moved; on failure the block is returned unchanged.
uint8_t* shrinkPixels(uint8_t* block, size_t bytes);

// Returns a block to this thread's recycling list, or to the system when
// the list is full. Null is ignored.
void releasePixels(uint8_t* block);

// Gives every block this thread keeps back to the system.
void trimPixelMemory();

}  // namespace velumbra
