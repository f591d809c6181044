#pragma once

// The audio delay dialog: the delay of one audio stream in milliseconds (negative plays the
// sound earlier).

#include <QDialog>

class QSpinBox;

namespace gui {

class AppSession;

class AudioDelayDialog : public QDialog {
  Q_OBJECT
public:
  AudioDelayDialog(AppSession &session, const QString &streamText, qint64 delayMs, QWidget *parent = nullptr);
  qint64 delayMs() const;
  QSpinBox *spin() const { return m_spin; }

private:
  QSpinBox *m_spin;
};

} // namespace gui
