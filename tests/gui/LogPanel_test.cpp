// The log panel on the application's log: newest first, the severity filter, the row limit,
// the time format, entries from other threads, saving and copying, and the crash log an
// earlier run left behind.

#include "DialogSupport.h"
#include "GuiTests.h"

#include "components/Logger.h"
#include "gui/LogPanel.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <thread>

using gui::LogModel;
using gui::LogPanel;

namespace {

// Reads one column's display text for every row, in view order, so row 0 is the newest entry.
QStringList column(const LogModel &m, int col) {
  QStringList texts;
  for (int r = 0; r < m.rowCount(); ++r)
    texts << m.data(m.index(r, col), Qt::DisplayRole).toString();
  return texts;
}

// Returns an empty string when the file cannot be opened, so content checks fail instead of
// reading a missing file.
QString fileText(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Five entries, newest last: an info, two warnings, an error and a debug entry. The log also holds
// one entry of its own before them.
struct LogWithEntries {
  QTemporaryDir dir;
  TLog log{dir.path()};
  LogWithEntries() {
    log.SetAutosave(false);
    log.Info("one");
    log.Warning("two");
    log.Error("three");
    log.AddEntry(nullptr, EVT_DEBUG, "four");
    log.Warning("five");
  }
};

} // namespace

class LogPanelTest : public QObject {
  Q_OBJECT
private slots:
  void newestFirstWithTheFilterAndTheLimit() {
    LogWithEntries l;
    LogPanel panel(l.log, nullptr);
    LogModel &m = panel.model();
    // The last index holds the oldest entry, the one the log held before the five were added; it
    // is shown at the bottom.
    const QString banner = QString::fromStdString(l.log.Events(l.log.Count() - 1).Text);
    QCOMPARE(column(m, 1), (QStringList{"five", "four", "three", "two", "one", banner}));
    QCOMPARE(m.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("When"));
    // UserRole carries the severity as an int; row 0 is "five", a warning.
    QCOMPARE(m.data(m.index(0, 0), Qt::UserRole).toInt(), int(EVT_WARNING));
    QVERIFY(!m.data(m.index(0, 0), Qt::DecorationRole).isNull());

    // "Show" > "Warnings" off: only the other severities, still newest first.
    QAction *warnings = panel.findChild<QAction *>(QStringLiteral("ActLogShow1"));
    QVERIFY(warnings);
    // With warnings hidden, "five" and "two" leave the list.
    warnings->trigger();
    QCOMPARE(column(m, 1), (QStringList{"four", "three", "one", banner}));
    l.log.Warning("six");
    l.log.Error("seven");
    // The filter applies to new entries too: "six" stays hidden while "seven" goes on top.
    QCOMPARE(column(m, 1), (QStringList{"seven", "four", "three", "one", banner}));
    warnings->trigger();
    // Turning warnings back on shows every warning, including "six", which arrived while they were
    // hidden.
    QCOMPARE(column(m, 1).first(3), (QStringList{"seven", "six", "five"}));

    // At most three rows: the newest.
    m.setLogSize(3);
    QCOMPARE(column(m, 1), (QStringList{"seven", "six", "five"}));
    l.log.Info("eight");
    // The newest entry pushes the oldest shown row out, so there are still three.
    QCOMPARE(column(m, 1), (QStringList{"eight", "seven", "six"}));
  }

  void timeFormatAndEntriesFromOtherThreads() {
    QTemporaryDir dir;
    TLog log(dir.path());
    log.SetAutosave(false);
    LogPanel panel(log, nullptr);
    LogModel &m = panel.model();
    // A fresh log already has one row. The default time format gives 8 characters, "hh:mm:ss" with
    // ".zzz" gives 12.
    QCOMPARE(m.data(m.index(0, 0), Qt::DisplayRole).toString().size(), 8); // hh:mm:ss
    m.setDateFormat(QStringLiteral("hh:mm:ss.zzz"));
    QCOMPARE(m.data(m.index(0, 0), Qt::DisplayRole).toString().size(), 12);

    std::thread worker([&log] { log.Error("from the worker"); });
    worker.join();
    // The worker has finished, so the entry is in the log. The model still shows one row because
    // the entry reaches it only when the owner's event loop runs, which QTRY does.
    QCOMPARE(m.rowCount(), 1); // added when the owner's loop runs
    QTRY_COMPARE(m.rowCount(), 2);
    QCOMPARE(m.data(m.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("from the worker"));
    QCOMPARE(m.data(m.index(0, 0), Qt::UserRole).toInt(), int(EVT_ERROR));
  }

  void saveAndCopy() {
    LogWithEntries l;
    LogPanel panel(l.log, nullptr);
    // Warnings and errors only, which leaves "five", "three" and "two", newest first.
    panel.model().setFilter(TSeveritySet(severityBit(EVT_WARNING) | severityBit(EVT_ERROR)));
    const QString file = l.dir.path() + QStringLiteral("/saved.log");
    QVERIFY(panel.saveTo(file));
    // SkipEmptyParts drops the empty piece after the final newline.
    const QStringList lines = fileText(file).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // Each saved line ends with a tab, the severity name, a tab and the text.
    QVERIFY(lines[0].endsWith(QStringLiteral("\twarning\tfive")));
    QVERIFY(lines[1].endsWith(QStringLiteral("\terror\tthree")));
    QVERIFY(lines[2].endsWith(QStringLiteral("\twarning\ttwo")));
    // A path in a folder that does not exist makes saveTo return false.
    QVERIFY(!panel.saveTo(l.dir.path() + QStringLiteral("/no/such/folder/x.log")));

    QTreeView *view = panel.view();
    // Rows 2 ("two") and 0 ("five") are selected in that order. The copy comes out in row order,
    // so "five" is first.
    view->selectionModel()->select(panel.model().index(2, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->selectionModel()->select(panel.model().index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    panel.copyToClipboard();
    const QStringList copied = QApplication::clipboard()->text().split(u'\n');
    // Split without skipping empty parts, so exactly two pieces means no newline after the last
    // row.
    QCOMPARE(copied.size(), 2);
    QVERIFY(copied[0].endsWith(QStringLiteral("\tfive")));
    QVERIFY(copied[1].endsWith(QStringLiteral("\ttwo")));
  }

  void crashLogOfAnEarlierRunIsKeptAndNamed() {
    QTemporaryDir dir;
    QString crashFile;
    {
      TLog first(dir.path());
      first.SetAutosave(false);
      // Each log creates its crash file when it is made.
      crashFile = first.CrashLogFileName();
      QVERIFY(QFile::exists(crashFile));
      LogPanel panel(first, nullptr);
      // With no crash log from an earlier run, the crash-log panel stays hidden.
      QVERIFY(panel.findChild<QWidget *>(QStringLiteral("PnCrashLog"))->isHidden());
    }
    // A run that ended without closing its log leaves its crash log.
    {
      QFile f(crashFile);
      QVERIFY(f.open(QIODevice::WriteOnly));
      // Written after the first log is gone, as a run that never closed its log would leave the
      // file.
      f.write("12/12/2026 20:13:59\terror\tthe last words\n");
    }
    TLog second(dir.path());
    second.SetAutosave(false);
    // The second log keeps the old text under another name; the path it had is now this run's own
    // crash file.
    QVERIFY(!second.PreviousCrashLog().isEmpty());
    QVERIFY(fileText(second.PreviousCrashLog()).contains(QStringLiteral("the last words")));
    QVERIFY(!fileText(crashFile).contains(QStringLiteral("the last words"))); // this run's own
    LogPanel panel(second, nullptr);
    // The panel is shown first, because isVisible is false for any child of a hidden window.
    panel.show();
    QVERIFY(panel.findChild<QWidget *>(QStringLiteral("PnCrashLog"))->isVisible());
    QVERIFY(
        panel.findChild<QLabel *>(QStringLiteral("LbCrashLog"))->text().contains(second.PreviousCrashLog()));
  }
};

VIDORRA_GUI_TEST(LogPanelTest);
#include "LogPanel_test.moc"
