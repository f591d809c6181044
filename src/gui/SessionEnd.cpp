#include "gui/SessionEnd.h"

#include "gui/AppSession.h"
#include "gui/BuildController.h"
#include "gui/BurnDialog.h"
#include "gui/MainWindow.h"
#include "gui/WindowDialogs.h"
#include "gui/WindowLayout.h"

#include <QGuiApplication>
#include <QSessionManager>

#include <exception>

namespace gui {

SessionEnd::SessionEnd(MainWindow &window) : QObject(&window), m_window(window) {
  connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &SessionEnd::commitData, Qt::DirectConnection);
  // Quitting without a session-end request (the session manager gone, a signal) still stops
  // the job cleanly before the program's objects go.
  connect(qGuiApp, &QGuiApplication::aboutToQuit, this, [this] { prepare(false); });
}

void SessionEnd::commitData(QSessionManager &manager) {
  const bool mayAsk = manager.allowsInteraction();
  const bool ends = prepare(mayAsk);
  if (mayAsk)
    manager.release();
  if (!ends)
    manager.cancel();
}

bool SessionEnd::prepare(bool mayAsk) {
  AppSession &session = m_window.session();
  BuildController &build = m_window.build();
  if (m_window.burning()) {
    // A disc being written is stopped in its own dialog, as when the window is closed: with
    // the user there the session end is refused and the dialog comes forward; otherwise the
    // write is aborted (the disc is spoilt either way) and the program waits for its end.
    BurnDialog &burn = m_window.dialogs().burnDialog();
    if (mayAsk) {
      burn.raise();
      return false;
    }
    session.log().Warning(session.ts("The session ends: the disc being written is aborted").toStdString());
    burn.abortWrite();
  }
  if (build.busy()) {
    if (mayAsk) {
      if (!build.askAndCancel())
        return false;
    } else {
      session.log().Warning(session.ts("The session ends: the running job is cancelled").toStdString());
      build.cancelAndWait();
    }
  }
  // A window already closed has stored its layout; its hidden panels are not the user's.
  if (m_window.isVisible())
    saveWindowLayout(m_window, {m_window.logDock(), m_window.infoDock(), m_window.previewDock()});
  try {
    session.log().SaveToFile(session.log().LogFileName());
  } catch (const std::exception &) {
    // SaveToFile has tried the log's fallback place too; nothing else can be done here.
  }
  return true;
}

} // namespace gui
