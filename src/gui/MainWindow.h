#pragma once

// The main window: the segment area in the centre, the log, preview and information panels
// docked around it, the menus and the status bar. It owns no project data: everything it
// shows and changes lives in the application session.

#include <QMainWindow>

namespace gui {

class AppSession;

class MainWindow : public QMainWindow {
  Q_OBJECT
public:
  explicit MainWindow(AppSession &session, QWidget *parent = nullptr);
  ~MainWindow() override;

  AppSession &session() { return m_session; }

  // Refreshes the status bar (and later the summary) from the project.
  void updateSummary();

private:
  void buildMenus();

  AppSession &m_session;
};

} // namespace gui
