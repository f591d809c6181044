#pragma once

// The one log of the application: keeps every message of the run in memory (newest first),
// mirrors them continuously into a crash-log file (one line appended per entry, oldest first),
// writes a log file at the end of the run and optionally echoes each entry to a stream or
// file. Entries may come from any thread; they are added on the thread that created the log
// (queued invocations of its event loop).

#include "base/LoggingObject.h"

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

enum TLogFileMode : uint8_t {
  LFM_NORMAL = 0,
  LFM_DECORELOGFILE = 1,
  LFM_INCREMENTAL = 2,
};

// Raised by SaveToFile when neither the log file nor its fallback in the current folder can
// be written.
class ELogFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// One log entry.
struct TLoggedEvent {
  std::string Text; // already formatted
  double Time = 0;  // days since 1899-12-30, local time
  TSeverity Severity = EVT_INFO;
  int32_t Index = 0; // entries the log held when this one was added; tie-break of every sort
};

// Local date-time <-> days since 1899-12-30 (the log's time unit).
double LogTimeNow();
double LogTimeFromDateTime(const QDateTime &dt);
QDateTime DateTimeFromLogTime(double t);

class TLog : public QObject {
  Q_OBJECT
public:
  using TCloseEvent = std::function<void(TLog *sender)>;
  using TLogAddEvent = std::function<void(TLog *sender, TSeverity severity, const std::string &text)>;
  using TEchoEvent = std::function<void(const TLoggedEvent &entry, const QString &line)>;

  // logFolder: where the log and the crash log live; empty = the folder "Qiv" in the user's
  // application-data folder. The folder is created.
  explicit TLog(const QString &logFolder = QString(), QObject *parent = nullptr);
  ~TLog() override;

  // --- adding entries (any thread) ---
  void Info(const std::string &text) { AddEntry(nullptr, EVT_INFO, text); }
  void Warning(const std::string &text) { AddEntry(nullptr, EVT_WARNING, text); }
  void Error(const std::string &text) { AddEntry(nullptr, EVT_ERROR, text); }
  template <typename... A> void InfoFmt(const std::string &fmt, A &&...args) {
    AddEntryFmt(nullptr, EVT_INFO, fmt, MakeLogArgs(std::forward<A>(args)...));
  }
  template <typename... A> void WarningFmt(const std::string &fmt, A &&...args) {
    AddEntryFmt(nullptr, EVT_WARNING, fmt, MakeLogArgs(std::forward<A>(args)...));
  }
  template <typename... A> void ErrorFmt(const std::string &fmt, A &&...args) {
    AddEntryFmt(nullptr, EVT_ERROR, fmt, MakeLogArgs(std::forward<A>(args)...));
  }
  // "[X] " + text when state is true, else "[ ] " + text (info).
  void Check(const std::string &text, bool state);
  // Sender is ignored.
  void AddEntry(const void *sender, TSeverity severity, const std::string &text);
  void AddEntryFmt(const void *sender, TSeverity severity, const std::string &fmt, const TLogArgs &args);
  // The handler for every TLoggingObject::OnLog and the engines' hooks.
  TLogEvent Handler() {
    return [this](const void *s, TSeverity sev, const std::string &fmt, const TLogArgs &args) {
      AddEntryFmt(s, sev, fmt, args);
    };
  }
  // System description entries: OS, executable, version, languages.
  void LogSystemInfo();
  // "Exception %s - %s" with the exception's type and message (error).
  void LogException(const std::exception &e);

  // --- owner thread only ---
  // Writes the log file by LogFileMode; deletes the crash log when CrashLog is set. A failure
  // retries once under the bare file name in the current folder; a second failure raises
  // ELogFileError.
  void SaveToFile(const QString &fileName);
  // Renders the entries sorted by order (0 newest first, 1 oldest first, 2 severity ascending,
  // 3 severity descending, 4 text) and filtered, inserted ahead of what strings held; with
  // maxLines > 0 strings is cut to max(maxLines, Count()) lines. Returns the lines written.
  int GetLines(QStringList &strings, TSeveritySet filter, int maxLines, int order) const;
  int Count() const { return int(m_entries.size()); }
  // Newest first.
  const TLoggedEvent &Events(int index) const { return *m_entries.at(size_t(index)); }

  // Echo: every entry added (on the owner thread) is also handed to the echo as a log-file
  // line, in the order added.
  void SetEcho(TEchoEvent echo) { m_echo = std::move(echo); }
  // Echo into a stream (flushed after each line); nullptr stops it.
  void SetEchoStream(std::ostream *out);
  // Echo into a file, created or replaced; false (and nothing echoed) when it cannot be opened.
  bool SetEchoFile(const QString &path);

  // --- properties ---
  const std::string &LastLogEntry() const { return m_lastLogEntry; }
  TSeverity LastLogSeverity() const { return m_lastLogSeverity; }
  QString DateFormat() const { return m_dateFormat; }
  void SetDateFormat(const QString &f) { m_dateFormat = f; }
  int LogSize() const { return m_logSize; }
  void SetLogSize(int n) { m_logSize = n; }
  TSeveritySet Filter() const { return m_filter; }
  void SetFilter(TSeveritySet f) { m_filter = f; }
  bool CrashLog() const { return m_crashLog; }
  // Turning the crash log off closes it; turned on again, it is rewritten with every entry.
  void SetCrashLog(bool on);
  QString LogFileName() const { return m_logFileName; }
  void SetLogFileName(const QString &n) { m_logFileName = n; }
  TLogFileMode LogFileMode() const { return m_logFileMode; }
  void SetLogFileMode(TLogFileMode m) { m_logFileMode = m; }
  int LogFileSize() const { return m_logFileSize; }
  void SetLogFileSize(int n) { m_logFileSize = n; }
  TSeveritySet LogFileFilter() const { return m_logFileFilter; }
  void SetLogFileFilter(TSeveritySet f) { m_logFileFilter = f; }
  bool Autosave() const { return m_autosave; }
  void SetAutosave(bool on) { m_autosave = on; }
  QString CrashLogFileName() const { return m_crashLogFileName; }
  // The crash log an earlier run left (it did not end normally), kept as
  // "<program>_crash_previous.log" in the log folder; empty when that run ended normally.
  QString PreviousCrashLog() const { return m_previousCrashLog; }
  QString LogFolder() const { return m_logFolder; }
  const QString &OsDescription() const { return m_osDescription; }

  TCloseEvent OnCloseWithInfo, OnCloseWithWarning, OnCloseWithError, OnCloseWithCritical;
  TLogAddEvent OnLogEntryAdded;

signals:
  // After each entry is added on the owner thread (for views).
  void entryAdded(int severity, const QString &text);

private:
  void addOnOwnerThread(TSeverity severity, const std::string &text);
  // Appends the entry to the crash log, opening it (with the entries so far) when needed.
  void updateCrashLog(const TLoggedEvent &added);
  bool writeCrashLine(const TLoggedEvent &e);
  QString formatLine(const TLoggedEvent &e) const;

  std::deque<std::unique_ptr<TLoggedEvent>> m_entries; // newest at the front
  std::string m_lastLogEntry;
  TSeverity m_lastLogSeverity = EVT_INFO;
  QString m_dateFormat = QStringLiteral("hh:mm:ss");
  int m_logSize = 0;
  TSeveritySet m_filter = kAllSeverities;
  bool m_crashLog = true;
  QString m_logFolder;
  QString m_logFileName;
  QString m_crashLogFileName;
  QString m_previousCrashLog;
  TLogFileMode m_logFileMode = LFM_NORMAL;
  int m_logFileSize = 0;
  TSeveritySet m_logFileFilter = kAllSeverities;
  bool m_autosave = true;
  bool m_seenInfo = false, m_seenWarning = false, m_seenError = false, m_seenCritical = false;
  bool m_crashLogDisabled = false;
  bool m_failureReported = false;
  QString m_osDescription;
  TEchoEvent m_echo;
  std::shared_ptr<QFile> m_echoFile;
  std::unique_ptr<QFile> m_crashFile; // open while entries are appended to it
};
