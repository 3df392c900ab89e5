/*
 * Tests four image helpers. findImageFile looks in a folder for a base name followed by a picture
 * extension. nameAfterFirstUnderscore trims a component name. loadImageFile reads a picture and
 * reports failures with the path. transparentPicture keys out the bottom-left colour of a picture.
 */
#include "ui/image_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "toolkit/errors.h"
#include "ui_fixtures.h"

namespace velumbra::ui {
namespace {

// Each case builds its entries in a fresh temporary folder, then expects findImageFile to return
// the folder plus `expected`, or a null QString.
struct ProbeCase {
  std::vector<const char*> files;  // made in the folder; "x/" a folder
  const char* baseName;
  const char* expected;  // "" for none
};

// gtest prints this to name a failing parameter, for example "main among main.png main.bmp".
std::ostream& operator<<(std::ostream& out, const ProbeCase& c) {
  out << c.baseName << " among";
  for (const char* file : c.files) out << " " << file;
  return out;
}

class FindImageFileTest : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(FindImageFileTest, FirstExtensionInOrderWins) {
  const ProbeCase& c = GetParam();
  QTemporaryDir dir;
  const QString folder = dir.path() + "/";
  for (const char* file : c.files) {
    const QString path = folder + QString::fromUtf8(file);
    // A trailing slash survives the concatenation, so "main.jpg/" becomes a directory rather than
    // a file.
    if (path.endsWith('/')) {
      QDir().mkpath(path);
    } else {
      writeBytes(path, "any");
    }
  }
  // An empty `expected` is compared with a null QString, not with folder plus "", which would be
  // the folder path itself.
  const QString expected =
      *c.expected ? folder + QString::fromUtf8(c.expected) : QString();
  EXPECT_EQ(findImageFile(folder, QString::fromUtf8(c.baseName)), expected);
}

// The first four cases take away the winner one at a time, which shows the order .jpg, .gif, .bmp,
// .png; .tif and a longer name such as mains.jpg never match.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindImageFileTest,
    ::testing::Values(
        ProbeCase{{"main.png", "main.bmp", "main.gif", "main.jpg"},
                  "main",
                  "main.jpg"},
        ProbeCase{{"main.png", "main.bmp", "main.gif"}, "main", "main.gif"},
        ProbeCase{{"main.png", "main.bmp"}, "main", "main.bmp"},
        ProbeCase{{"main.png"}, "main", "main.png"},
        ProbeCase{{"背景.bmp", "main.tif"}, "背景", "背景.bmp"},
        ProbeCase{{"main.tif", "mains.jpg"}, "main", ""},
        // A folder of that name is no picture.
        ProbeCase{{"main.jpg/", "main.png"}, "main", "main.png"},
        // An empty base name names nothing, not ".jpg".
        ProbeCase{{".jpg"}, "", ""}));

TEST(ComponentName, PartAfterTheFirstUnderscore) {
  EXPECT_EQ(nameAfterFirstUnderscore("f_main"), "main");
  EXPECT_EQ(nameAfterFirstUnderscore("btn_close_x"), "close_x");
  EXPECT_EQ(nameAfterFirstUnderscore("SpeedButton5"), "SpeedButton5");
  EXPECT_EQ(nameAfterFirstUnderscore("_"), "");
}

TEST(LoadImageFile, DecodesByContentAndNamesABrokenFile) {
  QTemporaryDir dir;
  // PNG content under a .jpg name still loads.
  const QString renamed = dir.path() + "/banner.jpg";
  // Saved as PNG, because the format follows the extension, then renamed, so the name and the
  // content disagree.
  writePicture(dir.path() + "/banner.png", QSize(5, 3));
  ASSERT_TRUE(QFile::rename(dir.path() + "/banner.png", renamed));
  EXPECT_EQ(loadImageFile(renamed).size(), QSize(5, 3));

  for (const QString& name :
       {QStringLiteral("/broken.png"), QStringLiteral("/missing.bmp")}) {
    const QString path = dir.path() + name;
    // broken.png holds bytes that do not decode, and missing.bmp is never created; both must throw
    // with the path in the message.
    if (name.startsWith("/broken")) writeBytes(path, "\x89PNG\r\n\x1a\n tail");
    try {
      loadImageFile(path);
      ADD_FAILURE() << "no error for " << path.toStdString();
    } catch (const InvalidGraphicError& error) {
      EXPECT_NE(std::string(error.what()).find(path.toStdString()),
                std::string::npos)
          << error.what();
    }
  }
}

TEST(TransparentPicture, KeysTheBottomLeftColourUnlessThePictureHasAlpha) {
  QImage opaque(3, 2, QImage::Format_RGB32);
  opaque.fill(QColor(255, 0, 255));
  opaque.setPixel(1, 0, qRgb(10, 20, 30));
  // In this 3 x 2 picture the bottom-left pixel is (0,1). It has the same fill colour as (2,0), so
  // both lose their alpha, while (1,0) keeps its colour.
  const QImage keyed = transparentPicture(opaque).toImage();
  EXPECT_EQ(qAlpha(keyed.pixel(0, 1)), 0);
  EXPECT_EQ(qAlpha(keyed.pixel(2, 0)), 0);
  EXPECT_EQ(keyed.pixel(1, 0), qRgb(10, 20, 30));

  // With an alpha channel no colour is keyed, so only pixels that were already transparent stay
  // transparent.
  QImage withAlpha(2, 2, QImage::Format_ARGB32);
  withAlpha.fill(qRgba(0, 0, 255, 255));
  withAlpha.setPixel(1, 1, qRgba(0, 0, 0, 0));
  const QImage kept = transparentPicture(withAlpha).toImage();
  EXPECT_EQ(kept.pixel(0, 1), qRgba(0, 0, 255, 255));  // bottom-left stays
  EXPECT_EQ(qAlpha(kept.pixel(1, 1)), 0);

  EXPECT_TRUE(transparentPicture(QImage()).isNull());
}

}  // namespace
}  // namespace velumbra::ui
