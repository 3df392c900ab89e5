/*
 * Checks the about box's fixed size and its labels, found by objectName, with their text, colour
 * and font. It also checks that the picture stands left of the name, and that the close button
 * below the rule hides the box with an accepted result.
 */
#include "app/about_box.h"

#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace velumbra::app {
namespace {

TEST(AboutBox, ShowsNameVersionAndClosesWithItsButton) {
  QWidget owner;
  AboutBox box(&owner);
  EXPECT_EQ(box.parentWidget(), &owner);
  EXPECT_EQ(box.windowTitle(), QStringLiteral("关于......"));
  EXPECT_EQ(box.size(), QSize(417, 232));
  EXPECT_EQ(box.minimumSize(), box.maximumSize());  // fixed size
  box.show();  // not exec: a test never waits on a modal box

  auto* name = box.findChild<QLabel*>("lbl_product");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(), "Velumbra");
  EXPECT_EQ(name->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(name->font().pixelSize(), 21);
  EXPECT_EQ(name->font().families().value(0), "LiSu");
  auto* version = box.findChild<QLabel*>("lbl_version");
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->text(), "(Ver2.64 2017-10-26)");
  EXPECT_TRUE(version->font().bold());
  // Alignment is a set of flags; only the horizontal centring bit is required, whatever the
  // vertical flags are.
  EXPECT_TRUE(version->alignment() & Qt::AlignHCenter);
  auto* picture = box.findChild<QLabel*>("img_about");
  ASSERT_NE(picture, nullptr);
  EXPECT_FALSE(picture->pixmap().isNull());
  // The picture stands left of the name and version.
  EXPECT_LT(picture->geometry().right(), name->geometry().left());
  auto* disclaimer = box.findChild<QLabel*>("lbl_disclaimer");
  ASSERT_NE(disclaimer, nullptr);
  EXPECT_TRUE(disclaimer->wordWrap());
  auto* rule = box.findChild<QFrame*>("rule");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->frameShape(), QFrame::HLine);

  auto* close = box.findChild<QPushButton*>("btn_close");
  ASSERT_NE(close, nullptr);
  EXPECT_EQ(close->text(), QStringLiteral("退出"));
  // Bottom right.
  EXPECT_GT(close->geometry().left(), box.width() / 2);
  EXPECT_GT(close->geometry().top(), rule->geometry().bottom());
  QTest::mouseClick(close, Qt::LeftButton);
  EXPECT_FALSE(box.isVisible());
  // The click must end the dialog as accepted, not rejected, besides hiding it.
  EXPECT_EQ(box.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace velumbra::app
