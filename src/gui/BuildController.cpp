/*
 * Connects the build sequence, which runs on a worker thread, to the window. wire() installs the
 * sequence's callbacks once. Worker-side callbacks reach this thread through queued calls. Each
 * state other than Idle restarts a 200 ms timer. Its tick() reads position, title and phase text
 * and emits them as signals. The remaining-time estimate polls m_progress through OnPoll.
 * Cancelling waits by processing events until the sequence is no longer busy.
 */
#include "gui/BuildController.h"

#include "gui/AppSession.h"
#include "gui/PreviewDecoder.h"
#include "gui/Prompts.h"

#include "components/DisplayText.h"
#include "engine/ConversionJob.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>

namespace gui {

namespace {
// The estimate's upper end; m_progress is measured against it.
constexpr int kProgressMax = 65535;
constexpr qint64 kPreviewEveryMs = 200;
} // namespace

BuildController::BuildController(AppSession &session, Prompts &prompts, QObject *parent)
    : QObject(parent), m_session(session), m_prompts(prompts) {
  m_timer.setInterval(200);
  connect(&m_timer, &QTimer::timeout, this, &BuildController::tick);
  m_estimate.setMin(0);
  m_estimate.setMax(kProgressMax);
  m_estimate.OnPoll = [this](TEtr *, int &position) { position = m_progress; };
}

bool BuildController::building() const {
  const TBuildSequence *s = m_session.buildSequence();
  return s && s->CurrentState() == TBuildSequence::State::Building;
}
bool BuildController::copying() const {
  const TBuildSequence *s = m_session.buildSequence();
  return s && s->CurrentState() == TBuildSequence::State::Copying;
}
bool BuildController::burning() const {
  const TBuildSequence *s = m_session.buildSequence();
  return s && s->CurrentState() == TBuildSequence::State::Burning;
}
bool BuildController::paused() const {
  const AvConverter *e = m_session.engine();
  return e && e->Paused();
}

TBuildSequence::Outcome BuildController::lastOutcome() const {
  const TBuildSequence *s = m_session.buildSequence();
  return s ? s->LastOutcome() : TBuildSequence::Outcome::None;
}

void BuildController::wire(TBuildSequence &sequence) {
  // Callbacks are installed only once, however many builds are started.
  if (m_wired)
    return;
  m_wired = true;
  const QString app = QStringLiteral("Vidorra");
  sequence.OnAskOverwrite = [this](const QString &caption, const QString &text) {
    return m_prompts.askYesNo(caption, text);
  };
  sequence.OnWarningBox = [this](const QString &caption, const QString &text) {
    m_prompts.warning(caption, text);
  };
  sequence.OnInformationBox = [this](const QString &caption, const QString &text) {
    m_prompts.information(caption, text);
  };
  sequence.OnStatusText = [this](const QString &text) { emit statusBarText(text); };
  sequence.OnStateChanged = [this](TBuildSequence::State state) {
    // Each state other than Idle starts a fresh estimate and resets progress and title, so
    // building, copying and burning each get their own remaining time. The immediate tick() shows
    // them without waiting for the timer.
    if (state == TBuildSequence::State::Idle) {
      m_timer.stop();
      m_estimate.Stop();
    } else {
      m_progress = 0;
      m_lastTitle = -1;
      m_estimate.Stop();
      m_estimate.Start();
      m_timer.start();
    }
    emit stateChanged();
    tick();
  };
  sequence.OnBurnRequested = [this](const QString &folder) {
    // Queued, so burnRequested is emitted on this object's thread after the callback has returned.
    QMetaObject::invokeMethod(
        this, [this, folder] { emit burnRequested(folder); }, Qt::QueuedConnection);
  };
  sequence.OnFinished = [this](TBuildSequence::Outcome outcome) {
    m_status.clear();
    emit statusChanged(m_status);
    emit finished(outcome);
    emit stateChanged();
  };
  // Worker thread: a copy of at most five pictures a second goes to the window's thread.
  sequence.OnPreviewPicture = [this](const AVFrame *frame) {
    if (!m_previewWanted.load())
      return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // At most one picture every 200 ms, which is five a second.
    if (now - m_lastPreviewMs.load() < kPreviewEveryMs)
      return;
    m_lastPreviewMs.store(now);
    QImage image = imageFromFrame(frame, 720, 4.0 / 3.0);
    QMetaObject::invokeMethod(
        this, [this, image] { emit previewPicture(image); }, Qt::QueuedConnection);
  };
}

// False when no sequence exists yet or a step is already running. A separator line in the log
// marks the start of each build.
bool BuildController::start() {
  TBuildSequence *sequence = m_session.buildSequence();
  if (!sequence || busy())
    return false;
  wire(*sequence);
  m_session.log().Info("------------------------------------------");
  return sequence->Start();
}

void BuildController::convertOrCancel() {
  if (busy())
    askAndCancel();
  else
    start();
}

// True when nothing is running any longer; false when the user declines. The question follows the
// current state.
bool BuildController::askAndCancel() {
  TBuildSequence *sequence = m_session.buildSequence();
  if (!sequence || !busy())
    return true;
  const char *question = building()  ? "Conversion in progress, do you want to cancel it?"
                         : burning() ? "Burning in progress, do you want to cancel it?"
                                     : "Copying in progress, do you want to cancel it?";
  if (!m_prompts.askYesNo(QStringLiteral("Vidorra"), m_session.ts(question)))
    return false;
  return cancelAndWait();
}

bool BuildController::cancelAndWait() {
  TBuildSequence *sequence = m_session.buildSequence();
  if (!sequence || !busy())
    return true;
  // The pause is lifted before Cancel() so the worker is not left paused while it cancels.
  setPaused(false);
  sequence->Cancel();
  emit statusBarText(QString());
  // The job ends on its worker; its end reaches this thread as queued calls.
  QElapsedTimer waited;
  waited.start();
  // processEvents delivers the queued state changes that make busy() false. The wait ends after
  // two minutes at most, and the result tells whether the job ended.
  while (busy() && waited.elapsed() < 120000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(5);
  }
  return !busy();
}

void BuildController::setPaused(bool on) {
  // Pausing applies only to the conversion step, not to copying or burning.
  if (AvConverter *e = m_session.engine(); e && building()) {
    e->SetPaused(on);
    emit stateChanged();
  }
}

QString BuildController::phaseLine() const {
  const TBuildSequence *s = m_session.buildSequence();
  const QString phase = s ? s->PhaseText() : QString();
  const QString remaining = m_estimate.RemainingText();
  if (remaining.isEmpty())
    return phase;
  // Phase "P" and remaining "R" give "P, R remaining" when the translated text keeps the "%s, %s"
  // pair.
  return m_session.ts("%s, %s remaining")
      .replace(QLatin1String("%s, %s"), phase + QStringLiteral(", ") + remaining);
}

void BuildController::tick() {
  const TBuildSequence *s = m_session.buildSequence();
  if (!s)
    return;
  if (s->CurrentState() == TBuildSequence::State::Idle)
    return;
  m_progress = s->Position();
  emit progressChanged(m_progress);
  // titleStarted is emitted only when the title number changes, not on every tick.
  if (const int title = s->CurrentTitle(); title != m_lastTitle) {
    m_lastTitle = title;
    emit titleStarted(title);
  }
  m_status = phaseLine();
  emit statusChanged(m_status);
}

} // namespace gui
