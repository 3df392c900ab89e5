// The window's widgets: each control is made, given its objectName (see the
// table in main_window.h) and laid out here, so that main_window.cpp holds
// behaviour only.
#include "app/main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "app/angle_edit.h"
#include "app/artwork.h"
#include "app/color_swatch.h"
#include "app/converters.h"
#include "app/file_list_box.h"
#include "app/file_lists.h"
#include "app/guarded.h"
#include "app/launcher.h"
#include "app/preview.h"
#include "app/profile.h"
#include "app/qt_dialogs.h"
#include "app/window_settings.h"
#include "engine/processing_parameters.h"
#include "engine/source_processing.h"
#include "export/bmp_conversion.h"
#include "imaging/imaging_formats.h"
#include "imaging/rotation.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/file_io.h"
#include "toolkit/paths.h"
#include "toolkit/picture.h"
#include "toolkit/pixel_limit.h"
#include "ui/header_panel.h"
#include "ui/flat_button.h"
#include "ui/tag.h"

namespace velumbra::app {
namespace {

// Upper bound on the window's height, applied in buildUi before the window is resized to its
// designed size.
constexpr int kMaxHeight = 722;
// Low enough for the lower band to fit the designed height.
constexpr int kListMinimumHeight = 40;

// The usage tab's text: each entry becomes one line, and adjacent string literals join into one
// entry, so a long step is split only in the source.
const char* const kUsageNotes[] = {
    "处理扫描图像透明",
    "1.第1步选择要处理的文件或目录",
    "2.确定采样点坐标和颜色处理方式,确定图像坐标点位置，可以使用[画图]或其他工"
    "具",
    "3.设置分辨模糊参数",
    "4.点批量处理或单独处理,就按采样点的颜色,把在分辨模糊参数之内的颜色都设置为"
    "白色(透明色)",
    "5.处理完毕,在目标文件列表,选择处理后文件,即可看到处理效果.如不满意,可调整"
    "相应参数,重新生成",
    "6.本软件处理后的图片为bmp格式.",
    "7.bmp格式的图片,在word中直接使用是不支持透明的,可以使用bmp2gif/bmp2png页的"
    "工具,把bmp图片转换为透明的gif或png图片;或者在word中,设置bmp图片[衬于文字下"
    "方]也可以",
    "8.如果处理后图像不正,可以用图像旋转页,对图像进行矫正",
    "9.如果要把图像转换为指定颜色,可以调整二值化阀值,值越大,图像越深.如果二值化"
    "阀值太小，可能会把不需要透明的颜色透明掉",
    "10.图像处理过程中，可能需要对处理后图像再进行处理，才能达到满意效果",
};

// Sets the object name and hands back the same pointer with its own type, so a widget can be made,
// named and stored in one expression; the name goes through Latin-1, so names must stay within
// that set.
template <class W>
W* named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

// A borderless tool button showing only its caption; with auto-raise it draws its raised frame
// only while the mouse is over it.
QToolButton* flatButton(const QString& caption, const char* name) {
  auto* button = named(new QToolButton, name);
  button->setText(caption);
  button->setAutoRaise(true);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return button;
}

QLabel* label(const QString& caption, const char* name) {
  return named(new QLabel(caption), name);
}

QCheckBox* checkBox(const QString& caption, const char* name, bool ticked) {
  auto* box = named(new QCheckBox(caption), name);
  box->setChecked(ticked);
  return box;
}

QRadioButton* radioButton(const QString& caption, const char* name, bool on) {
  auto* button = named(new QRadioButton(caption), name);
  button->setChecked(on);
  return button;
}

// The range is set before the value because a new QSpinBox allows only 0 to 99 and clamps to it:
// setting 300 first would store 99, which the later range would keep.
QSpinBox* spinEdit(const char* name, int minimum, int maximum, int value) {
  auto* spin = named(new QSpinBox, name);
  spin->setRange(minimum, maximum);
  spin->setValue(value);
  return spin;
}

// Takes limits and starting value from the parameter's own definition, so the control cannot offer
// a value the parameter does not allow.
QSpinBox* spinEdit(const char* name, const IntParameter& parameter) {
  return spinEdit(name, parameter.minimum, parameter.maximum,
                  parameter.defaultValue);
}

// Not editable, so the user can choose only the listed items and callers can rely on the item
// index.
QComboBox* dropDownList(const char* name, const QStringList& items) {
  auto* list = named(new QComboBox, name);
  list->setEditable(false);
  list->addItems(items);
  return list;
}

// Builds an unparented row with zero margins so it adds no padding inside the layout that receives
// it; the trailing stretch keeps the widgets packed to the left. The caller owns the layout until
// it is added with addLayout or setLayout.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets, bool stretch = true) {
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* widget : widgets) layout->addWidget(widget);
  if (stretch) layout->addStretch(1);
  return layout;
}

}  // namespace

// Stacks header, tab pages and status panel top to bottom with no gaps; only the tab pages get
// stretch, so the header and status band keep fixed heights when the window is resized.
void MainWindow::buildUi() {
  setObjectName(QStringLiteral("f_main"));
  setFont(uiFont());
  setMaximumHeight(kMaxHeight);
  resize(kDesignedWidth, kDesignedHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildHeader());

  pages_ = named(new QTabWidget, "PageControl1");
  processingPage_ = buildProcessingTab();
  usagePage_ = buildUsageTab();
  pages_->addTab(processingPage_, QStringLiteral("透明处理"));
  pages_->addTab(usagePage_, QStringLiteral("使用说明"));
  // Index 1 is the usage tab, so the window opens on the instructions rather than on the
  // processing page.
  pages_->setCurrentIndex(1);
  layout->addWidget(pages_, 1);
  layout->addWidget(buildStatusPanel());

  // Parented to the window so it is destroyed with it; only its name and one-millisecond interval
  // are set here, and it is not started.
  placementTimer_ = named(new QTimer(this), "Timer1");
  placementTimer_->setInterval(1);
}

// The header band: the header panel with the banner stretched over it, the
// logo on the left and the about and exit buttons on the right. Built in one
// place so that the rest of the window does not depend on it.
QWidget* MainWindow::buildHeader() {
  auto* header = named(new ui::HeaderPanel, "NkBackgroundPanel1");
  // Where banner files are looked for, and the screen measured, come first:
  // each property below runs the panel's layout pass.
  header->setProgramFolder(QString::fromStdString(setup_.programFolder));
  // Only when the setup supplies a work area does the panel measure through the window's
  // workArea(), which it is given for both of its screen areas.
  if (setup_.workArea) {
    header->setScreenAreas([this] {
      const QRect area = workArea();
      return ui::ScreenAreas{area, area};
    });
  }
  ui::setApplicationMainWindow(this);
  ui::setTag(header, ui::kKeepOwnLookTag);
  // Same height as the logo picture requested from bannerPicture(62) below.
  header->setFixedHeight(62);
  header->setBevelOuter(ui::HeaderPanel::bvNone);
  header->setTopBar(false);
  header->setTopBarHeight(32);
  header->setTitleCenter(false);
  header->setDisplayLine(true);
  header->setDisplayIcon(true);
  header->setIconHeight(16);
  header->setIconWidth(16);
  header->setFileName(QStringLiteral("背景"));
  header->setIconFileName(QStringLiteral("图标"));
  // The built-in banner, 756 x 116, stretched over the panel; a banner
  // file beside the program (main.* or 背景.*) replaces it.
  QPixmap banner(756, 116);
  {
    // The painter lives in its own block so that it ends before the banner is passed to
    // setPicture; the gradient covers the whole pixmap, so none of its uninitialised pixels
    // remain.
    QPainter painter(&banner);
    QLinearGradient ground(0, 0, banner.width(), 0);
    ground.setColorAt(0, QColor(22, 58, 96));
    ground.setColorAt(1, QColor(32, 104, 128));
    painter.fillRect(banner.rect(), ground);
  }
  header->setPicture(banner);
  // A picture file beside the program that cannot be read is shown in the
  // error box once the event that found it has finished.
  connect(
      header, &ui::HeaderPanel::loadFailed, this,
      [this](const QString& message) {
        dialogs().error(applicationTitle(), message);
      },
      Qt::QueuedConnection);
  // Captions and the buttons' hot bevel are coloured for the dark banner
  // they are drawn on, in every state; a disabled caption is dimmed, not
  // darkened into the banner.
  QPalette palette = header->palette();
  palette.setColor(QPalette::ButtonText, Qt::white);
  palette.setColor(QPalette::Disabled, QPalette::ButtonText,
                   QColor(214, 226, 238));
  palette.setColor(QPalette::Light, QColor(196, 220, 240));
  palette.setColor(QPalette::Dark, QColor(8, 24, 44));
  header->setPalette(palette);

  logo_ = named(new QLabel, "img1");
  logo_->setPixmap(bannerPicture(62));
  headerButtons_ = named(new QWidget, "RzPanel2");
  // Each header button looks for picture files in the header's program folder, and its load
  // failures are forwarded into the header's own signal, so they reach the queued error box
  // connected above.
  auto headerButton = [header](const QString& caption, const char* name) {
    auto* button = named(new ui::FlatButton, name);
    button->setText(caption);
    button->setMinimumSize(56, 32);
    button->setProgramFolder(header->programFolder());
    connect(button, &ui::FlatButton::loadFailed, header,
            &ui::HeaderPanel::loadFailed);
    return button;
  };
  aboutButton_ = headerButton(QStringLiteral("关于"), "btn3");
  exitButton_ = headerButton(QStringLiteral("退出"), "btn4");
  // No trailing stretch, so the two buttons keep their own width; the right margin keeps the exit
  // button off the window's edge.
  auto* buttons = row({aboutButton_, exitButton_}, false);
  buttons->setContentsMargins(0, 0, 8, 0);
  headerButtons_->setLayout(buttons);

  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(4, 0, 0, 0);
  // The logo takes all spare width with stretch 1, which pushes the button panel to the right
  // edge.
  layout->addWidget(logo_, 1, Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(headerButtons_);
  return header;
}

// The upper band has a fixed height and the lower band takes the rest through stretch 1; in each
// band the list group stretches sideways while the parameter and preview groups keep fixed widths.
QWidget* MainWindow::buildProcessingTab() {
  auto* tab = named(new QWidget, "TabSheet1");
  auto* upper = new QWidget;
  upper->setFixedHeight(298);
  auto* upperLayout = new QHBoxLayout(upper);
  upperLayout->setContentsMargins(0, 0, 0, 0);
  upperLayout->addWidget(buildSourceGroup(), 1);
  upperLayout->addWidget(buildParameterGroup());

  auto* lowerLayout = new QHBoxLayout;
  lowerLayout->addWidget(buildTargetGroup(), 1);
  lowerLayout->addWidget(buildPreviewGroup());

  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(upper);
  layout->addLayout(lowerLayout, 1);
  return tab;
}

QGroupBox* MainWindow::buildSourceGroup() {
  auto* group = named(new QGroupBox(QStringLiteral("第1步")), "grp_sources");
  addFilesButton_ = flatButton(QStringLiteral("选择文件"), "SpeedButton5");
  addFolderButton_ = flatButton(QStringLiteral("选择文件夹"), "SpeedButton6");
  removeSourceButton_ = flatButton(QStringLiteral("删除选择"), "SpeedButton7");
  clearSourcesButton_ = flatButton(QStringLiteral("清空列表"), "SpeedButton8");
  sourceSizeLabel_ = label(QString(), "lbl2");
  sourceList_ = named(new FileListBox, "ListBox1");
  // One selected file at a time.
  sourceList_->setSelectionMode(QAbstractItemView::SingleSelection);
  sourceList_->setMinimumHeight(kListMinimumHeight);

  auto* layout = new QVBoxLayout(group);
  layout->addLayout(
      row({addFilesButton_, addFolderButton_, removeSourceButton_, clearSourcesButton_}));
  layout->addWidget(sourceSizeLabel_);
  layout->addWidget(sourceList_, 1);
  return group;
}

QGroupBox* MainWindow::buildParameterGroup() {
  auto* group =
      named(new QGroupBox(QStringLiteral("处理参数")), "grp_parameters");
  group->setFixedWidth(487);

  processAllButton_ = flatButton(QStringLiteral("批量处理"), "SpeedButton10");
  processSelectedButton_ = flatButton(QStringLiteral("单独处理"), "SpeedButton9");
  // Both processing buttons get the same fixed size so their row does not shift with caption
  // length.
  for (QToolButton* button : {processAllButton_, processSelectedButton_}) {
    button->setFixedSize(97, 32);
  }

  outputFolderLabel_ = label(QStringLiteral("输出目录:"), "Label2");
  outputFolderEdit_ = named(new QLineEdit, "e_dir");
  // The user cannot type a folder here; its text comes from code.
  outputFolderEdit_->setReadOnly(true);
  outputFolderEdit_->setFixedWidth(348);
  chooseOutputFolderButton_ = flatButton(QStringLiteral("..."), "b_output");

  fuzzinessLabel_ = label(QStringLiteral("分辨模糊参数:"), "Label1");
  fuzzinessEdit_ = spinEdit("e_mhd", kFuzziness);
  reduceTo16BitBox_ = checkBox(QStringLiteral("效果加强"), "CheckBox2", false);
  medianBox_ = checkBox(QStringLiteral("中值滤波"), "CheckBox3", false);

  colorModeLabel_ = label(QStringLiteral("颜色处理:"), "Label10");
  colorModeList_ = dropDownList(
      "cb_color",
      {QStringLiteral("去除图像中采样点颜色,图像显示为--图像显示颜色"),
       QStringLiteral("去除图像中采样点颜色,图像保持原颜色")});
  colorModeList_->setFixedWidth(377);

  displayColorLabel_ = label(QStringLiteral("图像显示颜色选择:"), "Label11");
  displayColorFrame_ = named(new QFrame, "Panel7");
  displayColorFrame_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  displayColorFrame_->setFixedSize(73, 25);
  displayColorSwatch_ = named(new ColorSwatch, "Label3");
  displayColorSwatch_->setColor(kDefaultDisplayColor);
  auto* swatchLayout = new QHBoxLayout(displayColorFrame_);
  swatchLayout->setContentsMargins(2, 2, 2, 2);
  swatchLayout->addWidget(displayColorSwatch_);
  thresholdLabel_ = label(QStringLiteral("二值化阀值"), "Label9");
  QStringList levels;
  for (const std::string_view level : kThresholdLevels) {
    // The size is passed explicitly because a string_view need not end in a null byte.
    levels << QString::fromLatin1(level.data(), qsizetype(level.size()));
  }
  thresholdList_ = dropDownList("cb_2", levels);
  // The list holds one item per threshold level, so the default index selects within it.
  thresholdList_->setCurrentIndex(int(kDefaultThresholdIndex));

  sampleXLabel_ = label(QStringLiteral("图像颜色采样坐标:x"), "Label4");
  sampleXEdit_ = spinEdit("e_x", kSampleX);
  sampleYLabel_ = label(QStringLiteral("像素  y"), "Label5");
  sampleYEdit_ = spinEdit("e_y", kSampleY);
  sampleUnitLabel_ = label(QStringLiteral("像素"), "Label8");
  // The colour under the sample point, once a source is in the preview.
  sampleColorSwatch_ = named(new ColorSwatch, "sample_color");
  sampleColorSwatch_->setFixedSize(20, 20);
  sampleColorSwatch_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  sampleColorSwatch_->hide();

  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(6);
  layout->addLayout(row({processAllButton_, processSelectedButton_}));
  layout->addLayout(row({outputFolderLabel_, outputFolderEdit_, chooseOutputFolderButton_}));
  layout->addLayout(row({fuzzinessLabel_, fuzzinessEdit_, reduceTo16BitBox_, medianBox_}));
  layout->addLayout(row({colorModeLabel_, colorModeList_}));
  // Built without a stretch so the spacing and threshold controls can follow on the same row; the
  // stretch is added at the end instead.
  auto* colourRow = row({displayColorLabel_, displayColorFrame_}, false);
  colourRow->addSpacing(24);
  colourRow->addWidget(thresholdLabel_);
  colourRow->addWidget(thresholdList_);
  colourRow->addStretch(1);
  layout->addLayout(colourRow);
  layout->addLayout(row({sampleXLabel_, sampleXEdit_, sampleYLabel_, sampleYEdit_, sampleUnitLabel_,
                         sampleColorSwatch_}));
  // Pushes the converter tabs to the bottom of the group, whatever height the rows above take.
  layout->addStretch(1);
  layout->addWidget(buildConverterTabs());
  return group;
}

QTabWidget* MainWindow::buildConverterTabs() {
  converterTabs_ = named(new QTabWidget, "PageControl2");
  converterTabs_->setFixedHeight(70);

  gifTab_ = named(new QWidget, "TabSheet3");
  convertToGifButton_ = flatButton(QStringLiteral("bmp2gif"), "SpeedButton17");
  // Radio buttons are exclusive among siblings of the same parent; setLayout below moves each pair
  // into its own tab, so the gif and png choices are two independent pairs.
  gifAllTargetsButton_ =
      radioButton(QStringLiteral("所有目标文件"), "RadioButton1", true);
  gifSelectedTargetButton_ =
      radioButton(QStringLiteral("所选目标文件"), "RadioButton2", false);
  gifTransparentBox_ = checkBox(QStringLiteral("透明"), "CheckBox1", true);
  gifTab_->setLayout(
      row({convertToGifButton_, gifAllTargetsButton_, gifSelectedTargetButton_, gifTransparentBox_}));

  pngTab_ = named(new QWidget, "ts1");
  // A push button, unlike the flat tool buttons of the other tabs.
  convertToPngButton_ = named(new QPushButton(QStringLiteral("bmp2png")), "btn5");
  pngTransparentBox_ = checkBox(QStringLiteral("透明"), "chk1", true);
  pngAllTargetsButton_ = radioButton(QStringLiteral("所有目标文件"), "rb1", true);
  pngSelectedTargetButton_ = radioButton(QStringLiteral("所选目标文件"), "rb2", false);
  pngTab_->setLayout(row({convertToPngButton_, pngTransparentBox_, pngAllTargetsButton_, pngSelectedTargetButton_}));

  rotationTab_ = named(new QWidget, "TabSheet4");
  rotationAngleEdit_ = named(new AngleEdit(-360, 360), "e_xzjd");
  saveRotatedButton_ = flatButton(QStringLiteral("保存旋转后图像"), "SpeedButton18");
  rotationTab_->setLayout(row(
      {label(QStringLiteral("目标文件旋转角度"), "lbl_rotate_angle"), rotationAngleEdit_,
       label(QStringLiteral("度"), "lbl_rotate_unit"), saveRotatedButton_}));

  // Runs after every tab has had setLayout, since layout() returns nothing before that.
  for (QWidget* tab : {gifTab_, pngTab_, rotationTab_}) {
    tab->layout()->setContentsMargins(6, 2, 6, 2);
  }
  converterTabs_->addTab(gifTab_, QStringLiteral("bmp2gif"));
  converterTabs_->addTab(pngTab_, QStringLiteral("bmp2png"));
  converterTabs_->addTab(rotationTab_, QStringLiteral("图像旋转"));
  converterTabs_->addTab(buildCleanupTab(), QStringLiteral("自动处理"));
  // Index 1 opens the bmp2png tab; the clean-up tab is added last, at index 3.
  converterTabs_->setCurrentIndex(1);
  return converterTabs_;
}

// The automatic clean-up's options; none is ticked at first, which keeps
// the processing as it always was.
QWidget* MainWindow::buildCleanupTab() {
  cleanupTab_ = named(new QWidget, "ts_cleanup");
  autoPaperBox_ = checkBox(QStringLiteral("自动取样"), "chk_auto_paper", false);
  autoPaperBox_->setToolTip(QStringLiteral(
      "由图像自身测定纸张颜色、容差并校正光照不均;处理后在参数栏显示所测的值"));
  softEdgesBox_ = checkBox(QStringLiteral("柔化边缘"), "chk_soft_edges", false);
  softEdgesBox_->setToolTip(
      QStringLiteral("输出带真实透明度(alpha)的png图片,代替bmp"));
  despeckleBox_ = checkBox(QStringLiteral("去除斑点"), "chk_despeckle", false);
  // The minimum comes from kDespeckleSizeMinimum rather than from kDespeckle, so the two-limit
  // overload is used, and the starting value is that of a default-constructed
  // WindowSettings::Options.
  despeckleSizeEdit_ = spinEdit("e_despeckle", kDespeckleSizeMinimum,
                                kDespeckle.maximum,
                                WindowSettings::Options().despeckleSize);
  despeckleSizeEdit_->setToolTip(
      QStringLiteral("小于此像素数的孤立斑点被去除"));
  deskewBox_ = checkBox(QStringLiteral("自动纠偏"), "chk_deskew", false);
  cleanupTab_->setLayout(row({autoPaperBox_, softEdgesBox_, despeckleBox_,
                              despeckleSizeEdit_,
                              label(QStringLiteral("像素"), "lbl_despeckle_unit"),
                              deskewBox_}));
  // Margins set after setLayout, once the tab has a layout, matching those of the other converter
  // tabs.
  cleanupTab_->layout()->setContentsMargins(6, 2, 6, 2);
  return cleanupTab_;
}

QGroupBox* MainWindow::buildTargetGroup() {
  auto* group = named(new QGroupBox(QStringLiteral("目标文件")), "grp_targets");
  openOutputFolderButton_ = flatButton(QStringLiteral("打开输出目录"), "SpeedButton11");
  removeTargetButton_ = flatButton(QStringLiteral("删除选择"), "SpeedButton13");
  clearTargetsButton_ = flatButton(QStringLiteral("清空列表"), "SpeedButton14");
  targetSizeLabel_ = label(QString(), "Label19");
  targetList_ = named(new FileListBox, "ListBox2");
  // One selected target at a time, as in the source list.
  targetList_->setSelectionMode(QAbstractItemView::SingleSelection);
  targetList_->setMinimumHeight(kListMinimumHeight);

  auto* layout = new QVBoxLayout(group);
  layout->addLayout(row({openOutputFolderButton_, removeTargetButton_, clearTargetsButton_}));
  layout->addWidget(targetSizeLabel_);
  layout->addWidget(targetList_, 1);
  return group;
}

QGroupBox* MainWindow::buildPreviewGroup() {
  auto* group = named(new QGroupBox(QStringLiteral("图片预览")), "grp_preview");
  group->setFixedWidth(486);
  stretchPreviewBox_ =
      checkBox(QStringLiteral("自适应大小"), "ckb_image_Stretch", true);
  transparentPreviewBox_ = checkBox(QStringLiteral("透明"), "ck_tm", true);
  // The item order matches the PreviewBackground values: pane 0, checkerboard 1, colour 2.
  previewBackgroundList_ = dropDownList(
      "cb_preview_background",
      {QStringLiteral("窗格"), QStringLiteral("棋盘格"), QStringLiteral("颜色...")});
  previewBackgroundList_->setToolTip(QStringLiteral("透明部分显示的背景"));
  livePreviewBox_ =
      checkBox(QStringLiteral("实时预览"), "ckb_live_preview", false);
  livePreviewBox_->setToolTip(QStringLiteral(
      "选中源文件后,每次修改参数即在预览中显示处理结果;单击预览图片取样"));
  openInPaintButton_ =
      flatButton(QStringLiteral("用[画图]打开图片"), "SpeedButton12");

  previewScroll_ = named(new QScrollArea, "ScrollBox1");
  // Starts in the stretched mode; a PreviewPane built over this pane reads this setting as its
  // starting fit.
  previewScroll_->setWidgetResizable(true);
  previewScroll_->setMinimumHeight(kListMinimumHeight);
  previewImage_ = named(new QLabel, "Image3");
  previewImage_->setAlignment(Qt::AlignCenter);
  previewImage_->setScaledContents(true);
  // Stretched to the pane, whatever the picture's own size.
  previewImage_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  // A PreviewPane built over this label converts whatever pixmap the label holds into its start-up
  // picture, so this placeholder becomes that picture.
  previewImage_->setPixmap(previewPlaceholder());
  previewScroll_->setWidget(previewImage_);

  // The decode buffer of the processing drivers; never shown.
  decodeHolder_ = named(new QLabel(group), "Image6");
  decodeHolder_->hide();

  auto* layout = new QVBoxLayout(group);
  layout->addLayout(row({stretchPreviewBox_, transparentPreviewBox_,
                         previewBackgroundList_, livePreviewBox_,
                         openInPaintButton_}));
  layout->addWidget(previewScroll_, 1);
  return group;
}

QWidget* MainWindow::buildUsageTab() {
  auto* tab = named(new QWidget, "TabSheet2");
  usageNotes_ = named(new QPlainTextEdit, "mmo1");
  QStringList lines;
  for (const char* line : kUsageNotes) lines << QString::fromUtf8(line);
  usageNotes_->setPlainText(lines.join('\n'));
  // Lines are not wrapped; long steps scroll sideways, and both scroll bars stay visible even when
  // unneeded.
  usageNotes_->setLineWrapMode(QPlainTextEdit::NoWrap);
  usageNotes_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  usageNotes_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(usageNotes_);
  return tab;
}

QLabel* MainWindow::buildStatusPanel() {
  // A groove: lowered outside, raised inside.
  statusPanel_ = named(new QLabel, "Panel1");
  // The label's centred text is the status message, and the progress bar is laid out inside the
  // same frame.
  statusPanel_->setFrameStyle(QFrame::Box | QFrame::Sunken);
  statusPanel_->setAlignment(Qt::AlignCenter);
  statusPanel_->setFixedHeight(29);
  progressBar_ = named(new QProgressBar, "ProgressBar1");
  progressBar_->setTextVisible(false);
  // Hidden at start, so only the status text shows until something shows the bar.
  progressBar_->hide();
  auto* layout = new QHBoxLayout(statusPanel_);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(progressBar_);
  return statusPanel_;
}

}  // namespace velumbra::app
