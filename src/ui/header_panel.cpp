/*
 * Runs a panel that draws a banner picture and can carry a top strip acting as its window's title
 * bar, with an icon, a title, window buttons, a bottom line and resize grips. Property setters
 * store their value and call changed(), which repaints and runs layoutNow at once; resizes, moves
 * and a single-shot timer started by the constructor also run it. layoutNow goes through
 * updateLayout, which refuses re-entry and repeats layoutPass up to three times while a pass asks
 * for another. With a strip, a pass places every child, then makes the window frameless and sets
 * its size limits. eventFilter catches mouse events on the strip and grips to move or resize the
 * window, through the window system where it can and by following the mouse otherwise; both paths
 * share the drag_ state.
 */
#include "ui/header_panel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <exception>

#include "ui/image_files.h"
#include "ui/flat_button.h"
#include "ui/picture_box.h"
#include "ui/tag.h"
#include "ui/window_buttons.h"

namespace velumbra::ui {
namespace {

// Gap between neighbouring window buttons, and between the rightmost button and the strip's right
// edge.
constexpr int kButtonGap = 2;
// Thickness of the bottom and right grips, and the side of the square corner grip.
constexpr int kGripSize = 5;
// An x position far outside any panel, where the icon and line are parked when they are not to be
// seen.
constexpr int kOutOfSight = -10000;
// Smallest size of a window that the strip lets the user resize.
constexpr int kMinResizableWidth = 100;
constexpr int kMinResizableHeight = 80;

// A single process-wide slot; QPointer makes it read as null once the window is destroyed.
QPointer<QWidget>& mainWindowSlot() {
  static QPointer<QWidget> window;
  return window;
}

// Top of a control centred vertically in the strip, truncated toward zero.
int centredTop(int stripHeight, int controlHeight) {
  // For example, a strip 30 high and a control 17 high give a top of 6.
  return (stripHeight - controlHeight) / 2;
}

// Builds one hidden title-bar button whose pictures come from windowButtonPicture names such as
// TBTN_CLOSE_NORMAL and TBTN_CLOSE_HIGHLIGHT. Its object name also drives FlatButton's glyph file
// lookup, which uses the part after the first underscore.
FlatButton* windowButton(QWidget* strip, const char* name,
                             const QString& hint, const char* picture) {
  auto* button = new FlatButton(strip);
  button->setObjectName(QLatin1String(name));
  button->setToolTip(hint);
  const QString base = QStringLiteral("TBTN_") + QLatin1String(picture);
  const QPixmap normal = windowButtonPicture(base + QStringLiteral("_NORMAL"));
  // With a non-null picture, FlatButton's AutoSize, which is on by default, then makes the button
  // one pixel wider and taller than the picture.
  button->resize(normal.size());
  button->setGlyphNormal(normal);
  button->setGlyphHot(
      windowButtonPicture(base + QStringLiteral("_HIGHLIGHT")));
  // The button stays hidden until layoutWindowButtons places it according to the window's flags.
  button->hide();
  return button;
}

// Creates a hidden child that only shows a resize cursor; its mouse events reach handleGripMouse
// through the panel's event filter.
QWidget* grip(QWidget* parent, const char* name, Qt::CursorShape cursor) {
  auto* grip = new QWidget(parent);
  grip->setObjectName(QLatin1String(name));
  grip->setCursor(cursor);
  setTag(grip, kKeepOwnLookTag);
  grip->hide();
  return grip;
}

}  // namespace

// Lets panels in other windows borrow the main window's banner and icon; passing null clears the
// slot.
void setApplicationMainWindow(QWidget* window) { mainWindowSlot() = window; }
QWidget* applicationMainWindow() { return mainWindowSlot(); }

// Builds every child once. Sizes and positions come only from layoutPass, which first runs from
// the event loop through the single-shot timer started at the end.
HeaderPanel::HeaderPanel(QWidget* parent)
    : QFrame(parent),
      fileName_(QStringLiteral("背景")),
      iconFileName_(QStringLiteral("图标")),
      programFolder_(defaultProgramFolder()) {
  // Opaque: the panel fills its own ground instead of showing its parent's.
  setAutoFillBackground(true);
  setTag(this, kKeepOwnLookTag);
  // The line colour is captured from the palette at construction; later palette changes do not
  // alter it.
  lineColor_ = palette().color(QPalette::Button);

  background_ = new PictureBox(this);
  background_->setObjectName(QStringLiteral("background"));
  background_->setStretch(stretch_);
  background_->setCenter(center_);
  setTag(background_, kKeepOwnLookTag);

  strip_ = new QWidget(this);
  strip_->setObjectName(QStringLiteral("strip"));
  strip_->setCursor(Qt::PointingHandCursor);
  QPalette stripPalette = strip_->palette();
  // A pure blue strip ground, which shows only while the strip fills its own background, that is,
  // on a top bar with no banner.
  stripPalette.setColor(QPalette::Window, QColor(0, 0, 255));
  strip_->setPalette(stripPalette);
  strip_->hide();
  // The panel filters the strip's mouse events so it can drag the window and toggle maximising on
  // a double-click.
  strip_->installEventFilter(this);
  setTag(strip_, kKeepOwnLookTag);

  iconImage_ = new PictureBox(strip_);
  iconImage_->setObjectName(QStringLiteral("icon"));
  iconImage_->setCursor(Qt::ArrowCursor);
  // The box starts at the configured icon size; layoutTitleAndIcon resizes it on each pass.
  iconImage_->resize(iconWidth_, iconHeight_);
  setTag(iconImage_, kKeepOwnLookTag);
  titleLabel_ = new QLabel(strip_);
  titleLabel_->setObjectName(QStringLiteral("title"));
  setTag(titleLabel_, kKeepOwnLookTag);

  closeButton_ =
      windowButton(strip_, "btn_close", QStringLiteral("关闭"), "CLOSE");
  maximizeButton_ =
      windowButton(strip_, "btn_max", QStringLiteral("最大化"), "MAX");
  restoreButton_ =
      windowButton(strip_, "btn_restore", QStringLiteral("还原"), "RESTORE");
  minimizeButton_ =
      windowButton(strip_, "btn_mini", QStringLiteral("最小化"), "MINI");
  // The buttons look up glyph files in the panel's folder, and their load errors are passed on
  // through the panel's own loadFailed signal.
  for (FlatButton* button :
       {closeButton_, maximizeButton_, restoreButton_, minimizeButton_}) {
    button->setProgramFolder(programFolder_);
    connect(button, &FlatButton::loadFailed, this,
            &HeaderPanel::loadFailed);
  }
  connect(closeButton_, &QToolButton::clicked, this,
          &HeaderPanel::closeWindow);
  connect(maximizeButton_, &QToolButton::clicked, this,
          &HeaderPanel::maximizeWindow);
  connect(restoreButton_, &QToolButton::clicked, this,
          &HeaderPanel::restoreWindow);
  connect(minimizeButton_, &QToolButton::clicked, this,
          &HeaderPanel::minimizeWindow);

  line_ = new QWidget(strip_);
  line_->setObjectName(QStringLiteral("line"));
  line_->setAutoFillBackground(true);
  setTag(line_, kKeepOwnLookTag);

  // The corner grip is a child of the bottom grip, so it hides with it and its geometry is
  // relative to it.
  bottomGrip_ = grip(this, "bottomGrip", Qt::SizeVerCursor);
  cornerGrip_ = grip(bottomGrip_, "cornerGrip", Qt::SizeFDiagCursor);
  cornerGrip_->show();  // shown and hidden with the bottom grip
  rightGrip_ = grip(this, "rightGrip", Qt::SizeHorCursor);
  for (QWidget* each : {bottomGrip_, cornerGrip_, rightGrip_}) {
    each->installEventFilter(this);
  }

  // A 1 ms single-shot timer runs the first layout once control returns to the event loop; any
  // earlier layoutPass stops it.
  layoutTimer_.setSingleShot(true);
  layoutTimer_.setInterval(1);
  connect(&layoutTimer_, &QTimer::timeout, this,
          &HeaderPanel::layoutNow);
  layoutTimer_.start();
}

HeaderPanel::~HeaderPanel() = default;

// Properties.

void HeaderPanel::changed() {
  // Setters that affect layout repaint and lay out immediately instead of waiting for the timer.
  update();
  layoutNow();
}

void HeaderPanel::setPicture(const QPixmap& picture) {
  picture_ = picture;
  background_->setPicture(picture);
  changed();
}

void HeaderPanel::setIcon(const QPixmap& icon) {
  icon_ = icon;
  iconImage_->setPicture(icon);
  changed();
}

void HeaderPanel::setTransparent(bool transparent) {
  transparent_ = transparent;
  background_->setTransparent(transparent);
  changed();
}

void HeaderPanel::setCenter(bool center) {
  center_ = center;
  background_->setCenter(center);
  changed();
}

void HeaderPanel::setStretch(bool stretch) {
  stretch_ = stretch;
  background_->setStretch(stretch);
  changed();
}

void HeaderPanel::setTopBar(bool topBar) {
  topBar_ = topBar;
  strip_->setVisible(topBar);
  changed();
}

void HeaderPanel::setTopBarHeight(int height) {
  // Heights from 0 up to one less than the work area's height are stored, and any other height is
  // silently ignored. For example, with a work area 1040 high, 1039 is accepted and 1040 is
  // ignored. An empty work area refuses only negative heights.
  const int limit = screenAreas().workArea.height();
  if (height < 0 || (limit > 0 && height >= limit)) return;
  topBarHeight_ = height;
  changed();
}

void HeaderPanel::setTitle(const QString& title) {
  title_ = title;
  titleLabel_->setText(title);
  // The label takes the panel's font, and layoutTitleAndIcon applies that font again on every
  // pass.
  titleLabel_->setFont(font());
  changed();
}

void HeaderPanel::setIconFileName(const QString& fileName) {
  iconFileName_ = fileName;
  // Clearing the flag and the cached picture makes the next resolveIcon call search for the file
  // again.
  iconFileTried_ = false;
  iconFromFile_ = QPixmap();
  changed();
}

// Bevels affect painting only, so a repaint is enough and no layout pass runs.
void HeaderPanel::setBevelInner(PanelBevel bevel) {
  bevelInner_ = bevel;
  update();
}

void HeaderPanel::setBevelOuter(PanelBevel bevel) {
  bevelOuter_ = bevel;
  update();
}

// Unlike the other setters, this neither repaints nor lays out, so the new folder takes effect on
// the next pass. A banner already loaded from a file is not looked up again, because
// bannerFromFile_ stays set.
void HeaderPanel::setProgramFolder(const QString& folder) {
  programFolder_ = folder;
  iconFileTried_ = false;
  iconFromFile_ = QPixmap();
  for (FlatButton* button :
       {closeButton_, maximizeButton_, restoreButton_, minimizeButton_}) {
    button->setProgramFolder(folder);
  }
}

// Replaces the screen lookup, for example with fixed areas; an empty function restores the default
// lookup.
void HeaderPanel::setScreenAreas(std::function<ScreenAreas()> source) {
  screenAreas_ = std::move(source);
}

ScreenAreas HeaderPanel::screenAreas() const {
  // Without a source, the areas come from the panel's screen, else the primary screen, else empty
  // rectangles with height 0. The callers treat height 0 as no limit.
  if (screenAreas_) return screenAreas_();
  const QScreen* current = screen();
  if (!current) current = QGuiApplication::primaryScreen();
  if (!current) return {};
  return {current->geometry(), current->availableGeometry()};
}

// Layout.

QWidget* HeaderPanel::owningWindow() const {
  // A panel that is itself top-level has no owning window, so window actions and fitting are
  // skipped for it.
  QWidget* top = window();
  return top == this ? nullptr : top;
}

void HeaderPanel::layoutNow() {
  try {
    // Load errors thrown during a pass become loadFailed, so they never escape into event handlers
    // or the timer.
    updateLayout();
  } catch (const std::exception& error) {
    emit loadFailed(QString::fromStdString(error.what()));
  }
}

void HeaderPanel::updateLayout() {
  // Fitting the window resizes it, which resizes the panel and asks for
  // another pass from inside this one: that pass runs after this one ends.
  if (inLayout_) {
    layoutAgain_ = true;
    return;
  }
  inLayout_ = true;
  // Running resets inLayout_ on every exit, including a throw from layoutPass, so a failed pass
  // cannot block later layouts.
  struct Running {
    bool& flag;
    ~Running() { flag = false; }
  } running{inLayout_};
  // At most three passes run. A pass that fits the window can resize it and request another pass,
  // and the cap stops a window that keeps changing size from looping forever.
  for (int round = 0; round < 3; ++round) {
    layoutAgain_ = false;
    layoutPass();
    if (!layoutAgain_) break;
  }
}

void HeaderPanel::layoutPass() {
  // Whatever started this pass, the pending first layout from the constructor is no longer needed.
  layoutTimer_.stop();
  QWidget* window = owningWindow();
  // The screen-based maximum sizes are set only once, on the first pass that finds a window.
  if (window && !creationLimitsApplied_) applyCreationLimits(window);
  const int panelWidth = width();
  const int panelHeight = height();
  const Qt::WindowFlags flags =
      window ? window->windowFlags() : Qt::WindowFlags();

  // The banner is lowered first so every other child draws over it.
  background_->lower();
  resolveBackground(window);
  // The banner starts one pixel above and left of the panel and is one pixel larger, so its right
  // and bottom edges end exactly on the panel's.
  background_->setGeometry(-1, -1, panelWidth + 1, panelHeight + 1);

  // A hidden top bar has height 0, so the right grip then runs from the panel's top.
  const int stripHeight = topBar_ ? topBarHeight_ : 0;
  strip_->setGeometry(0, 0, panelWidth, stripHeight);
  // Without a banner the strip needs a ground of its own.
  strip_->setAutoFillBackground(topBar_ && background_->picture().isNull());
  strip_->setVisible(topBar_);
  strip_->raise();

  // Grips show only on a top-bar window with a maximise hint. While the window is maximised they
  // stay visible, but handleGripMouse ignores drags because the maximise button is hidden.
  const bool grips = topBar_ && flags.testFlag(Qt::WindowMaximizeButtonHint);
  bottomGrip_->setGeometry(0, panelHeight - kGripSize, panelWidth, kGripSize);
  // The corner grip's position is relative to the bottom grip, so this puts it at that grip's
  // right end.
  cornerGrip_->setGeometry(panelWidth - kGripSize, 0, kGripSize, kGripSize);
  // The right grip runs from below the strip down to just above the bottom grip; max(0, …) keeps
  // its height from going negative on a short panel.
  rightGrip_->setGeometry(panelWidth - kGripSize, stripHeight, kGripSize,
                          std::max(0, panelHeight - stripHeight - kGripSize));
  // The corner grip follows the bottom grip's visibility as its child.
  for (QWidget* each : {bottomGrip_, rightGrip_}) {
    each->setVisible(grips);
    each->raise();
  }

  // Every pass starts from the icon_ property; layoutTitleAndIcon falls back to resolveIcon when
  // that leaves the box empty.
  iconImage_->setPicture(icon_);
  layoutWindowButtons(window, stripHeight);

  QPalette linePalette = line_->palette();
  linePalette.setColor(QPalette::Window, lineColor_);
  line_->setPalette(linePalette);
  // When off, the line is moved out of view as well as hidden; when on, it is the strip's bottom
  // row across the full width.
  line_->setGeometry(displayLine_ ? 0 : kOutOfSight, stripHeight - 1,
                     panelWidth, 1);
  line_->setVisible(displayLine_);

  if (topBar_) {
    layoutTitleAndIcon(window, stripHeight);
    // Only a top-bar panel takes over the window's frame and size limits.
    if (window) fitWindow(window);
  }

  update();
  // findChildren searches recursively, so nested children such as the corner grip are repainted
  // too.
  for (QWidget* child : findChildren<QWidget*>()) {
    if (child->isVisible()) child->update();
  }
}

void HeaderPanel::applyCreationLimits(QWidget* window) {
  creationLimitsApplied_ = true;
  const ScreenAreas areas = screenAreas();
  // Only limits still at Qt's default are replaced: the height by the work area and the width by
  // the full screen. screenMaximum_ records the values set here so fitWindow can tell them from
  // limits the window chose itself.
  if (window->maximumHeight() == QWIDGETSIZE_MAX &&
      areas.workArea.height() > 0) {
    window->setMaximumHeight(areas.workArea.height());
    screenMaximum_.setHeight(areas.workArea.height());
  }
  if (window->maximumWidth() == QWIDGETSIZE_MAX && areas.screen.width() > 0) {
    window->setMaximumWidth(areas.screen.width());
    screenMaximum_.setWidth(areas.screen.width());
  }
}

void HeaderPanel::resolveBackground(QWidget* window) {
  // The window's name comes first, so nothing is looked for before the
  // panel sits in its window.
  if (!bannerFromFile_ && window) {
    // The first choice is a file named after the part of the window's object name after its first
    // underscore; the second is the panel's FileName, which defaults to 背景.
    QString path = findImageFile(
        programFolder_, nameAfterFirstUnderscore(window->objectName()));
    if (path.isEmpty()) path = findImageFile(programFolder_, fileName_);
    if (!path.isEmpty()) {
      // Marked before loading: a broken file is reported once, not on every
      // resize, and the stored banner stays.
      bannerFromFile_ = true;
      // If loading throws here, bannerFromFile_ is already set, so the file is not tried again and
      // picture_ keeps its earlier value.
      picture_ = QPixmap::fromImage(loadImageFile(path));
      background_->setPicture(picture_);
    }
  }
  // Without a file, the stored picture is shown.
  if (background_->picture().isNull()) background_->setPicture(picture_);
  QWidget* mainWindow = applicationMainWindow();
  // If there is still no picture, a panel in a secondary window borrows the banner of the first
  // HeaderPanel found under the main window and keeps it as its own picture.
  if (background_->picture().isNull() && window && mainWindow &&
      mainWindow != window) {
    if (auto* other = mainWindow->findChild<HeaderPanel*>()) {
      background_->setPicture(other->picture());
      picture_ = background_->picture();
    }
  }
}

void HeaderPanel::resolveIcon() {
  // The icon file is searched for only once until the name or folder changes. A load that throws
  // has already set the flag, so it is not retried on every pass.
  if (!iconFileTried_) {
    iconFileTried_ = true;
    const QString path = findImageFile(programFolder_, iconFileName_);
    if (!path.isEmpty())
      iconFromFile_ = QPixmap::fromImage(loadImageFile(path));
  }
  if (!iconFromFile_.isNull()) {
    iconImage_->setPicture(iconFromFile_);
    return;
  }
  QWidget* mainWindow = applicationMainWindow();
  // The fallback is the main window's icon when one was set on it explicitly, otherwise the
  // application icon, drawn at the configured icon size.
  const QIcon icon =
      mainWindow && mainWindow->testAttribute(Qt::WA_SetWindowIcon)
          ? mainWindow->windowIcon()
          : QApplication::windowIcon();
  if (!icon.isNull()) {
    iconImage_->setPicture(icon.pixmap(QSize(iconWidth_, iconHeight_)));
  }
}

void HeaderPanel::layoutWindowButtons(QWidget* window, int stripHeight) {
  const Qt::WindowFlags flags =
      window ? window->windowFlags() : Qt::WindowFlags();
  // Laid from the right edge leftwards, each one gap left of the previous.
  int x = strip_->width();
  auto place = [&](FlatButton* button) {
    button->move(x - button->width() - kButtonGap,
                 centredTop(stripHeight, button->height()));
    button->show();
    x = button->x();
  };
  // Close is shown only with a system-menu hint, and it takes the rightmost place.
  if (flags.testFlag(Qt::WindowSystemMenuHint)) {
    place(closeButton_);
  } else {
    closeButton_->hide();
  }
  if (!flags.testFlag(Qt::WindowMaximizeButtonHint)) {
    maximizeButton_->hide();
    restoreButton_->hide();
  } else if (window->isMaximized()) {
    maximizeButton_->hide();
    place(restoreButton_);
  } else {
    restoreButton_->hide();
    place(maximizeButton_);
  }
  if (flags.testFlag(Qt::WindowMinimizeButtonHint)) {
    place(minimizeButton_);
  } else {
    minimizeButton_->hide();
  }
}

void HeaderPanel::layoutTitleAndIcon(QWidget* window, int stripHeight) {
  titleLabel_->setFont(font());
  // An empty Title shows the window's own title.
  titleLabel_->setText(title_.isEmpty() && window ? window->windowTitle()
                                                  : title_);
  titleLabel_->adjustSize();
  const int titleTop = centredTop(stripHeight, titleLabel_->height());

  if (iconImage_->picture().isNull()) resolveIcon();
  const QPixmap& icon = iconImage_->picture();
  // With AutoSize and a picture, the box takes the picture's own size without stretching.
  // Otherwise it keeps the configured size and stretches only when AutoSize is off.
  if (iconAutoSize_ && !icon.isNull()) {
    iconImage_->resize(icon.size());
    iconImage_->setStretch(false);
  } else {
    iconImage_->resize(iconWidth_, iconHeight_);
    iconImage_->setStretch(!iconAutoSize_);
  }
  const int iconTop = centredTop(stripHeight, iconImage_->height());

  int titleLeft;
  int iconLeft;
  // When centred, the title sits in the middle of the strip and the icon 2 pixels left of it. For
  // example, a strip 400 wide, a title 100 wide and a 16-wide icon put the title at 150 and the
  // icon at 132.
  if (titleCenter_) {
    titleLeft = (strip_->width() - titleLabel_->width()) / 2;
    iconLeft = titleLeft - iconImage_->width() - 2;
  } else {
    // The title keeps this place even when the icon is then moved out of view.
    iconLeft = 3;
    titleLeft = iconLeft + iconImage_->width() + 2;
  }
  if (icon.isNull() || !displayIcon_) iconLeft = kOutOfSight;
  titleLabel_->move(titleLeft, titleTop);
  iconImage_->move(iconLeft, iconTop);
}

void HeaderPanel::fitWindow(QWidget* window) {
  // The strip is the title bar now. Qt measures a window without its frame,
  // so dropping the frame keeps the window's inner size as it is.
  if (!window->windowFlags().testFlag(Qt::FramelessWindowHint)) {
    // setWindowFlags hides a visible window, so its geometry is saved first and it is shown again
    // in the same place.
    const bool visible = window->isVisible();
    const QRect bounds = window->geometry();
    window->setWindowFlags(window->windowFlags() | Qt::FramelessWindowHint);
    if (visible) {
      window->setGeometry(bounds);
      window->show();
    }
  }
  // The window counts as resizable when layoutWindowButtons placed maximise or restore on this
  // pass; it then only gets a small minimum where it has none.
  const bool resizable =
      !maximizeButton_->isHidden() || !restoreButton_->isHidden();
  if (resizable) {
    if (window->minimumHeight() == 0) {
      window->setMinimumHeight(kMinResizableHeight);
    }
    if (window->minimumWidth() == 0)
      window->setMinimumWidth(kMinResizableWidth);
    return;
  }
  // Not resizable: held at its present size where no limit of the window's
  // own says otherwise (the screen-sized maximum set above is none).
  const QSize size = window->size();
  const int maxHeight = window->maximumHeight();
  if (maxHeight == QWIDGETSIZE_MAX || maxHeight == screenMaximum_.height()) {
    window->setMaximumHeight(size.height());
  }
  const int maxWidth = window->maximumWidth();
  if (maxWidth == QWIDGETSIZE_MAX || maxWidth == screenMaximum_.width()) {
    window->setMaximumWidth(size.width());
  }
  if (window->minimumHeight() == 0) window->setMinimumHeight(size.height());
  if (window->minimumWidth() == 0) window->setMinimumWidth(size.width());
}

// Window actions.

void HeaderPanel::letPendingEventsRun() {
  // Lets the window's show and resize requests be handled before layout reads its state. Either
  // the panel or the window may be deleted meanwhile, which is why callers check QPointers
  // afterwards.
  QCoreApplication::processEvents();
}

void HeaderPanel::saveBounds(QWidget* window) {
  savedBounds_ = window->geometry();
}

void HeaderPanel::maximizeWindow() {
  QWidget* window = owningWindow();
  if (!window) return;
  // alive turns null if the panel is deleted while pending events run.
  const QPointer<HeaderPanel> alive(this);
  saveBounds(window);
  window->showMaximized();
  letPendingEventsRun();
  if (alive) layoutNow();
}

void HeaderPanel::restoreWindow() {
  QWidget* window = owningWindow();
  if (!window) return;
  const QPointer<HeaderPanel> alive(this);
  const QPointer<QWidget> windowAlive(window);
  window->showNormal();
  letPendingEventsRun();
  // If either object was deleted during showNormal's events, nothing more may touch them.
  if (!alive || !windowAlive) return;
  // Only bounds that were saved: a window maximised by other means keeps
  // the normal bounds the window system remembers.
  if (savedBounds_.isValid()) window->setGeometry(savedBounds_);
  letPendingEventsRun();
  if (alive) layoutNow();
}

void HeaderPanel::toggleMaximized() {
  QWidget* window = owningWindow();
  if (!window) return;
  const QPointer<HeaderPanel> alive(this);
  if (window->isMaximized()) {
    // Restoring here does not reapply savedBounds_ the way restoreWindow does.
    window->showNormal();
  } else {
    saveBounds(window);
    window->showMaximized();
  }
  letPendingEventsRun();
  if (alive) layoutNow();
}

void HeaderPanel::minimizeWindow() {
  QWidget* window = owningWindow();
  if (!window) return;
  // Posted, like the system command: the click finishes first.
  QTimer::singleShot(0, window, [window] { window->showMinimized(); });
}

void HeaderPanel::closeWindow() {
  // close() goes through the window's usual close handling, which may refuse.
  if (QWidget* window = owningWindow()) window->close();
}

// Events.

void HeaderPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  QRect edge = rect();
  // The outer bevel is drawn at the panel's edge and the inner one a pixel inside it. A bvNone
  // bevel takes no pixel, so the other bevel then sits at the edge.
  for (PanelBevel bevel : {bevelOuter_, bevelInner_}) {
    if (bevel == bvNone) continue;
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    // A raised bevel has light top and left edges and dark bottom and right ones; any other bevel
    // that is not none is the reverse.
    painter.setPen(bevel == bvRaised ? light : dark);
    painter.drawLine(edge.topLeft(), edge.topRight());
    painter.drawLine(edge.topLeft(), edge.bottomLeft());
    painter.setPen(bevel == bvRaised ? dark : light);
    painter.drawLine(edge.bottomLeft(), edge.bottomRight());
    painter.drawLine(edge.topRight(), edge.bottomRight());
    edge.adjust(1, 1, -1, -1);
  }
}

void HeaderPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // Every resize lays out at once; when the resize comes from fitWindow during a pass,
  // updateLayout turns it into a further round.
  layoutNow();
}

void HeaderPanel::moveEvent(QMoveEvent* event) {
  QFrame::moveEvent(event);
  layoutNow();
}

bool HeaderPanel::eventFilter(QObject* watched, QEvent* event) {
  // Strip events never reach QFrame's filter; the return value decides whether the strip itself
  // still sees the event.
  if (watched == strip_) return handleStripMouse(event);
  if (watched == bottomGrip_ || watched == cornerGrip_ ||
      watched == rightGrip_) {
    return handleGripMouse(static_cast<QWidget*>(watched), event);
  }
  return QFrame::eventFilter(watched, event);
}

bool HeaderPanel::handleStripMouse(QEvent* event) {
  QWidget* window = owningWindow();
  if (!window) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      drag_ = Drag{};
      drag_.active = drag_.started = true;
      drag_.startMouse = mouse->globalPosition().toPoint();
      // pos() includes the frame, as move() does, so a manual drag keeps the window under the same
      // point of the mouse.
      drag_.startGeometry = QRect(window->pos(), window->size());
      // The window system's own move loop where it offers one; otherwise
      // the panel follows the mouse itself.
      QWindow* handle = window->windowHandle();
      // manual is true when there is no native window or the system move did not start; MouseMove
      // then moves the window itself.
      drag_.manual = !(handle && handle->startSystemMove());
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!drag_.active || !drag_.manual ||
          !mouse->buttons().testFlag(Qt::LeftButton)) {
        return false;
      }
      // For example, with the window at (100,50), a press at (300,60) and the mouse now at
      // (320,90), the window moves to (120,80).
      window->move(drag_.startGeometry.topLeft() +
                   mouse->globalPosition().toPoint() - drag_.startMouse);
      return true;
    }
    // The release clears the drag, and returning false lets the strip handle the release as well.
    case QEvent::MouseButtonRelease:
      drag_ = Drag{};
      return false;
    case QEvent::MouseButtonDblClick: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      drag_ = Drag{};
      // A double-click toggles only on a window that shows the maximise or restore button.
      if (!maximizeButton_->isHidden() || !restoreButton_->isHidden()) {
        toggleMaximized();
      }
      return true;
    }
    default:
      return false;
  }
}

bool HeaderPanel::handleGripMouse(QWidget* grip, QEvent* event) {
  QWidget* window = owningWindow();
  if (!window) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      drag_ = Drag{};
      drag_.active = true;
      drag_.startMouse = mouse->globalPosition().toPoint();
      // geometry() excludes the frame, which matches resize() setting the window's inner size.
      drag_.startGeometry = window->geometry();
      return true;
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Moves without the left button, or while the maximise button is hidden, are ignored.
      if (!mouse->buttons().testFlag(Qt::LeftButton) ||
          maximizeButton_->isHidden()) {
        return false;
      }
      const QPoint at = mouse->globalPosition().toPoint();
      if (!drag_.active) {  // the press landed elsewhere
        drag_ = Drag{};
        drag_.active = true;
        drag_.startMouse = at;
        drag_.startGeometry = window->geometry();
      }
      // The edge follows the dragged grip: right by default, bottom for the bottom grip, and both
      // for the corner grip.
      Qt::Edges edges = Qt::RightEdge;
      if (grip == bottomGrip_) edges = Qt::BottomEdge;
      if (grip == cornerGrip_) edges = Qt::BottomEdge | Qt::RightEdge;
      // The system resize is tried only once per drag, on its first move, and its result decides
      // whether the rest of the drag resizes by hand.
      if (!drag_.started) {
        drag_.started = true;
        QWindow* handle = window->windowHandle();
        drag_.manual = !(handle && handle->startSystemResize(edges));
      }
      if (drag_.manual) {
        const QPoint moved = at - drag_.startMouse;
        // For example, a start size of 500×300 with the mouse moved by (+40, −20) on the corner
        // grip requests 540×280; the bottom grip alone would request 500×280.
        QSize size = drag_.startGeometry.size();
        if (edges.testFlag(Qt::RightEdge)) size.rwidth() += moved.x();
        if (edges.testFlag(Qt::BottomEdge)) size.rheight() += moved.y();
        window->resize(size);  // within the window's own limits
      }
      return true;
    }
    case QEvent::MouseButtonRelease:
      // The release ends the drag, so the next press or move starts afresh.
      drag_ = Drag{};
      return false;
    default:
      return false;
  }
}

}  // namespace velumbra::ui
