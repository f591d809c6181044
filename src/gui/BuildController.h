#pragma once

// "Build DVD" from the window: starts the build sequence with the window's questions, follows
// its progress (the progress bar, the status label with the remaining time, the window title's
// percentage), pauses and resumes, cancels after asking, and hands the engine's preview
// pictures to the window's thread. The sequence itself (checks, title sets, end of the
// conversion, copy of the originals) is the shell's.

#include "shell/BuildSequence.h"
#include "shell/TimeRemaining.h"

#include <QImage>
#include <QObject>
#include <QTimer>

#include <atomic>

namespace gui {

class AppSession;
struct Prompts;

class BuildController : public QObject {
  Q_OBJECT
public:
  BuildController(AppSession &session, Prompts &prompts, QObject *parent = nullptr);

  bool building() const;
  bool copying() const;
  bool burning() const;
  bool busy() const { return building() || copying() || burning(); }
  bool paused() const;

  // The "Build DVD" / "Cancel" action: starts a build when idle, else asks and cancels.
  void convertOrCancel();
  // Starts a build; false when it did not start (nothing to build, folder refused, ...).
  bool start();
  // Asks "... in progress, do you want to cancel it?"; on Yes cancels and waits until the job
  // has ended. True when nothing runs any more.
  bool askAndCancel();
  // Cancels without asking (the desktop session ends) and waits until the job has ended.
  // True when nothing runs any more.
  bool cancelAndWait();
  void setPaused(bool on);
  // Engine pictures are wanted (the preview panel is visible).
  void setPreviewWanted(bool on) { m_previewWanted.store(on); }

  int progress() const { return m_progress; }
  QString statusText() const { return m_status; }
  TBuildSequence::Outcome lastOutcome() const;

signals:
  void stateChanged();
  void progressChanged(int position);      // 0-65535
  void statusChanged(const QString &text); // the status label
  void statusBarText(const QString &text); // the status bar
  void titleStarted(int title);
  void previewPicture(const QImage &picture);
  void finished(TBuildSequence::Outcome outcome);
  // A finished build hands its disc folder over to burning (the settings ask for a burn).
  // Sent once the sequence has ended, so the burn never runs inside it.
  void burnRequested(const QString &folder);

private:
  void wire(TBuildSequence &sequence);
  void tick();
  QString phaseLine() const;

  AppSession &m_session;
  Prompts &m_prompts;
  QTimer m_timer;
  TEtr m_estimate;
  int m_progress = 0;
  int m_lastTitle = -1;
  QString m_status;
  bool m_wired = false;
  std::atomic<bool> m_previewWanted{true};
  std::atomic<qint64> m_lastPreviewMs{0};
};

} // namespace gui
