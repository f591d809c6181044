/*
 * Collects check findings with a cap per kind and file, and renders them as text. It also drives
 * the whole disc check: open the source, check the IFO files into one plan per VOB set, then scan
 * each plan's VOBs while reporting progress by bytes.
 */
#include "burning/DiscCheck.h"

#include "burning/DiscCheckIfo.h"
#include "burning/DiscCheckSource.h"
#include "burning/DiscCheckVob.h"

#include <algorithm>

// Both counters count every finding, whether kept or not. Kinds are matched by kind and file
// together, so 25 findings of one kind in one file keep 20, and Text adds "5 more of the same
// kind".
void TDiscCheckReport::Add(TCheckFinding::Severity level, const std::string &kind, const std::string &file,
                           const std::string &where, const std::string &text) {
  (level == TCheckFinding::Error ? m_errors : m_warnings) += 1;
  auto it = std::find_if(m_kinds.begin(), m_kinds.end(),
                         [&](const TLeftOut &k) { return k.Kind == kind && k.File == file; });
  if (it == m_kinds.end()) {
    m_kinds.push_back({kind, file, level, 0, 0});
    it = m_kinds.end() - 1;
  }
  ++it->Count;
  if (it->Kept >= kMaxPerKind)
    return;
  ++it->Kept;
  m_findings.push_back({level, file, where, text});
}

namespace {

std::string line(TCheckFinding::Severity level, const std::string &file, const std::string &where,
                 const std::string &text) {
  return std::string(level == TCheckFinding::Error ? "error: " : "warning: ") + file +
         (where.empty() ? "" : ", " + where) + ": " + text + "\n";
}

} // namespace

// Kept findings come first, in the order they were added, then one line for each kind that lost
// findings, in the order the kinds first appeared.
std::string TDiscCheckReport::Text() const {
  std::string out;
  for (const TCheckFinding &f : m_findings)
    out += line(f.Level, f.File, f.Where, f.Text);
  for (const TLeftOut &k : m_kinds)
    if (k.Count > k.Kept)
      out += line(k.Level, k.File, "",
                  std::to_string(k.Count - k.Kept) + " more of the same kind (" + k.Kind + ")");
  return out + Summary() + "\n";
}

std::string TDiscCheckReport::Summary() const {
  return std::to_string(m_errors) + (m_errors == 1 ? " error, " : " errors, ") + std::to_string(m_warnings) +
         (m_warnings == 1 ? " warning" : " warnings");
}

// Only kept findings are searched.
bool TDiscCheckReport::Mentions(const std::string &words) const {
  return std::any_of(m_findings.begin(), m_findings.end(),
                     [&](const TCheckFinding &f) { return f.Text.find(words) != std::string::npos; });
}

TDiscCheckReport CheckDisc(const std::filesystem::path &disc, const std::function<bool(double)> &progress) {
  TDiscCheckReport report;
  std::string error;
  std::unique_ptr<TDiscSource> source = TDiscSource::Open(disc, error);
  if (!source) {
    report.Error("open", disc.filename().string(), "", error);
    return report;
  }
  const std::vector<TVobSetPlan> plans = CheckIfoFiles(*source, report);
  uint64_t total = 0, done = 0;
  for (const TVobSetPlan &p : plans)
    total += p.Sectors * 2048;
  const auto step = [&](uint64_t bytes) {
    // Without a callback the scan always continues; a plan total of 0 reports 1.0 instead of
    // dividing by zero.
    return !progress || progress(total ? double(bytes) / double(total) : 1.0);
  };
  for (const TVobSetPlan &p : plans)
    if (!ScanVobSet(*source, p, report, done, step)) {
      // The stop is itself an error finding, so it also counts in the summary.
      report.Error("stopped", disc.filename().string(), "", "the check was stopped before its end");
      break;
    }
  return report;
}
