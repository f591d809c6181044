/*
 * Draws a job's progress either as one bar line rewritten in place with a carriage return, or as a
 * new line each time the whole percent changes. The fraction is kept as a position from 0 to 65535
 * that the time estimator reads through its poll callback, so each update both feeds and queries
 * the estimator; finish stops it and closes a drawn bar with a newline.
 */
#include "cli/Progress.h"

#include <algorithm>
#include <cmath>

namespace cli {

namespace {
constexpr int kPositionMax = 65535;
}

ProgressBar::ProgressBar(std::FILE *out, bool terminal) : m_out(out), m_terminal(terminal) {
  m_etr.setMin(0);
  m_etr.setMax(kPositionMax);
  m_etr.setNoEtrDelay(kNoEstimateMs);
  m_etr.OnPoll = [this](TEtr *, int &position) { position = m_position; };
}

std::string ProgressBar::barLine(double fraction, const std::string &remaining, const std::string &phase) {
  constexpr int width = 30;
  fraction = std::clamp(fraction, 0.0, 1.0);
  // Cells are truncated, e.g. 0.5 fills 15 of 30, and 0.99 fills 29 and shows 99%.
  int filled = int(fraction * width);
  std::string bar(size_t(filled), '#');
  bar.append(size_t(width - filled), '.');
  char buf[128];
  std::snprintf(buf, sizeof buf, "[%s] %3d%%", bar.c_str(), int(fraction * 100));
  std::string line = buf;
  if (!remaining.empty())
    line += "  " + remaining + " remaining";
  if (!phase.empty())
    line += "  " + phase;
  return line;
}

void ProgressBar::update(double fraction, const std::string &phase) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  int percent = int(fraction * 100);
  m_position = int(fraction * kPositionMax);
  if (!m_etr.Started())
    m_etr.Start();
  // Every update is a poll: the estimate follows the bar rather than a slower timer.
  m_etr.PollTick();
  std::string remaining = fraction >= 1 ? std::string() : remainingText();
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
    std::string line = std::to_string(percent) + "%";
    // The percent is right-aligned to four characters, e.g. "  7%".
    line.insert(0, 4 - std::min<size_t>(4, line.size()), ' ');
    if (!remaining.empty())
      line += "  " + remaining + " remaining";
    if (!phase.empty())
      line += "  " + phase;
    std::fprintf(m_out, "%s\n", line.c_str());
    std::fflush(m_out);
  }
  m_lastPercent = percent;
}

void ProgressBar::finish() {
  m_etr.Stop();
  // A newline is written only after a bar was drawn, and m_drawn is cleared so a second finish
  // adds none.
  if (m_terminal && m_drawn) {
    std::fputc('\n', m_out);
    std::fflush(m_out);
  }
  m_drawn = false;
}

} // namespace cli
