#include "gui/MainWindow.h"

#include "gui/AppIcon.h"
#include "gui/AppSession.h"

#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>

namespace gui {

MainWindow::MainWindow(AppSession &session, QWidget *parent) : QMainWindow(parent), m_session(session) {
  setObjectName(QStringLiteral("Frm_VidorraMain"));
  setWindowTitle(QStringLiteral("Vidorra"));
  setWindowIcon(appIcon());
  setCentralWidget(new QLabel(this));
  buildMenus();
  updateSummary();
  resize(500, 300);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus() {
  QMenu *file = menuBar()->addMenu(m_session.ts("&File"));
  QAction *exit = file->addAction(m_session.ts("Exit"));
  connect(exit, &QAction::triggered, this, &QWidget::close);
}

void MainWindow::updateSummary() {
  statusBar()->showMessage(m_session.ts("Drag && drop video files to the list or click the add button"));
}

} // namespace gui
