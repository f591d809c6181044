/*
 * Measures progress against a clock. Start stamps the start time and turns on two timers. The poll
 * timer pulls the position from OnPoll and stamps the poll time, and the estimate extrapolates the
 * rate seen between the start and that last poll to the whole Min..Max range. The display timer
 * only calls OnDisplay.
 */
#include "shell/TimeRemaining.h"

namespace {
constexpr qint64 kSecond = 1000;
constexpr qint64 kHour = 3600 * kSecond;
} // namespace

TEtr::TEtr(QObject *parent) : QObject(parent), m_pollTimer(this), m_displayTimer(this) {
  m_steady.start();
  m_pollTimer.setInterval(m_pollPeriod);
  m_displayTimer.setInterval(m_displayPeriod);
  connect(&m_pollTimer, &QTimer::timeout, this, &TEtr::PollTick);
  connect(&m_displayTimer, &QTimer::timeout, this, &TEtr::DisplayTick);
}

void TEtr::Start() {
  if (m_started || !OnPoll)
    return;
  m_position = m_min;
  // Equal start and poll stamps give no rate yet; the estimate stays -1 anyway until a poll moves
  // the position off Min.
  m_start = m_lastPoll = now();
  m_started = true;
  m_everStarted = true;
  m_pollTimer.start();
  m_displayTimer.start();
  if (OnDisplay)
    OnDisplay(this);
}

void TEtr::Stop() {
  if (!m_started)
    return;
  m_started = false;
  m_end = now();
  m_pollTimer.stop();
  m_displayTimer.stop();
  if (OnDisplay)
    OnDisplay(this);
}

void TEtr::PollTick() {
  if (!m_started || !OnPoll || now() - m_start < m_noEtrDelay)
    return;
  // OnPoll writes through a reference, so it receives the last known position and may leave it
  // unchanged.
  int position = m_position;
  OnPoll(this, position);
  m_position = position;
  m_lastPoll = now();
}

void TEtr::DisplayTick() {
  if (OnDisplay)
    OnDisplay(this);
}

void TEtr::setDisplayPeriod(int ms) {
  // Periods below 1 ms are raised to 1, so a timer never runs with interval 0.
  m_displayPeriod = std::max(ms, 1);
  m_displayTimer.setInterval(m_displayPeriod);
}

void TEtr::setPollPeriod(int ms) {
  m_pollPeriod = std::max(ms, 1);
  m_pollTimer.setInterval(m_pollPeriod);
}

float TEtr::Percentage() const {
  if (m_max == m_min)
    return 0;
  return float((double(m_position) - m_min) * 100.0 / (double(m_max) - m_min));
}

qint64 TEtr::ElapsedTime() const {
  if (m_started)
    return now() - m_start;
  return m_everStarted ? m_end - m_start : 0;
}

qint64 TEtr::CompletionTime() const {
  return (m_started || !m_everStarted) ? -1 : m_end - m_start;
}

qint64 TEtr::EstimatedTimeRemaining() const {
  const qint64 t = now();
  if (!m_everStarted || t - m_start < m_noEtrDelay || m_position == m_min)
    return -1;
  // Example: with Min 0, Max 100 and the last poll at 30 s with position 25, total is 30000*100/25
  // = 120000 ms. At t = 40 s the remainder is 80000 ms, which RemainingText shows as 80000/60000+1
  // = 2 minutes.
  const double total = double(m_lastPoll - m_start) * (double(m_max) - m_min) / (double(m_position) - m_min);
  double remaining = double(m_start) + total - double(t);
  if (m_maximumEstimation > 0 && remaining > double(m_maximumEstimation))
    remaining = double(m_maximumEstimation);
  if (remaining < 0)
    remaining = 0;
  // A position far below the start can make the estimate huge: it stays within 64 bits.
  return remaining > 9.0e18 ? qint64(9.0e18) : qint64(remaining);
}

QString TEtr::RemainingText() const {
  const qint64 t = EstimatedTimeRemaining();
  if (t < 0)
    return QString();
  if (t > 2 * kHour)
    return QStringLiteral("%1 %2").arg(t / kHour).arg(m_hours);
  if (t > kHour)
    return QStringLiteral("1 ") + m_hour;
  if (t > 66 * kSecond)
    return QStringLiteral("%1 %2").arg(t / (60 * kSecond) + 1).arg(m_minutes);
  // Seconds are rounded down to a multiple of 5: 23000 ms gives 23/5*5 = 20 seconds.
  if (t > 5 * kSecond)
    return QStringLiteral("%1 %2").arg(t / kSecond / 5 * 5).arg(m_seconds);
  return QStringLiteral("5 ") + m_seconds;
}

void TEtr::setUnitWords(const QString &hours, const QString &hour, const QString &minutes,
                        const QString &minute, const QString &seconds, const QString &second) {
  m_hours = hours;
  m_hour = hour;
  m_minutes = minutes;
  m_minute = minute;
  m_seconds = seconds;
  m_second = second;
}
