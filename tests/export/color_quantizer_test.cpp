#include "export/color_quantizer.h"

#include <gtest/gtest.h>

#include <vector>

#include "export/export_fixtures.h"

namespace velumbra {
namespace {

PaletteEntry entry(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 0}; }

TEST(ColorQuantizer, DistinctColoursUpToTheLimitAreKept) {
  ColorQuantizer q(4);
  // Fed out of tree order; listed depth-first (red, green, blue bits from
  // the top).
  q.addColor(255, 0, 0);
  q.addColor(0, 0, 255);
  q.addColor(0, 255, 0);
  q.addColor(0, 0, 255);
  q.addColor(1, 0, 0);
  EXPECT_EQ(q.leafCount(), 4);
  // (1, 0, 0) parts from the others only on the last level, under the
  // root's child 0; blue's top bit leads to child 1, green's to 2, red's
  // to 4.
  EXPECT_EQ(q.colors(),
            (std::vector<PaletteEntry>{entry(1, 0, 0), entry(0, 0, 255),
                                       entry(0, 255, 0), entry(255, 0, 0)}));
}

TEST(ColorQuantizer, FoldsTheNewestNodeOfTheDeepestLevel) {
  // (0,0,0) and (0,0,1) share one level-7 node, (0,0,2) and (0,0,3) a newer
  // one. The fourth leaf folds the newer node: 2 + 3 averages to 2.
  ColorQuantizer q(3);
  q.addColor(0, 0, 0);
  q.addColor(0, 0, 1);
  q.addColor(0, 0, 2);
  q.addColor(0, 0, 3);
  EXPECT_EQ(q.leafCount(), 3);
  EXPECT_EQ(q.colors(), (std::vector<PaletteEntry>{
                            entry(0, 0, 0), entry(0, 0, 1), entry(0, 0, 2)}));
  // A pixel reaching the folded node stops there: (2 + 3 + 3) / 3 = 2, and
  // (2 + 3 + 3 + 3) / 4 = 2 still; no new leaf appears.
  q.addColor(0, 0, 3);
  q.addColor(0, 0, 3);
  EXPECT_EQ(q.leafCount(), 3);
  EXPECT_EQ(q.colors().back(), entry(0, 0, 2));
}

TEST(ColorQuantizer, FoldingAChainOfSingleChildrenKeepsFoldingUpward) {
  // Black and white part at the root. Folding a node with one child does not
  // lower the count, so the folds climb both chains level by level until the
  // root itself becomes the only leaf.
  ColorQuantizer q(1);
  q.addColor(0, 0, 0);
  q.addColor(255, 255, 255);
  EXPECT_EQ(q.leafCount(), 1);
  EXPECT_EQ(q.colors(), (std::vector<PaletteEntry>{entry(127, 127, 127)}));
}

TEST(ColorQuantizer, NeverHoldsMoreThan236Colours) {
  ColorQuantizer q;
  Bitmap noise(64, 64, PixelFormat::pf24bit);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      noise.setPixel(x, y, (x * 2654435761u + y * 40503u) & 0xFFFFFF);
  q.addBitmap(noise);
  EXPECT_LE(q.leafCount(), 236);
  EXPECT_EQ(q.colors().size(), static_cast<size_t>(q.leafCount()));
}

TEST(ColorQuantizer, AFullWhitePageAveragesToWhite) {
  // 9 million white pixels: the channel sums pass 2^31.
  const Bitmap page(3000, 3000, PixelFormat::pf24bit);
  ColorQuantizer q;
  q.addBitmap(page);
  EXPECT_EQ(q.colors(), (std::vector<PaletteEntry>{entry(255, 255, 255)}));
}

TEST(ColorQuantizer, ReadsEveryFormatAsRedGreenBlue) {
  for (PixelFormat format : {PixelFormat::pf15bit, PixelFormat::pf16bit,
                             PixelFormat::pf32bit, PixelFormat::pf8bit}) {
    Bitmap b(3, 1, format);
    b.setPixel(0, 0, rgb(248, 0, 0));
    b.setPixel(1, 0, rgb(0, 0, 0));
    b.setPixel(2, 0, rgb(0, 0, 248));
    ColorQuantizer q;
    q.addBitmap(b);
    auto at = [&](int x) {
      const Color c = b.pixel(x, 0);
      return entry(redOf(c), greenOf(c), blueOf(c));
    };
    // Tree order: black, then blue (child 1), then red (child 4).
    const std::vector<PaletteEntry> expected = {at(1), at(2), at(0)};
    EXPECT_EQ(q.colors(), expected) << bitsPerPixel(format);
  }
}

TEST(GifExportPalette, SystemColoursFrameTheQuantisedOnes) {
  const std::vector<PaletteEntry> p =
      gifExportPalette({entry(1, 2, 3), entry(4, 5, 6)});
  ASSERT_EQ(p.size(), 256u);
  EXPECT_EQ(p[0], entry(0, 0, 0));
  EXPECT_EQ(p[8], entry(192, 220, 192));
  EXPECT_EQ(p[9], entry(166, 202, 240));
  EXPECT_EQ(p[10], entry(1, 2, 3));
  EXPECT_EQ(p[11], entry(4, 5, 6));
  for (int k = 12; k < 246; ++k) EXPECT_EQ(p[k], entry(0, 0, 0)) << k;
  EXPECT_EQ(p[246], entry(255, 251, 240));
  EXPECT_EQ(p[247], entry(160, 160, 164));
  EXPECT_EQ(p[255], entry(255, 255, 255));
}

}  // namespace
}  // namespace velumbra
