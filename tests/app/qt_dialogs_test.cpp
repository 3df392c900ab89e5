#include "app/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <functional>
#include <memory>

#include "app/file_lists.h"
#include "app/qt_translations.h"
#include "window_fixture.h"

namespace velumbra::app {
namespace {

// What a modal message box looked like when it opened. The box is answered
// from a timer, so the test never waits for a person.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QList<QMessageBox::StandardButton> buttons;
  QStringList buttonTexts;
  QWidget* owner = nullptr;
};

// Runs `show` with a timer armed to record and answer the box it opens.
// The timer looks again until the box is up: showing a window on the way
// (the first show of the main window) runs the event loop early.
template <class F>
SeenBox answerBox(QMessageBox::StandardButton answer, F&& show) {
  auto seen = std::make_shared<SeenBox>();
  // The pending timer keeps the looker alive; it holds itself weakly.
  auto look = std::make_shared<std::function<void(int)>>();
  *look = [seen, answer, self = std::weak_ptr(look)](int triesLeft) {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box && triesLeft > 0) {
      QTimer::singleShot(
          10, [again = self.lock(), triesLeft] { (*again)(triesLeft - 1); });
      return;
    }
    ASSERT_NE(box, nullptr);
    seen->title = box->windowTitle();
    seen->text = box->text();
    seen->icon = box->icon();
    seen->owner = box->parentWidget();
    for (QAbstractButton* button : box->buttons()) {
      seen->buttons << box->standardButton(button);
      seen->buttonTexts << button->text();
    }
    box->button(answer)->click();
  };
  QTimer::singleShot(0, [look] { (*look)(500); });
  show();
  return *seen;
}

class QtMessageBoxes : public ::testing::Test {
 protected:
  template <class F>
  SeenBox run(QMessageBox::StandardButton answer, F&& show) {
    return answerBox(answer, std::forward<F>(show));
  }

  QWidget owner;
  QtDialogs dialogs{&owner};
};

TEST_F(QtMessageBoxes, NoticeHasTheNoticeTitleAndOneOkButton) {
  const SeenBox seen =
      run(QMessageBox::Ok, [&] { dialogs.notice(QStringLiteral("处理完毕")); });
  EXPECT_EQ(seen.title, QStringLiteral("提示"));
  EXPECT_EQ(seen.text, QStringLiteral("处理完毕"));
  EXPECT_EQ(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
  EXPECT_EQ(seen.owner, &owner);
}

TEST_F(QtMessageBoxes, QuestionAnswersOkOrCancel) {
  bool answer = false;
  SeenBox seen = run(QMessageBox::Ok, [&] {
    answer = dialogs.question(QStringLiteral("开始批量处理?"));
  });
  EXPECT_TRUE(answer);
  EXPECT_EQ(seen.title, QStringLiteral("提示"));
  EXPECT_EQ(seen.buttons.size(), 2);
  EXPECT_TRUE(seen.buttons.contains(QMessageBox::Cancel));
  run(QMessageBox::Cancel,
      [&] { answer = dialogs.question(QStringLiteral("开始批量处理?")); });
  EXPECT_FALSE(answer);
}

TEST_F(QtMessageBoxes, ErrorBoxCarriesTheGivenTitleAndTheErrorIcon) {
  const SeenBox seen = run(QMessageBox::Ok, [&] {
    dialogs.error("Velumbra ver:2.64", "'red' is not a valid integer value");
  });
  EXPECT_EQ(seen.title, "Velumbra ver:2.64");
  EXPECT_EQ(seen.text, "'red' is not a valid integer value");
  EXPECT_EQ(seen.icon, QMessageBox::Critical);
  EXPECT_EQ(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
}

// The window with its own Qt dialogs.
class WindowBoxes : public WindowTest {
 protected:
  // The window is up before any box is armed: its first show runs the
  // event loop, which would fire the answering timer too early.
  void SetUp() override {
    adjustSetup = [](MainWindowSetup& setup) { setup.dialogs = nullptr; };
    window();
  }
  void addSource() {
    const std::string path = folder.file("scan.bmp");
    writeImage(scanImage(20, 10), path);
    appendUnique(sources(), QString::fromStdString(path));
  }
};

TEST_F(WindowBoxes, NoticesAndTheBatchQuestionShowNoIcon) {
  SeenBox seen = answerBox(QMessageBox::Ok, [&] { click("SpeedButton9"); });
  EXPECT_EQ(seen.text, QStringLiteral("请选择输入文件!"));
  EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
  EXPECT_EQ(seen.buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
  EXPECT_EQ(seen.owner, &window());

  addSource();
  seen = answerBox(QMessageBox::Cancel, [&] { click("SpeedButton10"); });
  EXPECT_EQ(seen.text, QStringLiteral("开始批量处理?"));
  EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
  EXPECT_EQ(seen.buttons.size(), 2);
  EXPECT_TRUE(seen.buttons.contains(QMessageBox::Ok));
  EXPECT_TRUE(seen.buttons.contains(QMessageBox::Cancel));
  EXPECT_EQ(targets().count(), 0);  // cancelled

  // A converter's completion notice.
  const std::string target = folder.file("t.bmp");
  writeImage(scanImage(20, 10), target);
  appendUnique(targets(), QString::fromStdString(target));
  seen = answerBox(QMessageBox::Ok, [&] { click("SpeedButton17"); });
  EXPECT_EQ(seen.text, QStringLiteral("转换完毕"));
  EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
}

// Qt's own texts (standard buttons and dialogs) speak the window's
// language once its translations are loaded, as the program does at start.
class QtTranslations : public WindowBoxes {
 protected:
  void SetUp() override {
    WindowBoxes::SetUp();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    ASSERT_TRUE(QFile::exists(folder + "/qtbase_zh_CN.qm"))
        << "Qt's translations are missing: run scripts/setup.sh "
           "(qt6-translations-l10n)";
    translator_ = installQtTranslations(*QCoreApplication::instance());
    ASSERT_NE(translator_, nullptr);
  }
  void TearDown() override {
    if (!translator_) return;
    QCoreApplication::removeTranslator(translator_);
    delete translator_;
  }

 private:
  QTranslator* translator_ = nullptr;
};

TEST_F(QtTranslations, StandardButtonsAndDialogsSpeakChinese) {
  addSource();
  const SeenBox seen =
      answerBox(QMessageBox::Cancel, [&] { click("SpeedButton10"); });
  EXPECT_TRUE(seen.buttonTexts.contains(QStringLiteral("确定")))
      << seen.buttonTexts.join(",").toStdString();
  EXPECT_TRUE(seen.buttonTexts.contains(QStringLiteral("取消")))
      << seen.buttonTexts.join(",").toStdString();

  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(),
            QStringLiteral("取消"));
  // The file dialog's own words.
  EXPECT_NE(QFileDialog::tr("Look in:"), QStringLiteral("Look in:"));
  EXPECT_NE(QColorDialog::tr("Select Color"), QStringLiteral("Select Color"));
}

TEST(QtTranslationFiles, AMissingCatalogueLeavesQtsTextsEnglish) {
  TempFolder empty;
  EXPECT_EQ(installQtTranslations(*QCoreApplication::instance(),
                                  QString::fromStdString(empty.path())),
            nullptr);
  QDialogButtonBox buttons(QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), "Cancel");
}

TEST(QtFileFilter, PairsBecomeQtFilters) {
  EXPECT_EQ(qtFileFilter("Bitmaps (*.bmp)|*.bmp"), "Bitmaps (*.bmp)");
  // The description's own list is replaced by the real patterns.
  EXPECT_EQ(qtFileFilter("All (*.gif;*.tiff)|*.gif;*.tif|*.png|*.png"),
            "All (*.gif *.tif);;*.png (*.png)");
  EXPECT_EQ(qtFileFilter(""), "");
}

}  // namespace
}  // namespace velumbra::app
