// The main window on its own: how it starts, the start arguments, the actions' enabling
// rules, and the layout remembered across runs.

#include "GuiFixture.h"
#include "GuiTests.h"

#include "gui/FileAdding.h"
#include "gui/WindowActions.h"

#include <QDockWidget>
#include <QFile>
#include <QStatusBar>
#include <QTest>

using namespace guitest;

class MainWindowTest : public QObject {
  Q_OBJECT
private slots:
  // The settings store was cleared before this class ran, and this slot comes first, so no
  // remembered layout applies yet.
  void startsEmpty() {
    WindowUnderTest w;
    w.startUp();
    QCOMPARE(w.window->windowTitle(), QStringLiteral("Vidorra"));
    QVERIFY(!w.window->windowIcon().isNull());
    QCOMPARE(w.window->statusBar()->currentMessage(),
             QStringLiteral("Drag & drop video files to the list or click the add button"));
    // A fresh installation shows none of the three panels.
    QVERIFY(!w.window->logDock()->isVisible());
    QVERIFY(!w.window->infoDock()->isVisible());
    QVERIFY(!w.window->previewDock()->isVisible());
    // Nothing to save, remove or move; adding and building are there.
    gui::WindowActions &a = w.window->actions();
    // Saving and removing need at least one segment; once files are added, saving is enabled.
    QVERIFY(!a.saveProject->isEnabled());
    QVERIFY(!a.removeSegment->isEnabled());
    QVERIFY(!a.up->isEnabled());
    QVERIFY(a.addSegment->isEnabled());
    QVERIFY(a.convert->isEnabled());
    QCOMPARE(a.convert->text(), QStringLiteral("Build DVD"));
    QVERIFY(!a.pause->isEnabled());
    QCOMPARE(a.saveProject->shortcut(), QKeySequence(QKeySequence::Save));
    // The standard Open key is one of the shortcuts for adding, not necessarily the only one.
    QVERIFY(a.addSegment->shortcuts().contains(QKeySequence(QKeySequence::Open)));
    QVERIFY(saveScreenshot(*w.window, QStringLiteral("main-empty")));
  }

  void startArguments_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<bool>("autoAdd");
    const QString a = clipA();
    // Names of files that do not exist are dropped.
    QTest::newRow("plain names that exist") << QStringList{a, "/no/such/file.avi"} << QStringList{a} << false;
    QTest::newRow("/file=") << QStringList{"/file=" + a} << QStringList{a} << false;
    // "-file" takes only the argument that follows it, so clipB is not added.
    QTest::newRow("-file name") << QStringList{"-file", a, clipB()} << QStringList{a} << false;
    // "-auto=true" sets autoAdd even when no file is given; another value such as "yes" does not.
    QTest::newRow("-auto=TRUE without a file") << QStringList{"-auto=true"} << QStringList{} << true;
    QTest::newRow("auto other than TRUE") << QStringList{"-auto=yes"} << QStringList{} << false;
    // Blank and empty arguments add nothing.
    QTest::newRow("blank arguments") << QStringList{"  ", ""} << QStringList{} << false;
  }
  void startArguments() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, files);
    QFETCH(bool, autoAdd);
    const gui::StartArguments start = gui::parseStartArguments(arguments);
    QCOMPARE(start.files, files);
    QCOMPARE(start.autoAdd, autoAdd);
  }

  void fileListArgument() {
    QTemporaryDir dir;
    const QString list = dir.filePath("list.txt");
    QFile f(list);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write((clipA() + "\n\n" + clipB() + "\n").toUtf8());
    f.close();
    // The blank line in the list is skipped and the order is kept.
    QCOMPARE(gui::parseStartArguments({"/fl=" + list}).files, (QStringList{clipA(), clipB()}));
    // A list that cannot be read adds nothing.
    QVERIFY(gui::parseStartArguments({"-fl", dir.filePath("missing.txt")}).files.isEmpty());
  }

  void argumentsAddTheirFiles() {
    WindowUnderTest w;
    w.startUp({clipA(), clipB()});
    QCOMPARE(w.session->segments().Count(), 2);
    QVERIFY(w.window->actions().saveProject->isEnabled());
  }

  void dialogFilterInQtSyntax() {
    // "|" separates descriptions from patterns, ";" inside a pattern becomes a space, and the
    // pairs are joined by ";;".
    QCOMPARE(gui::qtDialogFilter("Video files|*.avi;*.mpg|Any file|*.*"),
             QStringLiteral("Video files (*.avi *.mpg);;Any file (*.*)"));
  }

  // The panels and the window's size as they were left at the last close.
  void layoutRemembered() {
    {
      WindowUnderTest w;
      w.startUp();
      w.window->actions().showInfo->trigger();
      w.window->actions().showLog->trigger();
      w.window->resize(820, 560);
      // The docks are shown and the size is applied before close stores the layout.
      QApplication::processEvents();
      QVERIFY(w.window->infoDock()->isVisible());
      // close returns true when the window is accepted and closed; the layout checked below is the
      // one left at this close.
      QVERIFY(w.window->close());
    }
    WindowUnderTest again;
    // A new session and window read back the layout the first one stored, because this class
    // shares one settings store.
    again.startUp();
    QVERIFY(again.window->infoDock()->isVisible());
    QVERIFY(again.window->logDock()->isVisible());
    QVERIFY(!again.window->previewDock()->isVisible());
    QCOMPARE(again.window->size(), QSize(820, 560));
    QVERIFY(again.window->actions().showInfo->isChecked());
    // Hidden again through the Window menu: remembered at once.
    again.window->actions().showLog->trigger();
    QVERIFY(!again.window->logDock()->isVisible());
    QVERIFY(again.window->close());
    // The third window checks that the log hidden through the menu, and the info panel left open,
    // both carry over.
    WindowUnderTest third;
    third.startUp();
    QVERIFY(!third.window->logDock()->isVisible());
    QVERIFY(third.window->infoDock()->isVisible());
    third.window->actions().showInfo->trigger(); // leave a fresh layout to the next tests
  }
};

VIDORRA_GUI_TEST(MainWindowTest);
#include "MainWindow_test.moc"
