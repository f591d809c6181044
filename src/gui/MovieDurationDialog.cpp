/*
 * Asks for a movie's duration. The user either types minutes and seconds, or presses "Automatic",
 * which runs measure: that scans the opened input on the GUI thread and pumps events from its
 * progress callback, so the window repaints and Cancel still reacts. While a scan runs, reject
 * turns Cancel into a stop request that aborts the input, and closeEvent refuses to close the
 * window. durationUs prefers the measured microseconds unless the field was edited after the
 * measure; ask wraps construction, exec and that result.
 */
#include "gui/MovieDurationDialog.h"

#include "gui/AppSession.h"
#include "gui/MinSecSpinBox.h"

#include "media/InputFile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace gui {

namespace {

// The bar and the field follow every this many progress reports of the measure (one report a
// video packet), so that drawing does not slow the reading down.
constexpr int kReportsPerUpdate = 100;

} // namespace

MovieDurationDialog::MovieDurationDialog(AppSession &session, TAv_input_file &input, const QString &fileName,
                                         QWidget *parent)
    : QDialog(parent), m_input(input) {
  setObjectName(QStringLiteral("MovieDurationDialog"));
  setWindowTitle(session.ts("Determine movie duration"));
  auto *name = new QLabel(QFileInfo(fileName).fileName(), this);
  name->setObjectName(QStringLiteral("FileName"));
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  auto *required =
      new QLabel(session.ts("The duration of this movie is required but can't be determined"), this);
  auto *hint = new QLabel(
      session.ts(
          "Enter the correct duration or click the \"Automatic\" button (automatic may requires several "
          "minutes)"),
      this);
  hint->setWordWrap(true);
  m_field = new MinSecSpinBox(0, this);
  m_field->setObjectName(QStringLiteral("Duration"));
  m_progress = new QProgressBar(this);
  // The bar counts in tenths of a percent of the bytes read.
  m_progress->setRange(0, 1000);
  m_progress->setTextVisible(false);
  m_progress->hide();
  m_ok = new QPushButton(session.ts("OK"), this);
  m_ok->setDefault(true);
  m_automatic = new QPushButton(session.ts("Automatic"), this);
  m_cancel = new QPushButton(session.ts("Cancel"), this);

  auto *form = new QFormLayout;
  form->addRow(session.ts("M:S"), m_field);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_ok);
  buttons->addWidget(m_automatic);
  buttons->addWidget(m_cancel);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(name);
  layout->addWidget(required);
  layout->addWidget(hint);
  layout->addLayout(form);
  layout->addWidget(m_progress);
  layout->addLayout(buttons);

  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_automatic, &QPushButton::clicked, this, &MovieDurationDialog::measure);
  connect(m_cancel, &QPushButton::clicked, this, &MovieDurationDialog::reject);
  // A value typed after a measure replaces the measured one.
  connect(m_field, &QSpinBox::valueChanged, this, [this] {
    if (!m_scanning)
      m_measuredUs = -1;
  });
}

int64_t MovieDurationDialog::durationUs() const {
  // Cancel, or a window closed while no scan runs, yields 0.
  if (result() != Accepted)
    return 0;
  // A typed 5:00 with no measure gives 300 × 1000000 = 300000000 µs.
  return m_measuredUs >= 0 ? m_measuredUs : int64_t(m_field->value()) * 1000000;
}

int64_t MovieDurationDialog::ask(AppSession &session, TAv_input_file &input, const QString &fileName,
                                 QWidget *parent) {
  MovieDurationDialog dialog(session, input, fileName, parent);
  dialog.exec();
  return dialog.durationUs();
}

void MovieDurationDialog::reject() {
  // During a scan this is reached through the processEvents call in the progress callback. The
  // dialog stays open, and measure sees m_stopRequested once ScanDuration returns.
  if (m_scanning) {
    m_stopRequested = true;
    m_input.Abort();
    return;
  }
  QDialog::reject();
}

void MovieDurationDialog::closeEvent(QCloseEvent *event) {
  if (m_scanning) {
    // The window can't be closed while measure is still running; Cancel is the way to stop a scan.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void MovieDurationDialog::measure() {
  m_scanning = true;
  m_stopRequested = false;
  m_ok->setEnabled(false);
  m_automatic->setEnabled(false);
  m_progress->setValue(0);
  m_progress->show();
  int reports = 0;
  // Runs inside ScanDuration on this thread. It captures the local counter by reference, so it is
  // cleared before measure returns.
  m_input.OnProgress = [&](TAv_input_file *, int64_t reachedUs, int64_t totalBytes, int64_t bytesRead) {
    if (++reports % kReportsPerUpdate != 0)
      return;
    // A file of 1000 MB with 250 MB read gives 250 on the 0..1000 bar; an unknown total size
    // leaves the bar at 0.
    m_progress->setValue(totalBytes > 0 ? int(std::min<int64_t>(bytesRead * 1000 / totalBytes, 1000)) : 0);
    // The field shows the time reached so far in whole seconds, capped at the field's maximum.
    m_field->setValue(int(std::min<int64_t>(reachedUs / 1000000, m_field->maximum())));
    // Lets the dialog repaint and a Cancel click get through while the scan blocks this thread.
    QApplication::processEvents();
    if (m_stopRequested)
      m_input.Abort();
  };
  // Returns once the scan ends or is aborted, in µs; 0 or less counts as no result.
  const int64_t measured = m_input.ScanDuration();
  m_input.OnProgress = nullptr;
  m_scanning = false;
  m_progress->hide();
  m_ok->setEnabled(true);
  m_automatic->setEnabled(true);
  if (m_stopRequested || measured <= 0) {
    // Stopped: the dialog stays open with the time reached so far.
    m_stopRequested = false;
    return;
  }
  // Rounds to the nearest second: 125600000 µs gives 126 s, shown as "2:06".
  m_field->setValue(int(std::min<int64_t>((measured + 500000) / 1000000, m_field->maximum())));
  // Must follow the setValue above. That update runs with m_scanning already false, so the field's
  // slot has just reset m_measuredUs to -1; this line then stores the measured value.
  m_measuredUs = measured;
  accept();
}

} // namespace gui
