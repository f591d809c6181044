/*
 * Runs the disc compliance check with a progress bar on stderr, for both the `check` command and
 * the check made before an image or disc is written. checkWithProgress is the shared core: it
 * feeds CheckDisc a callback that moves the bar and stops the check once an interrupt is
 * requested. runCheck prints the whole report and turns its error count into an exit status.
 * checkBeforeWriting prints only the report's error lines and its summary, and returns whether
 * writing may go on.
 */
#include "cli/Check.h"

#include "cli/Build.h"
#include "cli/Progress.h"

#include "burning/DiscCheck.h"

#include <cstdio>
#include <sstream>

#include <unistd.h>

namespace cli {

namespace {

// Lines of the report shown when it refuses a write: enough to name the fault, the rest is
// for `vidorra-cli check`.
constexpr int kRefusalLines = 10;

// The callback's return value tells CheckDisc whether to go on, so a Ctrl-C stops the check at its
// next progress step rather than at its end. `interrupted` is reset first because callers pass in
// their own flag.
TDiscCheckReport checkWithProgress(const std::string &disc, bool &interrupted) {
  ProgressBar bar(stderr, ::isatty(STDERR_FILENO));
  interrupted = false;
  TDiscCheckReport report = CheckDisc(disc, [&](double fraction) {
    bar.update(fraction, "checking disc");
    if (interruptRequested())
      interrupted = true;
    // Once `interrupted` is set it is never cleared, so every later call also returns false.
    return !interrupted;
  });
  // The bar is finished even after an interrupt, so the message that follows starts on a line of
  // its own.
  bar.finish();
  return report;
}

} // namespace

std::string checkUsageText() {
  return "usage: vidorra-cli check DIR|FILE.iso\n"
         "  DIR                       the disc folder (holding VIDEO_TS) or VIDEO_TS itself\n"
         "  FILE.iso                  an image of a disc (its UDF side is read)\n"
         "Prints one line per finding (file, sector or byte, what is wrong) and a summary;\n"
         "exit status 0 when there is no error, 1 when there is one.\n";
}

std::optional<CheckRequest> parseCheckArguments(const std::vector<std::string> &args, std::string &error,
                                                bool &help) {
  CheckRequest req;
  help = false;
  bool haveDisc = false;
  for (const std::string &a : args) {
    if (a == "-h" || a == "--help") {
      help = true;
      return std::nullopt;
    }
    // Only words longer than one character count as options, so a lone "-" is taken as the disc.
    if (a.size() > 1 && a[0] == '-') {
      error = "unknown check option \"" + a + "\"";
      return std::nullopt;
    }
    // A second positional word is refused, and the error names both, e.g. "a.iso" and "b.iso".
    if (haveDisc) {
      error = "check takes one disc (\"" + req.disc + "\" and \"" + a + "\" were given)";
      return std::nullopt;
    }
    req.disc = a;
    haveDisc = true;
  }
  if (!haveDisc) {
    error = "check needs the disc folder DIR or an image FILE.iso";
    return std::nullopt;
  }
  return req;
}

int runCheck(const CheckRequest &req) {
  bool interrupted = false;
  const TDiscCheckReport report = checkWithProgress(req.disc, interrupted);
  if (interrupted) {
    std::fprintf(stderr, "vidorra-cli: interrupted; the check of %s is incomplete\n", req.disc.c_str());
    // 130 is the usual exit status of a process stopped by SIGINT (128 + 2); no report is printed
    // because it would be partial.
    return 130;
  }
  std::fputs(report.Text().c_str(), stdout);
  // Only errors decide the status; a report with warnings alone still exits 0.
  return report.Errors() > 0 ? 1 : 0;
}

bool checkBeforeWriting(const std::string &folder, bool &interrupted) {
  const TDiscCheckReport report = checkWithProgress(folder, interrupted);
  // Three outcomes: interrupted gives false with nothing printed, no errors gives true, and errors
  // fall through to the listing below.
  if (interrupted || report.Errors() == 0)
    return !interrupted;
  std::fprintf(stderr, "vidorra-cli: %s: the disc check finds faults that players may stumble over:\n",
               folder.c_str());
  std::istringstream lines(report.Text());
  int shown = 0;
  // At most kRefusalLines lines are printed, and only those starting with "error: ", so warnings
  // never use up the limit.
  for (std::string line; std::getline(lines, line) && shown < kRefusalLines;)
    if (line.rfind("error: ", 0) == 0) {
      std::fprintf(stderr, "  %s\n", line.c_str());
      ++shown;
    }
  std::fprintf(stderr, "  %s (vidorra-cli check %s shows them all; --no-check writes anyway)\n",
               report.Summary().c_str(), folder.c_str());
  return false;
}

} // namespace cli
