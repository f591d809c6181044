#pragma once

// The compliance check of a finished DVD-Video disc, a disc folder or an ISO image of one:
// what a player relies on beyond what the folder check before writing looks at. The IFO
// files against their BUP copies and against the files' real positions; the cell, VOBU and
// time tables against the VOBs; every NAV pack against the VOBU address map and the cells;
// the mux rate, the GOP lengths and the sub-picture unit sizes of the packs; the stream
// attributes of the IFO files against the streams found in the VOBs.
//
// The VOBs are read once, front to back, in pieces of a few hundred kilobytes: memory stays
// flat in the disc's size.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct TCheckFinding {
  enum Severity { Error, Warning };
  Severity Level = Error;
  std::string File;  // "VTS_01_1.VOB", "VIDEO_TS.IFO"
  std::string Where; // "sector 1234", "byte 0x204"; empty when the whole file is meant
  std::string Text;  // what is wrong
};

class TDiscCheckReport {
public:
  // Adds a finding. Of one kind of finding (`kind`, e.g. "nav-lbn") in one file set, only
  // the first kMaxPerKind are kept; the rest are counted and summed up in one line, so that
  // a fault repeated in every pack does not bury the report.
  void Add(TCheckFinding::Severity level, const std::string &kind, const std::string &file,
           const std::string &where, const std::string &text);
  void Error(const std::string &kind, const std::string &file, const std::string &where,
             const std::string &text) {
    Add(TCheckFinding::Error, kind, file, where, text);
  }
  void Warning(const std::string &kind, const std::string &file, const std::string &where,
               const std::string &text) {
    Add(TCheckFinding::Warning, kind, file, where, text);
  }

  const std::vector<TCheckFinding> &Findings() const { return m_findings; }
  int Errors() const { return m_errors; }
  int Warnings() const { return m_warnings; }
  // One line per finding ("error: VTS_01_1.VOB, sector 1234: …"), the lines of findings left
  // out, and the summary line "N errors, M warnings".
  std::string Text() const;
  std::string Summary() const;
  // True when some finding's text holds `words` (for callers that look for one fault).
  bool Mentions(const std::string &words) const;

  static constexpr int kMaxPerKind = 20;

private:
  std::vector<TCheckFinding> m_findings;
  struct TLeftOut {
    std::string Kind, File;
    TCheckFinding::Severity Level;
    int Count = 0;
    int Kept = 0;
  };
  std::vector<TLeftOut> m_kinds;
  int m_errors = 0, m_warnings = 0;
};

// Checks the disc folder (the folder holding VIDEO_TS, or VIDEO_TS itself) or ISO image
// `disc`. `progress`, when given, is called with the share of the VOB bytes read so far
// (0..1); it returns false to stop the check (the report then says it was stopped).
TDiscCheckReport CheckDisc(const std::filesystem::path &disc,
                           const std::function<bool(double)> &progress = {});
