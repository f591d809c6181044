#pragma once

// The chapter time dialog and the time text of the chapter editors: a start shown as
// "mm:ss" (total minutes, seconds); typed text with a ":" reads as minutes and seconds, text
// without one as minutes.

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;

namespace gui {

class AppSession;

QString chapterTimeText(qint64 seconds);
// Seconds of a typed time; -1 when it is no time.
qint64 parseChapterTime(const QString &text);

class TimeDialog : public QDialog {
  Q_OBJECT
public:
  // Asks for a time of at least minimumSeconds, preset with `seconds`.
  TimeDialog(AppSession &session, const QString &caption, qint64 seconds, qint64 minimumSeconds,
             QWidget *parent = nullptr);
  qint64 seconds() const;
  QLineEdit *edit() const { return m_edit; }

private:
  void check();
  AppSession &m_session;
  qint64 m_minimum;
  QLineEdit *m_edit;
  QLabel *m_problem;
  QWidget *m_ok;
};

} // namespace gui
