#pragma once

// The end of the desktop session (log-out, shut-down) while the window is open: a running
// build, burn or copy is cancelled — after asking, when the session manager lets the
// program ask, and a "No" keeps the session open — and the window layout and the log are
// written before the session goes, since the program may not get to close normally.

#include <QObject>

class QSessionManager;

namespace gui {

class MainWindow;

class SessionEnd : public QObject {
  Q_OBJECT
public:
  // Follows the application's session-end request and its end of the event loop.
  explicit SessionEnd(MainWindow &window);

  // The session ends; `mayAsk`: the user can be asked. False when the user keeps the running
  // job (the session end is refused); otherwise the job has been cancelled and waited for,
  // the layout stored and the log written.
  bool prepare(bool mayAsk);

private:
  void commitData(QSessionManager &manager);

  MainWindow &m_window;
};

} // namespace gui
