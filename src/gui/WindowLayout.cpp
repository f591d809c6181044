/*
 * Saves and restores the main window's geometry and its dock panels in the user settings of the
 * "Qiv"/"Vidorra" store. Restoring sets the size first, the position only when both saved
 * coordinates are non-negative, then Qt's dock state, then each panel's visibility by object name,
 * and maximizes last. Saving writes the per-panel keys, the dock state and the normal geometry, so
 * a maximized window comes back with its earlier normal size. Keys derive from the panels' object
 * names, so every panel needs a distinct one.
 */
#include "gui/WindowLayout.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QSettings>

namespace gui {

namespace {

// Each call opens the same store; every function works on its own copy.
QSettings store() {
  return QSettings(QStringLiteral("Qiv"), QStringLiteral("Vidorra"));
}

// A floating panel, or one in no dock area, gets an empty name.
QString dockName(const QMainWindow &window, const QDockWidget &panel) {
  if (panel.isFloating())
    return QString();
  switch (window.dockWidgetArea(const_cast<QDockWidget *>(&panel))) {
  case Qt::LeftDockWidgetArea:
    return QStringLiteral("MdLeft");
  case Qt::RightDockWidgetArea:
    return QStringLiteral("Mdright");
  case Qt::TopDockWidgetArea:
    return QStringLiteral("MdTop");
  case Qt::BottomDockWidgetArea:
    return QStringLiteral("MdBottom");
  default:
    return QString();
  }
}

} // namespace

void restoreWindowLayout(QMainWindow &window, const QList<QDockWidget *> &panels) {
  QSettings s = store();
  const int left = s.value(QStringLiteral("Main_Left"), -1).toInt();
  const int top = s.value(QStringLiteral("Main_Top"), -1).toInt();
  // Defaults: 500 by 300, and position -1, which leaves placement to the system.
  const int height = s.value(QStringLiteral("Main_Height"), 300).toInt();
  const int width = s.value(QStringLiteral("Main_Width"), 500).toInt();
  window.resize(width, height);
  if (left >= 0 && top >= 0)
    window.move(left, top);
  // Qt's own record of the docks puts every panel back where it was; without it, the panels
  // take their default docks.
  const QByteArray docks = s.value(QStringLiteral("Main_DockState")).toByteArray();
  if (!docks.isEmpty())
    window.restoreState(docks);
  for (QDockWidget *panel : panels) {
    const QString name = panel->objectName();
    // A panel absent from the store stays hidden; set after restoreState, so this value wins over
    // the dock record.
    panel->setVisible(s.value(name + QStringLiteral("_Visible"), false).toBool());
  }
  // Maximized last, so the size and position set above become the normal geometry it returns to.
  if (s.value(QStringLiteral("Main_Maximized"), false).toBool())
    window.setWindowState(window.windowState() | Qt::WindowMaximized);
}

void saveWindowLayout(const QMainWindow &window, const QList<QDockWidget *> &panels) {
  QSettings s = store();
  for (QDockWidget *panel : panels) {
    const QString name = panel->objectName();
    s.setValue(name + QStringLiteral("_Visible"), panel->isVisible());
    s.setValue(name + QStringLiteral("_Floating"), panel->isFloating());
    s.setValue(name + QStringLiteral("_FloatingX"), panel->x());
    s.setValue(name + QStringLiteral("_FloatingY"), panel->y());
    s.setValue(name + QStringLiteral("_FloatingWidth"), panel->width());
    s.setValue(name + QStringLiteral("_FloatingHeight"), panel->height());
    s.setValue(name + QStringLiteral("_Width"), panel->width());
    s.setValue(name + QStringLiteral("_Height"), panel->height());
    s.setValue(name + QStringLiteral("_CurrentDock"), dockName(window, *panel));
  }
  s.setValue(QStringLiteral("Main_DockState"), window.saveState());
  const bool maximized = window.isMaximized();
  s.setValue(QStringLiteral("Main_Maximized"), maximized);
  // While maximized, geometry() would give the maximized size; normalGeometry() is the size the
  // window returns to.
  const QRect normal = maximized ? window.normalGeometry() : window.geometry();
  s.setValue(QStringLiteral("Main_Left"), normal.x());
  s.setValue(QStringLiteral("Main_Top"), normal.y());
  s.setValue(QStringLiteral("Main_Height"), normal.height());
  s.setValue(QStringLiteral("Main_Width"), normal.width());
}

// Writes only this panel's visibility key, so a show or hide is recorded at once without a full
// save.
void savePanelVisible(const QDockWidget &panel, bool visible) {
  QSettings s = store();
  s.setValue(panel.objectName() + QStringLiteral("_Visible"), visible);
}

} // namespace gui
