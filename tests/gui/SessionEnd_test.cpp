// The desktop session ending while the window builds: asked when the session manager lets the
// program ask ("No" keeps the build and refuses the end), cancelled without a question when it
// does not; either way no IFO file is left, the window layout is stored and the log written.

#include "GuiFixture.h"
#include "GuiTests.h"

#include "gui/BuildController.h"
#include "gui/FileAdding.h"
#include "gui/SessionEnd.h"

#include "shell/BuildSequence.h"

#include <QDirIterator>
#include <QDockWidget>
#include <QFile>
#include <QSettings>
#include <QTest>

using namespace guitest;

namespace {

bool anyIfo(const QString &folder) {
  QDirIterator it(folder, {QStringLiteral("*.IFO")}, QDir::Files, QDirIterator::Subdirectories);
  return it.hasNext();
}

QString logText(gui::AppSession &session) {
  QFile f(session.log().LogFileName());
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class SessionEndTest : public QObject {
  Q_OBJECT
private slots:
  void endingTheSessionDuringABuild() {
    WindowUnderTest w;
    w.startUp();
    auto *end = new gui::SessionEnd(*w.window);
    w.window->fileAdding().addFiles({clipLong()});
    gui::BuildController &build = w.window->build();
    QVERIFY(build.start());
    QTRY_VERIFY_WITH_TIMEOUT(build.progress() > 0, 60000);
    const QString folder = w.session->buildSequence()->OutputFolder();
    w.window->logDock()->show();
    w.window->infoDock()->hide();

    // Asked, the user keeps the build: the session end is refused.
    w.answerYes = false;
    const int boxes = int(w.boxes.size());
    QVERIFY(!end->prepare(true));
    QCOMPARE(w.boxes.size(), boxes + 1);
    QCOMPARE(w.boxes.last(), QStringLiteral("Vidorra: Conversion in progress, do you want to cancel it?"));
    QVERIFY(build.building());

    // Without a way to ask, the build is cancelled and waited for; nothing is asked.
    QVERIFY(end->prepare(false));
    QCOMPARE(w.boxes.size(), boxes + 1);
    QVERIFY(!build.busy());
    QCOMPARE(build.lastOutcome(), TBuildSequence::Outcome::Cancelled);
    QVERIFY(!anyIfo(folder));
    // The layout as the window shows it, and the log with the reason, are on disk already.
    QSettings stored(QStringLiteral("Qiv"), QStringLiteral("Vidorra"));
    QCOMPARE(stored.value(QStringLiteral("Dkp_Log_Visible")).toBool(), true);
    QCOMPARE(stored.value(QStringLiteral("Dkp_Info_Visible")).toBool(), false);
    QVERIFY(stored.contains(QStringLiteral("Main_Width")));
    const QString log = logText(*w.session);
    QVERIFY2(log.contains(QStringLiteral("The session ends: the running job is cancelled")), qPrintable(log));

    // Idle, the session ends without a question.
    QVERIFY(end->prepare(true));
    QCOMPARE(w.boxes.size(), boxes + 1);
  }
};

VIDORRA_GUI_TEST(SessionEndTest);
#include "SessionEnd_test.moc"
