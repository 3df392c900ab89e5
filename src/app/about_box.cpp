/*
 * Builds the about dialog from children placed at fixed pixel positions, and fills in the version
 * text and centres the dialog each time it is shown. Every child is created with the dialog as its
 * parent, so Qt deletes them together. The picture sits at the top left, the product name and
 * version to its right, the disclaimer across the full width below them, then a sunken rule and
 * the close button along the bottom edge.
 */
#include "app/about_box.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "app/artwork.h"

namespace velumbra::app {
namespace {

// The dialog's size in pixels. The disclaimer, the rule and the close button take their widths and
// x from it, so they move with it: the button's x is 417 - 16 - 75 = 326, which leaves 16 pixels
// to the right edge.
constexpr int kWidth = 417;
constexpr int kHeight = 232;

}  // namespace

AboutBox::AboutBox(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("关于......"));
  setFont(uiFont());
  // A fixed dialog with only a close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  // A fixed size sets the minimum and the maximum alike, so the user cannot resize the dialog and
  // the absolute geometries below stay valid.
  setFixedSize(kWidth, kHeight);

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("img_about"));
  picture->setPixmap(aboutPicture(96));
  picture->setGeometry(16, 12, 96, 96);

  auto* name = new QLabel(QStringLiteral("Velumbra"), this);
  name->setObjectName(QStringLiteral("lbl_product"));
  name->setFont(calligraphyFont(21));
  // Only WindowText, the label's text colour, is changed in a copy of its palette.
  QPalette red = name->palette();
  red.setColor(QPalette::WindowText, QColor(255, 0, 0));
  name->setPalette(red);
  name->setAlignment(Qt::AlignCenter);
  // The name and the version share x 128 and width 273, ending at 401, so the right margin matches
  // the picture's 16-pixel left margin.
  name->setGeometry(128, 28, 273, 32);

  version_ = new QLabel(this);
  version_->setObjectName(QStringLiteral("lbl_version"));
  QFont bold = uiFont();
  bold.setBold(true);
  version_->setFont(bold);
  version_->setAlignment(Qt::AlignCenter);
  version_->setGeometry(128, 66, 273, 20);

  auto* disclaimer = new QLabel(this);
  disclaimer->setObjectName(QStringLiteral("lbl_disclaimer"));
  disclaimer->setWordWrap(true);
  disclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  disclaimer->setGeometry(16, 116, kWidth - 32, 62);

  auto* rule = new QFrame(this);
  rule->setObjectName(QStringLiteral("rule"));
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  rule->setGeometry(8, 184, kWidth - 16, 2);

  auto* close = new QPushButton(QStringLiteral("退出"), this);
  close->setObjectName(QStringLiteral("btn_close"));
  close->setGeometry(kWidth - 16 - 75, 194, 75, 26);
  // accept closes the dialog, and exec returns Accepted.
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void AboutBox::showEvent(QShowEvent* event) {
  version_->setText(QStringLiteral("(Ver2.64 2017-10-26)"));
  // Centred on the screen, not on the owner.
  const QScreen* screen = parentWidget() ? parentWidget()->screen()
                                         : QGuiApplication::primaryScreen();
  // primaryScreen can be null when no screen is attached; the dialog is then shown wherever Qt
  // places it.
  if (screen) {
    QRect frame = geometry();
    frame.moveCenter(screen->geometry().center());
    move(frame.topLeft());
  }
  QDialog::showEvent(event);
}

}  // namespace velumbra::app
