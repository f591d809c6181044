/*
 * Creates every action of the main window once, each a child of this object with its own object
 * name; retranslate() then sets captions, hints and shortcuts from the session's text store, and
 * update() sets enabled and checked states from an ActionState. The settings pages and the
 * priorities come from two tables whose order is also their index in settingsPages and priorities,
 * and retranslate() relies on that order. The constructor calls retranslate() once; the owner has
 * to call update() whenever the state changes, and retranslate() again after a language change.
 */
#include "gui/WindowActions.h"

#include "gui/AppSession.h"
#include "gui/LanguageSwitch.h"

#include <QApplication>
#include <QStyle>

namespace gui {

namespace {

// Each text is both the object name and the English caption of a settings-page action;
// settingsPages keeps this order.
const char *const kPages[] = {"General", "Language",  "Chapters", "Menu",    "TV Format",
                              "Burning", "Subtitles", "Audio",    "Encoding"};
// Same for the priority actions; indexes 0, 5 and 6 (Idle, Highest, Time critical) get extra
// status tips in retranslate().
const char *const kPriorities[] = {"Idle",   "Lowest",  "Below normal", "Normal",
                                   "Higher", "Highest", "Time critical"};

} // namespace

WindowActions::WindowActions(AppSession &session, QObject *parent) : QObject(parent), m_session(session) {
  // Icons come from the application style's standard set, not from files.
  QStyle *style = QApplication::style();
  addSegment = make("ActAddSegment");
  addSegment->setIcon(style->standardIcon(QStyle::SP_FileDialogNewFolder));
  removeSegment = make("ActRemoveSegment");
  removeSegment->setIcon(style->standardIcon(QStyle::SP_TrashIcon));
  up = make("ActUp");
  up->setIcon(style->standardIcon(QStyle::SP_ArrowUp));
  down = make("ActDown");
  down->setIcon(style->standardIcon(QStyle::SP_ArrowDown));
  toggleExpand = make("ActToggleExpand");
  toggleExpand->setIcon(style->standardIcon(QStyle::SP_ToolBarVerticalExtensionButton));
  addSubtitle = make("ActAddStt");
  removeSubtitle = make("ActRemoveStt");
  addChapter = make("ActAddChapter");
  removeChapter = make("ActRemoveChapter");
  audioDelay = make("ActSetDelay");
  loadProject = make("ActLoadProject");
  loadProject->setIcon(style->standardIcon(QStyle::SP_DialogOpenButton));
  saveProject = make("ActSaveProject");
  saveProject->setIcon(style->standardIcon(QStyle::SP_DialogSaveButton));
  exit = make("ActExit");
  convert = make("ActConvert");
  // "Build DVD" or "Cancel" after the state: set by update() from the text store.
  LanguageSwitch::MarkCodeText(convert);
  convert->setIcon(style->standardIcon(QStyle::SP_DriveDVDIcon));
  pause = make("ActPause");
  // Checkable so the action shows whether the build is paused; update() sets the check.
  pause->setCheckable(true);
  pause->setIcon(style->standardIcon(QStyle::SP_MediaPause));
  burnDvd = make("ActBurnDvd");
  reactivatePreview = make("ActReactivatePreview");
  onlineHelp = make("ActOnlinehelp");
  about = make("ActAbout");
  showPreview = make("ActShowPreview");
  showPreview->setIcon(style->standardIcon(QStyle::SP_DesktopIcon));
  showInfo = make("ActShowInfo");
  showLog = make("ActShowLog");
  // One action per table entry, appended in table order so index i matches kPages[i].
  for (const char *page : kPages)
    settingsPages << make(page);
  settings = make("ActSettings");
  settings->setIcon(style->standardIcon(QStyle::SP_FileDialogDetailedView));
  // A QActionGroup is exclusive by default, so checking one priority unchecks the others.
  priorityGroup = new QActionGroup(this);
  for (const char *p : kPriorities) {
    QAction *a = make(p);
    a->setCheckable(true);
    priorityGroup->addAction(a);
    priorities << a;
  }
  retranslate();
}

// Each action is a child of this object and is deleted with it.
QAction *WindowActions::make(const char *objectName) {
  auto *a = new QAction(this);
  a->setObjectName(QString::fromLatin1(objectName));
  return a;
}

void WindowActions::retranslate() {
  // The English wording is declared so that the window's language pass translates the same
  // text (its own entry in a language file first, else the window's text store).
  auto set = [this](QAction *a, const char *caption, const char *hint) {
    // The English text is recorded before the translated caption is set. A null hint records an
    // empty hint and leaves the tool tip and status tip as they are.
    LanguageSwitch::SetEnglish(a, QString::fromUtf8(caption), hint ? QString::fromUtf8(hint) : QString());
    a->setText(m_session.ts(caption));
    if (hint) {
      a->setToolTip(m_session.ts(hint));
      a->setStatusTip(m_session.ts(hint));
    }
  };
  set(addSegment, "Add video file", "Add a video segment");
  // Insert and the platform's Open key both add a segment.
  addSegment->setShortcuts({QKeySequence(Qt::Key_Insert), QKeySequence::Open});
  set(removeSegment, "Remove video file", "Remove a video segment");
  removeSegment->setShortcut(QKeySequence::Delete);
  set(up, "Move video up", "Move this segment up one position");
  up->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
  set(down, "Move video down", "Move this segment down one position");
  down->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
  set(toggleExpand, "Expand/Collapse tree", "Expand/collapses all the branches in the tree view");
  set(addSubtitle, "Add Subtitle channel", "Add subtitle file");
  set(removeSubtitle, "Remove Subtitle channel", "Remove this subtitle file");
  set(addChapter, "Add Chapter", "Add a chapter entry");
  set(removeChapter, "Remove Chapter", "Remove this chapter entry");
  set(audioDelay, "Set Delay", "Delay this audio track");
  set(loadProject, "Load Project", "Load a saved project file");
  loadProject->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  set(saveProject, "Save Project", "Save the current project to disc");
  saveProject->setShortcut(QKeySequence::Save);
  set(exit, "Exit", nullptr);
  exit->setShortcut(QKeySequence::Quit);
  set(pause, "Pause", "Pause the DVD building");
  set(burnDvd, "Burn existing DVD", "Burn a DVD from a hard disk backup");
  set(reactivatePreview, "Reactivate preview", "Try this if the preview is black");
  set(onlineHelp, "Online Help", "Some online help");
  onlineHelp->setShortcut(QKeySequence::HelpContents);
  set(about, "About...", "About this software");
  set(showPreview, "Video Preview", nullptr);
  set(showInfo, "Information", nullptr);
  set(showLog, "Log", nullptr);
  // Same length and order as kPages because the constructor built settingsPages from it; the
  // caption is the same text as the object name.
  for (int i = 0; i < settingsPages.size(); ++i)
    set(settingsPages[i], kPages[i], nullptr);
  set(settings, "Settings", nullptr);
  for (int i = 0; i < priorities.size(); ++i)
    set(priorities[i], kPriorities[i], nullptr);
  // Set after the loop, so these tips replace the empty hints the loop left; indexes follow
  // kPriorities.
  priorities[0]->setStatusTip(
      m_session.ts("CPU time will be given to conversion only if the CPU has nothing else to do"));
  priorities[5]->setStatusTip(
      m_session.ts("Most of the computer's CPU time will be dedicated to the conversion"));
  priorities[6]->setStatusTip(
      m_session.ts("Caution: This priority may freeze other applications during the conversion"));
}

// Most editing actions turn off only while building. Burning and copying change just the convert
// caption, and burning also disables burnDvd. Example: burning but not building gives addSegment
// enabled, burnDvd disabled and convert reading "Cancel".
void WindowActions::update(const ActionState &s) {
  const bool busy = s.building || s.burning || s.copying;
  addSegment->setEnabled(!s.building);
  removeSegment->setEnabled(!s.building && s.topLevelSelected);
  up->setEnabled(!s.building && s.segmentSelected);
  down->setEnabled(!s.building && s.segmentSelected);
  addSubtitle->setEnabled(!s.building && s.currentSegment);
  removeSubtitle->setEnabled(!s.building);
  addChapter->setEnabled(!s.building && s.currentSegment);
  removeChapter->setEnabled(!s.building);
  audioDelay->setEnabled(!s.building && s.currentSegment);
  loadProject->setEnabled(!s.building);
  // Depends only on having segments, so saving stays enabled during a build.
  saveProject->setEnabled(s.hasSegments);
  // The build action is always there: "Build DVD", or "Cancel" while anything runs.
  convert->setText(m_session.ts(busy ? "Cancel" : "Build DVD"));
  // retranslate() does not touch convert, so after a language change its caption and tip keep the
  // old language until the next update().
  convert->setToolTip(m_session.ts("Build a Video DVD with all the included multimedia files"));
  pause->setEnabled(s.building);
  // Checked only while building, so a pause left set is cleared when the build ends.
  pause->setChecked(s.building && s.paused);
  burnDvd->setEnabled(!s.building && !s.burning);
  reactivatePreview->setEnabled(s.building && s.previewVisible);
  for (QAction *a : settingsPages)
    a->setEnabled(!s.building);
  // The conversion priority can only be changed while a build runs.
  for (QAction *a : priorities)
    a->setEnabled(s.building);
}

} // namespace gui
