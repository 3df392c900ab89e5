// The general picture loader with this platform's registry: which class
// reads which extension, and how unknown extensions and broken metafiles
// fail.
#include "imaging/imaging_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image_fixtures.h"
#include "imaging/gdip_bitmap.h"
#include "imaging/picture_classes.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/picture.h"

namespace velumbra {
namespace {

using testutil::Bytes;
using testutil::TempDir;
using testutil::writeTemp;

// SetUp registers twice, so every test also checks that a repeat registration adds no duplicates.
// TearDown empties the shared registry, so no test sees another's entries.
class ImagingFormatsTest : public testing::Test {
 protected:
  void SetUp() override {
    registerImagingFormats();
    registerImagingFormats();  // a second call changes nothing
  }
  void TearDown() override { unregisterImagingFormats(); }
};

TEST_F(ImagingFormatsTest, RegistersInOrderWithTheGdipEntriesLast) {
  std::vector<std::string> order;
  // Each entry becomes "extension:class". The entry with an empty extension shows as
  // ":TOlePicture".
  for (const PictureFormat& f : PictureFormats::entries()) {
    order.push_back(f.extension + ":" + f.className);
  }
  const std::vector<std::string> expected = {
      "wmf:TMetafile",    "emf:TMetafile",    "ico:TIcon",
      "bmp:TBitmap",      "jpeg:TJPEGImage",  "jpg:TJPEGImage",
      "gif:TGIFImage",    "png:TPNGObject",   ":TOlePicture",
      "bmp:TGdipBitmap",  "exif:TGdipBitmap", "tiff:TGdipBitmap",
      "tif:TGdipBitmap",  "png:TGdipBitmap",  "gif:TGdipBitmap",
      "jpeg:TGdipBitmap", "jpg:TGdipBitmap"};
  EXPECT_EQ(order, expected);
  const std::vector<std::pair<std::string, std::string>> descriptions = {
      {"bmp", "BMP File"},   {"EXIF", "TIFF File"},
      {"tiff", "TIFF File"}, {"tif", "TIFF File"},
      {"png", "PNG File"},   {"gif", "GIF File"},
      {"jpeg", "JPEG File"}, {"JPG", "JPG File"},
      {"ico", "Icons"},      {"emf", "Enhanced Metafiles"},
      {"wmf", "Metafiles"}};
  // The lookups use mixed case ("EXIF", "JPG"), so they test that find ignores case.
  for (const auto& [extension, description] : descriptions) {
    PictureFormat found;
    ASSERT_TRUE(PictureFormats::find(extension, &found)) << extension;
    EXPECT_EQ(found.description, description) << extension;
  }
  // Unregistering removes the built-in classes too, not only the GDI+ ones. TearDown then runs on
  // an empty registry.
  unregisterImagingFormats();
  EXPECT_TRUE(PictureFormats::entries().empty());
}

TEST_F(ImagingFormatsTest, EachExtensionLoadsThroughItsClass) {
  TempDir dir;
  const Bytes bmp = encodeBmp(Bitmap(3, 2, PixelFormat::pf24bit));
  const Bytes png = testutil::tinyPng();
  struct Case {
    std::string name;
    Bytes bytes;
    std::string kind;
  };
  // The contents often differ from the extension (a BMP named .JPG, a PNG named .tif). The class
  // must follow the name, while decoding follows the contents. A bare PNG named .ico still loads
  // as an Icon, and a name with no extension falls to the OLE entry.
  const std::vector<Case> cases = {
      {"a.bmp", bmp, "gdip"},
      {"a.JPG", bmp, "gdip"},
      {"a.jpeg", bmp, "gdip"},
      {"a.PNG", png, "gdip"},
      {"a.gif", png, "gdip"},
      {"a.tif", png, "gdip"},
      {"a.TIFF", png, "gdip"},
      {"a.Exif", bmp, "gdip"},
      {"a.ico", png, "icon"},
      {"a.ICO", testutil::makeIco({{png, 1, 1, 24}}), "icon"},
      {"noextension", bmp, "ole"},
  };
  for (const Case& c : cases) {
    Picture picture;
    picture.loadFromFile(writeTemp(dir, c.name, c.bytes));
    const Graphic* g = picture.graphic();
    ASSERT_NE(g, nullptr) << c.name;
    const bool ok =
        c.kind == "gdip"   ? dynamic_cast<const GdipBitmap*>(g) != nullptr
        : c.kind == "icon" ? dynamic_cast<const Icon*>(g) != nullptr
                           : dynamic_cast<const OlePicture*>(g) != nullptr;
    EXPECT_TRUE(ok) << c.name << " loaded as " << typeid(*g).name();
    EXPECT_GT(picture.width(), 0) << c.name;
  }
}

TEST_F(ImagingFormatsTest, UnknownExtensionsAndMetafilesFailClearly) {
  TempDir dir;
  const Bytes bmp = encodeBmp(Bitmap(1, 1, PixelFormat::pf24bit));
  Picture picture;
  try {
    // .tga has no registered entry, so loading it throws before any decoding. The message carries
    // the extension.
    picture.loadFromFile(writeTemp(dir, "scan.tga", bmp));
    ADD_FAILURE();
  } catch (const InvalidGraphicError& e) {
    EXPECT_STREQ(e.what(), "Unknown picture file extension (.tga)");
  }
  for (const std::string name : {"drawing.emf", "drawing.WMF"}) {
    // These four bytes are the placeable-metafile key that WmfBuilder writes, so each file starts
    // as a metafile and ends there. The error must name the path and say the file is cut off.
    const std::string path =
        writeTemp(dir, name, Bytes{0xD7, 0xCD, 0xC6, 0x9A});
    try {
      picture.loadFromFile(path);
      ADD_FAILURE() << name;
    } catch (const InvalidGraphicError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos)
          << e.what();
      EXPECT_NE(std::string(e.what()).find("cut off"), std::string::npos);
    }
  }
  // A 48-bit TIFF has no bitmap format on the general loader's route.
  testutil::TiffSpec deep;
  // Three samples of 16 bits make 48-bit pixels, and one 6-byte row holds a single pixel.
  deep.bits = 16;
  deep.rows = {Bytes(6, 0x80)};
  try {
    picture.loadFromFile(writeTemp(dir, "deep.tif", testutil::makeTiff(deep)));
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Invalid pixel format");
  }
  // A failed load leaves the picture with no graphic.
  EXPECT_EQ(picture.graphic(), nullptr);
  // A missing metafile is reported as missing.
  EXPECT_THROW(picture.loadFromFile(dir.file("none.emf")), FileError);
}

TEST_F(ImagingFormatsTest, IconsDrawBlendedAndSaveAsIcons) {
  TempDir dir;
  testutil::PngSpec spec;
  spec.width = 2;
  spec.colorType = PNG_COLOR_TYPE_RGBA;
  // RGBA: pixel 0 is blue at alpha 255, and pixel 1 is red at alpha 0.
  spec.rows = {Bytes{0, 0, 255, 255, 0, 0, 255, 0}};  // opaque blue, clear
  Picture picture;
  picture.loadFromFile(writeTemp(
      dir, "i.ico", testutil::makeIco({{testutil::makePng(spec), 2, 1, 32}})));
  Bitmap target(3, 1, PixelFormat::pf24bit);
  // Drawn at x = 1 on a 3-pixel target. Pixel 0 is untouched and stays white, and the clear pixel
  // at x = 2 leaves the white showing.
  picture.graphic()->drawOn(target, 1, 0);
  EXPECT_EQ(target.pixel(0, 0), kWhite);
  EXPECT_EQ(target.pixel(1, 0), rgb(0, 0, 255));
  EXPECT_EQ(target.pixel(2, 0), kWhite);
  // Written as a 32-bit icon and read back with its transparency.
  const std::string copy = dir.file("copy.ico");
  picture.saveToFile(copy);
  Picture again;
  again.loadFromFile(copy);
  Bitmap drawn(2, 1, PixelFormat::pf24bit);
  // A colour that only a transparent pixel would leave in place, to show the reloaded icon kept
  // its alpha.
  drawn.setPixel(1, 0, rgb(1, 2, 3));
  again.graphic()->drawOn(drawn, 0, 0);
  EXPECT_EQ(drawn.pixel(0, 0), rgb(0, 0, 255));
  EXPECT_EQ(drawn.pixel(1, 0), rgb(1, 2, 3));
}

}  // namespace
}  // namespace velumbra
