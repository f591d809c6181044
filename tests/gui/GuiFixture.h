#pragma once

// What the GUI tests share: a session whose log and disc folders live in a temporary folder,
// its main window (shown, with every box and question answered and recorded instead of
// shown), the generated clips, simulated drops, answers to modal dialogs, and screenshots.

#include "gui/AppSession.h"
#include "gui/MainWindow.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <functional>
#include <memory>

namespace guitest {

// The folder the screenshots go to (build/screens).
QString screensFolder();
// Writes the widget's picture as NAME.png into the screenshot folder; false when it cannot.
bool saveScreenshot(QWidget &widget, const QString &name);

// The two clips of the tests: 3 s of 4:3 MPEG-4 with MP2 sound, 3 s of 16:9 H.264 with AAC.
QString clipA();
QString clipB();
// 30 s of 4:3 MPEG-4 with MP2 sound, for builds that are cancelled.
QString clipLong();

// Drops local files on the widget at a point (as a drag from a file manager ends).
void dropFiles(QWidget *target, const QPoint &at, const QStringList &files);
// Answers the next modal dialog: `answer` gets it (and accepts or rejects it).
void answerNextDialog(std::function<void(QDialog *)> answer);

// A session and its window, shown. The stored settings are the defaults with the disc folder
// inside `folder`, no burning, and — unless asked for — no menu.
struct WindowUnderTest {
  WindowUnderTest();
  ~WindowUnderTest();
  // The window's start-up (stored layout, arguments).
  void startUp(const QStringList &arguments = {});

  QTemporaryDir folder;
  std::unique_ptr<gui::AppSession> session;
  std::unique_ptr<gui::MainWindow> window;
  // Every box and question, as "caption: text"; questions are answered with `answerYes`.
  QStringList boxes;
  bool answerYes = true;
};

} // namespace guitest
