/*
 * Reduces a picture's colours with an octree, and lays out the GIF palette. Pixels go from
 * addBitmap as one-colour runs to addRun, which finds their leaf through leafOf. leafOf uses a
 * hashed memo and otherwise calls findLeaf, which makes nodes with newNode. When the leaf count
 * passes the maximum, reduce folds nodes, and a new memo generation makes stale memo entries miss.
 * Nodes come from a pool that reuses freed ones.
 */
#include "export/color_quantizer.h"

#include <algorithm>
#include <stdexcept>

#include "export/bgr_rows.h"
#include "toolkit/errors.h"

namespace velumbra {

// Nodes come from chunks and go back to a free list: a picture with many
// colours makes and folds nodes all the time, and the tree itself never
// holds more than a few thousand.
class ColorQuantizer::NodePool {
 public:
  // Chunk nodes are pushed in reverse, so the first node of a chunk is handed out first; the reset
  // clears the children and sums a reused node still carries.
  TOctreeNode* take() {
    if (free_.empty()) {
      chunks_.push_back(std::make_unique<TOctreeNode[]>(kChunk));
      TOctreeNode* chunk = chunks_.back().get();
      for (size_t i = kChunk; i-- > 0;) free_.push_back(chunk + i);
    }
    TOctreeNode* node = free_.back();
    free_.pop_back();
    *node = TOctreeNode{};
    return node;
  }
  // The node is not cleared here but when it is taken again; chunk memory is only released with
  // the pool.
  void give(TOctreeNode* node) { free_.push_back(node); }

 private:
  static constexpr size_t kChunk = 1024;
  std::vector<std::unique_ptr<TOctreeNode[]>> chunks_;
  std::vector<TOctreeNode*> free_;
};

namespace {

constexpr size_t kLeafCacheBits = 12;

inline size_t cacheSlot(uint32_t rgb) {
  // Multiplicative hash: the top 12 bits of the wrapping 32-bit product pick one of the 4096
  // slots.
  return (rgb * 2654435761u) >> (32 - kLeafCacheBits);
}

// Red sits in the low byte. Level 0 reads bit 7, and red, green and blue give bits 2, 1 and 0. For
// red 0x80, green 0x00, blue 0xFF, the index is 4 + 0 + 1 = 5.
inline int childIndex(uint32_t rgb, int level) {
  const int bit = 7 - level;
  return static_cast<int>((((rgb >> bit) & 1) << 2) |
                          (((rgb >> (8 + bit)) & 1) << 1) |
                          ((rgb >> (16 + bit)) & 1));
}

void listLeaves(const TOctreeNode* node, std::vector<PaletteEntry>& out) {
  if (node->leaf) {
    PaletteEntry e;
    if (node->pixelCount > 0) {
      e.red = static_cast<uint8_t>(node->redSum / node->pixelCount);
      e.green = static_cast<uint8_t>(node->greenSum / node->pixelCount);
      e.blue = static_cast<uint8_t>(node->blueSum / node->pixelCount);
    }
    out.push_back(e);
    return;
  }
  for (const TOctreeNode* child : node->children) {
    if (child) listLeaves(child, out);
  }
}

}  // namespace

ColorQuantizer::ColorQuantizer(int maxColors, int leafDepth)
    : maxColors_(maxColors),
      leafDepth_(leafDepth),
      pool_(std::make_unique<NodePool>()),
      leafCache_(size_t{1} << kLeafCacheBits) {
  if (maxColors < 1 || leafDepth < 1 || leafDepth > kLevels) {
    throw std::invalid_argument("TColorQuantizer: bad colour count or depth");
  }
}

ColorQuantizer::~ColorQuantizer() = default;

// Non-leaf nodes go to the head of their level's list, so reduce folds the newest node first.
TOctreeNode* ColorQuantizer::newNode(int level) {
  TOctreeNode* node = pool_->take();
  if (level == leafDepth_) {
    node->leaf = true;
    ++leafCount_;
  } else {
    node->nextReducible = reducible_[level];
    reducible_[level] = node;
  }
  return node;
}

void ColorQuantizer::freeSubtree(TOctreeNode* node) {
  for (TOctreeNode*& child : node->children) {
    if (child) freeSubtree(child);
    child = nullptr;
  }
  pool_->give(node);
}

// Descent stops at the first leaf, which can be a folded node above leafDepth_, so colours in one
// folded branch share it.
TOctreeNode* ColorQuantizer::findLeaf(uint8_t red, uint8_t green,
                                       uint8_t blue) {
  const Color color = rgb(red, green, blue);
  if (!root_) root_ = newNode(0);
  TOctreeNode* node = root_;
  for (int level = 0; !node->leaf; ++level) {
    TOctreeNode*& child = node->children[childIndex(color, level)];
    if (!child) child = newNode(level + 1);
    node = child;
  }
  return node;
}

// Lists are searched from leafDepth_ - 1 down to level 1, and level 0 (the root) is taken only
// when it is reached. Folding three leaf children lowers leafCount_ by 2, because the node itself
// becomes one leaf.
void ColorQuantizer::reduce() {
  int level = leafDepth_ - 1;
  while (level > 0 && !reducible_[level]) --level;
  TOctreeNode* node = reducible_[level];
  if (!node) return;
  reducible_[level] = node->nextReducible;
  node->nextReducible = nullptr;
  // Every deeper list is empty, so all children are leaves.
  int children = 0;
  for (TOctreeNode*& child : node->children) {
    if (!child) continue;
    node->pixelCount += child->pixelCount;
    node->redSum += child->redSum;
    node->greenSum += child->greenSum;
    node->blueSum += child->blueSum;
    freeSubtree(child);
    child = nullptr;
    ++children;
  }
  node->leaf = true;
  leafCount_ -= children - 1;
  // On wrap, every entry is wiped and counting restarts at 1, so an entry left from an old
  // generation 1 cannot match again.
  if (++generation_ == 0) {
    std::fill(leafCache_.begin(), leafCache_.end(), LeafCacheEntry{});
    last_ = LeafCacheEntry{};
    generation_ = 1;
  }
}

TOctreeNode* ColorQuantizer::leafOf(uint32_t rgb) {
  if (rgb == last_.color && last_.generation == generation_) return last_.leaf;
  LeafCacheEntry& entry = leafCache_[cacheSlot(rgb)];
  if (entry.color != rgb || entry.generation != generation_) {
    entry = LeafCacheEntry{rgb, generation_,
                           findLeaf(rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16)};
  }
  last_ = entry;
  return entry.leaf;
}

void ColorQuantizer::addRun(uint32_t rgb, int32_t count) {
  // The first pixel may make a leaf and start folds; the others of the run
  // then reach an existing leaf, make nothing and fold nothing, so they are
  // added at once.
  TOctreeNode* leaf = leafOf(rgb);
  ++leaf->pixelCount;
  leaf->redSum += rgb & 0xFF;
  leaf->greenSum += (rgb >> 8) & 0xFF;
  leaf->blueSum += rgb >> 16;
  if (leafCount_ > maxColors_) {
    while (leafCount_ > maxColors_) reduce();
    // The fold may have returned the earlier leaf to the pool. The new generation forces findLeaf
    // to run, which reaches the leaf the colour belongs to now.
    leaf = leafOf(rgb);
  }
  if (--count > 0) {
    leaf->pixelCount += count;
    leaf->redSum += int64_t{count} * (rgb & 0xFF);
    leaf->greenSum += int64_t{count} * ((rgb >> 8) & 0xFF);
    leaf->blueSum += int64_t{count} * (rgb >> 16);
  }
}

void ColorQuantizer::addColor(uint8_t red, uint8_t green, uint8_t blue) {
  addRun(rgb(red, green, blue), 1);
}

void ColorQuantizer::addBitmap(const Bitmap& bitmap) {
  const int width = bitmap.width();
  if (width <= 0 || bitmap.height() <= 0) return;
  BgrRows rows(bitmap);
  for (int y = 0; y < bitmap.height(); ++y) {
    const uint8_t* p = rows.row(y);
    // Feed the row as runs of one colour.
    for (int x = 0; x < width;) {
      int n = 1;
      while (x + n < width && p[3 * n] == p[0] && p[3 * n + 1] == p[1] &&
             p[3 * n + 2] == p[2]) {
        ++n;
      }
      // Rows are blue, green, red triplets, so red is p[2]; runs never cross a row end.
      addRun(rgb(p[2], p[1], p[0]), n);
      x += n;
      p += 3 * n;
    }
  }
}

std::vector<PaletteEntry> ColorQuantizer::colors() const {
  std::vector<PaletteEntry> out;
  out.reserve(static_cast<size_t>(leafCount_));
  if (root_) listLeaves(root_, out);
  return out;
}

std::vector<PaletteEntry> gifExportPalette(
    const std::vector<PaletteEntry>& quantized) {
  // The static system colours are the first and last ten entries of the
  // toolkit's halftone palette.
  const std::vector<PaletteEntry> system =
      Bitmap::defaultPalette(PixelFormat::pf8bit);
  std::vector<PaletteEntry> palette(256);
  std::copy_n(system.begin(), 10, palette.begin());
  const size_t count = std::min<size_t>(quantized.size(), 236);
  // With fewer than 236 colours, entries from 10 + count to 245 keep their default value; for
  // example, 100 colours fill 10..109.
  std::copy_n(quantized.begin(), count, palette.begin() + 10);
  std::copy_n(system.end() - 10, 10, palette.begin() + 246);
  // Flags are cleared on the system entries as well.
  for (PaletteEntry& e : palette) e.flags = 0;
  return palette;
}

}  // namespace velumbra
