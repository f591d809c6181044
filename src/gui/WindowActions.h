#pragma once

// The main window's actions: captions, shortcuts and hints from the window's text store, and
// the rules that enable them from the window's state (building, what is selected).

#include <QAction>
#include <QActionGroup>
#include <QList>
#include <QObject>

namespace gui {

class AppSession;

// What the enabling rules look at.
struct ActionState {
  bool building = false;
  bool burning = false;
  bool copying = false;
  bool paused = false;
  bool hasSegments = false;      // the tree holds at least one segment
  bool topLevelSelected = false; // the first selected node is a top-level node
  bool segmentSelected = false;  // the first selected node is a segment node or lies below one
  bool currentSegment = false;   // a segment is current (the focused node belongs to one)
  bool previewVisible = false;
};

class WindowActions : public QObject {
  Q_OBJECT
public:
  WindowActions(AppSession &session, QObject *parent);

  // Captions, hints and shortcuts in the current language.
  void retranslate();
  // Enables (and checks) the actions for the state.
  void update(const ActionState &state);

  QAction *addSegment, *removeSegment, *up, *down, *toggleExpand;
  QAction *addSubtitle, *removeSubtitle, *addChapter, *removeChapter, *audioDelay;
  QAction *loadProject, *saveProject, *exit;
  QAction *convert, *pause, *burnDvd, *reactivatePreview;
  QAction *onlineHelp, *about;
  QAction *showPreview, *showInfo, *showLog;
  // The options pages General … Encoding, and the dialog on its last page.
  QList<QAction *> settingsPages;
  QAction *settings;
  // Conversion priority, Idle … Time critical.
  QList<QAction *> priorities;
  QActionGroup *priorityGroup;

private:
  QAction *make(const char *objectName);
  AppSession &m_session;
};

} // namespace gui
