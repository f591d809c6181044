#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace cli {

// Progress of a long operation on stderr: a bar with percent and remaining time when
// stderr is a terminal, otherwise one line per whole percent.
class ProgressBar {
public:
  ProgressBar(std::FILE *out, bool terminal);

  // done/total of the whole job, and the phase shown beside the bar.
  void update(double fraction, const std::string &phase = {});
  void finish();

  // The remaining-time text for a fraction done after the elapsed seconds ("--:--" while
  // nothing can be estimated yet).
  static std::string remainingText(double fraction, double elapsedSeconds);
  // The bar line as shown on a terminal.
  static std::string barLine(double fraction, const std::string &remaining, const std::string &phase);

private:
  std::FILE *m_out;
  bool m_terminal;
  int m_lastPercent = -1;
  std::string m_lastLine;
  bool m_drawn = false;
  std::chrono::steady_clock::time_point m_start;
};

} // namespace cli
