// The main window ("f_main"): source and target lists, processing
// parameters, preview and converter tabs, and the values kept in the
// settings file between runs (app/window_settings.h).
//
// Controls are found by their objectName (tests, styles), which stays the
// name the window has always given them; in C++ each is a member named for
// what it does. The table maps one to the other:
//
//   objectName          member                     control
//   f_main              (the window)
//   NkBackgroundPanel1  headerPanel_               header band
//   RzPanel2            headerButtons_             "关于" / "退出" holder
//   img1                logo_                      logo in the header
//   btn3, btn4          aboutButton_, exitButton_  "关于", "退出"
//   PageControl1        pages_                     "透明处理" / "使用说明"
//   TabSheet1           processingPage_
//   TabSheet2, mmo1     usagePage_, usageNotes_
//   SpeedButton5        addFilesButton_            "选择文件"
//   SpeedButton6        addFolderButton_           "选择文件夹"
//   SpeedButton7        removeSourceButton_        "删除选择" (sources)
//   SpeedButton8        clearSourcesButton_        "清空列表" (sources)
//   lbl2                sourceSizeLabel_
//   ListBox1            sourceList_
//   SpeedButton10       processAllButton_          "批量处理"
//   SpeedButton9        processSelectedButton_     "单独处理"
//   Label2, e_dir       outputFolderLabel_, outputFolderEdit_
//   b_output            chooseOutputFolderButton_  "..."
//   Label1, e_mhd       fuzzinessLabel_, fuzzinessEdit_
//   CheckBox2           reduceTo16BitBox_          "效果加强"
//   CheckBox3           medianBox_                 "中值滤波"
//   Label10, cb_color   colorModeLabel_, colorModeList_
//   Label11, Panel7     displayColorLabel_, displayColorFrame_
//   Label3              displayColorSwatch_        click: colour dialog
//   Label9, cb_2        thresholdLabel_, thresholdList_
//   Label4, e_x         sampleXLabel_, sampleXEdit_
//   Label5, e_y         sampleYLabel_, sampleYEdit_
//   Label8              sampleUnitLabel_
//   sample_color        sampleColorSwatch_         the sample point's colour
//   PageControl2        converterTabs_             bmp2gif / bmp2png / 图像旋转
//   TabSheet3           gifTab_
//   SpeedButton17       convertToGifButton_        "bmp2gif"
//   RadioButton1/2      gifAllTargetsButton_, gifSelectedTargetButton_
//   CheckBox1           gifTransparentBox_
//   ts1                 pngTab_
//   btn5                convertToPngButton_        "bmp2png"
//   chk1                pngTransparentBox_
//   rb1, rb2            pngAllTargetsButton_, pngSelectedTargetButton_
//   TabSheet4           rotationTab_
//   e_xzjd              rotationAngleEdit_
//   SpeedButton18       saveRotatedButton_         "保存旋转后图像"
//   ts_cleanup          cleanupTab_                "自动处理"
//   chk_auto_paper      autoPaperBox_              "自动取样"
//   chk_soft_edges      softEdgesBox_              "柔化边缘"
//   chk_despeckle       despeckleBox_              "去除斑点"
//   e_despeckle         despeckleSizeEdit_         its size in pixels
//   chk_deskew          deskewBox_                 "自动纠偏"
//   SpeedButton11       openOutputFolderButton_    "打开输出目录"
//   SpeedButton13       removeTargetButton_        "删除选择" (targets)
//   SpeedButton14       clearTargetsButton_        "清空列表" (targets)
//   Label19             targetSizeLabel_
//   ListBox2            targetList_
//   ckb_image_Stretch   stretchPreviewBox_         "自适应大小"
//   ck_tm               transparentPreviewBox_     "透明"
//   cb_preview_background previewBackgroundList_   what "透明" shows through
//   ckb_live_preview    livePreviewBox_            "实时预览"
//   SpeedButton12       openInPaintButton_         "用[画图]打开图片"
//   ScrollBox1, Image3  previewScroll_, previewImage_
//   Image6              decodeHolder_              hidden decode holder
//   Panel1              statusPanel_
//   ProgressBar1        progressBar_
//   Timer1              placementTimer_            places the window once
//
// The settings are read when the window is first shown and written when it
// closes.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/drivers.h"
#include "engine/page_cleanup.h"
#include "toolkit/bitmap.h"
#include "toolkit/folder_case.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;

namespace velumbra::app {

class AngleEdit;
class ColorSwatch;
class LivePreview;
struct LiveResult;
class FileListBox;
class Dialogs;
class Launcher;
class PreviewPane;

// What the window takes from its surroundings; tests put stand-ins here.
struct MainWindowSetup {
  // Every notice and dialog goes here. Null: the window's own Qt dialogs.
  Dialogs* dialogs = nullptr;
  // Folder of the program file, ending in "/"; the default output folder is
  // made inside it.
  std::string programFolder;
  // Full path of the settings file.
  std::string settingsPath;
  // The desktop without the task bar. Null: the screen's available area.
  std::function<QRect()> workArea;
  // The file manager and the paint program. Null: the desktop's own.
  Launcher* launcher = nullptr;
  // Files and folders added as sources once the window is first shown (the
  // program's command line), as addSources() adds them.
  QStringList sources;
  // Whether a folder's names ignore letter case, for the lists' rule
  // against duplicates. Null: the file system is asked.
  FolderCaseProbe folderIgnoresCase;
};

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(MainWindowSetup setup, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The title shown for the application (and on its error boxes).
  const QString& applicationTitle() const { return applicationTitle_; }
  Dialogs& dialogs() { return *dialogs_; }

  // Runs one event handler at the error edge: an escaping exception is shown
  // in the error box titled with the application title.
  void guarded(const std::function<void()>& handler);

  // The picture in the decode holder: the last source loaded by a
  // processing run; null before the first.
  const Graphic* lastDecodedPicture() const { return decoded_.get(); }
  // The picture the preview shows.
  const Graphic& previewPicture() const;

  // Event handlers.
  void onFirstShow();
  void placeOnWorkArea();
  void saveSettings();
  void chooseDisplayColor();
  void showAbout();
  void closeWindow();
  // File lists and preview.
  void addSourceFiles();
  void addSourceFolder();
  // Files and folders from the desktop (command line, drop, another copy):
  // a folder adds its accepted images, a file itself; paths that do not
  // exist are named in a notice.
  void addSources(const QStringList& paths);
  // Files handed over by a copy started later: added, and the window comes
  // to the front.
  void receiveHandedSources(const QStringList& paths);
  void removeSelectedSource();
  void clearSources();
  void removeSelectedTarget();
  void clearTargets();
  void previewSelectedSource();
  void previewSelectedTarget();
  void applyPreviewStretch();
  void applyPreviewTransparency();
  void chooseOutputFolder();
  void openOutputFolder();
  void openSourceInPaintProgram();
  // Processing.
  void processAllSources();
  void processSelectedSource();
  // Converters and rotation.
  void convertTargetsToGif();
  void convertTargetsToPng();
  void previewRotation(const QString& text);
  void saveRotatedPicture();

  // The processing parameters the controls hold now.
  TransparencyParams parameters() const;
  // The automatic clean-up's options the controls hold now.
  CleanupParams cleanupParameters() const;

  // Live result ("实时预览"): asks for the selected source's result with the
  // parameters as they are now, when the box is ticked and a source is
  // selected; the result replaces the preview when it arrives.
  void requestLivePreview();
  void applyLivePreview();
  void applyPreviewBackground();
  // Sets the sample point to the source pixel under a point of the preview
  // label (a click); false when the preview shows no source.
  bool sampleAtPreviewPoint(QPoint labelPoint);
  // The generation of the last live request (0: none yet).
  uint64_t livePreviewGeneration() const;
  // No live computation running or waiting.
  bool livePreviewIdle() const;

 signals:
  // A live result was shown in the preview.
  void livePreviewShown(uint64_t generation);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // main_window_ui.cpp: the controls and their layout.
  void buildUi();
  QWidget* buildHeader();
  QWidget* buildProcessingTab();
  QGroupBox* buildSourceGroup();
  QGroupBox* buildParameterGroup();
  QTabWidget* buildConverterTabs();
  QGroupBox* buildTargetGroup();
  QGroupBox* buildPreviewGroup();
  QWidget* buildUsageTab();
  QLabel* buildStatusPanel();
  QRect workArea() const;
  static constexpr int kDesignedWidth = 1109;
  static constexpr int kDesignedHeight = 579;
  QWidget* buildCleanupTab();
  // The status panel's text.
  static QString statusNotice();
  void connectHandlers();
  void connectLivePreview();
  void processSource(const std::string& path);
  void showChosenPaper(const PageAnalysis& analysis);
  void showLiveResult(const LiveResult& result);
  void updateSampleSwatch();
  QSize liveFitSize() const;
  // The preview turns to a target or rotation: no live result replaces it.
  void showOtherThanSource();
  bool filterSourceDrop(QEvent* event);

  MainWindowSetup setup_;
  std::unique_ptr<Dialogs> ownDialogs_;
  Dialogs* dialogs_;
  std::unique_ptr<Launcher> ownLauncher_;
  Launcher* launcher_;
  std::unique_ptr<PreviewPane> preview_;
  DecodeHolder decoded_;
  std::unique_ptr<LivePreview> live_;
  // The selected source's picture, once the preview has loaded it; the
  // live result and the click on the preview work from it.
  std::shared_ptr<const Graphic> liveSource_;
  // What the preview shows: the source (scale 1) or its live result.
  bool previewShowsSource_ = false;
  double previewScale_ = 1;
  QImage sourcePixels_;  // liveSource_ as an image, made when first needed
  Color previewBackgroundColor_ = 0xFFFFFF;
  int previewBackgroundIndex_ = 0;
  QString applicationTitle_;
  bool shown_ = false;

  // Header.
  QWidget* headerPanel_;
  QWidget* headerButtons_;
  QLabel* logo_;
  QToolButton* aboutButton_;
  QToolButton* exitButton_;
  // Pages.
  QTabWidget* pages_;
  QWidget* processingPage_;
  QWidget* usagePage_;
  QPlainTextEdit* usageNotes_;
  // Group "第1步".
  QToolButton* addFilesButton_;
  QToolButton* addFolderButton_;
  QToolButton* removeSourceButton_;
  QToolButton* clearSourcesButton_;
  QLabel* sourceSizeLabel_;
  FileListBox* sourceList_;
  // Group "处理参数".
  QToolButton* processAllButton_;
  QToolButton* processSelectedButton_;
  QLabel* outputFolderLabel_;
  QLineEdit* outputFolderEdit_;
  QToolButton* chooseOutputFolderButton_;
  QLabel* fuzzinessLabel_;
  QSpinBox* fuzzinessEdit_;
  QCheckBox* reduceTo16BitBox_;
  QCheckBox* medianBox_;
  QLabel* colorModeLabel_;
  QComboBox* colorModeList_;
  QLabel* displayColorLabel_;
  QFrame* displayColorFrame_;
  ColorSwatch* displayColorSwatch_;
  QLabel* thresholdLabel_;
  QComboBox* thresholdList_;
  QLabel* sampleXLabel_;
  QSpinBox* sampleXEdit_;
  QLabel* sampleYLabel_;
  QSpinBox* sampleYEdit_;
  QLabel* sampleUnitLabel_;
  ColorSwatch* sampleColorSwatch_;
  // Converter tabs.
  QTabWidget* converterTabs_;
  QWidget* gifTab_;
  QToolButton* convertToGifButton_;
  QRadioButton* gifAllTargetsButton_;
  QRadioButton* gifSelectedTargetButton_;
  QCheckBox* gifTransparentBox_;
  QWidget* pngTab_;
  QPushButton* convertToPngButton_;
  QCheckBox* pngTransparentBox_;
  QRadioButton* pngAllTargetsButton_;
  QRadioButton* pngSelectedTargetButton_;
  QWidget* rotationTab_;
  AngleEdit* rotationAngleEdit_;
  QToolButton* saveRotatedButton_;
  QWidget* cleanupTab_;
  QCheckBox* autoPaperBox_;
  QCheckBox* softEdgesBox_;
  QCheckBox* despeckleBox_;
  QSpinBox* despeckleSizeEdit_;
  QCheckBox* deskewBox_;
  // Group "目标文件".
  QToolButton* openOutputFolderButton_;
  QToolButton* removeTargetButton_;
  QToolButton* clearTargetsButton_;
  QLabel* targetSizeLabel_;
  FileListBox* targetList_;
  // Group "图片预览".
  QCheckBox* stretchPreviewBox_;
  QCheckBox* transparentPreviewBox_;
  QComboBox* previewBackgroundList_;
  QCheckBox* livePreviewBox_;
  QToolButton* openInPaintButton_;
  QScrollArea* previewScroll_;
  QLabel* previewImage_;
  QLabel* decodeHolder_;
  // Status panel.
  QLabel* statusPanel_;
  QProgressBar* progressBar_;
  QTimer* placementTimer_;
};

}  // namespace velumbra::app
