#pragma once

// The main window: the segment tree with its tool bar, the progress and the "Build DVD"
// button in the centre; the log, preview and information panels docked around it; the menus
// and the status bar. It owns no project data: everything it shows and changes lives in the
// application session. The tree, the editing gestures, adding files and the build sequence
// are each their own class; the window lays them out and keeps the actions' state.

#include "gui/Prompts.h"

#include <QMainWindow>

class QDockWidget;
class QLabel;
class QMenu;
class QProgressBar;
class QToolButton;

namespace gui {

class AppSession;
class BuildController;
class DiscSpaceBar;
class FileAdding;
class InfoPanel;
class LanguageMenu;
class LogPanel;
class PreviewPanel;
class SegmentEditing;
class SegmentTreeModel;
class SegmentTreeView;
class WindowActions;
class WindowDialogs;

class MainWindow : public QMainWindow {
  Q_OBJECT
public:
  explicit MainWindow(AppSession &session, QWidget *parent = nullptr);
  ~MainWindow() override;

  // After the window is shown: the stored layout, the command line's files (or the add
  // dialog for "-auto=TRUE"). `arguments` are the program's arguments after its name.
  void startUp(const QStringList &arguments);

  AppSession &session() { return m_session; }
  // The boxes and questions; tests replace them with answers.
  Prompts &prompts() { return m_prompts; }
  WindowActions &actions() { return *m_actions; }
  SegmentTreeModel &treeModel() { return *m_model; }
  SegmentTreeView &tree() { return *m_tree; }
  FileAdding &fileAdding() { return *m_adding; }
  SegmentEditing &editing() { return *m_editing; }
  BuildController &build() { return *m_build; }
  PreviewPanel &preview() { return *m_preview; }
  InfoPanel &info() { return *m_info; }
  LogPanel &logPanel() { return *m_logPanel; }
  WindowDialogs &dialogs() { return *m_dialogs; }
  LanguageMenu *languageMenu() const { return m_languageMenu; }
  QDockWidget *logDock() const { return m_logDock; }
  QDockWidget *previewDock() const { return m_previewDock; }
  QDockWidget *infoDock() const { return m_infoDock; }
  QProgressBar *progressBar() const { return m_progress; }
  DiscSpaceBar *discSpace() const { return m_discSpace; }
  QLabel *statusLabel() const { return m_statusLabel; }
  QMenu *priorityMenu() const { return m_priorityMenu; }
  // The panel the log view goes into.
  void setLogWidget(QWidget *widget);

  // Refreshes the summary, the status bar and the actions from the project.
  void updateSummary();
  // Rebuilds the tree after the project changed as a whole (added, loaded, removed).
  void projectReplaced();
  // Loads a project file (the window's "Load Project"); false when nothing was loaded.
  bool loadProject(const QString &fileName);
  // Saves the project; false when it could not be saved.
  bool saveProject(const QString &fileName);
  // Every text of the window again, in the current language.
  void retranslate();
  // A burn runs (the burn dialog writes): the window shows the burning state.
  void setBurning(bool on);
  bool burning() const { return m_burning; }
  // Progress of the burn's phase `code` (a burn notification), 0-65535: the progress bar, and
  // the title bar's percentage while the disc is written.
  void showBurnProgress(int code, int position);

signals:
  // The options dialog on a page (0 General … 8 Encoding; -1 the page last shown).
  void optionsRequested(int page);
  void aboutRequested();
  void burnExistingRequested();
  void updateCheckRequested();

protected:
  void closeEvent(QCloseEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dropEvent(QDropEvent *event) override;

private:
  void buildCentre();
  void buildDocks();
  void buildMenus();
  void connectActions();
  void updateActions();
  void selectionChanged();
  void buildStateChanged();
  void progressChanged(int position);
  void loadProjectWithDialog();
  void saveProjectWithDialog();
  void settingsApplied();

  AppSession &m_session;
  Prompts m_prompts;
  WindowActions *m_actions;
  SegmentTreeModel *m_model;
  SegmentTreeView *m_tree;
  FileAdding *m_adding;
  SegmentEditing *m_editing;
  BuildController *m_build;
  PreviewPanel *m_preview;
  InfoPanel *m_info;
  LogPanel *m_logPanel = nullptr;
  WindowDialogs *m_dialogs = nullptr;
  LanguageMenu *m_languageMenu = nullptr;
  QAction *m_checkUpdate = nullptr;
  bool m_burning = false;
  QDockWidget *m_logDock = nullptr;
  QDockWidget *m_previewDock = nullptr;
  QDockWidget *m_infoDock = nullptr;
  QProgressBar *m_progress = nullptr;
  DiscSpaceBar *m_discSpace = nullptr;
  QLabel *m_statusLabel = nullptr;
  QToolButton *m_convertButton = nullptr;
  QMenu *m_priorityMenu = nullptr;
  QList<QMenu *> m_menus;
  bool m_layoutRestored = false;
};

} // namespace gui
