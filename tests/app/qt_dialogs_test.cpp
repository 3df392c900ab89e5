#include "app/qt_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace velumbra::app {
namespace {

// What a modal message box looked like when it opened. The box is answered
// from a timer, so the test never waits for a person.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QList<QMessageBox::StandardButton> buttons;
  QWidget* owner = nullptr;
};

class QtMessageBoxes : public ::testing::Test {
 protected:
  // Runs `show` with a timer armed to record and answer the box it opens.
  template <class F>
  SeenBox run(QMessageBox::StandardButton answer, F&& show) {
    auto seen = std::make_shared<SeenBox>();
    QTimer::singleShot(0, [seen, answer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen->title = box->windowTitle();
      seen->text = box->text();
      seen->icon = box->icon();
      seen->owner = box->parentWidget();
      for (QAbstractButton* button : box->buttons()) {
        seen->buttons << box->standardButton(button);
      }
      box->button(answer)->click();
    });
    show();
    return *seen;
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

TEST(QtFileFilter, PairsBecomeQtFilters) {
  EXPECT_EQ(qtFileFilter("Bitmaps (*.bmp)|*.bmp"), "Bitmaps (*.bmp)");
  // The description's own list is replaced by the real patterns.
  EXPECT_EQ(qtFileFilter("All (*.gif;*.tiff)|*.gif;*.tif|*.png|*.png"),
            "All (*.gif *.tif);;*.png (*.png)");
  EXPECT_EQ(qtFileFilter(""), "");
}

}  // namespace
}  // namespace velumbra::app
