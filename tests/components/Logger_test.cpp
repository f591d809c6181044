/*
 * Tests the logging component through what it shows from outside: the in-memory entry list, kept
 * newest first; the crash log, appended to as entries arrive; saved files in plain, decorated and
 * incremental modes; echo targets; and the close callbacks. Each test builds its own TLog in a
 * folder inside a fresh temporary directory, and most turn autosave off so that destruction writes
 * nothing. Entries made on other threads reach the log only when the owning thread processes
 * events, which is why a QCoreApplication must exist. Rendered lines are tab-separated fields that
 * the fixture helpers split apart.
 */
#include "components/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

// Readable failure output for Qt strings.
void PrintTo(const QString &s, std::ostream *os) {
  *os << '"' << s.toStdString() << '"';
}

namespace {

// QCoreApplication keeps references to argc and argv for its whole life, so they live at namespace
// scope rather than as locals of SetUp.
int g_argc = 1;
char g_arg0[] = "vidorra_logger_test";
char *g_argv[] = {g_arg0, nullptr};

class LogTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Qt allows one application object per process, so one is made only when none exists; it is
    // destroyed with this fixture.
    if (!QCoreApplication::instance())
      m_app = std::make_unique<QCoreApplication>(g_argc, g_argv);
    ASSERT_TRUE(m_tmp.isValid());
    // This subfolder does not exist yet, so TLog has to create it before it can write anything
    // there.
    m_folder = m_tmp.path() + "/Qiv";
  }

  // Text, severity name and text of a rendered line (date and time come first).
  static QStringList parts(const QString &line) { return line.split('\t'); }
  // Empty lines map to empty texts, so the blank separators in incremental files keep their place
  // when lists are compared.
  static QStringList texts(const QStringList &lines) {
    QStringList out;
    for (const QString &l : lines)
      out << (l.isEmpty() ? QString() : parts(l).value(2));
    return out;
  }
  // A missing or unreadable file gives an empty list. The empty piece after a final newline is
  // dropped, so a file of N terminated lines gives N items.
  static QStringList fileLines(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
      return {};
    QStringList out = QString::fromUtf8(f.readAll()).split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
      out.removeLast();
    return out;
  }

  std::unique_ptr<QCoreApplication> m_app;
  QTemporaryDir m_tmp;
  QString m_folder;
};

// TLog adds these banners itself, the first on construction and the second on close; both are 64
// characters wide.
const QString kStarted = "******************** Report session started ********************";
const QString kClosed = "******************** Report session closed *********************";

// An empty subclass, used only to get an object whose Log, LogFmt and OnLog come from
// TLoggingObject.
class Reporter : public TLoggingObject {};

} // namespace

// A new log holds only the start banner. Events(i) counts back from the newest entry, while Index
// counts up from the oldest, so with 8 entries Events(i).Index is 7 - i.
TEST_F(LogTest, EntriesAreKeptNewestFirstWithTheirIndexAndSeverity) {
  TLog log(m_folder);
  log.SetAutosave(false);
  ASSERT_EQ(log.Count(), 1);
  EXPECT_EQ(log.Events(0).Text, kStarted.toStdString());

  log.Warning("50% done"); // stored as given
  log.ErrorFmt("%d of %s", 3, "four");
  // Check adds an info entry, prefixed "[X] " when the condition is true and "[ ] " when it is
  // false.
  log.Check("Include Menu", true);
  log.Check("Loop", false);
  Reporter r;
  r.OnLog = log.Handler();
  r.Log(EVT_CRITICAL, "50% done");   // fails to format: stored unchanged
  r.Log(EVT_DEBUG, "100%% sure");    // a doubled percent sign becomes one
  r.LogFmt(EVT_FILE, "0x%.8x", 255); // any severity

  const char *expected[] = {"0x000000ff",       "100% sure", "50% done", "[ ] Loop",
                            "[X] Include Menu", "3 of four", "50% done"};
  const TSeverity sev[] = {EVT_FILE, EVT_DEBUG, EVT_CRITICAL, EVT_INFO, EVT_INFO, EVT_ERROR, EVT_WARNING};
  ASSERT_EQ(log.Count(), 8);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(log.Events(i).Text, expected[i]);
    EXPECT_EQ(log.Events(i).Severity, sev[i]);
    EXPECT_EQ(log.Events(i).Index, 7 - i);
  }
  EXPECT_EQ(log.LastLogEntry(), "0x000000ff");
  EXPECT_EQ(log.LastLogSeverity(), EVT_FILE);
  // The stored time converts back to a QDateTime; a margin of one minute allows for a slow run.
  const QDateTime t = DateTimeFromLogTime(log.Events(0).Time);
  EXPECT_LE(std::llabs(t.msecsTo(QDateTime::currentDateTime())), 60'000);
}

// An entry added from another thread is queued instead of stored. Until the owner processes
// events, the count, the last entry, the added callback and the crash log see only the owner's own
// entry.
TEST_F(LogTest, EntriesFromOtherThreadsArriveWhenTheOwnerProcessesEvents) {
  TLog log(m_folder);
  log.SetAutosave(false);
  int added = 0;
  log.OnLogEntryAdded = [&](TLog *, TSeverity, const std::string &) { ++added; };
  Reporter r;
  r.OnLog = log.Handler();
  std::thread worker([&] {
    log.Warning("from worker 1");
    r.LogFmt(EVT_ERROR, "from worker %d", 2);
  });
  worker.join();
  log.Info("owner");
  EXPECT_EQ(log.Count(), 2);
  EXPECT_EQ(log.LastLogEntry(), "owner");
  EXPECT_EQ(added, 1);
  EXPECT_FALSE(fileLines(log.CrashLogFileName()).join('\n').contains("worker"));

  // Queued entries are delivered here in the order they were posted, so the worker's second entry
  // ends up newest. Each delivered entry fires OnLogEntryAdded once and reaches the crash log.
  QCoreApplication::processEvents();
  ASSERT_EQ(log.Count(), 4);
  EXPECT_EQ(log.Events(0).Text, "from worker 2");
  EXPECT_EQ(log.Events(0).Severity, EVT_ERROR);
  EXPECT_EQ(log.Events(1).Text, "from worker 1");
  EXPECT_EQ(log.Events(1).Severity, EVT_WARNING);
  EXPECT_EQ(log.Events(2).Text, "owner");
  EXPECT_EQ(log.LastLogEntry(), "from worker 2");
  EXPECT_EQ(added, 3);
  EXPECT_TRUE(fileLines(log.CrashLogFileName()).join('\n').contains("from worker 2"));
}

// The worker posts an entry, and the log is destroyed before it can be delivered. Processing
// events afterwards must not touch the freed log; the test passes by not crashing.
TEST_F(LogTest, EntriesPostedToADestroyedLogAreDropped) {
  auto log = std::make_unique<TLog>(m_folder);
  log->SetAutosave(false);
  std::thread worker([&] { log->Info("late"); });
  worker.join();
  log.reset();
  QCoreApplication::processEvents(); // nothing left to deliver to
  SUCCEED();
}

TEST_F(LogTest, GetLinesSortsFiltersAndCuts) {
  TLog log(m_folder);
  log.SetAutosave(false);
  log.Warning("b warning");
  log.Error("C error");
  log.AddEntry(nullptr, EVT_DEBUG, "a debug");
  log.Warning("d warning");

  // Warnings and errors, oldest first, ahead of what the list held.
  QStringList lines{"kept 1", "kept 2"};
  // The return value counts only the matching entries: three, out of five in the log.
  EXPECT_EQ(log.GetLines(lines, severityBit(EVT_WARNING) | severityBit(EVT_ERROR), 0, 1), 3);
  EXPECT_EQ(texts(lines.mid(0, 3)), (QStringList{"b warning", "C error", "d warning"}));
  EXPECT_EQ(lines.mid(3), (QStringList{"kept 1", "kept 2"}));
  EXPECT_EQ(parts(lines[0]).value(1), "warning");
  EXPECT_EQ(parts(lines[1]).value(1), "error");

  struct {
    int order;
    QStringList expected;
  } orders[] = {
      {0, {"d warning", "a debug", "C error", "b warning", kStarted}},
      {1, {kStarted, "b warning", "C error", "a debug", "d warning"}},
      {2, {kStarted, "b warning", "d warning", "C error", "a debug"}},
      {3, {"a debug", "C error", "d warning", "b warning", kStarted}},
      {4, {kStarted, "a debug", "b warning", "C error", "d warning"}},
  };
  // Order 0 is newest first and 1 is oldest first. Order 2 groups entries by severity, keeping age
  // order within a group, and 3 is order 2 reversed. Order 4 sorts by text without regard to case,
  // so "C error" falls between "b warning" and "d warning".
  for (const auto &o : orders) {
    QStringList l;
    EXPECT_EQ(log.GetLines(l, kAllSeverities, 0, o.order), 5);
    EXPECT_EQ(texts(l), o.expected) << o.order;
  }
  QStringList misc;
  // A debug entry renders with the severity name "misc", not "debug".
  log.GetLines(misc, severityBit(EVT_DEBUG), 0, 0);
  EXPECT_EQ(parts(misc.value(0)).value(1), "misc");

  // Cut to MaxLines, but never below the number of entries.
  QStringList many;
  for (int i = 0; i < 10; ++i)
    many << "old";
  // Five new lines go ahead of the ten old ones, giving 15, and the list is then cut to 7.
  log.GetLines(many, kAllSeverities, 7, 0);
  EXPECT_EQ(many.size(), 7);
  many.clear();
  for (int i = 0; i < 10; ++i)
    many << "old";
  // A limit of 2 is below the 5 lines just added, so only the old lines go and 5 remain.
  log.GetLines(many, kAllSeverities, 2, 0);
  EXPECT_EQ(many.size(), 5);
}

// The crash log lives in the log folder with a name ending in _crash.log. It is written as entries
// arrive, oldest first, and debug entries never reach it.
TEST_F(LogTest, CrashLogGetsOneLinePerEntryWithoutDebugEntries) {
  TLog log(m_folder);
  log.SetAutosave(false);
  EXPECT_TRUE(log.CrashLogFileName().startsWith(m_folder + "/"));
  EXPECT_TRUE(log.CrashLogFileName().endsWith("_crash.log"));
  log.Info("one");
  EXPECT_EQ(texts(fileLines(log.CrashLogFileName())), (QStringList{kStarted, "one"}));
  log.AddEntry(nullptr, EVT_DEBUG, "hidden");
  log.Warning("two");
  const QStringList twoLines = fileLines(log.CrashLogFileName());
  EXPECT_EQ(texts(twoLines), (QStringList{kStarted, "one", "two"}));
  EXPECT_EQ(parts(twoLines.value(2)).value(1), "warning");
  // Lines already written stay as they are: entries are appended, not the file rewritten.
  for (int i = 0; i < 500; ++i)
    log.Info("many " + std::to_string(i));
  const QStringList many = fileLines(log.CrashLogFileName());
  // 503 lines: the banner, "one", "two" and the 500 added in the loop; the debug entry is still
  // absent.
  ASSERT_EQ(many.size(), 503);
  EXPECT_EQ(many.mid(0, 3), twoLines);
  EXPECT_EQ(texts(many.mid(502)), QStringList{"many 499"});
  // While the crash log is off, "three" is kept in memory but not written.
  log.SetCrashLog(false);
  log.Info("three");
  EXPECT_EQ(fileLines(log.CrashLogFileName()).size(), 503);
  // Turned on again, the crash log is rewritten with every entry, the ones made while it was off too.
  log.SetCrashLog(true);
  log.Info("four");
  const QStringList again = texts(fileLines(log.CrashLogFileName()));
  // The 503 earlier lines plus "three" and "four". The debug entry stays out even when the whole
  // file is rewritten.
  ASSERT_EQ(again.size(), 505);
  EXPECT_EQ(again.mid(503), (QStringList{"three", "four"}));
}

TEST_F(LogTest, AnUnwritableCrashLogIsReportedOncePerRun) {
  // A plain file where the log folder should be: nothing can be created inside it.
  const QString blocker = m_tmp.path() + "/blocked";
  {
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  TLog log(blocker + "/Qiv");
  log.SetAutosave(false);
  log.Info("a");
  log.Info("b");
  // The failure entry must appear exactly once, with error severity, even though both "a" and "b"
  // try to write the crash log again.
  const std::string failure =
      "Log file can't be saved on disk. Please select a different location - Current \"" +
      log.CrashLogFileName().toStdString() + "\"";
  int failures = 0;
  for (int i = 0; i < log.Count(); ++i)
    if (log.Events(i).Text == failure) {
      ++failures;
      EXPECT_EQ(log.Events(i).Severity, EVT_ERROR);
    }
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(log.Count(), 4); // banner, failure, a, b
}

TEST_F(LogTest, SaveToFileWritesTheModesAndRemovesTheCrashLog) {
  const QString file = m_folder + "/sub/run.log";
  {
    TLog log(m_folder);
    log.SetAutosave(false);
    log.Info("normal");
    log.AddEntry(nullptr, EVT_DEBUG, "dbg");
    // Debug entries are left out of the saved file from here on; the crash log is not affected by
    // this filter.
    log.SetLogFileFilter(kAllSeverities & ~severityBit(EVT_DEBUG));
    ASSERT_TRUE(QFile::exists(log.CrashLogFileName()));
    // The save writes newest first, creates the missing "sub" folder and deletes the crash log.
    log.SaveToFile(file);
    EXPECT_FALSE(QFile::exists(log.CrashLogFileName()));
    EXPECT_EQ(texts(fileLines(file)), (QStringList{"normal", kStarted}));

    // Decorated mode saves as the base name followed by an underscore and two dash-separated
    // groups of three two-digit numbers; the regex below checks that shape.
    log.SetLogFileMode(LFM_DECORELOGFILE);
    log.SaveToFile(file);
    const QStringList decorated =
        QDir(m_folder + "/sub").entryList(QStringList{"run_*.log"}, QDir::Files, QDir::Name);
    ASSERT_EQ(decorated.size(), 1);
    EXPECT_TRUE(QRegularExpression("^run_\\d\\d-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.log$")
                    .match(decorated[0])
                    .hasMatch())
        << decorated[0].toStdString();
  }

  // Incremental: each run (written at destruction) goes on top, then two empty lines, then
  // what the file held (nothing on the first run).
  const QString inc = m_folder + "/inc.log";
  // Autosave stays on in this lambda, so each TLog writes its run when it goes out of scope at the
  // lambda's end.
  auto run = [&](QStringList msgs, int size) {
    TLog log(m_folder);
    log.SetLogFileName(inc);
    log.SetLogFileMode(LFM_INCREMENTAL);
    log.SetLogFileSize(size);
    for (const QString &m : msgs)
      log.Info(m.toStdString());
  };
  run({"r1 a", "r1 b"}, 0);
  run({"r2 a"}, 0);
  EXPECT_EQ(texts(fileLines(inc)),
            (QStringList{kClosed, "r2 a", kStarted, "", "", kClosed, "r1 b", "r1 a", kStarted, "", ""}));
  // The line limit cuts earlier runs, never the current one.
  run({"r3 a"}, 5);
  // A limit of 5 leaves room only for the current run's three lines and its two blank separators,
  // so both earlier runs go.
  EXPECT_EQ(texts(fileLines(inc)), (QStringList{kClosed, "r3 a", kStarted, "", ""}));
  run({"r4 a", "r4 b", "r4 c", "r4 d", "r4 e"}, 5);
  // Seven lines: the closing banner, five entries and the start banner. This run alone is over the
  // limit of 5 but is kept whole, while the previous run and even the blank separators are
  // dropped.
  EXPECT_EQ(fileLines(inc).size(), 7);
  EXPECT_EQ(texts(fileLines(inc)).first(), kClosed);
  EXPECT_EQ(texts(fileLines(inc)).last(), kStarted);
}

TEST_F(LogTest, SaveToFileFallsBackToTheCurrentFolderThenRaises) {
  const QString cwd = QDir::currentPath();
  const QString work = m_tmp.path() + "/cwd";
  QDir().mkpath(work);
  // SaveToFile falls back to the current folder, so the test points it at a scratch folder and
  // restores the old one at the end.
  ASSERT_TRUE(QDir::setCurrent(work));
  const QString blocker = m_tmp.path() + "/blocked";
  {
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  TLog log(m_folder);
  log.SetAutosave(false);
  log.Info("kept");
  // No folder can be made beneath a plain file, so the file is written as out.log in the current
  // folder instead.
  log.SaveToFile(blocker + "/x/out.log");
  EXPECT_EQ(texts(fileLines(work + "/out.log")), (QStringList{"kept", kStarted}));

  QDir().mkpath(work + "/dir.log"); // a folder where the fallback file should go
  // The fallback fails as well because dir.log is a folder there, and SaveToFile then throws.
  EXPECT_THROW(log.SaveToFile(blocker + "/x/dir.log"), ELogFileError);
  QDir::setCurrent(cwd);
}

TEST_F(LogTest, ClosingBannerAutosaveAndCloseEvents) {
  std::vector<std::string> fired;
  {
    TLog log(m_folder);
    log.SetLogFileName(m_folder + "/auto.log");
    log.OnCloseWithInfo = [&](TLog *) { fired.push_back("info"); };
    log.OnCloseWithWarning = [&](TLog *) { fired.push_back("warning"); };
    log.OnCloseWithError = [&](TLog *) { fired.push_back("error"); };
    log.OnCloseWithCritical = [&](TLog *) { fired.push_back("critical"); };
  }
  // With autosave left on, the file is written at destruction, newest first. Only the info
  // callback fires, since no warning, error or critical entry was made.
  EXPECT_EQ(fired, (std::vector<std::string>{"info"}));
  EXPECT_EQ(texts(fileLines(m_folder + "/auto.log")), (QStringList{kClosed, kStarted}));

  fired.clear();
  {
    TLog log(m_folder);
    log.SetAutosave(false);
    log.OnCloseWithInfo = [&](TLog *) { fired.push_back("info"); };
    log.OnCloseWithWarning = [&](TLog *) { fired.push_back("warning"); };
    log.OnCloseWithError = [&](TLog *) { fired.push_back("error"); };
    log.OnCloseWithCritical = [&](TLog *) { fired.push_back("critical"); };
    log.AddEntry(nullptr, EVT_CRITICAL, "c");
    log.Error("e");
  }
  // Info fires again, now followed by error and critical in that order; warning stays silent
  // because no warning was logged.
  EXPECT_EQ(fired, (std::vector<std::string>{"info", "error", "critical"}));
}

TEST_F(LogTest, EchoMirrorsEveryEntryInTheOrderAdded) {
  const QString echo = m_tmp.path() + "/echo.log";
  std::ostringstream stream;
  {
    TLog log(m_folder);
    log.SetAutosave(false);
    // Echoing covers only entries added after this call, so the start banner is not in the file.
    ASSERT_TRUE(log.SetEchoFile(echo));
    log.Info("first");
    std::thread([&] { log.Warning("worker"); }).join();
    QCoreApplication::processEvents();
    // Switching to a stream ends echoing to the file: "last" and the closing banner go only to the
    // stream.
    log.SetEchoStream(&stream);
    log.Error("last");
  }
  const QStringList lines = fileLines(echo);
  EXPECT_EQ(texts(lines), (QStringList{"first", "worker"}));
  EXPECT_EQ(parts(lines.value(1)).value(1), "warning");
  const QString streamed = QString::fromStdString(stream.str());
  EXPECT_EQ(texts(streamed.trimmed().split('\n')), (QStringList{"last", kClosed}));
  // A file in a folder that does not exist cannot be opened, so SetEchoFile returns false.
  EXPECT_FALSE(TLog(m_folder).SetEchoFile(m_tmp.path() + "/no/such/folder/echo.log"));
}

TEST_F(LogTest, SystemInfoAndExceptions) {
  TLog log(m_folder);
  log.SetAutosave(false);
  log.LogSystemInfo();
  log.LogException(std::runtime_error("boom"));
  // The start banner, five system entries and the exception make seven. Read oldest first, the
  // system entries come in the order OS, exe name, version, system language and user language.
  ASSERT_EQ(log.Count(), 7);
  EXPECT_EQ(log.Events(0).Text, "Exception std::runtime_error - boom");
  EXPECT_EQ(log.Events(0).Severity, EVT_ERROR);
  EXPECT_TRUE(log.Events(1).Text.starts_with("User default language : "));
  EXPECT_TRUE(log.Events(2).Text.starts_with("System default language : "));
  EXPECT_EQ(log.Events(3).Text, "Version 2.1.0.0");
  EXPECT_EQ(log.Events(4).Text,
            "ExeName : \"" + QCoreApplication::applicationFilePath().toStdString() + "\"");
  EXPECT_TRUE(log.Events(5).Text.starts_with("OS : ")) << log.Events(5).Text;
  // "OS : " is five characters, so a length above 6 means at least two characters of OS text
  // follow it.
  EXPECT_GT(log.Events(5).Text.size(), 6u);
}

TEST_F(LogTest, DefaultFolderIsQivInTheUsersDataFolder) {
  const QByteArray old = qgetenv("XDG_DATA_HOME");
  // Points the user data folder into the temporary directory. The old value is put back at the
  // end, or the variable is unset if it was empty or unset before.
  qputenv("XDG_DATA_HOME", (m_tmp.path() + "/data").toUtf8());
  {
    TLog log;
    log.SetAutosave(false);
    EXPECT_EQ(log.LogFolder(), m_tmp.path() + "/data/Qiv");
    EXPECT_TRUE(QDir(log.LogFolder()).exists());
    // With no folder given, the log file name is the executable's file name with ".log" appended.
    EXPECT_EQ(QFileInfo(log.LogFileName()).fileName(),
              QFileInfo(QCoreApplication::applicationFilePath()).fileName() + ".log");
  }
  if (old.isEmpty())
    qunsetenv("XDG_DATA_HOME");
  else
    qputenv("XDG_DATA_HOME", old);
}
