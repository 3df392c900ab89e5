// FlatButton: a flat tool button with its own picture for each state:
// normal, hot (mouse over) and disabled. Pictures can come from code or from
// files beside the program (images/button/normal|hot|Disabled/<name>.*),
// looked up once when the button is first shown.
//
// Each picture is turned into a state bitmap; the bitmap of the current state
// is the glyph shown. A state whose bitmap is empty keeps the glyph it had,
// except that a disabled button without a disabled picture shows its normal
// one. Glyphs are drawn transparently (see transparentPicture).
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QToolButton>

namespace velumbra::ui {

class FlatButton : public QToolButton {
  Q_OBJECT
  Q_PROPERTY(QPixmap Glyph_Normal READ glyphNormal WRITE setGlyphNormal)
  Q_PROPERTY(QPixmap Glyph_Hot READ glyphHot WRITE setGlyphHot)
  Q_PROPERTY(QPixmap Glyph_Disabled READ glyphDisabled WRITE setGlyphDisabled)
  Q_PROPERTY(bool AutoSize READ autoSize WRITE setAutoSize)
  Q_PROPERTY(QString FileName READ fileName WRITE setFileName)
  Q_PROPERTY(bool DislpayHotFrame READ displayHotFrame WRITE setDisplayHotFrame)

 public:
  enum State { kNormal = 0, kHot = 1, kDisabled = 2 };

  // Flat, hand cursor, tag 99, no pictures.
  explicit FlatButton(QWidget* parent = nullptr);

  const QPixmap& glyphNormal() const { return pictures_[kNormal]; }
  const QPixmap& glyphHot() const { return pictures_[kHot]; }
  const QPixmap& glyphDisabled() const { return pictures_[kDisabled]; }
  // Each setter copies the picture, rebuilds that state's bitmap and shows
  // the current state's glyph again.
  void setGlyphNormal(const QPixmap& picture);
  void setGlyphHot(const QPixmap& picture);
  void setGlyphDisabled(const QPixmap& picture);

  // With a glyph, the button is one pixel wider and higher than the glyph.
  bool autoSize() const { return autoSize_; }
  void setAutoSize(bool autoSize);

  // Base name of the glyph files; empty: the button's objectName. Only the
  // part after the first "_" is used ("btn_close" looks for "close").
  const QString& fileName() const { return fileName_; }
  void setFileName(const QString& fileName) { fileName_ = fileName; }

  // On (the default): an enabled button paints as a flat speed button: its
  // glyph and caption over whatever lies behind it, and under the mouse (or
  // while down) a one-pixel raised (sunken) bevel in the palette's light and
  // dark colours, with no fill, so the caption keeps the ground it was
  // coloured for. Off, or while disabled: only the glyph is painted, at the
  // top-left corner, no frame.
  bool displayHotFrame() const { return displayHotFrame_; }
  void setDisplayHotFrame(bool display);

  // The folder the glyph files are looked up in, ending in "/". Default:
  // the program's folder.
  const QString& programFolder() const { return programFolder_; }
  void setProgramFolder(const QString& folder) { programFolder_ = folder; }

  // Looks up and loads the glyph files, once per button; later calls do
  // nothing. A file that exists but cannot be decoded raises
  // InvalidGraphicError after the other files were loaded. Runs by itself
  // when the button is first shown (errors then go to loadFailed).
  void loadGlyphFiles();

  State state() const { return state_; }
  // The state bitmap shown now (null while no state had a picture).
  const QImage& glyph() const { return glyph_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void mouseEntered();
  void mouseLeft();
  // A glyph file could not be loaded when the button was first shown.
  void loadFailed(const QString& message);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void setPicture(State which, const QPixmap& picture);
  // Works out the state and, when it changed, the glyph; applies AutoSize.
  void refreshState();
  void showGlyph(const QImage& bitmap);

  QPixmap pictures_[3];
  QImage bitmaps_[3];
  QImage glyph_;
  QPixmap drawnGlyph_;  // glyph_ as drawn: its transparent colour left out
  State state_ = kNormal;
  int lastShown_ = -1;
  bool autoSize_ = true;
  bool displayHotFrame_ = true;
  bool glyphFilesLookedUp_ = false;
  QString fileName_;
  QString programFolder_;
};

}  // namespace velumbra::ui
