#pragma once

// The movie-duration dialog: asked when a file added to the project reports no duration (a
// raw video stream, a container without one). The user types the duration in minutes and
// seconds, or lets "Automatic" read the whole file to measure it, with its progress shown.

#include <QDialog>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;
class TAv_input_file;

namespace gui {

class AppSession;
class MinSecSpinBox;

class MovieDurationDialog : public QDialog {
  Q_OBJECT
public:
  // `input` is the opened file, read from its start by the automatic measure.
  MovieDurationDialog(AppSession &session, TAv_input_file &input, const QString &fileName,
                      QWidget *parent = nullptr);

  // The duration given, in microseconds: the measured one after a completed automatic
  // measure, else the field's seconds; 0 when the dialog was cancelled.
  int64_t durationUs() const;

  MinSecSpinBox *field() const { return m_field; }
  QPushButton *okButton() const { return m_ok; }
  QPushButton *automaticButton() const { return m_automatic; }
  QPushButton *cancelButton() const { return m_cancel; }
  QProgressBar *progressBar() const { return m_progress; }
  bool scanning() const { return m_scanning; }

  // Asks for the duration of `input`; 0 when none is given.
  static int64_t ask(AppSession &session, TAv_input_file &input, const QString &fileName, QWidget *parent);

public slots:
  // Cancel stops a running measure; otherwise it closes the dialog.
  void reject() override;

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  void measure();

  TAv_input_file &m_input;
  MinSecSpinBox *m_field;
  QProgressBar *m_progress;
  QPushButton *m_ok;
  QPushButton *m_automatic;
  QPushButton *m_cancel;
  bool m_scanning = false;
  bool m_stopRequested = false;
  // The measured duration while the field still shows it (µs; -1: none).
  int64_t m_measuredUs = -1;
};

} // namespace gui
