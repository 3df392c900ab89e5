/*
 * Tests FlatButton, a flat button that shows one picture for each of its normal, hot and disabled
 * states, sizes itself to its glyph, and can load those pictures from images/button/<state>/
 * beside a program folder. Each test builds the button on a host widget, and the fixture's
 * temporary folder serves as the program folder, so glyph files written there are found by name.
 * Hovering is simulated by sending enter and leave events to the button, and drawing is checked by
 * grabbing widgets into images.
 */
#include "ui/flat_button.h"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "toolkit/errors.h"
#include "ui/tag.h"
#include "ui_fixtures.h"

namespace velumbra::ui {
namespace {

// A picture told apart by its size.
QPixmap picture(int side, QColor color = QColor(30, 30, 30)) {
  // Filled so that the pixels are defined, since grabbed images compare them; only the side tells
  // the tests which state picture is shown.
  QPixmap pixmap(side, side);
  pixmap.fill(color);
  return pixmap;
}

// Events go straight to the widget, so the test does not depend on where the real cursor is or
// which window has focus.
void hover(QWidget* widget, bool enter) {
  if (enter) {
    QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(widget, &event);
  } else {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
  }
}

// host is declared after folder, so host and the button it owns are destroyed before the temporary
// folder is removed.
class SpeedButton : public ::testing::Test {
 protected:
  SpeedButton() {
    button = new FlatButton(&host);
    // Given with a trailing separator, as every button in this file is; glyph files are then
    // looked for under its images/button/ subfolders.
    button->setProgramFolder(folder.path() + "/");
  }
  QTemporaryDir folder;
  QWidget host;
  FlatButton* button;
};

// The tag value 99 is the one tagOf reads from every toolkit-made widget.
TEST_F(SpeedButton, FlatHandCursorTaggedAndEmpty) {
  EXPECT_TRUE(button->autoRaise());
  EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(tagOf(button), 99);
  EXPECT_TRUE(button->autoSize());
  EXPECT_TRUE(button->displayHotFrame());
  EXPECT_TRUE(button->fileName().isEmpty());
  EXPECT_TRUE(button->glyph().isNull());
}

// Widths 10, 11 and 12 stand for normal, hot and disabled, so each glyph width check names the
// state being drawn.
TEST_F(SpeedButton, EachStateShowsItsPicture) {
  button->setGlyphNormal(picture(10));
  button->setGlyphHot(picture(11));
  button->setGlyphDisabled(picture(12));
  QSignalSpy entered(button, &FlatButton::mouseEntered);
  QSignalSpy left(button, &FlatButton::mouseLeft);
  host.show();

  EXPECT_EQ(button->glyph().width(), 10);
  hover(button, true);
  EXPECT_EQ(button->state(), FlatButton::kHot);
  EXPECT_EQ(button->glyph().width(), 11);
  EXPECT_EQ(entered.count(), 1);
  hover(button, false);
  EXPECT_EQ(button->state(), FlatButton::kNormal);
  EXPECT_EQ(button->glyph().width(), 10);
  EXPECT_EQ(left.count(), 1);

  // Once disabled, an enter event neither lights the button nor emits mouseEntered, so the count
  // stays at 1.
  button->setEnabled(false);
  EXPECT_EQ(button->state(), FlatButton::kDisabled);
  EXPECT_EQ(button->glyph().width(), 12);
  hover(button, true);  // a disabled button does not light up
  EXPECT_EQ(button->glyph().width(), 12);
  EXPECT_EQ(entered.count(), 1);

  button->setEnabled(true);
  EXPECT_EQ(button->state(), FlatButton::kNormal);
  EXPECT_EQ(button->glyph().width(), 10);

  // Disabled by its parent counts as disabled.
  host.setEnabled(false);
  // The state follows whether the button is enabled in effect, so disabling the host is enough.
  EXPECT_EQ(button->glyph().width(), 12);
}

// The state still changes to kHot; only the picture falls back to the normal one.
TEST_F(SpeedButton, MissingStatePicturesFallBack) {
  button->setGlyphNormal(picture(10));
  host.show();
  hover(button, true);  // no hot picture: the normal one stays
  EXPECT_EQ(button->state(), FlatButton::kHot);
  EXPECT_EQ(button->glyph().width(), 10);
  hover(button, false);
  button->setEnabled(false);  // no disabled picture: the normal one
  EXPECT_EQ(button->glyph().width(), 10);

  // A picture set while disabled shows at once; clearing it brings back
  // the normal picture.
  button->setGlyphDisabled(picture(12));
  EXPECT_EQ(button->glyph().width(), 12);
  // A null pixmap clears the disabled picture.
  button->setGlyphDisabled(QPixmap());
  EXPECT_EQ(button->glyph().width(), 10);
}

// Auto size is the glyph plus one pixel: a 16 x 16 glyph gives 17 x 17, for both the size and the
// size hint. With auto size off, setting a glyph leaves the chosen 40 x 30.
TEST_F(SpeedButton, AutoSizeIsTheGlyphAndOnePixel) {
  button->setGlyphNormal(picture(16));
  EXPECT_EQ(button->size(), QSize(17, 17));
  EXPECT_EQ(button->sizeHint(), QSize(17, 17));

  auto* fixed = new FlatButton(&host);
  fixed->setAutoSize(false);
  fixed->resize(40, 30);
  fixed->setGlyphNormal(picture(16));
  EXPECT_EQ(fixed->size(), QSize(40, 30));
}

// Folder names keep the case written here, and where two files exist .jpg is taken before .png, so
// Disabled gives 8, not 9. Until the first show the stored 3-wide picture is drawn; on show each
// file found replaces its state's picture.
TEST_F(SpeedButton, GlyphFilesBesideTheProgramLoadOnceOnFirstShow) {
  const QString images = folder.path() + "/images/button/";
  writePicture(images + "normal/ok.png", QSize(6, 6));
  writePicture(images + "hot/ok.bmp", QSize(7, 7));
  writePicture(images + "Disabled/ok.jpg", QSize(8, 8));
  writePicture(images + "Disabled/ok.png", QSize(9, 9));  // .jpg comes first
  button->setObjectName("btn_ok");  // the part after "_" names the files
  button->setGlyphNormal(picture(3));
  EXPECT_EQ(button->glyph().width(), 3);

  host.show();
  EXPECT_EQ(button->glyphNormal().width(), 6);  // the file wins
  EXPECT_EQ(button->glyphHot().width(), 7);
  EXPECT_EQ(button->glyphDisabled().width(), 8);
  EXPECT_EQ(button->glyph().width(), 6);

  // Looked up once: a file that appears later is not read.
  writePicture(images + "normal/ok.jpg", QSize(5, 5));
  host.hide();
  host.show();
  // Neither showing again nor calling loadGlyphFiles reads the newer .jpg, which would otherwise
  // be taken first.
  button->loadGlyphFiles();
  EXPECT_EQ(button->glyphNormal().width(), 6);
}

// The file name is trimmed to "tb_save" and its part after "_" gives save.bmp; the object name
// "btn_open" is not used once a file name is set.
TEST_F(SpeedButton, FileNameIsTrimmedAndTakesPrecedenceOverTheName) {
  writePicture(folder.path() + "/images/button/normal/save.bmp", QSize(6, 6));
  writePicture(folder.path() + "/images/button/normal/open.bmp", QSize(7, 7));
  button->setObjectName("btn_open");
  button->setFileName("  tb_save ");
  button->loadGlyphFiles();
  EXPECT_EQ(button->glyphNormal().width(), 6);
}

// The object name has no "_", so all of it, "ok", names the files. The broken normal file throws,
// yet the hot file beside it still loads and the stored normal picture stays.
TEST_F(SpeedButton, ABrokenGlyphFileIsReportedAndTheOthersStillLoad) {
  const QString images = folder.path() + "/images/button/";
  writeBytes(images + "normal/ok.bmp", "BM not a bitmap");
  writePicture(images + "hot/ok.png", QSize(7, 7));
  button->setObjectName("ok");
  button->setGlyphNormal(picture(10));
  EXPECT_THROW(button->loadGlyphFiles(), InvalidGraphicError);
  EXPECT_EQ(button->glyphNormal().width(), 10);  // kept
  EXPECT_EQ(button->glyphHot().width(), 7);

  // Found on first show, the error goes to loadFailed instead.
  auto* other = new FlatButton(&host);
  other->setObjectName("ok");
  // This second button needs its own program folder, since the fixture sets one only on button.
  other->setProgramFolder(folder.path() + "/");
  QSignalSpy failed(other, &FlatButton::loadFailed);
  host.show();
  ASSERT_EQ(failed.count(), 1);
  // The message names the broken file's path.
  EXPECT_TRUE(failed[0][0].toString().contains("normal/ok.bmp"));
}

// Glyph with a magenta ground (its transparent colour, taken from the
// bottom-left pixel) and one dark pixel at (1, 1).
QPixmap keyedGlyph() {
  // RGB32 has no alpha, so any see-through pixel can only come from the colour key.
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(QColor(255, 0, 255));
  image.setPixel(1, 1, qRgb(0, 0, 0));
  return QPixmap::fromImage(image);
}

// The host fills itself green, so green at a point means the button drew nothing there. Pixel (1,
// 1) checks the glyph is placed at the top left with no offset; (0, 0) checks the magenta key is
// left undrawn; (20, 10) checks neither caption nor background is painted. Frame on and enabled is
// skipped.
TEST_F(SpeedButton, WithoutTheFrameOnlyTheGlyphIsDrawnTopLeftAndTransparent) {
  host.setAutoFillBackground(true);
  QPalette palette = host.palette();
  palette.setColor(QPalette::Window, QColor(0, 200, 0));
  host.setPalette(palette);
  button->setText("caption");
  button->setGlyphNormal(keyedGlyph());
  button->setAutoSize(false);
  button->resize(30, 20);
  host.resize(60, 40);

  for (bool frame : {false, true}) {
    for (bool enabled : {true, false}) {
      if (frame && enabled) continue;  // the style's own flat button
      SCOPED_TRACE(testing::Message()
                   << "frame " << frame << " enabled " << enabled);
      button->setDisplayHotFrame(frame);
      button->setEnabled(enabled);
      const QImage shot = host.grab().toImage();
      EXPECT_EQ(shot.pixelColor(1, 1), QColor(0, 0, 0));
      EXPECT_EQ(shot.pixelColor(0, 0), QColor(0, 200, 0));    // see-through
      EXPECT_EQ(shot.pixelColor(20, 10), QColor(0, 200, 0));  // no caption
    }
  }
}

TEST_F(SpeedButton, AButtonWithoutAnyGlyphKeepsItsCaptionWhenDisabled) {
  button->setText("关于");
  button->setEnabled(false);
  button->setDisplayHotFrame(false);
  button->resize(60, 24);
  const QImage drawn = button->grab().toImage();
  // Built on the host so it shares the same palette and style, and destroyed when the lambda
  // returns.
  const QImage blank = [&] {
    FlatButton empty(&host);
    empty.setEnabled(false);
    empty.resize(60, 24);
    return empty.grab().toImage();
  }();
  // The disabled caption alone must make the image differ from an empty disabled button of the
  // same size.
  EXPECT_NE(drawn, blank);
}

}  // namespace
}  // namespace velumbra::ui
