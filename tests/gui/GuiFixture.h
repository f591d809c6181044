#pragma once

// What the GUI tests share: a session whose log lives in a temporary folder, a main window on
// it, the folder for screenshots, and helpers that wait for the event loop.

#include "gui/AppSession.h"
#include "gui/MainWindow.h"

#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

namespace guitest {

// The folder the screenshots go to (build/screens).
QString screensFolder();
// Writes the widget's picture as NAME.png into the screenshot folder; false when it cannot.
bool saveScreenshot(QWidget &widget, const QString &name);

// A session and its window, shown.
struct WindowUnderTest {
  WindowUnderTest();
  ~WindowUnderTest();
  QTemporaryDir folder;
  std::unique_ptr<gui::AppSession> session;
  std::unique_ptr<gui::MainWindow> window;
};

} // namespace guitest
