// The picture container and its format registry, with graphic classes made
// here (the toolkit registers nothing by itself).
#include "toolkit/picture.h"

#include <gtest/gtest.h>

#include <string>

#include "toolkit/bitmap.h"
#include "toolkit/errors.h"
#include "toolkit/temp_dir.h"

namespace velumbra {
namespace {

// A graphic that remembers which registration made it and the file it read.
class Marked : public Bitmap {
 public:
  explicit Marked(std::string mark) : mark_(std::move(mark)) {}
  void loadFromFile(const std::string& path) override {
    if (path.find("bad") != std::string::npos)
      throw Error("cannot read " + path);
    loaded_ = path;
    setSize(2, 1);
  }
  std::string mark_;
  std::string loaded_;
};

GraphicFactory marked(const std::string& mark) {
  return [mark] { return std::make_unique<Marked>(mark); };
}

class PictureTest : public testing::Test {
 protected:
  void TearDown() override {
    for (const char* name : {"First", "Second", "Bare"})
      PictureFormats::unregisterClass(name);
  }
};

std::string markOf(const Picture& picture) {
  return static_cast<const Marked*>(picture.graphic())->mark_;
}

TEST_F(PictureTest, TheNewestEntryForAnExtensionWinsWhateverTheCase) {
  PictureFormats::registerFormat(".PNG", "Old", "First", marked("old"));
  PictureFormats::registerFormat("png", "New", "Second", marked("new"));
  PictureFormats::registerFormat("", "Bare names", "Bare", marked("bare"));
  PictureFormat found;
  ASSERT_TRUE(PictureFormats::find("Png", &found));
  EXPECT_EQ(found.description, "New");
  EXPECT_EQ(found.extension, "png");
  Picture picture;
  picture.loadFromFile("/x/y/Photo.PnG");
  EXPECT_EQ(markOf(picture), "new");
  EXPECT_EQ(static_cast<const Marked*>(picture.graphic())->loaded_,
            "/x/y/Photo.PnG");
  picture.loadFromFile("/x.dir/README");
  EXPECT_EQ(markOf(picture), "bare");
  // Removing a class uncovers the older entry.
  PictureFormats::unregisterClass("Second");
  picture.loadFromFile("/x/y/a.png");
  EXPECT_EQ(markOf(picture), "old");
  EXPECT_EQ(PictureFormats::entries().size(), 2u);
}

TEST_F(PictureTest, UnknownExtensionAndFailedLoadKeepTheOldGraphic) {
  PictureFormats::registerFormat("bmp", "Bitmaps", "First", marked("bmp"));
  Picture picture;
  picture.loadFromFile("a.bmp");
  try {
    picture.loadFromFile("/p/scan.TGA");
    ADD_FAILURE();
  } catch (const InvalidGraphicError& e) {
    EXPECT_STREQ(e.what(), "Unknown picture file extension (.TGA)");
  }
  EXPECT_THROW(picture.loadFromFile("bad.bmp"), Error);
  EXPECT_EQ(static_cast<const Marked*>(picture.graphic())->loaded_, "a.bmp");
  EXPECT_EQ(picture.width(), 2);
}

TEST_F(PictureTest, SavesThroughTheGraphicAndRefusesWhenEmpty) {
  testutil::TempDir dir;
  Picture picture;
  EXPECT_THROW(picture.saveToFile(dir.file("x.bmp")), Error);
  EXPECT_TRUE(dir.entries().empty());
  picture.setGraphic(std::make_unique<Bitmap>(3, 2, PixelFormat::pf24bit));
  picture.saveToFile(dir.file("x.bmp"));
  Bitmap back;
  back.loadFromFile(dir.file("x.bmp"));
  EXPECT_EQ(back.width(), 3);
}

TEST(PictureExtension, TakesTheLastDotOfTheNamePart) {
  EXPECT_EQ(pictureExtension("/a/b.c/d.TAR.Gz"), "Gz");
  EXPECT_EQ(pictureExtension("/a/b.c/d"), "");
  EXPECT_EQ(pictureExtension("d."), "");
  EXPECT_EQ(pictureExtension(".hidden"), "hidden");
}

}  // namespace
}  // namespace velumbra
