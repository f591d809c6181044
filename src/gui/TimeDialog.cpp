/*
 * Converts chapter times between seconds and "minutes:seconds" text, and provides a dialog that
 * edits such a time with a lower bound. The dialog re-checks the text on every change, and the OK
 * button works only for a time at or above the bound.
 */
#include "gui/TimeDialog.h"

#include "gui/AppSession.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {

QString chapterTimeText(qint64 seconds) {
  // Each part is padded to two digits, so 75 gives "01:15" and 600 gives "10:00".
  return QString::asprintf("%.2d:%.2d", int(seconds / 60), int(seconds % 60));
}

qint64 parseChapterTime(const QString &text) {
  const QString t = text.trimmed();
  bool ok = false;
  const int colon = int(t.indexOf(u':'));
  // Without a colon the whole text is read as minutes, so "5" gives 300.
  if (colon < 0) {
    const qint64 minutes = t.toLongLong(&ok);
    return ok && minutes >= 0 ? minutes * 60 : -1;
  }
  // An empty minutes part counts as 0, so ":45" gives 45, while "2:05" gives 125.
  const qint64 minutes = t.left(colon).trimmed().isEmpty() ? 0 : t.left(colon).trimmed().toLongLong(&ok);
  if (!t.left(colon).trimmed().isEmpty() && !ok)
    return -1;
  const qint64 seconds = t.mid(colon + 1).trimmed().toLongLong(&ok);
  // Unreadable or negative parts give -1; an empty seconds part fails too, so "3:" is refused.
  if (!ok || minutes < 0 || seconds < 0)
    return -1;
  return minutes * 60 + seconds;
}

TimeDialog::TimeDialog(AppSession &session, const QString &caption, qint64 seconds, qint64 minimumSeconds,
                       QWidget *parent)
    : QDialog(parent), m_session(session), m_minimum(minimumSeconds) {
  setObjectName(QStringLiteral("TimeDialog"));
  setWindowTitle(caption);
  // The starting text is never below the minimum.
  m_edit = new QLineEdit(chapterTimeText(std::max(seconds, minimumSeconds)), this);
  m_edit->setObjectName(QStringLiteral("ChapterTime"));
  m_problem = new QLabel(this);
  auto *form = new QFormLayout;
  form->addRow(session.ts("Chapter start (minutes:seconds)"), m_edit);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_ok = buttons->button(QDialogButtonBox::Ok);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_problem);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_edit, &QLineEdit::textChanged, this, &TimeDialog::check);
  // Runs once here, so the OK button and the message match the starting text.
  check();
}

qint64 TimeDialog::seconds() const {
  return parseChapterTime(m_edit->text());
}

void TimeDialog::check() {
  const qint64 s = seconds();
  // The -1 from unreadable text is below any minimum of zero or more, so OK is disabled.
  const bool good = s >= m_minimum;
  m_ok->setEnabled(good);
  m_problem->setText(good ? QString()
                          : m_session.ts("The time must be at least %s")
                                .replace(QLatin1String("%s"), chapterTimeText(m_minimum)));
}

} // namespace gui
