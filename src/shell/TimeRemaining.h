#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Estimates the time left in a long operation (conversion, copy of the originals, burn) from
// how far a progress value has moved since the start, and gives the short text shown before
// "remaining" in the main window. The owner supplies the progress through OnPoll and refreshes
// its display in OnDisplay.
//
// Times are milliseconds; "unknown" is -1.
class TEtr : public QObject {
  Q_OBJECT
  Q_PROPERTY(int Min READ Min WRITE setMin)
  Q_PROPERTY(int Max READ Max WRITE setMax)
  Q_PROPERTY(float Percentage READ Percentage)
  Q_PROPERTY(bool Started READ Started)
  Q_PROPERTY(int DisplayPeriod READ DisplayPeriod WRITE setDisplayPeriod)
  Q_PROPERTY(int PollPeriod READ PollPeriod WRITE setPollPeriod)
  Q_PROPERTY(int NoEtrDelay READ NoEtrDelay WRITE setNoEtrDelay)
  Q_PROPERTY(qint64 MaximumTimeEstimation READ MaximumTimeEstimation WRITE setMaximumTimeEstimation)
  Q_PROPERTY(qint64 ElapsedTime READ ElapsedTime)
  Q_PROPERTY(qint64 EstimatedTimeRemaining READ EstimatedTimeRemaining)
  Q_PROPERTY(qint64 CompletionTime READ CompletionTime)

public:
  explicit TEtr(QObject *parent = nullptr);

  // Asks the owner for the current progress value.
  std::function<void(TEtr *sender, int &position)> OnPoll;
  // Asks the owner to refresh its display.
  std::function<void(TEtr *sender)> OnDisplay;

  // Starts an estimate (only when stopped and OnPoll is set): position := Min, both timers on,
  // then OnDisplay.
  void Start();
  // Stops it (only when started): the end time is kept, both timers off, then OnDisplay.
  void Stop();

  // The remaining time as text: "%d hours" above 2 hours, "1 hour" above 1 hour, "%d minutes"
  // (whole minutes + 1) above 66 seconds, "%d seconds" (rounded down to a multiple of 5) above
  // 5 seconds, else "5 seconds"; empty when unknown.
  QString RemainingText() const;

  // The unit words of the current language (English until set).
  void setUnitWords(const QString &hours, const QString &hour, const QString &minutes, const QString &minute,
                    const QString &seconds, const QString &second);

  // What the poll timer does every PollPeriod: when started and NoEtrDelay has passed since the
  // start, ask OnPoll for the position and note the time.
  void PollTick();
  // What the display timer does every DisplayPeriod: OnDisplay.
  void DisplayTick();

  // The clock, in milliseconds of a steady clock (tests set their own).
  void setClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

  int Min() const { return m_min; }
  void setMin(int v) {
    if (!m_started)
      m_min = v;
  }
  int Max() const { return m_max; }
  void setMax(int v) {
    if (!m_started)
      m_max = v;
  }
  // (position - Min) * 100 / (Max - Min); 0 when Min = Max.
  float Percentage() const;
  bool Started() const { return m_started; }
  int DisplayPeriod() const { return m_displayPeriod; }
  void setDisplayPeriod(int ms);
  int PollPeriod() const { return m_pollPeriod; }
  void setPollPeriod(int ms);
  int NoEtrDelay() const { return m_noEtrDelay; }
  void setNoEtrDelay(int ms) { m_noEtrDelay = ms; }
  // Upper bound of an estimate when above 0.
  qint64 MaximumTimeEstimation() const { return m_maximumEstimation; }
  void setMaximumTimeEstimation(qint64 ms) { m_maximumEstimation = ms; }
  // While started: now - start; afterwards the completion time; 0 before the first start.
  qint64 ElapsedTime() const;
  // -1 before NoEtrDelay has passed or while the position has not moved from Min; else the
  // estimate, bounded by MaximumTimeEstimation and never negative.
  qint64 EstimatedTimeRemaining() const;
  // end - start after a stop; -1 while started or before the first start.
  qint64 CompletionTime() const;
  int Position() const { return m_position; }

private:
  qint64 now() const { return m_clock ? m_clock() : m_steady.elapsed(); }

  int m_min = 0;
  int m_max = 100;
  bool m_started = false;
  bool m_everStarted = false;
  int m_displayPeriod = 1000;
  int m_pollPeriod = 15000;
  int m_noEtrDelay = 20000;
  qint64 m_maximumEstimation = 0;
  int m_position = 0;
  qint64 m_start = 0;
  qint64 m_lastPoll = 0;
  qint64 m_end = 0;
  QString m_hours = QStringLiteral("hours"), m_hour = QStringLiteral("hour");
  QString m_minutes = QStringLiteral("minutes"), m_minute = QStringLiteral("minute");
  QString m_seconds = QStringLiteral("seconds"), m_second = QStringLiteral("second");
  QTimer m_pollTimer;
  QTimer m_displayTimer;
  QElapsedTimer m_steady;
  std::function<qint64()> m_clock;
};
