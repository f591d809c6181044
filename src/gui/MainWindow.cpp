/*
 * Builds the main window and keeps it in step with the application session. The constructor
 * creates the helper objects in dependency order, lays out the centre and the docks, swaps the log
 * panel into its dock and builds the menus, whose last step is `retranslate`. `connectActions`
 * then routes actions, model signals and build signals to the handlers. `updateActions` turns the
 * build state, the burn flag and the tree selection into one snapshot for the actions. Build and
 * burn progress go to the progress bar and to the title bar's percentage.
 */
#include "gui/MainWindow.h"

#include "gui/AboutDialog.h"
#include "gui/AppIcon.h"
#include "gui/AppSession.h"
#include "gui/BuildController.h"
#include "gui/BurnDialog.h"
#include "gui/DiscSpaceBar.h"
#include "gui/FileAdding.h"
#include "gui/InfoPanel.h"
#include "gui/LanguageMenu.h"
#include "gui/LanguageSwitch.h"
#include "gui/LogPanel.h"
#include "gui/NodeTexts.h"
#include "gui/PreviewPanel.h"
#include "gui/SegmentEditing.h"
#include "gui/SegmentTreeModel.h"
#include "gui/SegmentTreeView.h"
#include "gui/UpdateDialog.h"
#include "gui/WindowActions.h"
#include "gui/WindowDialogs.h"
#include "gui/WindowLayout.h"

#include "burning/BurnerLibrary.h"
#include "components/DisplayText.h"
#include "engine/ConversionJob.h"
#include "model/Project.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace gui {

namespace {

// The progress bar's range. Burn positions arrive in 0-65535, and `progressChanged` turns a
// position into a percentage of 65536.
constexpr int kProgressMax = 65535;
// Sizes the project is estimated at in the status bar: bytes per second of video.
constexpr qint64 kBytesPerSecond = 384000;

// A text of the store as a label shows it ("&&" is a written "&").
QString plain(QString text) {
  // Translated texts escape "&" as "&&" for labels and menus, but the status bar prints them
  // literally. "Drag && drop" therefore becomes "Drag & drop" here.
  return text.replace(QLatin1String("&&"), QLatin1String("&"));
}

// The README as the installation places it: share/doc/vidorra beside the program's bin folder,
// or in one of the system's data folders. Empty when there is none (a program run from its
// build folder).
QString helpFile() {
  // With the program in /opt/x/bin this gives /opt/x/bin/../share/doc/vidorra/README.md, which
  // `cleanPath` turns into /opt/x/share/doc/vidorra/README.md. `QStandardPaths::locate` returns an
  // empty string when no data folder has the file.
  const QString beside =
      QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("../share/doc/vidorra/README.md"));
  if (QFileInfo::exists(beside))
    return QDir::cleanPath(beside);
  return QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("doc/vidorra/README.md"));
}

} // namespace

// The helpers are created before any layout is built, because `buildCentre`, `buildDocks` and
// `buildMenus` all use them.
MainWindow::MainWindow(AppSession &session, QWidget *parent)
    : QMainWindow(parent), m_session(session), m_prompts(Prompts::boxes(this)) {
  setObjectName(QStringLiteral("Frm_VidorraMain"));
  setWindowTitle(QStringLiteral("Vidorra"));
  setWindowIcon(appIcon());
  setAcceptDrops(true);
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);

  m_actions = new WindowActions(session, this);
  m_model = new SegmentTreeModel(session, this);
  m_tree = new SegmentTreeView(session, *m_model, this);
  m_adding = new FileAdding(session, m_prompts, this);
  // `SegmentEditing` holds references to the tree, the actions and the file adding, so those three
  // must already exist.
  m_editing = new SegmentEditing(session, *m_tree, *m_actions, *m_adding, m_prompts, this);
  m_build = new BuildController(session, m_prompts, this);
  m_preview = new PreviewPanel(session, this);
  m_info = new InfoPanel(session, this);
  m_dialogs = new WindowDialogs(session, *this);
  // The preview is handed over only once it has been created above.
  m_editing->setAudioPreview(m_preview);

  // `buildCentre` places `m_tree` and the actions. `buildDocks` creates `m_logDock` with a
  // placeholder that `setLogWidget` replaces two lines below.
  buildCentre();
  buildDocks();
  // The program's log, live: entries of other threads arrive through the log's queued path.
  m_logPanel = new LogPanel(session.log(), &session.languages(), this);
  // Only the newest 1000 passing entries are kept as rows. The model's value 0 would mean every
  // entry.
  m_logPanel->model().setLogSize(1000);
  // This deletes the placeholder widget that `buildDocks` put into the log dock.
  setLogWidget(m_logPanel);
  // `buildMenus` ends with `retranslate`, which sets the dock titles and calls the preview and the
  // tree model. It therefore has to come after both builders.
  buildMenus();
  connectActions();
  resize(500, 300);
  updateSummary();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildCentre() {
  auto *centre = new QWidget(this);
  centre->setObjectName(QStringLiteral("Tw_Segments"));
  auto *tools = new QToolBar(centre);
  tools->setObjectName(QStringLiteral("Tb_Tree_tools"));
  tools->setOrientation(Qt::Vertical);
  tools->setIconSize(QSize(16, 16));
  // The tool bar shares its QAction objects with the menus, so every enable or check state set in
  // `updateActions` shows in both places.
  tools->addActions({m_actions->addSegment, m_actions->removeSegment, m_actions->toggleExpand, m_actions->up,
                     m_actions->down, m_actions->settings, m_actions->showPreview});
  m_progress = new QProgressBar(centre);
  m_progress->setObjectName(QStringLiteral("Pgb_progress"));
  m_progress->setRange(0, kProgressMax);
  m_progress->setTextVisible(false);
  // The progress bar and the status label stay hidden until `buildStateChanged` finds a build or a
  // burn running.
  m_progress->hide();
  m_statusLabel = new QLabel(centre);
  m_statusLabel->setObjectName(QStringLiteral("LbStatus"));
  LanguageSwitch::MarkCodeText(m_statusLabel);
  m_statusLabel->hide();
  m_convertButton = new QToolButton(centre);
  m_convertButton->setObjectName(QStringLiteral("BtConvert"));
  m_convertButton->setDefaultAction(m_actions->convert);
  LanguageSwitch::MarkCodeText(m_convertButton); // it shows its action's text
  m_convertButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_convertButton->setIconSize(QSize(32, 32));
  m_convertButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QFont big = m_convertButton->font();
  // The button's font becomes 30% larger and bold. A 9-point font becomes 11.7 points.
  big.setPointSizeF(big.pointSizeF() * 1.3);
  big.setBold(true);
  m_convertButton->setFont(big);

  auto *top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  // Stretch factor 1 gives the tree all extra width; the tool bar keeps its own width.
  top->addWidget(m_tree, 1);
  top->addWidget(tools);
  auto *layout = new QVBoxLayout(centre);
  layout->setContentsMargins(4, 4, 4, 4);
  // The tree row takes all extra height; the bars and the button below keep their natural height.
  layout->addLayout(top, 1);
  m_discSpace = new DiscSpaceBar(m_session, centre);
  layout->addWidget(m_discSpace);
  layout->addWidget(m_progress);
  layout->addWidget(m_statusLabel);
  layout->addWidget(m_convertButton);
  centre->setMinimumSize(180, 228);
  setCentralWidget(centre);
}

void MainWindow::buildDocks() {
  // Each dock starts hidden. `restoreWindowLayout` in `startUp` decides later which docks are
  // shown.
  auto dock = [this](const char *name, QWidget *content, Qt::DockWidgetArea area) {
    auto *d = new QDockWidget(this);
    d->setObjectName(QString::fromLatin1(name));
    d->setWidget(content);
    d->setMinimumWidth(120);
    addDockWidget(area, d);
    d->hide();
    return d;
  };
  // The empty widget only holds the log dock's place until the constructor calls `setLogWidget`.
  m_logDock = dock("Dkp_Log", new QWidget(this), Qt::BottomDockWidgetArea);
  m_infoDock = dock("Dkp_Info", m_info, Qt::RightDockWidgetArea);
  m_previewDock = dock("Dkp_Preview", m_preview, Qt::RightDockWidgetArea);
  // The Window menu's toggles follow the panels; the visibility is remembered at once.
  const QList<QPair<QDockWidget *, QAction *>> pairs = {{m_logDock, m_actions->showLog},
                                                        {m_infoDock, m_actions->showInfo},
                                                        {m_previewDock, m_actions->showPreview}};
  for (auto [d, a] : pairs) {
    a->setCheckable(true);
    // A menu toggle shows or hides its dock and stores that choice at once.
    connect(a, &QAction::triggered, d, [this, d](bool on) {
      d->setVisible(on);
      savePanelVisible(*d, on);
    });
    // The checkbox is set from the dock's actual visibility. The saving is guarded so that hides
    // during construction and during the layout restore do not overwrite the stored choice: it
    // needs a visible window and `m_layoutRestored`.
    connect(d, &QDockWidget::visibilityChanged, a, [this, d, a](bool) {
      a->setChecked(d->isVisible());
      if (isVisible() && m_layoutRestored)
        savePanelVisible(*d, d->isVisible());
      if (d == m_previewDock) {
        // The build controller is told whether preview pictures are wanted. `selectionChanged` is
        // called because it skips the preview while the dock is hidden, so a newly shown preview
        // must be filled now.
        m_build->setPreviewWanted(d->isVisible());
        selectionChanged();
      }
      updateActions();
    });
  }
}

// `QDockWidget::setWidget` does not delete the widget it replaces. The old one is deleted here,
// and the dock takes the new one as its content.
void MainWindow::setLogWidget(QWidget *widget) {
  QWidget *old = m_logDock->widget();
  m_logDock->setWidget(widget);
  delete old;
}

void MainWindow::buildMenus() {
  // Menus are created with empty titles; `retranslate` fills them in.
  QMenu *file = menuBar()->addMenu(QString());
  QMenu *project = file->addMenu(QString());
  project->addActions({m_actions->loadProject, m_actions->saveProject});
  file->addActions({m_actions->addSegment, m_actions->addSubtitle, m_actions->removeSegment});
  file->addSeparator();
  file->addAction(m_actions->exit);

  QMenu *action = menuBar()->addMenu(QString());
  action->addActions({m_actions->convert, m_actions->pause});
  m_priorityMenu = action->addMenu(QString());
  m_priorityMenu->addActions(m_actions->priorities);
  action->addActions({m_actions->up, m_actions->down, m_actions->burnDvd});

  QMenu *settings = menuBar()->addMenu(QString());
  settings->addActions(m_actions->settingsPages);
  settings->addSeparator();
  m_languageMenu = new LanguageMenu(m_session.languages(), settings);
  settings->addMenu(m_languageMenu);

  QMenu *window = menuBar()->addMenu(QString());
  window->addActions({m_actions->showPreview, m_actions->showInfo, m_actions->showLog});

  QMenu *help = menuBar()->addMenu(QString());
  help->addAction(m_actions->onlineHelp);
  // Opens the log file with the desktop's default handler for its type.
  QAction *openLog = help->addAction(QString(), this, [this] {
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_session.log().LogFileName()));
  });
  openLog->setObjectName(QStringLiteral("ActOpenLog"));
  m_checkUpdate = help->addAction(QString(), this, &MainWindow::updateCheckRequested);
  m_checkUpdate->setObjectName(QStringLiteral("ActCheckUpdate"));
  // Nothing is ever sent while no update address is set: the item is off then.
  m_checkUpdate->setEnabled(m_dialogs->updateCheck().available());
  help->addAction(m_actions->about);
  // The order must match the `captions` array in `retranslate`, and the help menu must stay last,
  // because `retranslate` looks up its items through `m_menus.last()`.
  m_menus = {file, project, action, m_priorityMenu, settings, window, help};
  m_editing->setPriorityMenu(m_priorityMenu);
  retranslate();
}

void MainWindow::retranslate() {
  m_actions->retranslate();
  const char *captions[] = {"&File",     "Project", "&Action", "Conversion priority",
                            "&Settings", "&Window", "&Help"};
  // Titles are assigned by position, so any menu added to `m_menus` needs its caption at the same
  // index.
  for (int i = 0; i < m_menus.size(); ++i)
    m_menus[i]->setTitle(m_session.ts(captions[i]));
  LanguageSwitch::SetEnglish(m_languageMenu, QStringLiteral("User interface language"));
  m_languageMenu->setTitle(m_session.ts("User interface language"));
  // The two help items have no member of their own (`openLog` is local), so their object names
  // identify them here.
  for (QAction *a : m_menus.last()->actions()) {
    if (a->objectName() == QLatin1String("ActOpenLog")) {
      LanguageSwitch::SetEnglish(a, QStringLiteral("Open Log file"));
      a->setText(m_session.ts("Open Log file"));
      // The "%s" in the translated text becomes the log file's path.
      a->setStatusTip(m_session.ts("Log file is located in \"%s\"")
                          .replace(QLatin1String("%s"), m_session.log().LogFileName()));
    } else if (a->objectName() == QLatin1String("ActCheckUpdate")) {
      LanguageSwitch::SetEnglish(a, QStringLiteral("Check update"));
      a->setText(m_session.ts("Check update"));
    }
  }
  m_logDock->setWindowTitle(m_session.ts("Log"));
  m_previewDock->setWindowTitle(m_session.ts("Video Preview"));
  m_infoDock->setWindowTitle(m_session.ts("Information"));
  m_preview->retranslate();
  // The tree's texts are made again: the title in hand stays current, open titles stay open.
  const int current = m_model->nodeOf(m_tree->currentIndex()).segment;
  QList<int> expanded;
  for (int i = 0; i < m_model->segmentCount(); ++i)
    if (m_tree->isExpanded(m_model->segmentIndex(i)))
      expanded << i;
  m_model->reload();
  for (int i : expanded)
    m_tree->expand(m_model->segmentIndex(i));
  // The range check covers a lost current node (a negative segment) and a list that changed
  // length.
  if (current >= 0 && current < m_model->segmentCount())
    m_tree->setCurrentIndex(m_model->segmentIndex(current));
  updateSummary();
  selectionChanged(); // the details of the current title
  // The named components last: their own entries in the language file, else the store.
  m_session.languages().Apply(this, m_session.windowTexts());
}

void MainWindow::connectActions() {
  connect(m_actions->addSegment, &QAction::triggered, m_adding, &FileAdding::addWithDialog);
  connect(m_actions->exit, &QAction::triggered, this, &QWidget::close);
  connect(m_actions->loadProject, &QAction::triggered, this, &MainWindow::loadProjectWithDialog);
  connect(m_actions->saveProject, &QAction::triggered, this, &MainWindow::saveProjectWithDialog);
  connect(m_actions->convert, &QAction::triggered, m_build, &BuildController::convertOrCancel);
  connect(m_actions->pause, &QAction::triggered, m_build, &BuildController::setPaused);
  connect(m_actions->burnDvd, &QAction::triggered, this, &MainWindow::burnExistingRequested);
  connect(m_actions->about, &QAction::triggered, this, &MainWindow::aboutRequested);
  connect(this, &MainWindow::optionsRequested, m_dialogs, &WindowDialogs::showOptions);
  connect(this, &MainWindow::aboutRequested, m_dialogs, [this] { m_dialogs->about().exec(); });
  connect(this, &MainWindow::burnExistingRequested, m_dialogs, &WindowDialogs::burnExisting);
  connect(this, &MainWindow::updateCheckRequested, m_dialogs, &WindowDialogs::checkForUpdate);
  connect(m_build, &BuildController::burnRequested, m_dialogs,
          [this](const QString &folder) { m_dialogs->burnFolder(folder, false); });
  connect(&m_session, &AppSession::settingsApplied, this, &MainWindow::settingsApplied);
  // Page -1 asks the options dialog for the page last shown; a page action passes its own index.
  connect(m_actions->settings, &QAction::triggered, this, [this] { emit optionsRequested(-1); });
  for (int i = 0; i < m_actions->settingsPages.size(); ++i)
    connect(m_actions->settingsPages[i], &QAction::triggered, this, [this, i] { emit optionsRequested(i); });
  // The priority action's index becomes a `TThreadPriority` value. The actions must stay in the
  // enum's order. The value is stored in the settings and passed to the engine when the session
  // has one.
  for (int i = 0; i < m_actions->priorities.size(); ++i)
    connect(m_actions->priorities[i], &QAction::triggered, this, [this, i] {
      m_session.settings().setEnc_Conversion_priority(TThreadPriority(i));
      if (AvConverter *engine = m_session.engine())
        engine->SetPriority(TThreadPriority(i));
    });
  connect(m_actions->onlineHelp, &QAction::triggered, this, [this] {
    const QString help = helpFile();
    // An empty path from `helpFile` means no README was found, and the user gets a warning
    // instead.
    if (help.isEmpty())
      m_prompts.warning(QStringLiteral("Vidorra"), m_session.ts("The help file cannot be found."));
    else
      QDesktopServices::openUrl(QUrl::fromLocalFile(help));
  });
  connect(m_actions->reactivatePreview, &QAction::triggered, this, [this] { m_preview->startBuilding(); });

  connect(m_model, &SegmentTreeModel::filesDropped, m_adding, &FileAdding::dropFiles);
  // After an edit, a menu shown in the preview is redrawn at the slider's current position.
  connect(m_model, &SegmentTreeModel::projectEdited, this, [this] {
    updateSummary();
    // A menu shown in the preview follows the edit (names, title, options).
    if (m_preview->mode() == PreviewPanel::Mode::Menu && m_previewDock->isVisible())
      m_preview->showMenu(m_preview->slider()->value());
  });
  // After a move the moved segment becomes current, so the selection follows it.
  connect(m_model, &SegmentTreeModel::segmentsMoved, this, [this](int segment) {
    m_tree->setCurrentIndex(m_model->segmentIndex(segment));
    updateSummary();
  });
  connect(m_adding, &FileAdding::projectChanged, this, &MainWindow::projectReplaced);
  connect(m_editing, &SegmentEditing::projectChanged, this, &MainWindow::updateSummary);
  connect(m_editing, &SegmentEditing::togglePreview, this, [this] { m_actions->showPreview->trigger(); });
  // Selection changes, current-index changes and model resets all go through `selectionChanged`,
  // so the details and the preview follow each of them.
  connect(m_tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MainWindow::selectionChanged);
  connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &MainWindow::selectionChanged);
  connect(m_model, &QAbstractItemModel::modelReset, this, &MainWindow::selectionChanged);
  connect(&m_session, &AppSession::projectChanged, this, &MainWindow::projectReplaced);
  connect(&m_session, &AppSession::languageChanged, this, &MainWindow::retranslate);
  // This assignment replaces any earlier `OnChange` callback: a change in the menu storage
  // rebuilds the tree.
  m_session.menu().OnChange = [this](TMenuStorage *) { m_model->reload(); };

  connect(m_build, &BuildController::stateChanged, this, &MainWindow::buildStateChanged);
  connect(m_build, &BuildController::progressChanged, this, &MainWindow::progressChanged);
  connect(m_build, &BuildController::statusChanged, m_statusLabel, &QLabel::setText);
  // Build messages go straight to the status bar. `updateSummary` leaves them in place while the
  // build is busy.
  connect(m_build, &BuildController::statusBarText, this,
          [this](const QString &t) { statusBar()->showMessage(t); });
  connect(m_build, &BuildController::titleStarted, m_model, &SegmentTreeModel::setCurrentTitle);
  connect(m_build, &BuildController::previewPicture, m_preview, &PreviewPanel::showEnginePicture);
}

void MainWindow::startUp(const QStringList &arguments) {
  // The flag is set only after the restore, so the dock visibility changes made by the restore are
  // not saved again as user choices.
  restoreWindowLayout(*this, {m_logDock, m_infoDock, m_previewDock});
  m_layoutRestored = true;
  const StartArguments start = parseStartArguments(arguments);
  // Files from the command line take priority; the add dialog opens only when no file was given
  // and auto-add was asked for.
  if (!start.files.isEmpty())
    m_adding->addFiles(start.files);
  else if (start.autoAdd)
    m_adding->addWithDialog();
  updateSummary();
  m_dialogs->automaticUpdateCheck();
}

void MainWindow::projectReplaced() {
  m_model->reload();
  // After a reload with no current index, the first segment becomes current, so the details and
  // the preview show something.
  if (m_model->segmentCount() > 0 && !m_tree->currentIndex().isValid())
    m_tree->setCurrentIndex(m_model->segmentIndex(0));
  updateSummary();
}

void MainWindow::updateSummary() {
  const TVideo_segments_collection &all = m_session.segments();
  m_info->updateSummary();
  m_discSpace->refresh();
  m_preview->segmentsChanged();
  qint64 total = 0;
  for (int i = 0; i < all.Count(); ++i)
    total += segmentDuration(*all.Segments(i));
  // While a build is busy the status bar keeps the build's own messages, and only the panels and
  // the actions are refreshed.
  if (!m_build->busy()) {
    if (all.Count() == 0)
      statusBar()->showMessage(
          plain(m_session.ts("Drag && drop video files to the list or click the add button")));
    else
      statusBar()->showMessage(
          m_session.ts("%d video(s), ~ %s - %s on media")
              .replace(QLatin1String("%d"), QString::number(all.Count()))
              .replace(QLatin1String("~ %s"), QStringLiteral("~ ") + DurationText(total))
              .replace(QLatin1String("%s"), SizeText(uint64_t(total / 1000000 * kBytesPerSecond))));
  }
  updateActions();
}

void MainWindow::updateActions() {
  ActionState s;
  s.building = m_build->building();
  s.copying = m_build->copying();
  // A burn run from the burn dialog counts as burning through `m_burning`, even when the build
  // controller is not burning.
  s.burning = m_build->burning() || m_burning;
  s.paused = m_build->paused();
  s.hasSegments = m_model->segmentCount() > 0;
  const QModelIndex first = m_tree->firstSelected();
  const SegmentTreeModel::Node n = m_model->nodeOf(first);
  // Top-level means a valid index without a valid parent.
  s.topLevelSelected = first.isValid() && !first.parent().isValid();
  s.segmentSelected = n.segment >= 0;
  s.currentSegment = n.segment >= 0;
  s.previewVisible = m_previewDock->isVisible();
  m_actions->update(s);
  // Conversion priority can only be changed while a build runs.
  m_priorityMenu->setEnabled(s.building);
}

void MainWindow::selectionChanged() {
  updateActions();
  // While a job is busy the details and the preview are left to the build.
  if (m_build->busy())
    return;
  const QModelIndexList selected = m_tree->selectedInOrder();
  // One selected row is used as it is. With no selection or several selected rows, the current
  // index is taken instead.
  const QModelIndex current = selected.size() == 1 ? selected.first() : m_tree->currentIndex();
  // Several selected rows show no segment details; a null segment is passed on.
  TVideoSegmentstorage *segment = selected.size() > 1 ? nullptr : m_model->segmentOf(current);
  m_info->updateDetails(segment);
  if (!m_previewDock->isVisible())
    return;
  const SegmentTreeModel::Node n = m_model->nodeOf(current);
  // Several rows or no current node show the logo. A segment node shows its first file and
  // duration, and a menu node shows the menu from position 0.
  if (selected.size() > 1 || !current.isValid())
    m_preview->showLogo();
  else if (n.kind == SegmentTreeModel::Kind::Segment && segment)
    m_preview->showSegment(segment->FirstFileName(), segmentDuration(*segment));
  else if (n.kind == SegmentTreeModel::Kind::Menu)
    m_preview->showMenu(0);
}

void MainWindow::settingsApplied() {
  // The disc-space bar follows the target size; a menu shown in the preview its settings.
  updateSummary();
  // A menu shown in the preview is redrawn at its slider position, because the menu settings may
  // have changed.
  if (m_preview->mode() == PreviewPanel::Mode::Menu && m_previewDock->isVisible())
    m_preview->showMenu(m_preview->slider()->value());
}

void MainWindow::setBurning(bool on) {
  m_burning = on;
  if (on) {
    // The bar restarts at 0 and the label names the burn before the shared state update shows
    // them.
    m_progress->setValue(0);
    m_statusLabel->setText(m_session.ts("Burning"));
  }
  buildStateChanged();
}

void MainWindow::showBurnProgress(int code, int position) {
  // Notifications that arrive while no burn is flagged are dropped.
  if (!m_burning)
    return;
  // Only the disc-writing phase goes through `progressChanged`, which also writes the percentage
  // into the title. Other phases move the bar and put back the plain title.
  if (code == bn_writing) {
    progressChanged(position);
    return;
  }
  m_progress->setValue(position);
  setWindowTitle(QStringLiteral("Vidorra"));
}

void MainWindow::buildStateChanged() {
  const bool building = m_build->building();
  // Busy covers both the build controller's jobs and a dialog burn, so the progress widgets stay
  // visible during either.
  const bool busy = m_build->busy() || m_burning;
  m_model->setBuilding(building);
  m_progress->setVisible(busy);
  m_statusLabel->setVisible(busy);
  // The preview enters building mode only once, not again on every state change during the same
  // build.
  if (building && m_preview->mode() != PreviewPanel::Mode::Building)
    m_preview->startBuilding();
  if (!building)
    m_preview->stopBuilding();
  // When nothing runs any more, the title and the bar are reset, and `updateSummary` writes the
  // summary into the status bar again.
  if (!busy) {
    setWindowTitle(QStringLiteral("Vidorra"));
    m_progress->setValue(0);
    updateSummary();
  }
  updateActions();
}

void MainWindow::progressChanged(int position) {
  m_progress->setValue(position);
  // Position 32768 shows "Vidorra - 50.0%". Position 65535 gives 99.998, which prints as 100.0.
  setWindowTitle(QString::asprintf("%s - %2.1f%%", "Vidorra", double(position) * 100.0 / 65536.0));
}

bool MainWindow::loadProject(const QString &fileName) {
  const bool loaded = m_session.projectFile().LoadProject(fileName);
  // The tree is rebuilt even when loading fails, so it shows whatever project the session now
  // holds.
  projectReplaced();
  return loaded;
}

bool MainWindow::saveProject(const QString &fileName) {
  QString saved;
  if (!m_session.projectFile().SaveProject(fileName, &saved))
    return false;
  // The log names the file that `SaveProject` reports in `saved`, not the name that was passed in.
  m_session.log().InfoFmt("Project saved to \"%s\"", saved.toStdString());
  return true;
}

void MainWindow::loadProjectWithDialog() {
  const QString name = QFileDialog::getOpenFileName(this, m_session.ts("Load Project"), QString(),
                                                    qtDialogFilter(TProjectFile::DialogFilter()));
  // An empty name means the dialog was cancelled, and nothing is loaded.
  if (!name.isEmpty())
    loadProject(name);
}

void MainWindow::saveProjectWithDialog() {
  const QString name = QFileDialog::getSaveFileName(this, m_session.ts("Save Project"),
                                                    m_session.projectFile().ProposedFileName(),
                                                    qtDialogFilter(TProjectFile::DialogFilter()));
  if (!name.isEmpty())
    saveProject(name);
}

void MainWindow::closeEvent(QCloseEvent *event) {
  // A burn is stopped in its own dialog (Cancel aborts the write): the window stays until then.
  if (m_burning) {
    // Closing is refused during a burn. The burn dialog is raised so that the user can stop the
    // burn there.
    event->ignore();
    m_dialogs->burnDialog().raise();
    return;
  }
  // A running job is cancelled only when the user says so; the window then waits for its end.
  if (m_build->busy() && !m_build->askAndCancel()) {
    // Closing is refused while a job runs, unless the user agrees to cancel it.
    event->ignore();
    return;
  }
  // The layout is saved only on a close that is accepted, after both refusals above.
  saveWindowLayout(*this, {m_logDock, m_infoDock, m_previewDock});
  // Audio playback is stopped before the window goes away.
  m_preview->audio().stop();
  event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event) {
  // Any URL drag is accepted on entry unless a build runs. Non-local URLs are filtered out at the
  // drop.
  if (event->mimeData()->hasUrls() && !m_build->building())
    event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event) {
  QStringList files;
  for (const QUrl &url : event->mimeData()->urls())
    if (url.isLocalFile())
      files << url.toLocalFile();
  // A drop with no local files, or one that arrives while a build runs, is ignored and not
  // accepted.
  if (files.isEmpty() || m_build->building())
    return;
  event->acceptProposedAction();
  m_adding->dropFiles(files, -1);
}

} // namespace gui
