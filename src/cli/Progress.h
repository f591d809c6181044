#pragma once

#include "shell/TimeRemaining.h"

#include <cstdio>
#include <functional>
#include <string>

namespace cli {

// Progress of a long operation on stderr: a bar with percent and the time estimator's
// remaining-time text when stderr is a terminal, otherwise one line per whole percent.
class ProgressBar {
public:
  // The estimate starts once this much time has passed and the progress has moved.
  static constexpr int kNoEstimateMs = 3000;

  ProgressBar(std::FILE *out, bool terminal);

  // done/total of the whole job, and the phase shown beside the bar.
  void update(double fraction, const std::string &phase = {});
  void finish();

  // The remaining-time text of the estimator ("12 minutes"), empty while unknown.
  std::string remainingText() const { return m_etr.RemainingText().toStdString(); }
  // The estimator itself (tests give it their own clock).
  TEtr &Estimator() { return m_etr; }

  // The bar line as shown on a terminal; the remaining part only when the text is known.
  static std::string barLine(double fraction, const std::string &remaining, const std::string &phase);

private:
  std::FILE *m_out;
  bool m_terminal;
  int m_lastPercent = -1;
  std::string m_lastLine;
  bool m_drawn = false;
  int m_position = 0;
  TEtr m_etr;
};

} // namespace cli
