// The about box: picture, product name and version, a disclaimer and a close
// button, in a fixed-size dialog centred on the screen.
#pragma once

#include <QDialog>

class QLabel;

namespace velumbra::app {

class AboutBox : public QDialog {
  Q_OBJECT
 public:
  explicit AboutBox(QWidget* owner = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* version_;
};

}  // namespace velumbra::app
