// vidorra: the desktop application. Starts the session (settings, log, media libraries),
// shows the main window and hands it the command line's files.

#include "base/HeapArenas.h"
#include "gui/AppIcon.h"
#include "gui/AppSession.h"
#include "gui/MainWindow.h"
#include "gui/SessionEnd.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char **argv) {
  LimitHeapArenas();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Vidorra"));
  QApplication::setOrganizationName(QStringLiteral("Qiv"));
  QApplication::setApplicationDisplayName(QStringLiteral("Vidorra"));
  QApplication::setWindowIcon(gui::appIcon());
  QApplication::setDesktopFileName(QStringLiteral("vidorra"));

  gui::AppSession session(QApplication::applicationDirPath());
  session.loadSettings();
  session.log().LogSystemInfo();
  gui::MainWindow window(session);
  // The remembered language (or the user's own, when a file for it exists), once the window
  // exists: its texts switch with the rest.
  session.activateLanguage();
  new gui::SessionEnd(window); // owned by the window
  window.show();
  QString message;
  if (!session.startEngine(message)) {
    QMessageBox::critical(&window, QStringLiteral("Vidorra"),
                          session.ts("Critical: Engine failed to load (%s)- cannot continue")
                              .replace(QLatin1String("%s"), message));
    return 1;
  }
  window.startUp(QApplication::arguments().mid(1));
  return QApplication::exec();
}
