// The main window on its own: how it starts, its title, icon and status text.

#include "GuiFixture.h"
#include "GuiTests.h"

#include <QStatusBar>
#include <QTest>

using namespace guitest;

class MainWindowTest : public QObject {
  Q_OBJECT
private slots:
  void startsEmpty() {
    WindowUnderTest w;
    QCOMPARE(w.window->windowTitle(), QStringLiteral("Vidorra"));
    QVERIFY(!w.window->windowIcon().isNull());
    QCOMPARE(w.window->statusBar()->currentMessage(),
             QStringLiteral("Drag && drop video files to the list or click the add button"));
    QVERIFY(saveScreenshot(*w.window, QStringLiteral("main-empty")));
  }
};

VIDORRA_GUI_TEST(MainWindowTest);
#include "MainWindow_test.moc"
