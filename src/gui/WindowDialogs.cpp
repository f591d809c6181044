/*
 * Opens the main window's dialogs through instances made at first use and then kept, each parented
 * to the window, and routes their questions and reports through the window's prompts. A burn
 * gathers a request (folder, project input files, translated log, writer index), runs it through
 * the burn dialog and emits burnFinished with the code, also when no engine could start.
 * burnExisting checks the chosen folder for a video DVD before burning. Both update entry points
 * share one UpdateCheck whose boxes are replaced by the window's prompts.
 */
#include "gui/WindowDialogs.h"

#include "gui/AboutDialog.h"
#include "gui/AppSession.h"
#include "gui/BurnDialog.h"
#include "gui/MainWindow.h"
#include "gui/OptionsDialog.h"
#include "gui/UpdateDialog.h"

#include "shell/BurnSequence.h"

#include <QFileDialog>

namespace gui {

namespace {

// Caption of every prompt these dialogs raise.
const QString kApp = QStringLiteral("Vidorra");

// The input files of the project: a folder that holds one of them is never deleted after a burn.
std::vector<std::filesystem::path> projectInputs(const TVideo_segments_collection &segments) {
  // Collects every file name of every cluster of every item of every segment; duplicates are kept.
  std::vector<std::filesystem::path> inputs;
  for (int i = 0; i < segments.Count(); ++i) {
    const TAvFileSet *set = segments.Segments(i)->FileSet();
    for (int c = 0; c < set->Count(); ++c)
      for (const std::string &name : set->Items(c)->Cluster()->FileNames())
        inputs.emplace_back(name);
  }
  return inputs;
}

} // namespace

WindowDialogs::WindowDialogs(AppSession &session, MainWindow &window)
    : QObject(&window), m_session(session), m_window(window) {
  chooseDiscFolder = [this](const QString &title, const QString &start) {
    return QFileDialog::getExistingDirectory(&m_window, title, start);
  };
}

WindowDialogs::~WindowDialogs() = default;

// The window, as parent, deletes the dialog; the defaulted destructor deletes none of the four
// pointers.
OptionsDialog &WindowDialogs::options() {
  if (!m_options) {
    m_options = new OptionsDialog(&m_session.languages(), &m_window);
    m_options->ask = [this](const QString &title, const QString &text) {
      return m_window.prompts().askYesNo(title, text);
    };
  }
  return *m_options;
}

BurnDialog &WindowDialogs::burnDialog() {
  if (!m_burn) {
    m_burn = new BurnDialog(m_session.texts(), &m_session.languages(), &m_window);
    m_burn->inform = [this](const QString &caption, const QString &text) {
      m_window.prompts().information(caption, text);
    };
    // Connected once, at creation, so repeated burns do not connect the signals twice.
    connect(m_burn, &BurnDialog::burningChanged, &m_window, &MainWindow::setBurning);
    connect(m_burn, &BurnDialog::progressChanged, &m_window, &MainWindow::showBurnProgress);
  }
  return *m_burn;
}

AboutDialog &WindowDialogs::about() {
  if (!m_about)
    m_about = new AboutDialog(&m_session.languages(), &m_window);
  return *m_about;
}

UpdateCheck &WindowDialogs::updateCheck() {
  if (!m_update) {
    m_update = new UpdateCheck(m_session.updater(), m_session.settings(), m_session.log(),
                               &m_session.languages(), &m_window);
    // Replaces UpdateCheck's default message boxes so its questions and reports go through the
    // window's prompts like every other box.
    m_update->question = [this](const QString &text) { return m_window.prompts().askYesNo(kApp, text); };
    m_update->tell = [this](bool warning, const QString &text) {
      if (warning)
        m_window.prompts().warning(kApp, text);
      else
        m_window.prompts().information(kApp, text);
    };
  }
  return *m_update;
}

bool WindowDialogs::showOptions(int page) {
  const bool ok = options().execute(m_session.settings(), m_session.burner(), page, &m_session.menu());
  // The menu switch and the entries per page act at once, even when the dialog is cancelled.
  m_session.notifyProjectChanged();
  if (ok)
    m_session.settingsChanged();
  return ok;
}

int WindowDialogs::burnFolder(const QString &folder, bool fromExisting) {
  TAbstractHeadlessEngine *engine = m_session.burner();
  // Without an engine the warning is shown and burnFinished(-1) is still emitted, so a listener
  // sees the end even though nothing started.
  if (!engine) {
    m_window.prompts().warning(kApp, m_session.ts("The burning library cannot be started"));
    emit burnFinished(-1);
    return -1;
  }
  BurnDialog::Request request;
  request.folder = folder.toStdString();
  request.fromExisting = fromExisting;
  // Only a project build has inputs to protect; a folder chosen on disk has none.
  if (!fromExisting)
    request.inputs = projectInputs(m_session.segments());
  request.log = TranslatedLog(m_session.texts().TsShell, m_session.log().Handler());
  request.writerIndex = writerIndex;
  const int code = burnDialog().burn(*engine, m_session.settings(), request);
  emit burnFinished(code);
  return code;
}

void WindowDialogs::burnExisting() {
  const QString folder = chooseDiscFolder(m_session.ts("Select a folder containing a video DVD:"),
                                          m_session.settings().Gen_Workingfolder());
  // An empty result means the browser was cancelled: nothing happens.
  if (folder.isEmpty())
    return;
  if (!IsDiscFolder(folder.toStdString())) {
    // %s is replaced after translation, so each translation keeps the placeholder.
    m_window.prompts().warning(kApp, m_session.ts("The folder \"%s\" holds no video DVD (no VIDEO_TS.IFO).")
                                         .replace(QLatin1String("%s"), folder));
    return;
  }
  burnFolder(folder, true);
}

void WindowDialogs::checkForUpdate() {
  updateCheck().checkNow();
}

void WindowDialogs::automaticUpdateCheck() {
  updateCheck().startAutomatic();
}

} // namespace gui
