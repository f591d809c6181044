#include "GuiFixture.h"

#include <QApplication>
#include <QDir>
#include <QTest>

namespace guitest {

QString screensFolder() {
  return QStringLiteral(VIDORRA_SCREENS_DIR);
}

bool saveScreenshot(QWidget &widget, const QString &name) {
  QDir().mkpath(screensFolder());
  QApplication::processEvents();
  return widget.grab().save(screensFolder() + u'/' + name + QStringLiteral(".png"));
}

WindowUnderTest::WindowUnderTest() {
  session = std::make_unique<gui::AppSession>(QApplication::applicationDirPath(), folder.path() + "/log");
  session->loadSettings();
  window = std::make_unique<gui::MainWindow>(*session);
  window->show();
  (void)QTest::qWaitForWindowExposed(window.get());
}

WindowUnderTest::~WindowUnderTest() {
  window.reset();
  session.reset();
}

} // namespace guitest
