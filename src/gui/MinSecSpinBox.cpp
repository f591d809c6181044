/*
 * Holds a duration in seconds and shows it as "M:SS". textFromValue formats the value, and
 * valueFromText and validate both parse typed text through secondsOf. validate returns Acceptable
 * only for a parsed value inside the range, and lets partly typed text such as "5:" pass as
 * Intermediate so the user can finish typing it.
 */
#include "gui/MinSecSpinBox.h"

#include <QRegularExpression>

namespace gui {

namespace {

// "M:S" or "M" (minutes only); -1 when the text is neither.
int secondsOf(const QString &text) {
  // Allows one to four minute digits and an optional one or two second digits, with spaces
  // anywhere around them: "5" gives 300, "5:7" gives 307, and "5:60" gives -1 because seconds
  // above 59 are refused.
  static const QRegularExpression re(QStringLiteral("^\\s*(\\d{1,4})\\s*(?::\\s*(\\d{1,2}))?\\s*$"));
  const auto m = re.match(text);
  if (!m.hasMatch())
    return -1;
  const int seconds = m.captured(2).isEmpty() ? 0 : m.captured(2).toInt();
  return seconds > 59 ? -1 : m.captured(1).toInt() * 60 + seconds;
}

} // namespace

MinSecSpinBox::MinSecSpinBox(int minimumSeconds, QWidget *parent) : QSpinBox(parent) {
  // The top is 999:45, which is 59985 s.
  setRange(minimumSeconds, 999 * 60 + 45);
  setSingleStep(15);
  setAlignment(Qt::AlignRight);
}

QString MinSecSpinBox::textFromValue(int seconds) const {
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int MinSecSpinBox::valueFromText(const QString &text) const {
  const int s = secondsOf(text);
  // Text that does not parse keeps the current value instead of jumping to another one.
  return s < 0 ? value() : s;
}

QValidator::State MinSecSpinBox::validate(QString &text, int &) const {
  static const QRegularExpression partial(QStringLiteral("^\\s*\\d{0,4}\\s*(:\\s*\\d{0,2})?\\s*$"));
  const int s = secondsOf(text);
  if (s >= minimum() && s <= maximum())
    return QValidator::Acceptable;
  return partial.match(text).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

} // namespace gui
