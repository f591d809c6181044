// Building from the window: a disc of two titles completed and handed over to the burn dialog
// (the settings ask for a burn), burned into a file writer and checked with libdvdread; a build
// cancelled by closing the window (asked first, no IFO file left); the window's state while
// building and burning (progress, title-bar percentage, the engine's pictures in the preview).

#include "GuiFixture.h"
#include "GuiTests.h"

#include "burning/BurningEngine.h"
#include "burning/DiscBurnSource.h"
#include "burning/LibburnBurner.h"
#include "gui/BuildController.h"
#include "gui/BurnDialog.h"
#include "gui/FileAdding.h"
#include "gui/PreviewPanel.h"
#include "gui/SegmentTreeModel.h"
#include "gui/SegmentTreeView.h"
#include "gui/WindowActions.h"
#include "gui/WindowDialogs.h"

#include "shell/BuildSequence.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>

#include <QDir>
#include <QDirIterator>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

using namespace guitest;
using Outcome = TBuildSequence::Outcome;

namespace {

constexpr int kBuildTimeoutMs = 600000;

// The titles of a disc folder as libdvdread reads them: the playback time of each title's
// first program chain, in seconds.
QList<double> discTitles(const QString &folder) {
  QList<double> titles;
  dvd_reader_t *dvd = DVDOpen(folder.toUtf8().constData());
  if (!dvd)
    return titles;
  if (ifo_handle_t *vmg = ifoOpen(dvd, 0)) {
    for (int t = 0; vmg->tt_srpt && t < vmg->tt_srpt->nr_of_srpts; ++t) {
      const title_info_t &info = vmg->tt_srpt->title[t];
      double seconds = -1;
      if (ifo_handle_t *vts = ifoOpen(dvd, info.title_set_nr)) {
        const dvd_time_t &time = vts->vts_pgcit->pgci_srp[0].pgc->playback_time;
        auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 15); };
        seconds = bcd(time.hour) * 3600 + bcd(time.minute) * 60 + bcd(time.second);
        ifoClose(vts);
      }
      titles << seconds;
    }
    ifoClose(vmg);
  }
  DVDClose(dvd);
  return titles;
}

bool anyIfo(const QString &folder) {
  QDirIterator it(folder, {QStringLiteral("*.IFO")}, QDir::Files, QDirIterator::Subdirectories);
  return it.hasNext();
}

void addTwoClips(WindowUnderTest &w) {
  gui::SegmentTreeView &tree = w.window->tree();
  dropFiles(tree.viewport(), tree.viewport()->rect().center(), {clipA(), clipB()});
}

} // namespace

class BuildTest : public QObject {
  Q_OBJECT
private slots:
  void buildsADiscOfTwoTitles() {
    WindowUnderTest w;
    w.startUp();
    addTwoClips(w);
    QCOMPARE(w.session->segments().Count(), 2);
    w.window->resize(900, 600);
    w.window->previewDock()->show();
    // The finished disc goes to the burn dialog: a file writer, a short countdown, the folder
    // deleted once the disc is written.
    TVidorraSettings &settings = w.session->settings();
    settings.setBurn_On_Dvd(true);
    settings.setBurn_delete_files(true);
    const QString iso = w.folder.path() + QStringLiteral("/burned.iso");
    auto engine = std::make_unique<TBurningEngine>(std::make_unique<TLibburnBurner>(DiscFolderImageOpener()));
    QVERIFY(engine->InitStatus());
    w.window->dialogs().writerIndex = engine->AddWriter("stdio:" + iso.toStdString());
    QVERIFY(w.window->dialogs().writerIndex >= 0);
    w.session->setBurner(std::move(engine));
    gui::BurnDialog &burnDialog = w.window->dialogs().burnDialog();
    burnDialog.setCountdownInterval(20);
    QString captionWhileBurning, volumeWhileBurning;
    bool burnActionWhileBurning = true, closedWhileBurning = true;
    connect(&burnDialog, &gui::BurnDialog::burningChanged, this, [&](bool on) {
      if (!on)
        return;
      captionWhileBurning = w.window->actions().convert->text();
      burnActionWhileBurning = w.window->actions().burnDvd->isEnabled();
      volumeWhileBurning = burnDialog.volumeName();
      closedWhileBurning = w.window->close(); // the burn is stopped in its own dialog
    });
    // Never waits forever on a burn that does not start.
    QTimer::singleShot(kBuildTimeoutMs, &burnDialog, &QDialog::reject);

    gui::BuildController &build = w.window->build();
    w.window->actions().convert->trigger();
    QVERIFY(build.building());
    QCOMPARE(w.window->actions().convert->text(), QStringLiteral("Cancel"));
    QVERIFY(w.window->actions().pause->isEnabled());
    QVERIFY(!w.window->actions().addSegment->isEnabled());
    QVERIFY(w.window->progressBar()->isVisible());
    // Nothing in the tree is edited while building.
    QVERIFY(!w.window->treeModel().setData(w.window->treeModel().segmentIndex(0), "x"));

    // Follow it: the progress, the percentage in the title bar, the engine's pictures.
    bool sawPercentage = false, sawPicture = false, shot = false;
    QElapsedTimer clock;
    clock.start();
    while (build.busy() && clock.elapsed() < kBuildTimeoutMs) {
      QTest::qWait(50);
      sawPercentage |= w.window->windowTitle().endsWith(u'%');
      if (w.window->preview().mode() == gui::PreviewPanel::Mode::Building &&
          !w.window->preview().picture().isNull()) {
        sawPicture = true;
        if (!shot && w.window->progressBar()->value() > 0)
          shot = saveScreenshot(*w.window, QStringLiteral("main-building"));
      }
    }
    QVERIFY(!build.busy());
    QCOMPARE(build.lastOutcome(), Outcome::Completed);
    QVERIFY(sawPercentage);
    QVERIFY(sawPicture);
    QVERIFY(shot);
    // Burned: the window showed the burning state, the disc is in the file, the folder gone.
    QTRY_VERIFY_WITH_TIMEOUT(!w.window->burning() && !burnDialog.isVisible(), 60000);
    QCOMPARE(burnDialog.completionCode(), int(bc_success));
    QCOMPARE(captionWhileBurning, QStringLiteral("Cancel"));
    QVERIFY(!burnActionWhileBurning);
    QVERIFY(!closedWhileBurning);
    QVERIFY(w.window->isVisible());
    QCOMPARE(volumeWhileBurning, w.session->buildSequence()->OutputName());
    QCOMPARE(w.boxes.count(QStringLiteral("Vidorra: Operation complete.")), 1);
    QVERIFY(!QDir(w.session->buildSequence()->OutputFolder()).exists());
    // Idle again.
    QCOMPARE(w.window->windowTitle(), QStringLiteral("Vidorra"));
    QCOMPARE(w.window->actions().convert->text(), QStringLiteral("Build DVD"));
    QVERIFY(!w.window->progressBar()->isVisible());
    QVERIFY(w.window->actions().addSegment->isEnabled());

    const QList<double> titles = discTitles(iso);
    QCOMPARE(titles.size(), 2);
    for (double seconds : titles)
      QVERIFY2(seconds >= 2 && seconds <= 4, qPrintable(QString::number(seconds)));
  }

  void closingDuringABuildAsksThenCancels() {
    WindowUnderTest w;
    w.startUp();
    w.window->fileAdding().addFiles({clipLong()});
    gui::BuildController &build = w.window->build();
    QVERIFY(build.start());
    QTRY_VERIFY_WITH_TIMEOUT(build.progress() > 0, 60000);
    const QString folder = w.session->buildSequence()->OutputFolder();

    // Paused, the progress stands still; resumed, it goes on.
    w.window->actions().pause->trigger();
    QVERIFY(build.paused());
    QVERIFY(w.window->actions().pause->isChecked());
    QTest::qWait(300); // the worker reaches its next packet and waits there
    const int stopped = w.session->buildSequence()->Position();
    QTest::qWait(500);
    QCOMPARE(w.session->buildSequence()->Position(), stopped);
    w.window->actions().pause->trigger();
    QVERIFY(!build.paused());
    QVERIFY(!w.window->actions().pause->isChecked());

    // "No" keeps the build and the window.
    w.answerYes = false;
    QVERIFY(!w.window->close());
    QVERIFY(build.building());
    QCOMPARE(w.boxes.last(), QStringLiteral("Vidorra: Conversion in progress, do you want to cancel it?"));

    // "Yes" cancels, waits for the job's end and closes.
    w.answerYes = true;
    QVERIFY(w.window->close());
    QVERIFY(!build.busy());
    QCOMPARE(build.lastOutcome(), Outcome::Cancelled);
    QVERIFY(!anyIfo(folder));
  }
};

VIDORRA_GUI_TEST(BuildTest);
#include "Build_test.moc"
