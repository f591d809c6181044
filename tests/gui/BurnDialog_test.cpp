// The burn dialog: a small disc folder burned into a file writer (stdio:FILE) through the
// dialog — by the button and by the countdown — gives the same bytes as `vidorra-cli image`
// of the folder; the folder goes when that was chosen; an abort during the write ends in the
// write error; a medium too small or missing keeps the burn from starting.

#include "DialogSupport.h"
#include "GuiFixture.h"
#include "GuiTests.h"

#include "authoring/IfoAssembly.h"
#include "authoring/IfoTestDisc.h"
#include "burning/BurningEngine.h"
#include "burning/DiscBurnSource.h"
#include "burning/FakeBurner.h"
#include "burning/LibburnBurner.h"
#include "gui/BurnDialog.h"
#include "gui/MainWindow.h"
#include "gui/SessionEnd.h"
#include "gui/WindowActions.h"
#include "gui/WindowDialogs.h"
#include "shell/ShellTexts.h"
#include "shell/VidorraSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>

namespace fs = std::filesystem;
using gui::BurnDialog;

namespace {

template <typename T> T *child(QWidget &w, const char *name) {
  T *c = w.findChild<T *>(QLatin1String(name));
  if (!c)
    qFatal("no control %s", name);
  return c;
}

// A disc folder with a menu and one title set, made without encoding.
void makeDiscFolder(const fs::path &root) {
  using namespace ifotest;
  const fs::path videoTs = root / "VIDEO_TS";
  fs::create_directories(videoTs);
  TVobuCollection title = makeTitle(25, {2, 1});
  writeNavVob(videoTs / titleVobName(1), title);
  TVobuCollection menu = makeTitle(25, {1}, 90000, 5);
  writeNavVob(videoTs / "VIDEO_TS.VOB", menu);
  TIfoParametersContext context;
  context.AutoPlay = false;
  context.MenuPageButtons = {1};
  if (!BuildIfoFiles(videoTs, {&title}, {&menu}, &context))
    qFatal("the test disc cannot be made");
}

QByteArray fileBytes(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file writer whose write goes on until it is aborted, then ends in the write error.
class EndlessBurner : public TFakeBurner {
public:
  bool aborted = false;
  void AbortWrite() override {
    aborted = true;
    callback(bn_finished, bc_write_error, {});
  }
};

// A blank DVD+R in an endless writer that reports two steps of progress, then nothing until
// it is aborted.
EndlessBurner *newEndlessBurner() {
  auto *fake = new EndlessBurner;
  fake->status = ms_blank;
  fake->type = 0x13;
  fake->freeSectors = 2295104;
  fake->multiples = {8, 4};
  fake->codes = {11080, 5540};
  fake->script = {{bn_writing, 1000}, {bn_writing, 30000}};
  return fake;
}

struct Burn {
  QTemporaryDir dir;
  fs::path folder;
  QString burned;
  TShellTexts texts;
  TVidorraSettings settings{QStringLiteral("/opt/vidorra")};
  Burn() {
    folder = fs::path(dir.path().toStdString()) / "Holiday";
    makeDiscFolder(folder);
    burned = dir.path() + QStringLiteral("/burned.iso");
    settings.Reset();
    settings.setGen_Workingfolder(dir.path() + QStringLiteral("/work"));
  }
};

} // namespace

class BurnDialogTest : public QObject {
  Q_OBJECT
private slots:
  void burnsTheFolderAsTheImageCommandImagesIt() {
    Burn b;
    TBurningEngine engine(std::make_unique<TLibburnBurner>(DiscFolderImageOpener()));
    QVERIFY(engine.InitStatus());
    const int writer = engine.AddWriter("stdio:" + b.burned.toStdString());
    QVERIFY(writer >= 0);

    BurnDialog dialog(b.texts, nullptr);
    QString informed;
    dialog.inform = [&informed](const QString &, const QString &text) { informed = text; };
    QSignalSpy finished(&dialog, &BurnDialog::finished);
    QSignalSpy burning(&dialog, &BurnDialog::burningChanged);
    BurnDialog::Request request;
    request.folder = b.folder;
    request.writerIndex = writer;
    dialog.start(engine, b.settings, request);
    dialog.show();
    // The options as the settings give them for a folder just built.
    QVERIFY(child<QCheckBox>(dialog, "ck_DeleteFolder")->isChecked());
    QVERIFY(!child<QCheckBox>(dialog, "Ck_DontEject")->isChecked());
    QCOMPARE(child<QLineEdit>(dialog, "Ed_Volume_Name")->text(), QStringLiteral("Holiday"));
    QLabel *title = child<QLabel>(dialog, "LbTitle");
    QVERIFY(
        title->text().startsWith(QStringLiteral("Please insert a writable media in the selected device.")));
    // The file writer has a medium at once: the burn button, the speeds and the countdown.
    QPushButton *burn = child<QPushButton>(dialog, "BtBurn");
    QTRY_VERIFY_WITH_TIMEOUT(burn->isEnabled(), 10000);
    QVERIFY(title->text().endsWith(QStringLiteral("media inserted")));
    // A file names no speeds: no empty list is shown.
    QCOMPARE(child<QComboBox>(dialog, "CbSpeeds")->isVisible(), !engine.GetMediaWriteSpeeds().empty());
    QVERIFY(guitest::saveScreenshot(dialog, QStringLiteral("burn-dialog")));
    // Editing the volume name starts the countdown again.
    QTest::keyClicks(child<QLineEdit>(dialog, "Ed_Volume_Name"), QStringLiteral("X"));
    QCOMPARE(title->text(), QStringLiteral("Burning will start in 15 seconds"));
    child<QLineEdit>(dialog, "Ed_Volume_Name")->setText(QStringLiteral("Holiday"));

    // The folder is kept this time.
    child<QCheckBox>(dialog, "ck_DeleteFolder")->setChecked(false);
    QTest::mouseClick(burn, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished[0][0].toInt(), int(bc_success));
    QCOMPARE(burning.size(), 2);
    QCOMPARE(informed, QStringLiteral("Operation complete."));
    QVERIFY(!dialog.isVisible());
    QVERIFY(fs::exists(b.folder / "VIDEO_TS" / "VIDEO_TS.IFO"));

    // The folder imaged by the command line: the same bytes.
    const QString image = b.dir.path() + QStringLiteral("/image.iso");
    QProcess cli;
    cli.start(QStringLiteral(VIDORRA_CLI),
              {QStringLiteral("image"), QString::fromStdString(b.folder.string()), QStringLiteral("-o"),
               image, QStringLiteral("--no-check")}); // the made-up VOBs hold no pictures for the disc check
    QVERIFY(cli.waitForFinished(60000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    const QByteArray burned = fileBytes(b.burned), imaged = fileBytes(image);
    QVERIFY(burned.size() > 100 * 2048);
    QVERIFY(burned == imaged);
  }

  void countdownStartsTheBurnByItselfAndTheFolderGoes() {
    Burn b;
    TBurningEngine engine(std::make_unique<TLibburnBurner>(DiscFolderImageOpener()));
    const int writer = engine.AddWriter("stdio:" + b.burned.toStdString());
    QVERIFY(writer >= 0);
    BurnDialog dialog(b.texts, nullptr);
    dialog.inform = [](const QString &, const QString &) {};
    dialog.setCountdownInterval(20); // fifteen short "seconds"
    QSignalSpy finished(&dialog, &BurnDialog::finished);
    BurnDialog::Request request;
    request.folder = b.folder;
    request.writerIndex = writer;
    dialog.start(engine, b.settings, request);
    dialog.show();
    QVERIFY(child<QCheckBox>(dialog, "ck_DeleteFolder")->isChecked()); // Burn_delete_files
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 60000);
    QCOMPARE(finished[0][0].toInt(), int(bc_success));
    QVERIFY(fileBytes(b.burned).size() > 100 * 2048);
    // Delete-after-burn: the folder is gone once the disc is written.
    QVERIFY(!fs::exists(b.folder));
  }

  void abortDuringTheWriteEndsInTheWriteError() {
    Burn b;
    auto *fake = newEndlessBurner();
    TBurningEngine engine{std::unique_ptr<TBurnerLibrary>(fake)};
    BurnDialog dialog(b.texts, nullptr);
    QSignalSpy finished(&dialog, &BurnDialog::finished);
    QSignalSpy progress(&dialog, &BurnDialog::progressChanged);
    BurnDialog::Request request;
    request.folder = b.folder;
    dialog.start(engine, b.settings, request);
    dialog.show();
    QPushButton *burn = child<QPushButton>(dialog, "BtBurn");
    QTRY_VERIFY(burn->isEnabled());
    // The preferred "Max" speed is the first line.
    QVERIFY(child<QComboBox>(dialog, "CbSpeeds")->isVisible());
    QCOMPARE(child<QComboBox>(dialog, "CbSpeeds")->currentText(), QStringLiteral("x8"));
    QTest::mouseClick(burn, Qt::LeftButton);
    QTRY_COMPARE(progress.size(), 2);
    QCOMPARE(progress[1][1].toInt(), 30000);
    QVERIFY(dialog.writing());
    // Closing the window while writing aborts instead.
    dialog.close();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QVERIFY(fake->aborted);
    QCOMPARE(finished[0][0].toInt(), int(bc_write_error));
    QCOMPARE(fake->speedCode, 11080);
    QVERIFY(dialog.isVisible()); // the failure stays on screen with the way out
    QCOMPARE(child<QPushButton>(dialog, "BtCancel")->text(), QStringLiteral("&Close"));
    QVERIFY(fs::exists(b.folder)); // only a written disc lets the folder go
    QTest::mouseClick(child<QPushButton>(dialog, "BtCancel"), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
  }

  void noSuitableMediumNeverStartsTheBurn() {
    Burn b;
    auto *fake = new TFakeBurner;
    TBurningEngine engine{std::unique_ptr<TBurnerLibrary>(fake)};
    BurnDialog dialog(b.texts, nullptr);
    dialog.setCountdownInterval(5);
    QSignalSpy finished(&dialog, &BurnDialog::finished);
    BurnDialog::Request request;
    request.folder = b.folder;
    request.fromExisting = true;
    dialog.start(engine, b.settings, request);
    dialog.show();
    QVERIFY(!child<QCheckBox>(dialog, "ck_DeleteFolder")->isChecked()); // an existing folder is kept
    QPushButton *burn = child<QPushButton>(dialog, "BtBurn");
    QTRY_COMPARE(child<QLabel>(dialog, "LbStatus")->text(), QStringLiteral("No media in device"));
    // A medium too small for the folder: refused, the tray opens.
    fake->insert(ms_blank, 0x13, 10);
    QTRY_VERIFY(child<QLabel>(dialog, "LbTitle")
                    ->text()
                    .startsWith(QStringLiteral("Incorrect media. Use one of these :")));
    QVERIFY(!burn->isEnabled());
    QCOMPARE(fake->trayOpened, 1);
    // A medium inserted and taken out again before the countdown ran out.
    fake->insert(ms_blank, 0x13, 2295104);
    QTRY_VERIFY(burn->isEnabled());
    fake->insert(ms_no_media, 0, 0);
    QTRY_VERIFY(!burn->isEnabled());
    QTest::qWait(200); // forty countdown "seconds"
    QVERIFY(finished.isEmpty());
    QVERIFY(fake->writtenFolder.empty());
    QTest::mouseClick(child<QPushButton>(dialog, "BtCancel"), Qt::LeftButton);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toInt(), -1);
    QVERIFY(!dialog.isVisible());
  }

  // "Burn existing DVD": a folder without a disc is refused with a box and opens no dialog; a
  // disc folder (here VIDEO_TS itself) is burned through the dialog, named after the folder
  // that holds it and kept.
  void burnExistingFromTheWindow() {
    guitest::WindowUnderTest w;
    w.startUp();
    Burn b;
    auto engine = std::make_unique<TBurningEngine>(std::make_unique<TLibburnBurner>(DiscFolderImageOpener()));
    QVERIFY(engine->InitStatus());
    const int writer = engine->AddWriter("stdio:" + b.burned.toStdString());
    QVERIFY(writer >= 0);
    w.session->setBurner(std::move(engine));
    gui::WindowDialogs &dialogs = w.window->dialogs();
    dialogs.writerIndex = writer;
    BurnDialog &dialog = dialogs.burnDialog();
    dialog.setCountdownInterval(20);
    QTimer::singleShot(120000, &dialog, &QDialog::reject); // never waits forever
    QString title, start, answer = b.dir.path();           // holds the disc folder, is none itself
    dialogs.chooseDiscFolder = [&](const QString &t, const QString &s) {
      title = t;
      start = s;
      return answer;
    };
    QSignalSpy burned(&dialogs, &gui::WindowDialogs::burnFinished);
    w.window->actions().burnDvd->trigger();
    QCOMPARE(title, QStringLiteral("Select a folder containing a video DVD:"));
    QCOMPARE(start, w.session->settings().Gen_Workingfolder());
    QCOMPARE(burned.size(), 0);
    QVERIFY(w.boxes.last().contains(QStringLiteral("holds no video DVD")));

    answer = QString::fromStdString((b.folder / "VIDEO_TS").string());
    w.window->actions().burnDvd->trigger(); // the countdown starts the burn, the dialog closes
    QCOMPARE(burned.size(), 1);
    QCOMPARE(burned[0][0].toInt(), int(bc_success));
    QCOMPARE(dialog.volumeName(), QStringLiteral("Holiday"));
    QVERIFY(!dialog.deleteFolder());
    QVERIFY(fs::exists(b.folder / "VIDEO_TS" / "VIDEO_TS.IFO"));
    QVERIFY(fileBytes(b.burned).size() > 100 * 2048);
    QVERIFY(w.boxes.contains(QStringLiteral("Vidorra: Operation complete.")));
    QVERIFY(!w.window->burning());
    QVERIFY(w.window->actions().burnDvd->isEnabled());
  }

  // The desktop session ending while a disc is written: with the user there the end is
  // refused and the write goes on; when nobody can be asked the write is aborted and waited
  // for before the program goes.
  void sessionEndDuringTheWrite() {
    guitest::WindowUnderTest w;
    w.startUp();
    Burn b;
    auto *fake = newEndlessBurner();
    w.session->setBurner(std::make_unique<TBurningEngine>(std::unique_ptr<TBurnerLibrary>(fake)));
    gui::WindowDialogs &dialogs = w.window->dialogs();
    BurnDialog &dialog = dialogs.burnDialog();
    dialog.setCountdownInterval(20);
    QTimer::singleShot(120000, &dialog, &QDialog::reject); // never waits forever
    dialogs.chooseDiscFolder = [&](const QString &, const QString &) {
      return QString::fromStdString((b.folder / "VIDEO_TS").string());
    };
    auto *end = new gui::SessionEnd(*w.window);
    bool tried = false, refused = false, writingAfterRefusal = false, ended = false, stopped = false;
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
      if (tried || !dialog.writing() || !w.window->burning())
        return;
      tried = true;
      refused = !end->prepare(true);
      writingAfterRefusal = dialog.writing();
      ended = end->prepare(false);
      stopped = !dialog.writing();
      QTimer::singleShot(0, &dialog, &QDialog::reject); // after the write's end is shown
    });
    poll.start();
    QSignalSpy burned(&dialogs, &gui::WindowDialogs::burnFinished);
    w.window->actions().burnDvd->trigger();
    QVERIFY(tried);
    QVERIFY(refused);
    QVERIFY(writingAfterRefusal);
    QVERIFY(ended);
    QVERIFY(stopped);
    QVERIFY(fake->aborted);
    QCOMPARE(burned.size(), 1);
    QCOMPARE(burned[0][0].toInt(), int(bc_write_error));
    QVERIFY(!w.window->burning());
    QFile log(w.session->log().LogFileName());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("The session ends: the disc being written is aborted"));
  }
};

VIDORRA_GUI_TEST(BurnDialogTest);
#include "BurnDialog_test.moc"
