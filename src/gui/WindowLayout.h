#pragma once

// The window's place and its panels, remembered across runs in the settings store (the
// window's values beside the settings group): Main_Left, Main_Top, Main_Width, Main_Height,
// Main_Maximized, and per panel NAME_Visible, NAME_Floating, NAME_FloatingX/Y/Width/Height
// and NAME_CurrentDock, with Qt's own state of the docks to put them back exactly.

#include <QString>

class QDockWidget;
class QMainWindow;

namespace gui {

// Restores the window's geometry and the panels' places; a fresh store leaves the panels
// hidden and the window at 500 × 300.
void restoreWindowLayout(QMainWindow &window, const QList<QDockWidget *> &panels);
// Writes them (at close).
void saveWindowLayout(const QMainWindow &window, const QList<QDockWidget *> &panels);
// Writes one panel's visibility (whenever it is shown or hidden).
void savePanelVisible(const QDockWidget &panel, bool visible);

} // namespace gui
