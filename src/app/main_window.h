// The main window f_main: source and target lists, processing parameters,
// preview and converter tabs, and the six parameters kept in the settings
// file between runs.
//
// Control members carry the names the window's handlers use; each control's
// objectName is the same name. The settings are read when the window is first
// shown and written when it closes.
#pragma once

#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/drivers.h"
#include "toolkit/bitmap.h"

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

class ColorSwatch;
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
};

class Tf_main : public QWidget {
  Q_OBJECT
 public:
  explicit Tf_main(MainWindowSetup setup, QWidget* parent = nullptr);
  ~Tf_main() override;

  // The title shown for the application (and on its error boxes).
  const QString& applicationTitle() const { return applicationTitle_; }
  Dialogs& dialogs() { return *dialogs_; }

  // Runs one event handler at the error edge: an escaping exception is shown
  // in the error box titled with the application title.
  void guarded(const std::function<void()>& handler);

  // The picture in the decode holder Image6: the last source loaded by a
  // processing run; null before the first.
  const Graphic* Image6Picture() const { return decoded_.get(); }
  // The picture the preview Image3 shows.
  const Graphic& Image3Picture() const;

  // Event handlers.
  void FormShow();
  void Timer1Timer();
  void FormClose();
  void Label3Click();
  void btn3Click();
  void btn4Click();
  // File lists and preview.
  void SpeedButton5Click();
  void SpeedButton6Click();
  void SpeedButton7Click();
  void SpeedButton8Click();
  void SpeedButton13Click();
  void SpeedButton14Click();
  void ListBox1Click();
  void ListBox2Click();
  void ckb_image_StretchClick();
  void ck_tmClick();
  void b_outputClick();
  void SpeedButton11Click();
  void SpeedButton12Click();
  // Processing.
  void SpeedButton10Click();
  void SpeedButton9Click();
  // Converters and rotation.
  void SpeedButton17Click();
  void btn5Click();
  void e_xzjdChange(const QString& text);
  void SpeedButton18Click();

  // The pipeline over `picture` with the parameters the controls hold now;
  // a replaced sample point is written back into e_x and e_y.
  Bitmap MakeTransparent(const Graphic& picture);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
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
  void connectHandlers();
  void processSource(const std::string& path);

  MainWindowSetup setup_;
  std::unique_ptr<Dialogs> ownDialogs_;
  Dialogs* dialogs_;
  std::unique_ptr<Launcher> ownLauncher_;
  Launcher* launcher_;
  std::unique_ptr<PreviewPane> preview_;
  DecodeHolder decoded_;
  // A mouse button is down on a list: the selection it makes is previewed
  // by the click that follows, not by the change of the current row.
  bool pointerSelecting_ = false;
  QString applicationTitle_;
  bool shown_ = false;

  // Header.
  QWidget* NkBackgroundPanel1;
  QWidget* RzPanel2;
  QLabel* img1;
  QToolButton* btn3;
  QToolButton* btn4;
  // Pages.
  QTabWidget* PageControl1;
  QWidget* TabSheet1;
  QWidget* TabSheet2;
  QPlainTextEdit* mmo1;
  // Group "第1步".
  QToolButton* SpeedButton5;
  QToolButton* SpeedButton6;
  QToolButton* SpeedButton7;
  QToolButton* SpeedButton8;
  QLabel* lbl2;
  QListWidget* ListBox1;
  // Group "处理参数".
  QToolButton* SpeedButton10;
  QToolButton* SpeedButton9;
  QLabel* Label2;
  QLineEdit* e_dir;
  QToolButton* b_output;
  QLabel* Label1;
  QSpinBox* e_mhd;
  QCheckBox* CheckBox2;
  QCheckBox* CheckBox3;
  QLabel* Label10;
  QComboBox* cb_color;
  QLabel* Label11;
  QFrame* Panel7;
  ColorSwatch* Label3;
  QLabel* Label9;
  QComboBox* cb_2;
  QLabel* Label4;
  QSpinBox* e_x;
  QLabel* Label5;
  QSpinBox* e_y;
  QLabel* Label8;
  // Converter tabs.
  QTabWidget* PageControl2;
  QWidget* TabSheet3;
  QToolButton* SpeedButton17;
  QRadioButton* RadioButton1;
  QRadioButton* RadioButton2;
  QCheckBox* CheckBox1;
  QWidget* ts1;
  QPushButton* btn5;
  QCheckBox* chk1;
  QRadioButton* rb1;
  QRadioButton* rb2;
  QWidget* TabSheet4;
  QSpinBox* e_xzjd;
  QToolButton* SpeedButton18;
  // Group "目标文件".
  QToolButton* SpeedButton11;
  QToolButton* SpeedButton13;
  QToolButton* SpeedButton14;
  QLabel* Label19;
  QListWidget* ListBox2;
  // Group "图片预览".
  QCheckBox* ckb_image_Stretch;
  QCheckBox* ck_tm;
  QToolButton* SpeedButton12;
  QScrollArea* ScrollBox1;
  QLabel* Image3;
  QLabel* Image6;
  // Status panel.
  QLabel* Panel1;
  QProgressBar* ProgressBar1;
  QTimer* Timer1;
};

}  // namespace velumbra::app
