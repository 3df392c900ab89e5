// HeaderPanel: the header panel. It shows a banner picture behind the
// controls placed on it, and can stand in for the window's title bar
// (top-bar mode): it then removes the window's frame and draws its own
// caption strip with icon, title, line and the close, maximise/restore and
// minimise buttons, moves the window when the strip is dragged and resizes
// it from thin grips along its bottom and right edges.
//
// The banner may come from a file beside the program: the owning window's
// objectName after its first "_" ("f_main" looks for "main"), else
// `FileName`, with the extensions of findImageFile. The lookup is repeated
// on each layout pass until a file is found; a found file replaces
// `Picture`, and the banner then stays until `Picture` is set.
//
// Every setter stores its value, applies it and runs the layout pass
// (updateLayout), except `FileName` and `LineColor`, which are only stored.
// The layout pass also runs when the panel is resized or moved, once right
// after creation (from a 1 ms timer) and after the window actions.
// The panel and every part of it carry tag 99 (ui/tag.h). The parts are
// found by objectName: "background", "strip", "icon", "title", "line",
// "bottomGrip", "cornerGrip", "rightGrip" and the window buttons
// "btn_close", "btn_max", "btn_restore", "btn_mini" (whose picture files,
// see FlatButton, are named "close", "max", "restore", "mini").
#pragma once

#include <QColor>
#include <QFrame>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <functional>

class QLabel;

namespace velumbra::ui {

class PictureBox;
class FlatButton;

// The screen as the panel measures it: its whole area and its work area
// (the desktop without the task bar).
struct ScreenAreas {
  QRect screen;
  QRect workArea;
};

// The window whose panel other windows borrow their banner from, and whose
// icon the caption strip shows when it has no icon of its own. None by
// default; held weakly.
void setApplicationMainWindow(QWidget* window);
QWidget* applicationMainWindow();

class HeaderPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QPixmap Picture READ picture WRITE setPicture)
  Q_PROPERTY(QPixmap Icon READ icon WRITE setIcon)
  Q_PROPERTY(bool Transparent READ transparent WRITE setTransparent)
  Q_PROPERTY(bool Center READ center WRITE setCenter)
  Q_PROPERTY(bool Stretch READ stretch WRITE setStretch)
  Q_PROPERTY(bool TopBar READ topBar WRITE setTopBar)
  Q_PROPERTY(int TopBarHeight READ topBarHeight WRITE setTopBarHeight)
  Q_PROPERTY(QString Title READ title WRITE setTitle)
  Q_PROPERTY(bool TitleCenter READ titleCenter WRITE setTitleCenter)
  Q_PROPERTY(bool DisplayLine READ displayLine WRITE setDisplayLine)
  Q_PROPERTY(bool DisplayIcon READ displayIcon WRITE setDisplayIcon)
  Q_PROPERTY(int IconHeight READ iconHeight WRITE setIconHeight)
  Q_PROPERTY(int IconWidth READ iconWidth WRITE setIconWidth)
  Q_PROPERTY(bool IconAutoSize READ iconAutoSize WRITE setIconAutoSize)
  Q_PROPERTY(QString FileName READ fileName WRITE setFileName)
  Q_PROPERTY(QString IconFileName READ iconFileName WRITE setIconFileName)
  Q_PROPERTY(QColor LineColor READ lineColor WRITE setLineColor)
  Q_PROPERTY(PanelBevel BevelInner READ bevelInner WRITE setBevelInner)
  Q_PROPERTY(PanelBevel BevelOuter READ bevelOuter WRITE setBevelOuter)

 public:
  // The panel's two one-pixel bevels, drawn outer first, inner inside it.
  enum PanelBevel { bvNone, bvLowered, bvRaised };
  Q_ENUM(PanelBevel)

  explicit HeaderPanel(QWidget* parent = nullptr);
  ~HeaderPanel() override;

  // The banner. Setting it shows it at once.
  const QPixmap& picture() const { return picture_; }
  void setPicture(const QPixmap& picture);
  // The caption strip's icon.
  const QPixmap& icon() const { return icon_; }
  void setIcon(const QPixmap& icon);
  // The banner drawn without its transparent colour (transparentPicture).
  bool transparent() const { return transparent_; }
  void setTransparent(bool transparent);
  // The banner centred when not stretched. Default true.
  bool center() const { return center_; }
  void setCenter(bool center);
  // The banner stretched over the whole panel. Default true.
  bool stretch() const { return stretch_; }
  void setStretch(bool stretch);
  // Top-bar mode. Default false.
  bool topBar() const { return topBar_; }
  void setTopBar(bool topBar);
  // Height of the caption strip, default 32. A value below 0 or not below
  // the work area's height is ignored.
  int topBarHeight() const { return topBarHeight_; }
  void setTopBarHeight(int height);
  // The strip's title; empty: the window's caption.
  const QString& title() const { return title_; }
  void setTitle(const QString& title);
  // Title centred in the strip, icon left of it; default: icon at the left.
  bool titleCenter() const { return titleCenter_; }
  void setTitleCenter(bool center) { storeAndLayout(titleCenter_, center); }
  // A one-pixel line of `LineColor` along the bottom of the strip.
  bool displayLine() const { return displayLine_; }
  void setDisplayLine(bool display) { storeAndLayout(displayLine_, display); }
  bool displayIcon() const { return displayIcon_; }
  void setDisplayIcon(bool display) { storeAndLayout(displayIcon_, display); }
  // The icon's size when it is not auto-sized (then it is stretched to it).
  int iconHeight() const { return iconHeight_; }
  void setIconHeight(int height) { storeAndLayout(iconHeight_, height); }
  int iconWidth() const { return iconWidth_; }
  void setIconWidth(int width) { storeAndLayout(iconWidth_, width); }
  // The icon takes its picture's size. Default true.
  bool iconAutoSize() const { return iconAutoSize_; }
  void setIconAutoSize(bool autoSize) {
    storeAndLayout(iconAutoSize_, autoSize);
  }
  // Base name of a banner file beside the program. Default "背景".
  const QString& fileName() const { return fileName_; }
  void setFileName(const QString& fileName) { fileName_ = fileName; }
  // Base name of an icon file beside the program. Default "图标".
  const QString& iconFileName() const { return iconFileName_; }
  void setIconFileName(const QString& fileName);
  // Default: the button-face colour of the palette at creation.
  const QColor& lineColor() const { return lineColor_; }
  void setLineColor(const QColor& color) { lineColor_ = color; }
  // Default: inner lowered, outer raised.
  PanelBevel bevelInner() const { return bevelInner_; }
  void setBevelInner(PanelBevel bevel);
  PanelBevel bevelOuter() const { return bevelOuter_; }
  void setBevelOuter(PanelBevel bevel);

  // The folder the banner and icon files are looked up in, ending in "/";
  // default the program's folder. Also handed to the window buttons.
  const QString& programFolder() const { return programFolder_; }
  void setProgramFolder(const QString& folder);
  // Where the screen's areas come from; default the panel's screen.
  void setScreenAreas(std::function<ScreenAreas()> source);
  ScreenAreas screenAreas() const;

  // Lays out the banner, the strip and its parts, the grips and the window
  // buttons, and in top-bar mode fits the window (frame, size limits).
  // A banner or icon file that exists but cannot be decoded raises
  // InvalidGraphicError; that file is not tried again. The passes the panel
  // runs by itself report such errors through loadFailed instead.
  void updateLayout();

  // Window actions of the strip's buttons and of a double-click on the strip.
  void maximizeWindow();
  void restoreWindow();
  void minimizeWindow();
  void closeWindow();
  void toggleMaximized();

 signals:
  // A banner, icon or button picture file could not be loaded during a
  // layout pass or a first show that the panel ran by itself.
  void loadFailed(const QString& message);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The top-level window the panel sits in; null while it has none.
  QWidget* owningWindow() const;
  // Runs updateLayout for the panel's own triggers; errors go to loadFailed.
  void layoutNow();
  void layoutPass();
  void applyCreationLimits(QWidget* window);
  void resolveBackground(QWidget* window);
  void resolveIcon();
  void layoutWindowButtons(QWidget* window, int stripHeight);
  void layoutTitleAndIcon(QWidget* window, int stripHeight);
  void fitWindow(QWidget* window);
  void saveBounds(QWidget* window);
  // Drag handling shared by the strip (move) and the grips (resize).
  bool handleStripMouse(QEvent* event);
  bool handleGripMouse(QWidget* grip, QEvent* event);
  void letPendingEventsRun();
  // Repaints and runs the layout pass after a property changed.
  void changed();
  template <class T>
  void storeAndLayout(T& field, T value) {
    field = value;
    changed();
  }

  QPixmap picture_;
  QPixmap icon_;
  bool transparent_ = false;
  bool center_ = true;
  bool stretch_ = true;
  bool topBar_ = false;
  int topBarHeight_ = 32;
  QString title_;
  bool titleCenter_ = false;
  bool displayLine_ = true;
  bool displayIcon_ = true;
  int iconHeight_ = 16;
  int iconWidth_ = 16;
  bool iconAutoSize_ = true;
  QString fileName_;
  QString iconFileName_;
  QColor lineColor_;
  PanelBevel bevelInner_ = bvLowered;
  PanelBevel bevelOuter_ = bvRaised;

  QString programFolder_;
  std::function<ScreenAreas()> screenAreas_;

  PictureBox* background_;
  QWidget* strip_;
  PictureBox* iconImage_;
  QLabel* titleLabel_;
  QWidget* line_;
  FlatButton* closeButton_;
  FlatButton* maximizeButton_;
  FlatButton* restoreButton_;
  FlatButton* minimizeButton_;
  QWidget* bottomGrip_;
  QWidget* cornerGrip_;
  QWidget* rightGrip_;
  QTimer layoutTimer_;

  QRect savedBounds_;            // the window's bounds before maximising
  bool bannerFromFile_ = false;  // a banner file was found (and tried)
  bool iconFileTried_ = false;
  QPixmap iconFromFile_;
  bool creationLimitsApplied_ = false;
  QSize screenMaximum_{-1, -1};  // the maximum size that step set, -1 none
  bool inLayout_ = false;
  bool layoutAgain_ = false;

  // A drag that the window system did not take over: the panel moves or
  // resizes the window itself.
  struct Drag {
    bool active = false;
    bool started = false;  // the window system was asked already
    bool manual = false;   // ... and declined
    QPoint startMouse;     // global
    QRect startGeometry;
  };
  Drag drag_;
};

}  // namespace velumbra::ui
