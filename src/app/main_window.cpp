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

#include "app/artwork.h"
#include "app/color_swatch.h"
#include "app/converters.h"
#include "app/file_lists.h"
#include "app/guarded.h"
#include "app/launcher.h"
#include "app/preview.h"
#include "app/profile.h"
#include "app/qt_dialogs.h"
#include "engine/source_processing.h"
#include "export/bmp_conversion.h"
#include "imaging/imaging_formats.h"
#include "imaging/rotation.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/file_io.h"
#include "toolkit/paths.h"
#include "toolkit/picture.h"
#include "toolkit/pixel_limit.h"
#include "ui/nk_background_panel.h"
#include "ui/nk_speed_button.h"
#include "ui/tag.h"

namespace velumbra::app {
namespace {

const QString kProductTitle = QStringLiteral("Velumbra ver:2.64");
const QString kStatusNotice = QStringLiteral(
    "Velumbra 扫描图像背景透明处理 —— 印章、签名、线条图去底  "
    "发布日期:2017-10-26");

constexpr int kDesignedWidth = 1109;
constexpr int kDesignedHeight = 579;
constexpr int kMaxHeight = 722;
// Low enough for the lower band to fit the designed height.
constexpr int kListMinimumHeight = 40;

// Settings file layout.
constexpr const char* kSection = "output";
// Not one of the window's own six values: read, never written, so a file
// without it keeps its exact contents.
constexpr const char* kLimitsSection = "limits";
constexpr const char* kMaxPixelsKey = "max_pixels";

// The pixel budget from the settings file ("[limits]" "max_pixels", 0 for
// no limit); a missing or unreadable value keeps the default.
void applyPixelLimit(const Profile& settings) {
  const std::string text =
      settings.readString(kLimitsSection, kMaxPixelsKey, "");
  uint64_t limit = kDefaultMaxPixels;
  uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value);
  if (!text.empty() && error == std::errc() && end == text.data() + text.size())
    limit = value;
  setPixelLimit(limit, std::string("raise it with ") + kMaxPixelsKey +
                           "=N in the [" + kLimitsSection + "] section of " +
                           settings.path());
}
constexpr int kDefaultFuzziness = 35;
constexpr const char* kDefaultColor = "255";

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

template <class W>
W* named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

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

QSpinBox* spinEdit(const char* name, int minimum, int maximum, int value) {
  auto* spin = named(new QSpinBox, name);
  spin->setRange(minimum, maximum);
  spin->setValue(value);
  return spin;
}

QComboBox* dropDownList(const char* name, const QStringList& items) {
  auto* list = named(new QComboBox, name);
  list->setEditable(false);
  list->addItems(items);
  return list;
}

QHBoxLayout* row(std::initializer_list<QWidget*> widgets, bool stretch = true) {
  auto* layout = new QHBoxLayout;
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* widget : widgets) layout->addWidget(widget);
  if (stretch) layout->addStretch(1);
  return layout;
}

}  // namespace

Tf_main::Tf_main(MainWindowSetup setup, QWidget* parent)
    : QWidget(parent), setup_(std::move(setup)) {
  if (setup_.dialogs) {
    dialogs_ = setup_.dialogs;
  } else {
    ownDialogs_ = std::make_unique<QtDialogs>(this);
    dialogs_ = ownDialogs_.get();
  }
  if (setup_.launcher) {
    launcher_ = setup_.launcher;
  } else {
    ownLauncher_ = std::make_unique<DesktopLauncher>();
    launcher_ = ownLauncher_.get();
  }
  registerImagingFormats();
  applicationTitle_ = QCoreApplication::applicationName();
  setObjectName(QStringLiteral("f_main"));
  setFont(uiFont());
  setMaximumHeight(kMaxHeight);
  resize(kDesignedWidth, kDesignedHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildHeader());

  PageControl1 = named(new QTabWidget, "PageControl1");
  TabSheet1 = buildProcessingTab();
  TabSheet2 = buildUsageTab();
  PageControl1->addTab(TabSheet1, QStringLiteral("透明处理"));
  PageControl1->addTab(TabSheet2, QStringLiteral("使用说明"));
  PageControl1->setCurrentIndex(1);
  layout->addWidget(PageControl1, 1);
  layout->addWidget(buildStatusPanel());

  Timer1 = named(new QTimer(this), "Timer1");
  Timer1->setInterval(1);
  connect(Timer1, &QTimer::timeout, this,
          [this] { guarded([this] { Timer1Timer(); }); });
  connect(Label3, &ColorSwatch::clicked, this,
          [this] { guarded([this] { Label3Click(); }); });
  connect(btn3, &QToolButton::clicked, this,
          [this] { guarded([this] { btn3Click(); }); });
  connect(btn4, &QToolButton::clicked, this,
          [this] { guarded([this] { btn4Click(); }); });
  connectHandlers();
}

Tf_main::~Tf_main() = default;

// The header band: the header panel with the banner stretched over it, the
// logo on the left and the about and exit buttons on the right. Built in one
// place so that the rest of the window does not depend on it.
QWidget* Tf_main::buildHeader() {
  auto* header = named(new ui::TNkBackgroundPanel, "NkBackgroundPanel1");
  // Where banner files are looked for, and the screen measured, come first:
  // each property below runs the panel's layout pass.
  header->setProgramFolder(QString::fromStdString(setup_.programFolder));
  if (setup_.workArea) {
    header->setScreenAreas([this] {
      const QRect area = workArea();
      return ui::ScreenAreas{area, area};
    });
  }
  ui::setApplicationMainWindow(this);
  ui::setTag(header, ui::kKeepOwnLookTag);
  header->setFixedHeight(62);
  header->setBevelOuter(ui::TNkBackgroundPanel::bvNone);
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
      header, &ui::TNkBackgroundPanel::loadFailed, this,
      [this](const QString& message) {
        dialogs().error(applicationTitle(), message);
      },
      Qt::QueuedConnection);
  QPalette palette = header->palette();
  palette.setColor(QPalette::ButtonText, Qt::white);
  header->setPalette(palette);

  img1 = named(new QLabel, "img1");
  img1->setPixmap(bannerPicture(62));
  RzPanel2 = named(new QWidget, "RzPanel2");
  auto headerButton = [header](const QString& caption, const char* name) {
    auto* button = named(new ui::TNkSpeedButton, name);
    button->setText(caption);
    button->setMinimumSize(56, 32);
    button->setProgramFolder(header->programFolder());
    connect(button, &ui::TNkSpeedButton::loadFailed, header,
            &ui::TNkBackgroundPanel::loadFailed);
    return button;
  };
  btn3 = headerButton(QStringLiteral("关于"), "btn3");
  btn4 = headerButton(QStringLiteral("退出"), "btn4");
  auto* buttons = row({btn3, btn4}, false);
  buttons->setContentsMargins(0, 0, 8, 0);
  RzPanel2->setLayout(buttons);

  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(4, 0, 0, 0);
  layout->addWidget(img1, 1, Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(RzPanel2);
  return header;
}

QWidget* Tf_main::buildProcessingTab() {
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

QGroupBox* Tf_main::buildSourceGroup() {
  auto* group = named(new QGroupBox(QStringLiteral("第1步")), "grp_sources");
  SpeedButton5 = flatButton(QStringLiteral("选择文件"), "SpeedButton5");
  SpeedButton6 = flatButton(QStringLiteral("选择文件夹"), "SpeedButton6");
  SpeedButton7 = flatButton(QStringLiteral("删除选择"), "SpeedButton7");
  SpeedButton8 = flatButton(QStringLiteral("清空列表"), "SpeedButton8");
  lbl2 = label(QString(), "lbl2");
  ListBox1 = named(new QListWidget, "ListBox1");
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox1->setMinimumHeight(kListMinimumHeight);

  auto* layout = new QVBoxLayout(group);
  layout->addLayout(
      row({SpeedButton5, SpeedButton6, SpeedButton7, SpeedButton8}));
  layout->addWidget(lbl2);
  layout->addWidget(ListBox1, 1);
  return group;
}

QGroupBox* Tf_main::buildParameterGroup() {
  auto* group =
      named(new QGroupBox(QStringLiteral("处理参数")), "grp_parameters");
  group->setFixedWidth(487);

  SpeedButton10 = flatButton(QStringLiteral("批量处理"), "SpeedButton10");
  SpeedButton9 = flatButton(QStringLiteral("单独处理"), "SpeedButton9");
  for (QToolButton* button : {SpeedButton10, SpeedButton9}) {
    button->setFixedSize(97, 32);
  }

  Label2 = label(QStringLiteral("输出目录:"), "Label2");
  e_dir = named(new QLineEdit, "e_dir");
  e_dir->setReadOnly(true);
  e_dir->setFixedWidth(348);
  b_output = flatButton(QStringLiteral("..."), "b_output");

  Label1 = label(QStringLiteral("分辨模糊参数:"), "Label1");
  e_mhd = spinEdit("e_mhd", 0, 255, 35);
  CheckBox2 = checkBox(QStringLiteral("效果加强"), "CheckBox2", false);
  CheckBox3 = checkBox(QStringLiteral("中值滤波"), "CheckBox3", false);

  Label10 = label(QStringLiteral("颜色处理:"), "Label10");
  cb_color = dropDownList(
      "cb_color",
      {QStringLiteral("去除图像中采样点颜色,图像显示为--图像显示颜色"),
       QStringLiteral("去除图像中采样点颜色,图像保持原颜色")});
  cb_color->setFixedWidth(377);

  Label11 = label(QStringLiteral("图像显示颜色选择:"), "Label11");
  Panel7 = named(new QFrame, "Panel7");
  Panel7->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel7->setFixedSize(73, 25);
  Label3 = named(new ColorSwatch, "Label3");
  Label3->setColor(rgb(255, 0, 0));
  auto* swatchLayout = new QHBoxLayout(Panel7);
  swatchLayout->setContentsMargins(2, 2, 2, 2);
  swatchLayout->addWidget(Label3);
  Label9 = label(QStringLiteral("二值化阀值"), "Label9");
  cb_2 = dropDownList("cb_2", {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7",
                               "0.8", "0.9", "1.0"});
  cb_2->setCurrentIndex(7);

  Label4 = label(QStringLiteral("图像颜色采样坐标:x"), "Label4");
  e_x = spinEdit("e_x", 1, 10000, 5);
  Label5 = label(QStringLiteral("像素  y"), "Label5");
  e_y = spinEdit("e_y", 1, 10000, 5);
  Label8 = label(QStringLiteral("像素"), "Label8");

  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(8, 4, 8, 4);
  layout->setSpacing(6);
  layout->addLayout(row({SpeedButton10, SpeedButton9}));
  layout->addLayout(row({Label2, e_dir, b_output}));
  layout->addLayout(row({Label1, e_mhd, CheckBox2, CheckBox3}));
  layout->addLayout(row({Label10, cb_color}));
  auto* colourRow = row({Label11, Panel7}, false);
  colourRow->addSpacing(24);
  colourRow->addWidget(Label9);
  colourRow->addWidget(cb_2);
  colourRow->addStretch(1);
  layout->addLayout(colourRow);
  layout->addLayout(row({Label4, e_x, Label5, e_y, Label8}));
  layout->addStretch(1);
  layout->addWidget(buildConverterTabs());
  return group;
}

QTabWidget* Tf_main::buildConverterTabs() {
  PageControl2 = named(new QTabWidget, "PageControl2");
  PageControl2->setFixedHeight(70);

  TabSheet3 = named(new QWidget, "TabSheet3");
  SpeedButton17 = flatButton(QStringLiteral("bmp2gif"), "SpeedButton17");
  RadioButton1 =
      radioButton(QStringLiteral("所有目标文件"), "RadioButton1", true);
  RadioButton2 =
      radioButton(QStringLiteral("所选目标文件"), "RadioButton2", false);
  CheckBox1 = checkBox(QStringLiteral("透明"), "CheckBox1", true);
  TabSheet3->setLayout(
      row({SpeedButton17, RadioButton1, RadioButton2, CheckBox1}));

  ts1 = named(new QWidget, "ts1");
  btn5 = named(new QPushButton(QStringLiteral("bmp2png")), "btn5");
  chk1 = checkBox(QStringLiteral("透明"), "chk1", true);
  rb1 = radioButton(QStringLiteral("所有目标文件"), "rb1", true);
  rb2 = radioButton(QStringLiteral("所选目标文件"), "rb2", false);
  ts1->setLayout(row({btn5, chk1, rb1, rb2}));

  TabSheet4 = named(new QWidget, "TabSheet4");
  // The range keeps the text within four characters ("-360").
  e_xzjd = spinEdit("e_xzjd", -360, 360, 0);
  SpeedButton18 = flatButton(QStringLiteral("保存旋转后图像"), "SpeedButton18");
  TabSheet4->setLayout(row(
      {label(QStringLiteral("目标文件旋转角度"), "lbl_rotate_angle"), e_xzjd,
       label(QStringLiteral("度"), "lbl_rotate_unit"), SpeedButton18}));

  for (QWidget* tab : {TabSheet3, ts1, TabSheet4}) {
    tab->layout()->setContentsMargins(6, 2, 6, 2);
  }
  PageControl2->addTab(TabSheet3, QStringLiteral("bmp2gif"));
  PageControl2->addTab(ts1, QStringLiteral("bmp2png"));
  PageControl2->addTab(TabSheet4, QStringLiteral("图像旋转"));
  PageControl2->setCurrentIndex(1);
  return PageControl2;
}

QGroupBox* Tf_main::buildTargetGroup() {
  auto* group = named(new QGroupBox(QStringLiteral("目标文件")), "grp_targets");
  SpeedButton11 = flatButton(QStringLiteral("打开输出目录"), "SpeedButton11");
  SpeedButton13 = flatButton(QStringLiteral("删除选择"), "SpeedButton13");
  SpeedButton14 = flatButton(QStringLiteral("清空列表"), "SpeedButton14");
  Label19 = label(QString(), "Label19");
  ListBox2 = named(new QListWidget, "ListBox2");
  ListBox2->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox2->setMinimumHeight(kListMinimumHeight);

  auto* layout = new QVBoxLayout(group);
  layout->addLayout(row({SpeedButton11, SpeedButton13, SpeedButton14}));
  layout->addWidget(Label19);
  layout->addWidget(ListBox2, 1);
  return group;
}

QGroupBox* Tf_main::buildPreviewGroup() {
  auto* group = named(new QGroupBox(QStringLiteral("图片预览")), "grp_preview");
  group->setFixedWidth(486);
  ckb_image_Stretch =
      checkBox(QStringLiteral("自适应大小"), "ckb_image_Stretch", true);
  ck_tm = checkBox(QStringLiteral("透明"), "ck_tm", true);
  SpeedButton12 =
      flatButton(QStringLiteral("用[画图]打开图片"), "SpeedButton12");

  ScrollBox1 = named(new QScrollArea, "ScrollBox1");
  ScrollBox1->setWidgetResizable(true);
  ScrollBox1->setMinimumHeight(kListMinimumHeight);
  Image3 = named(new QLabel, "Image3");
  Image3->setAlignment(Qt::AlignCenter);
  Image3->setScaledContents(true);
  // Stretched to the pane, whatever the picture's own size.
  Image3->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  Image3->setPixmap(previewPlaceholder());
  ScrollBox1->setWidget(Image3);

  // The decode buffer of the processing drivers; never shown.
  Image6 = named(new QLabel(group), "Image6");
  Image6->hide();

  auto* layout = new QVBoxLayout(group);
  layout->addLayout(row({ckb_image_Stretch, ck_tm, SpeedButton12}));
  layout->addWidget(ScrollBox1, 1);
  return group;
}

QWidget* Tf_main::buildUsageTab() {
  auto* tab = named(new QWidget, "TabSheet2");
  mmo1 = named(new QPlainTextEdit, "mmo1");
  QStringList lines;
  for (const char* line : kUsageNotes) lines << QString::fromUtf8(line);
  mmo1->setPlainText(lines.join('\n'));
  mmo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(mmo1);
  return tab;
}

QLabel* Tf_main::buildStatusPanel() {
  // A groove: lowered outside, raised inside.
  Panel1 = named(new QLabel, "Panel1");
  Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setFixedHeight(29);
  ProgressBar1 = named(new QProgressBar, "ProgressBar1");
  ProgressBar1->setTextVisible(false);
  ProgressBar1->hide();
  auto* layout = new QHBoxLayout(Panel1);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->addWidget(ProgressBar1);
  return Panel1;
}

void Tf_main::guarded(const std::function<void()>& handler) {
  runGuarded(*dialogs_, applicationTitle_, handler);
}

QRect Tf_main::workArea() const {
  if (setup_.workArea) return setup_.workArea();
  if (const QScreen* current = screen()) return current->availableGeometry();
  return QRect(0, 0, kDesignedWidth, kDesignedHeight);
}

void Tf_main::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shown_) return;
  shown_ = true;
  guarded([this] { FormShow(); });
}

void Tf_main::closeEvent(QCloseEvent* event) {
  guarded([this] { FormClose(); });
  // The window closes even when the settings could not be written: the
  // error box has told the user, and keeping the window would not help.
  event->accept();
}

void Tf_main::FormShow() {
  PageControl1->setCurrentIndex(0);
  Label19->clear();
  lbl2->clear();
  const std::string programFolder = setup_.programFolder;
  applicationTitle_ = kProductTitle;
  setWindowTitle(kProductTitle);
  Panel1->setText(kStatusNotice);

  const Profile settings(setup_.settingsPath);
  applyPixelLimit(settings);
  e_dir->setText(
      QString::fromStdString(settings.readString(kSection, "dir", "")));
  // The spin edit holds numbers only: a number is clamped to the range, any
  // other text gives the default.
  e_mhd->setValue(
      parseWholeNumber(settings.readString(kSection, "mhd",
                                           std::to_string(kDefaultFuzziness)))
          .value_or(kDefaultFuzziness));
  const int32_t mode =
      settings.readInteger(kSection, "cb_color", cb_color->currentIndex());
  cb_color->setCurrentIndex(mode >= 0 && mode < cb_color->count() ? mode : -1);
  // A colour that is not a whole number ends the handler here, before the
  // sample point, the default folder and the placement.
  Label3->setColor(static_cast<Color>(
      toWholeNumber(settings.readString(kSection, "color", kDefaultColor))));
  e_x->setValue(settings.readInteger(kSection, "x", e_x->value()));
  e_y->setValue(settings.readInteger(kSection, "y", e_y->value()));

  if (e_dir->text().isEmpty()) {
    const std::string output = programFolder + "output/";
    e_dir->setText(QString::fromStdString(output));
    // A folder that cannot be made is reported by the processing buttons.
    std::error_code ignored;
    std::filesystem::create_directories(output, ignored);
  }
  Timer1->stop();
  Timer1->start();
}

void Tf_main::Timer1Timer() {
  Timer1->stop();
  const QRect area = workArea();
  move(area.topLeft());
  resize(area.size());  // the height limit caps it
  PageControl2->setCurrentIndex(0);
}

void Tf_main::FormClose() {
  Profile settings(setup_.settingsPath);
  // The configuration folder may not exist yet on a new account.
  std::error_code ignored;
  std::filesystem::create_directories(
      std::filesystem::path(setup_.settingsPath).parent_path(), ignored);
  settings.writeString(kSection, "dir", e_dir->text().toStdString());
  settings.writeString(kSection, "mhd", std::to_string(e_mhd->value()));
  settings.writeInteger(kSection, "cb_color", cb_color->currentIndex());
  settings.writeString(kSection, "color",
                       std::to_string(static_cast<int32_t>(Label3->color())));
  settings.writeInteger(kSection, "x", e_x->value());
  settings.writeInteger(kSection, "y", e_y->value());
}

void Tf_main::Label3Click() {
  if (const auto chosen = dialogs_->chooseColor(toQColor(Label3->color()))) {
    Label3->setColor(fromQColor(*chosen));
  }
}

void Tf_main::btn3Click() { dialogs_->about(); }

void Tf_main::btn4Click() { close(); }

// File lists, preview, processing, converters and rotation.

namespace {

const QString kNoSources = QStringLiteral("输入文件为空!");
const QString kNoOutputFolder = QStringLiteral("输出路径不存在!");
const QString kConfirmBatch = QStringLiteral("开始批量处理?");
const QString kChooseSource = QStringLiteral("请选择输入文件!");
const QString kProcessed = QStringLiteral("处理完毕");

}  // namespace

void Tf_main::connectHandlers() {
  preview_ = std::make_unique<PreviewPane>(*ScrollBox1, *Image3);
  preview_->setTransparent(ck_tm->isChecked());

  const std::pair<QAbstractButton*, void (Tf_main::*)()> clicks[] = {
      {SpeedButton5, &Tf_main::SpeedButton5Click},
      {SpeedButton6, &Tf_main::SpeedButton6Click},
      {SpeedButton7, &Tf_main::SpeedButton7Click},
      {SpeedButton8, &Tf_main::SpeedButton8Click},
      {SpeedButton13, &Tf_main::SpeedButton13Click},
      {SpeedButton14, &Tf_main::SpeedButton14Click},
      {b_output, &Tf_main::b_outputClick},
      {SpeedButton11, &Tf_main::SpeedButton11Click},
      {SpeedButton12, &Tf_main::SpeedButton12Click},
      {SpeedButton10, &Tf_main::SpeedButton10Click},
      {SpeedButton9, &Tf_main::SpeedButton9Click},
      {SpeedButton17, &Tf_main::SpeedButton17Click},
      {btn5, &Tf_main::btn5Click},
      {SpeedButton18, &Tf_main::SpeedButton18Click},
  };
  for (const auto& [button, handler] : clicks) {
    connect(button, &QAbstractButton::clicked, this, [this, handler] {
      guarded([this, handler] { (this->*handler)(); });
    });
  }
  // Option boxes act on every change of their state, also one made by code.
  connect(ckb_image_Stretch, &QCheckBox::toggled, this,
          [this] { guarded([this] { ckb_image_StretchClick(); }); });
  connect(ck_tm, &QCheckBox::toggled, this,
          [this] { guarded([this] { ck_tmClick(); }); });

  // A list previews its entry when one is clicked (also the one already
  // selected) or reached with the keyboard.
  const std::pair<QListWidget*, void (Tf_main::*)()> lists[] = {
      {ListBox1, &Tf_main::ListBox1Click}, {ListBox2, &Tf_main::ListBox2Click}};
  for (const auto& [list, handler] : lists) {
    list->viewport()->installEventFilter(this);
    connect(list, &QListWidget::itemClicked, this, [this, handler] {
      guarded([this, handler] { (this->*handler)(); });
    });
    connect(list, &QListWidget::currentRowChanged, this, [this, handler] {
      if (!pointerSelecting_) guarded([this, handler] { (this->*handler)(); });
    });
  }
  e_dir->installEventFilter(this);
  // Every change of the text, typed or spun; texts that are no number yet
  // ("-") change nothing.
  connect(e_xzjd, &QSpinBox::textChanged, this, [this](const QString& text) {
    guarded([this, &text] { e_xzjdChange(text); });
  });
}

bool Tf_main::eventFilter(QObject* watched, QEvent* event) {
  if (watched == e_dir && event->type() == QEvent::MouseButtonDblClick) {
    guarded([this] { b_outputClick(); });
    return true;
  }
  if (watched == ListBox1->viewport() || watched == ListBox2->viewport()) {
    if (event->type() == QEvent::MouseButtonPress ||
        event->type() == QEvent::MouseButtonDblClick) {
      pointerSelecting_ = true;
    } else if (event->type() == QEvent::MouseButtonRelease) {
      pointerSelecting_ = false;
    }
  }
  return QWidget::eventFilter(watched, event);
}

const Graphic& Tf_main::Image3Picture() const { return preview_->graphic(); }

void Tf_main::SpeedButton5Click() {
  const QStringList chosen =
      dialogs_->openFiles({QString(), kOpenPictureFilter, QString()});
  if (chosen.isEmpty()) return;
  for (const QString& path : chosen) appendUnique(*ListBox1, path);
  selectFirstIfNone(*ListBox1);
}

void Tf_main::SpeedButton6Click() {
  const auto folder = dialogs_->chooseFolder(QStringLiteral("请选择目录"));
  if (!folder) return;
  addFolderImages(*ListBox1, toPath(*folder));
  selectFirstIfNone(*ListBox1);
}

void Tf_main::SpeedButton7Click() { removeSelected(*ListBox1); }

void Tf_main::SpeedButton8Click() { removeAll(*ListBox1); }

void Tf_main::SpeedButton13Click() { removeSelected(*ListBox2); }

void Tf_main::SpeedButton14Click() { removeAll(*ListBox2); }

void Tf_main::ListBox1Click() {
  const int row = selectedRow(*ListBox1);
  if (row < 0) return;
  // The drivers' load by extension.
  preview_->setGraphic(loadSourceGraphic(entryAt(*ListBox1, row)));
  lbl2->setText(
      sizeText(preview_->graphic().width(), preview_->graphic().height()));
  ckb_image_StretchClick();
}

void Tf_main::ListBox2Click() {
  const int row = selectedRow(*ListBox2);
  if (row < 0) return;
  Picture picture;
  picture.loadFromFile(entryAt(*ListBox2, row));
  preview_->setGraphic(picture.releaseGraphic());
  Label19->setText(
      sizeText(preview_->graphic().width(), preview_->graphic().height()));
  ckb_image_StretchClick();
}

void Tf_main::ckb_image_StretchClick() {
  preview_->setStretched(ckb_image_Stretch->isChecked());
}

void Tf_main::ck_tmClick() { preview_->setTransparent(ck_tm->isChecked()); }

void Tf_main::b_outputClick() {
  const auto folder = dialogs_->chooseFolder(QStringLiteral("请选择输出目录"));
  if (folder) e_dir->setText(fromPath(withTrailingSeparator(toPath(*folder))));
}

void Tf_main::SpeedButton11Click() {
  std::error_code ignored;
  if (!std::filesystem::is_directory(toPath(e_dir->text()), ignored)) {
    dialogs_->notice(kNoOutputFolder);
    return;
  }
  launcher_->openFolder(e_dir->text());
}

void Tf_main::SpeedButton12Click() {
  if (ListBox1->count() == 0) {
    dialogs_->notice(kNoSources);
    return;
  }
  selectFirstIfNone(*ListBox1);
  launcher_->openInPaintProgram(ListBox1->item(selectedRow(*ListBox1))->text());
}

Bitmap Tf_main::MakeTransparent(const Graphic& picture) {
  TransparencyParams params;
  params.reduceTo16Bit = CheckBox2->isChecked();
  params.median = CheckBox3->isChecked();
  params.sampleX = e_x->value();
  params.sampleY = e_y->value();
  params.fuzziness = e_mhd->value();
  params.colorMode = cb_color->currentIndex();
  params.threshold = cb_2->currentText().toStdString();
  params.displayColor = Label3->color();
  SampleFieldsHost host(*dialogs_, *e_x, *e_y);
  return velumbra::MakeTransparent(picture, params, host);
}

void Tf_main::processSource(const std::string& path) {
  const std::string output = processIntoHolder(
      path, decoded_,
      [this](const Graphic& picture) { return MakeTransparent(picture); },
      [this] { return toPath(e_dir->text()); });
  appendUnique(*ListBox2, fromPath(output));
}

void Tf_main::SpeedButton10Click() {
  if (ListBox1->count() == 0) {
    dialogs_->notice(kNoSources);
    return;
  }
  if (!ensureFolder(toPath(e_dir->text()))) {
    dialogs_->notice(kNoOutputFolder);
    return;
  }
  if (!dialogs_->question(kConfirmBatch)) return;
  removeAll(*ListBox2);
  ProgressBar1->setMaximum(ListBox1->count());
  ProgressBar1->setValue(0);
  ProgressBar1->show();
  QCoreApplication::processEvents();
  try {
    // Counted once; each entry is read when its turn comes, so the window
    // stays usable between files.
    const int count = ListBox1->count();
    for (int row = 0; row < count; ++row) {
      ProgressBar1->setValue(ProgressBar1->value() + 1);
      QCoreApplication::processEvents();
      processSource(entryAt(*ListBox1, row));
    }
  } catch (...) {
    ProgressBar1->hide();
    throw;
  }
  ProgressBar1->hide();
}

void Tf_main::SpeedButton9Click() {
  if (!ensureFolder(toPath(e_dir->text()))) {
    dialogs_->notice(kNoOutputFolder);
    return;
  }
  const int row = selectedRow(*ListBox1);
  if (row < 0) {
    dialogs_->notice(kChooseSource);
    return;
  }
  try {
    processSource(entryAt(*ListBox1, row));
  } catch (...) {
    dialogs_->notice(kProcessed);
    throw;
  }
  dialogs_->notice(kProcessed);
}

void Tf_main::SpeedButton17Click() {
  runConversion({*ListBox2, *ProgressBar1, *dialogs_, *this,
                 RadioButton2->isChecked(), toPath(e_dir->text())},
                [this](const std::string& path) {
                  convertBmpToGif(path, CheckBox1->isChecked());
                });
}

void Tf_main::btn5Click() {
  runConversion({*ListBox2, *ProgressBar1, *dialogs_, *this, rb2->isChecked(),
                 toPath(e_dir->text())},
                [this](const std::string& path) {
                  convertBmpToPng(path, chk1->isChecked());
                });
}

void Tf_main::e_xzjdChange(const QString& text) {
  const std::optional<int32_t> angle = parseWholeNumber(text.toStdString());
  if (!angle) return;
  if (ListBox2->count() == 0) {
    dialogs_->notice(kNoTargets);
    return;
  }
  selectFirstIfNone(*ListBox2);
  // The toolkit's own reader: targets are the BMP files processing wrote.
  Bitmap source = readBmpFile(entryAt(*ListBox2, selectedRow(*ListBox2)));
  auto rotated = std::make_unique<Bitmap>();
  RotateBitmap(source, *rotated, static_cast<double>(*angle));
  preview_->setGraphic(std::move(rotated));
}

void Tf_main::SpeedButton18Click() {
  const auto name = dialogs_->saveFile(
      {QString(), QStringLiteral("*.bmp|*.bmp"), QStringLiteral("bmp")});
  if (!name) return;
  // Whatever the preview shows, the file is a 24-bit BMP as the dialog
  // offers it.
  Bitmap picture;
  picture.assign(preview_->graphic());
  picture.setPixelFormat(PixelFormat::pf24bit);
  writeBmpFile(picture, toPath(*name));
}

}  // namespace velumbra::app
