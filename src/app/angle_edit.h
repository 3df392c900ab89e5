// AngleEdit: the rotation angle field. Its range holds for the arrows (and
// when the field loses the focus, which puts the nearest value of the range
// into it), while any whole number that fits its 4 characters can be typed:
// "999" or "-720" stay as typed and turn the picture by that many degrees.
// `fieldTextChanged` follows every change of the text, typed or spun, also
// one that leaves the clamped value unchanged ("400" to "500").
#pragma once

#include <QSpinBox>

namespace velumbra::app {

class AngleEdit : public QSpinBox {
  Q_OBJECT
 public:
  static constexpr int kMaxLength = 4;

  AngleEdit(int minimum, int maximum, QWidget* parent = nullptr);

  // Acceptable: an optional sign and digits. Intermediate: the empty text
  // or a lone sign. Anything else is refused, as is a fifth character.
  QValidator::State validate(QString& text, int& position) const override;
  // The typed number brought into the range (QSpinBox would take a number
  // outside it for its minimum).
  int valueFromText(const QString& text) const override;

 signals:
  void fieldTextChanged(const QString& text);

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // Emits fieldTextChanged when the text differs from the one last
  // announced. Typing reaches us through the line edit; arrows, code and
  // the clamp on leaving rewrite the text with the line edit's signals
  // blocked, so those are caught through the spin box and focusOutEvent.
  void announceText();

  QString announced_;
};

}  // namespace velumbra::app
