// Octree colour quantiser and the 256-entry palette of the GIF export.
//
// The tree is fed pixel by pixel. Each level of the tree takes one bit of red,
// green and blue, most significant first; a node made on the leaf depth is a
// leaf holding the pixels of one colour. Whenever there are more leaves than
// the maximum, the newest non-leaf node of the deepest level that has one is
// folded into a leaf (its children's counts and sums are added into it). The
// result is the leaves' average colours, listed depth-first with children in
// the order 0..7.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/bitmap.h"

namespace velumbra {

struct TOctreeNode {
  bool leaf = false;
  int32_t pixelCount = 0;
  // 64-bit sums: a blank A4 page at 300 dpi holds 8.7 million white pixels,
  // whose channel sum (2.2e9) does not fit 32 bits.
  int64_t redSum = 0;
  int64_t greenSum = 0;
  int64_t blueSum = 0;
  TOctreeNode* nextReducible = nullptr;
  TOctreeNode* children[8] = {};
};

class ColorQuantizer {
 public:
  static constexpr int kLevels = 8;

  // maxColors >= 1; leafDepth 1..8 (the level on which new nodes are leaves).
  explicit ColorQuantizer(int maxColors = 236, int leafDepth = kLevels);
  ~ColorQuantizer();
  ColorQuantizer(const ColorQuantizer&) = delete;
  ColorQuantizer& operator=(const ColorQuantizer&) = delete;

  // Adds one pixel, then folds leaves while there are more than maxColors.
  void addColor(uint8_t red, uint8_t green, uint8_t blue);
  // Adds every pixel of the bitmap, rows from the top, each from the left,
  // as red, green, blue (alpha and palette indices play no part).
  void addBitmap(const Bitmap& bitmap);

  int leafCount() const { return leafCount_; }
  // The leaves' colours (sums / count, integer division; black for a leaf
  // without pixels), depth-first, children 0..7.
  std::vector<PaletteEntry> colors() const;

 private:
  class NodePool;
  struct LeafCacheEntry {
    uint32_t color = 0xFFFFFFFF;  // never a 24-bit colour: starts empty
    uint32_t generation = 0;
    TOctreeNode* leaf = nullptr;
  };

  TOctreeNode* newNode(int level);
  void freeSubtree(TOctreeNode* node);
  TOctreeNode* findLeaf(uint8_t red, uint8_t green, uint8_t blue);
  void reduce();
  // The leaf a colour reaches now, made if need be (memoised).
  TOctreeNode* leafOf(uint32_t rgb);
  // `count` pixels of one colour in a row, as many single pixels.
  void addRun(uint32_t rgb, int32_t count);

  int maxColors_;
  int leafDepth_;
  int leafCount_ = 0;
  TOctreeNode* root_ = nullptr;
  TOctreeNode* reducible_[kLevels] = {};
  std::unique_ptr<NodePool> pool_;
  // Colour -> leaf memo. A fold deletes leaves, so every fold starts a new
  // generation and older entries no longer count.
  std::vector<LeafCacheEntry> leafCache_;
  LeafCacheEntry last_;  // the previous pixel's
  uint32_t generation_ = 1;
};

// The export's palette: the 10 first static system colours, the quantiser's
// colours (at most 236, more are ignored), black up to entry 245, then the 10
// last static system colours. Always 256 entries.
std::vector<PaletteEntry> gifExportPalette(
    const std::vector<PaletteEntry>& quantized);

}  // namespace velumbra
