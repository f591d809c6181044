/*
 * Keeps the application's log. Each entry, from any thread, is moved to the owning thread, stamped
 * with a fractional day count and pushed to the front of an in-memory deque. It is then echoed,
 * mirrored into the crash-log file and announced by signal and callback. The crash log is opened
 * by the first entry after construction or re-enabling and gets one flushed line per entry until a
 * save deletes it, so one found at start marks a run that did not end normally. At destruction a
 * closing entry is added, the log file is written when autosave is on, and a close callback fires
 * for each severity seen.
 */
#include "components/Logger.h"

#include "base/Assert.h"
#include "components/VersionInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <typeinfo>
#include <vector>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#endif

namespace {

// Day zero of log time: noon two days after this date is 2.5.
const QDate kLogEpoch(1899, 12, 30);
constexpr double kMsPerDay = 86'400'000.0;

// Every severity but EVT_DEBUG: what the crash log keeps.
constexpr TSeveritySet kCrashLogFilter = 0x00FF;

// These two lines bracket each run: the constructor logs the first and the destructor the second.
const char *const kSessionStarted = "******************** Report session started ********************";
const char *const kSessionClosed = "******************** Report session closed *********************";

// Writes the lines, replacing the file; false when the file cannot be written completely.
bool writeLines(const QString &path, const QStringList &lines) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  for (const QString &l : lines) {
    // Each line is written as UTF-8 with a bare newline; a short write stops at once and leaves a
    // partial file.
    const QByteArray b = l.toUtf8() + '\n';
    if (f.write(b) != b.size())
      return false;
  }
  f.close();
  // close() flushes the buffer, so errors that only appear on flushing are caught here.
  return f.error() == QFileDevice::NoError;
}

// Appends to lines instead of replacing them; a missing or unreadable file returns false and
// leaves lines as they were.
bool readLines(const QString &path, QStringList &lines) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return false;
  while (!f.atEnd()) {
    QByteArray l = f.readLine();
    // Both LF and CRLF endings are stripped, so files with either ending read back as the same
    // lines.
    while (l.endsWith('\n') || l.endsWith('\r'))
      l.chop(1);
    lines.append(QString::fromUtf8(l));
  }
  return true;
}

// Difference of two log times in whole milliseconds, truncated toward zero to 32 bits.
int32_t msDiff(double a, double b) {
  // Differences under a millisecond truncate to 0, which the sort treats as equal times: entries
  // 0.4 ms apart are ordered by Index.
  const double d = std::trunc((a - b) * kMsPerDay);
  return int32_t(int64_t(d));
}

QString exeFileName() {
  if (QCoreApplication::instance()) {
    const QString n = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (!n.isEmpty())
      return n;
  }
  // Without an application object or file name a fixed name is used, so the log file names are
  // never empty.
  return QStringLiteral("vidorra");
}

// The file name with its extension (the part after the last dot) replaced by ext.
QString replaceExtension(const QString &name, const QString &ext) {
  const QFileInfo fi(name);
  // A name without a suffix is kept whole and gets ext appended; "a.b.exe" loses only ".exe" and
  // becomes "a.b.log".
  const QString base = fi.suffix().isEmpty() ? fi.fileName() : fi.completeBaseName();
  return base + ext;
}

QString describeOs() {
  return QStringLiteral("%1 (%2 %3, %4)")
      .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
           QSysInfo::currentCpuArchitecture());
}

// Gives the BCP 47 name, then the language, with the territory in brackets when the locale has
// one, e.g. "en-US - English (United States)".
std::string describeLanguage(const QLocale &loc) {
  QString name = QLocale::languageToString(loc.language());
  if (loc.territory() != QLocale::AnyTerritory)
    name += QStringLiteral(" (%1)").arg(QLocale::territoryToString(loc.territory()));
  return FormatLogText("%s - %s", MakeLogArgs(loc.bcp47Name().toStdString(), name.toStdString()));
}

std::string typeName(const std::exception &e) {
  const char *raw = typeid(e).name();
#if __has_include(<cxxabi.h>)
  int status = 0;
  // The demangler allocates with malloc; the buffer is freed on both the success and the failure
  // path, and freeing null is allowed.
  char *dem = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  if (dem && status == 0) {
    std::string s(dem);
    std::free(dem);
    return s;
  }
  std::free(dem);
#endif
  // Without the demangler, or when it fails, the raw type name is logged.
  return raw;
}

} // namespace

double LogTimeFromDateTime(const QDateTime &dt) {
  // Whole days since the epoch plus the time of day as a fraction: 06:00 adds 0.25.
  return double(kLogEpoch.daysTo(dt.date())) + double(dt.time().msecsSinceStartOfDay()) / kMsPerDay;
}

double LogTimeNow() {
  return LogTimeFromDateTime(QDateTime::currentDateTime());
}

QDateTime DateTimeFromLogTime(double t) {
  const double day = std::floor(t);
  // Rounding to the millisecond can reach a full day: a fraction of 0.9999999999 gives 86400000
  // ms, which becomes 00:00 of the next day.
  int ms = int(std::llround((t - day) * kMsPerDay));
  QDate date = kLogEpoch.addDays(qint64(day));
  if (ms >= int(kMsPerDay)) {
    ms -= int(kMsPerDay);
    date = date.addDays(1);
  }
  return QDateTime(date, QTime::fromMSecsSinceStartOfDay(ms));
}

TLog::TLog(const QString &logFolder, QObject *parent) : QObject(parent) {
  m_logFolder = logFolder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                          QStringLiteral("/Qiv")
                                    : logFolder;
  const QString exe = exeFileName();
  m_logFileName = m_logFolder + QLatin1Char('/') + replaceExtension(exe, QStringLiteral(".log"));
  m_crashLogFileName = m_logFolder + QLatin1Char('/') + replaceExtension(exe, QStringLiteral("_crash.log"));
  // The folder must exist before the old crash log is renamed below or a new one is opened by the
  // first entry.
  QDir().mkpath(m_logFolder);
  // A crash log at start is what a run that did not end normally left: it is kept beside
  // under another name before this run's first entry replaces it.
  if (QFile::exists(m_crashLogFileName)) {
    const QString previous =
        m_logFolder + QLatin1Char('/') + replaceExtension(exe, QStringLiteral("_crash_previous.log"));
    // QFile::rename does not replace an existing file, so the older copy is removed first; if the
    // rename still fails, PreviousCrashLog stays empty.
    QFile::remove(previous);
    if (QFile::rename(m_crashLogFileName, previous))
      m_previousCrashLog = previous;
  }
  m_osDescription = describeOs();
  // Added last: this first entry opens the crash log with truncation, which is why the old one was
  // moved away above.
  Info(kSessionStarted);
}

TLog::~TLog() {
  // Added directly: through AddEntry on another thread it would be queued, and queued calls to a
  // destroyed log are dropped.
  addOnOwnerThread(EVT_INFO, kSessionClosed);
  if (m_autosave) {
    try {
      // Saving also closes and deletes the crash log when it is on, so a normal end leaves none
      // for the next start to keep.
      SaveToFile(m_logFileName);
    } catch (const std::exception &ex) {
      // The log itself is going away: standard error is the last place to say it.
      std::fprintf(stderr, "%s\n", ex.what());
    }
  }
  // Each callback fires at most once, after the save, for a severity logged at least once during
  // the run.
  if (m_seenInfo && OnCloseWithInfo)
    OnCloseWithInfo(this);
  if (m_seenWarning && OnCloseWithWarning)
    OnCloseWithWarning(this);
  if (m_seenError && OnCloseWithError)
    OnCloseWithError(this);
  if (m_seenCritical && OnCloseWithCritical)
    OnCloseWithCritical(this);
}

void TLog::Check(const std::string &text, bool state) {
  Info((state ? "[X] " : "[ ] ") + text);
}

void TLog::AddEntryFmt(const void *sender, TSeverity severity, const std::string &fmt, const TLogArgs &args) {
  AddEntry(sender, severity, FormatLogText(fmt, args));
}

void TLog::AddEntry(const void *, TSeverity severity, const std::string &text) {
  if (QThread::currentThread() != thread()) {
    // Another thread only hands over a copy of its text; the owner thread adds it when it
    // processes its events. Calls still queued when the log is destroyed are dropped.
    QMetaObject::invokeMethod(
        this, [this, severity, copy = text] { addOnOwnerThread(severity, copy); }, Qt::QueuedConnection);
    return;
  }
  addOnOwnerThread(severity, text);
}

void TLog::addOnOwnerThread(TSeverity severity, const std::string &text) {
  auto entry = std::make_unique<TLoggedEvent>();
  entry->Text = text;
  entry->Time = LogTimeNow();
  entry->Severity = severity;
  // Index equals the number of entries before this one: the first is 0 and each later one is one
  // higher.
  entry->Index = int32_t(m_entries.size());
  m_lastLogEntry = text;
  m_lastLogSeverity = severity;
  // New entries go to the front, which keeps m_entries newest first for Events and the default
  // sort.
  m_entries.push_front(std::move(entry));
  const TLoggedEvent &added = *m_entries.front();
  // The echo gets the same rendered line the log file would hold.
  if (m_echo)
    m_echo(added, formatLine(added));

  // The crash log is written before the signal and callback, so it already holds the entry when
  // handlers run.
  updateCrashLog(added);

  emit entryAdded(int(severity), QString::fromStdString(text));
  if (OnLogEntryAdded)
    OnLogEntryAdded(this, m_lastLogSeverity, m_lastLogEntry);
  // Only these four severities set a close flag; any other, such as EVT_DEBUG, falls to the
  // default.
  switch (severity) {
  case EVT_INFO:
    m_seenInfo = true;
    break;
  case EVT_WARNING:
    m_seenWarning = true;
    break;
  case EVT_ERROR:
    m_seenError = true;
    break;
  case EVT_CRITICAL:
    m_seenCritical = true;
    break;
  default:
    break;
  }
}

void TLog::SetCrashLog(bool on) {
  m_crashLog = on;
  if (!on)
    m_crashFile.reset();
}

bool TLog::writeCrashLine(const TLoggedEvent &e) {
  // Severities outside the crash filter are skipped but count as written, so they never disable
  // the crash log.
  if (!(kCrashLogFilter & severityBit(e.Severity)))
    return true;
  const QByteArray b = formatLine(e).toUtf8() + '\n';
  return m_crashFile->write(b) == b.size();
}

void TLog::updateCrashLog(const TLoggedEvent &added) {
  if (!m_crashLog || m_crashLogDisabled)
    return;
  bool ok = true;
  if (!m_crashFile) {
    // A new crash log starts with every entry so far, oldest first (the new one included).
    m_crashFile = std::make_unique<QFile>(m_crashLogFileName);
    ok = m_crashFile->open(QIODevice::WriteOnly | QIODevice::Truncate);
    // The deque is walked from the back, so the file is oldest first, like the lines appended
    // later.
    for (auto e = m_entries.rbegin(); ok && e != m_entries.rend(); ++e)
      ok = writeCrashLine(**e);
  } else {
    ok = writeCrashLine(added);
  }
  // Flushed per entry: the file must hold everything up to a crash.
  if (ok && m_crashFile->flush())
    return;
  m_crashFile.reset();
  // Both flags are set before ErrorFmt: that error entry comes back through updateCrashLog, which
  // then returns at once instead of retrying the failed file.
  m_crashLogDisabled = true;
  if (!m_failureReported) {
    m_failureReported = true;
    ErrorFmt("Log file can't be saved on disk. Please select a different location - Current \"%s\"",
             m_crashLogFileName.toStdString());
  }
}

QString TLog::formatLine(const TLoggedEvent &e) const {
  const QLocale loc = QLocale::system();
  const QDateTime dt = DateTimeFromLogTime(e.Time);
  // Date in the system locale's short format; the time is added only when it is not exactly
  // midnight.
  QString when = loc.toString(dt.date(), QLocale::ShortFormat);
  if (dt.time().msecsSinceStartOfDay() != 0) {
    // The locale's long time format without its time-zone part.
    QString tf = loc.timeFormat(QLocale::LongFormat);
    // Every 't' is removed, which drops the time-zone field of a format such as "HH:mm:ss t".
    tf.remove(QLatin1Char('t'));
    when += QLatin1Char(' ') + loc.toString(dt.time(), tf.trimmed());
  }
  // Three tab-separated fields: date and time, severity name, entry text.
  return when + QLatin1Char('\t') + QLatin1String(SeverityName(e.Severity)) + QLatin1Char('\t') +
         QString::fromStdString(e.Text);
}

int TLog::GetLines(QStringList &strings, TSeveritySet filter, int maxLines, int order) const {
  VID_ASSERT(QThread::currentThread() == thread());
  // Pointers are sorted so m_entries stays untouched.
  std::vector<const TLoggedEvent *> sorted;
  sorted.reserve(m_entries.size());
  for (const auto &e : m_entries)
    sorted.push_back(e.get());
  // Each order breaks ties by Index, so equal keys keep the order added, or its reverse for orders
  // 0 and 3.
  auto less = [order](const TLoggedEvent *a, const TLoggedEvent *b) {
    switch (order) {
    case 1: {
      const int32_t d = msDiff(a->Time, b->Time);
      return d != 0 ? d < 0 : a->Index < b->Index;
    }
    case 2:
      return a->Severity != b->Severity ? a->Severity < b->Severity : a->Index < b->Index;
    case 3:
      return a->Severity != b->Severity ? a->Severity > b->Severity : a->Index > b->Index;
    case 4: {
      const int c = QString::compare(QString::fromStdString(a->Text), QString::fromStdString(b->Text),
                                     Qt::CaseInsensitive);
      return c != 0 ? c < 0 : a->Index < b->Index;
    }
    default: {
      const int32_t d = msDiff(a->Time, b->Time);
      return d != 0 ? d > 0 : a->Index > b->Index;
    }
    }
  };
  std::stable_sort(sorted.begin(), sorted.end(), less);
  int count = 0;
  for (const TLoggedEvent *e : sorted) {
    // The filter is applied after sorting; count holds only the lines that passed it.
    if (!(filter & severityBit(e->Severity)))
      continue;
    // Inserting at count puts each line after the previous one but ahead of everything strings
    // held before, which the incremental mode relies on.
    strings.insert(count, formatLine(*e));
    ++count;
  }
  if (maxLines > 0) {
    const int limit = std::max(maxLines, Count());
    while (strings.size() > limit)
      strings.removeLast();
  }
  return count;
}

void TLog::SaveToFile(const QString &fileName) {
  if (fileName.isEmpty() || m_entries.empty())
    return;
  VID_ASSERT(QThread::currentThread() == thread());
  const QString normalized = QDir::fromNativeSeparators(fileName);
  // Split at the last slash: "logs/app.log" gives folder "logs", a bare "app.log" uses the log
  // folder, and "/app.log" the root.
  const int slash = normalized.lastIndexOf(QLatin1Char('/'));
  QString folder = slash < 0 ? QString() : normalized.left(slash);
  // Trailing slashes are dropped: "a//b.log" gives folder "a".
  while (folder.endsWith(QLatin1Char('/')))
    folder.chop(1);
  if (folder.isEmpty())
    folder = slash == 0 ? QStringLiteral("/") : m_logFolder;
  const QString name = normalized.mid(slash + 1);
  QDir().mkpath(folder);
  // The crash log is closed and deleted before writing; a later entry would reopen it with every
  // entry, since the crash-log flag stays on.
  if (m_crashLog) {
    m_crashFile.reset();
    QFile::remove(m_crashLogFileName);
  }

  QStringList lines;
  QString target = QDir(folder).filePath(name);
  switch (m_logFileMode) {
  case LFM_DECORELOGFILE:
    // The save time joins the name: "app.log" becomes "app_dd-MM-yy_hh-mm-ss.log" filled with the
    // current values.
    target = QDir(folder).filePath(replaceExtension(
        name, QLatin1Char('_') + QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yy_hh-mm-ss")) +
                  QStringLiteral(".log")));
    GetLines(lines, m_logFileFilter, m_logFileSize, 0);
    break;
  case LFM_INCREMENTAL:
    // This run's lines go on top, newest first, then two empty lines, then earlier runs.
    readLines(target, lines);
    lines.insert(0, QString());
    lines.insert(0, QString());
    GetLines(lines, m_logFileFilter, m_logFileSize, 0);
    break;
  default:
    GetLines(lines, m_logFileFilter, m_logFileSize, 0);
    break;
  }
  if (writeLines(target, lines))
    return;
  // The fallback keeps only the bare name, in the process's current folder.
  const QString fallback = QDir::current().filePath(name);
  if (!writeLines(fallback, lines))
    throw ELogFileError("Log file can't be saved: \"" + target.toStdString() + "\"");
}

void TLog::LogSystemInfo() {
  Info("OS : " + m_osDescription.toStdString());
  const QString exe = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
  // The path is cut to 260 characters before logging.
  InfoFmt("ExeName : \"%s\"", exe.left(260).toStdString());
  InfoFmt("Version %s", ProgramVersion().toStdString());
  // The session's default language (LANG) and the user's effective one.
  const QString lang = qEnvironmentVariable("LANG");
  // LANG's encoding suffix is dropped before parsing: "en_US.UTF-8" becomes "en_US"; without LANG
  // the C locale is described.
  const QLocale systemLocale = lang.isEmpty() ? QLocale::c() : QLocale(lang.section(QLatin1Char('.'), 0, 0));
  InfoFmt("System default language : %s", describeLanguage(systemLocale));
  InfoFmt("User default language : %s", describeLanguage(QLocale::system()));
}

void TLog::LogException(const std::exception &e) {
  ErrorFmt("Exception %s - %s", typeName(e), std::string(e.what()));
}

void TLog::SetEchoStream(std::ostream *out) {
  // Any echo file is released first; only the stream's pointer is kept, so the caller's stream
  // must outlive the echo.
  m_echoFile.reset();
  if (!out) {
    m_echo = nullptr;
    return;
  }
  m_echo = [out](const TLoggedEvent &, const QString &line) {
    *out << line.toStdString() << '\n' << std::flush;
  };
}

bool TLog::SetEchoFile(const QString &path) {
  auto f = std::make_shared<QFile>(path);
  // On failure the echo that was set before is left as it was.
  if (!f->open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  // m_echoFile owns the file while the lambda uses a raw pointer, keeping it open until
  // SetEchoStream or another SetEchoFile replaces it.
  m_echoFile = f;
  QFile *raw = f.get();
  m_echo = [raw](const TLoggedEvent &, const QString &line) {
    raw->write(line.toUtf8() + '\n');
    raw->flush();
  };
  return true;
}
