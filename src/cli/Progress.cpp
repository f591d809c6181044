#include "cli/Progress.h"

#include <algorithm>
#include <cmath>

namespace cli {

ProgressBar::ProgressBar(std::FILE *out, bool terminal)
    : m_out(out), m_terminal(terminal), m_start(std::chrono::steady_clock::now()) {}

std::string ProgressBar::remainingText(double fraction, double elapsedSeconds) {
  // Below half a percent or two seconds the estimate is noise.
  if (!(fraction > 0.005) || elapsedSeconds < 2 || fraction >= 1)
    return fraction >= 1 ? "00:00" : "--:--";
  double left = elapsedSeconds * (1 - fraction) / fraction;
  long s = long(std::lround(left));
  char buf[32];
  if (s >= 3600)
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(buf, sizeof buf, "%02ld:%02ld", s / 60, s % 60);
  return buf;
}

std::string ProgressBar::barLine(double fraction, const std::string &remaining, const std::string &phase) {
  constexpr int width = 30;
  fraction = std::clamp(fraction, 0.0, 1.0);
  int filled = int(fraction * width);
  std::string bar(size_t(filled), '#');
  bar.append(size_t(width - filled), '.');
  char buf[128];
  std::snprintf(buf, sizeof buf, "[%s] %3d%%  %s left", bar.c_str(), int(fraction * 100), remaining.c_str());
  std::string line = buf;
  if (!phase.empty())
    line += "  " + phase;
  return line;
}

void ProgressBar::update(double fraction, const std::string &phase) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  int percent = int(fraction * 100);
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  std::string remaining = remainingText(fraction, elapsed);
  if (m_terminal) {
    std::string line = barLine(fraction, remaining, phase);
    if (line == m_lastLine)
      return;
    // Pad over what the previous line left on screen.
    size_t pad = m_lastLine.size() > line.size() ? m_lastLine.size() - line.size() : 0;
    std::fprintf(m_out, "\r%s%s", line.c_str(), std::string(pad, ' ').c_str());
    std::fflush(m_out);
    m_lastLine = line;
    m_drawn = true;
  } else if (percent != m_lastPercent) {
    std::fprintf(m_out, "%3d%%  %s left%s%s\n", percent, remaining.c_str(), phase.empty() ? "" : "  ",
                 phase.c_str());
    std::fflush(m_out);
  }
  m_lastPercent = percent;
}

void ProgressBar::finish() {
  if (m_terminal && m_drawn) {
    std::fputc('\n', m_out);
    std::fflush(m_out);
  }
  m_drawn = false;
}

} // namespace cli
