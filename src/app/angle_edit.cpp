/*
 * Implements the angle spin box. validate limits what can be typed, and valueFromText brings the
 * typed number into the range. announceText turns every text change, whether it comes from the
 * line edit or from the spin box, into at most one fieldTextChanged, compared against the text
 * last announced.
 */
#include "app/angle_edit.h"

#include <QLineEdit>
#include <algorithm>

namespace velumbra::app {

AngleEdit::AngleEdit(int minimum, int maximum, QWidget* parent)
    : QSpinBox(parent) {
  setRange(minimum, maximum);
  lineEdit()->setMaxLength(kMaxLength);
  // Starting from the initial text means no signal is sent until the text really changes.
  announced_ = text();
  connect(lineEdit(), &QLineEdit::textChanged, this, &AngleEdit::announceText);
  connect(this, &QSpinBox::textChanged, this, &AngleEdit::announceText);
}

int AngleEdit::valueFromText(const QString& text) const {
  bool ok = false;
  const int typed = text.toInt(&ok);
  // toInt fails on the empty text or a lone sign, and the current value is then kept. With a range
  // of -360..360, "999" gives 360.
  return ok ? std::clamp(typed, minimum(), maximum()) : value();
}

void AngleEdit::focusOutEvent(QFocusEvent* event) {
  // The base handler runs first, so the comparison sees the text it puts back when it clamps.
  QSpinBox::focusOutEvent(event);
  announceText();
}

void AngleEdit::announceText() {
  const QString now = text();
  if (now == announced_) return;
  announced_ = now;
  emit fieldTextChanged(now);
}

QValidator::State AngleEdit::validate(QString& text, int&) const {
  if (text.size() > kMaxLength) return QValidator::Invalid;
  qsizetype digits = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      ++digits;
    } else if (i != 0 || (c != QLatin1Char('-') && c != QLatin1Char('+'))) {
      return QValidator::Invalid;
    }
  }
  return digits > 0 ? QValidator::Acceptable : QValidator::Intermediate;
}

}  // namespace velumbra::app
