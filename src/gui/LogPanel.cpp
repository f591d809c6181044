/*
 * Shows a TLog as a filterable, size-capped table with a crash-log bar and a pop-up menu. LogModel
 * keeps one row per shown event, storing each event's Index, and maps rows back to log entries
 * newest first. New entries from TLog::entryAdded are inserted at the top one at a time; filter or
 * size changes rebuild every row. LogPanel owns the view, the menu's filter and time-format
 * actions, and a text storage through which headers, severity names and the crash text are
 * translated on every languageChanged.
 */
#include "gui/LogPanel.h"

#include "components/Logger.h"
#include "components/TextStorage.h"
#include "gui/LanguageSwitch.h"

#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QStyle>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace gui {

namespace {

// The captions of the nine severities in the filter menu, in their order.
const char *const kSeverityCaptions[] = {
    "Information", "Warnings", "Errors", "Critical errors", "Files", "Reads", "Writes", "Unknown", "Debug"};
// These are the time formats offered in the menu. Each one is shown as it stands, and the one
// equal to the model's current format starts checked.
const char *const kDateFormats[] = {"hh:mm:ss", "hh:mm:ss.zzz", "yyyy-MM-dd hh:mm:ss"};

bool inFilter(TSeveritySet filter, int severity) {
  // Bit n of the set stands for severity n, so a filter of 5 (binary 101) passes severities 0 and
  // 2. Severity 16 and above never passes.
  return severity < 16 && (filter >> severity) & 1;
}

QString severityName(const QStringList &names, int severity) {
  // info, warning, error, critical; every other severity "misc".
  static const char *const english[] = {"info", "warning", "error", "critical", "misc"};
  // Severities 0 to 3 have their own name and every other severity maps to slot 4. If the
  // translated list is shorter than the slot, the English word is used, so severity 6 shows
  // names[4] or "misc".
  const int i = severity >= 0 && severity <= 3 ? severity : 4;
  return i < names.size() ? names[i] : QString::fromLatin1(english[i]);
}

} // namespace

LogModel::LogModel(TLog &log, QObject *parent) : QAbstractTableModel(parent), m_log(log) {
  // Each new log entry becomes at most one inserted row instead of a full rebuild.
  connect(&m_log, &TLog::entryAdded, this, [this](int severity, const QString &) { added(severity); });
  rebuild();
}

int LogModel::rowCount(const QModelIndex &parent) const {
  // The table is flat: a valid parent has no children.
  return parent.isValid() ? 0 : int(m_rows.size());
}
int LogModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : 2;
}

const TLoggedEvent &LogModel::entry(int row) const {
  // Entries are held newest first; an entry's Index is the count before it was added.
  return m_log.Events(m_log.Count() - 1 - m_rows.at(size_t(row)));
}

QVariant LogModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() >= int(m_rows.size()))
    return {};
  const TLoggedEvent &e = entry(index.row());
  switch (role) {
  case Qt::DisplayRole:
    if (index.column() == 0)
      return e.Time == 0 ? QString() : DateTimeFromLogTime(e.Time).toString(m_dateFormat);
    return QString::fromStdString(e.Text);
  case Qt::DecorationRole: {
    // Icons appear only in the time column.
    if (index.column() != 0)
      return {};
    QStyle *s = QApplication::style();
    switch (e.Severity) {
    case EVT_INFO:
      return s->standardIcon(QStyle::SP_MessageBoxInformation);
    case EVT_WARNING:
      return s->standardIcon(QStyle::SP_MessageBoxWarning);
    case EVT_ERROR:
    case EVT_CRITICAL:
      return s->standardIcon(QStyle::SP_MessageBoxCritical);
    case EVT_FILE:
    case EVT_READ:
    case EVT_WRITE:
      return s->standardIcon(QStyle::SP_FileIcon);
    default:
      return s->standardIcon(QStyle::SP_MessageBoxQuestion);
    }
  }
  case Qt::ForegroundRole:
    if (e.Severity == EVT_ERROR || e.Severity == EVT_CRITICAL)
      return QColor(0xC0, 0x10, 0x10);
    if (e.Severity == EVT_WARNING)
      return QColor(0xA0, 0x60, 0x00);
    if (e.Severity == EVT_DEBUG)
      return QColor(Qt::gray);
    return {};
  case Qt::ToolTipRole:
    // The full text is also given as a tool tip, for lines too long for the column.
    return index.column() == 1 ? QString::fromStdString(e.Text) : QVariant();
  case Qt::UserRole:
    // UserRole returns the raw severity for code that needs it.
    return int(e.Severity);
  default:
    return {};
  }
}

QVariant LogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return {};
  return section == 0 ? m_when : m_description;
}

void LogModel::setHeaders(const QString &when, const QString &description) {
  m_when = when;
  m_description = description;
  // Both header sections are reported as changed, so views redraw them.
  emit headerDataChanged(Qt::Horizontal, 0, 1);
}

void LogModel::setFilter(TSeveritySet filter) {
  m_filter = filter;
  rebuild();
}

void LogModel::setDateFormat(const QString &format) {
  m_dateFormat = format;
  // Only the time column depends on the format, so only that column is reported as changed.
  if (!m_rows.empty())
    emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 0));
}

void LogModel::setLogSize(int rows) {
  // Negative sizes become 0, and 0 means no limit.
  m_logSize = std::max(0, rows);
  rebuild();
}

void LogModel::rebuild() {
  beginResetModel();
  m_rows.clear();
  // Positions run from the newest event, so when the limit stops the loop, the rows kept are the
  // newest ones that match the filter.
  for (int i = 0; i < m_log.Count(); ++i) {
    if (m_logSize > 0 && int(m_rows.size()) >= m_logSize)
      break;
    const TLoggedEvent &e = m_log.Events(i);
    if (inFilter(m_filter, e.Severity))
      m_rows.push_back(e.Index);
  }
  endResetModel();
}

// A new entry goes on top when it passes the filter; the oldest rows beyond the limit go.
void LogModel::added(int severity) {
  // The count check protects Events(0) below on an empty log.
  if (!inFilter(m_filter, severity) || m_log.Count() == 0)
    return;
  beginInsertRows({}, 0, 0);
  // The new entry is the newest, which is position 0.
  m_rows.insert(m_rows.begin(), m_log.Events(0).Index);
  endInsertRows();
  // Rows past the limit are at the bottom, the oldest. With a limit of 3, a fourth row is removed
  // as row 3 right after the insert.
  if (m_logSize > 0 && int(m_rows.size()) > m_logSize) {
    beginRemoveRows({}, m_logSize, int(m_rows.size()) - 1);
    m_rows.resize(size_t(m_logSize));
    endRemoveRows();
  }
}

// The copied or saved line always uses the full date format, whatever the view shows. It is the
// time, severity name and text, separated by tabs.
QString LogModel::line(int row) const {
  const TLoggedEvent &e = entry(row);
  return DateTimeFromLogTime(e.Time).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + u'\t' +
         severityName(m_severityNames, e.Severity) + u'\t' + QString::fromStdString(e.Text);
}

LogPanel::LogPanel(TLog &log, LanguageSwitch *languages, QWidget *parent)
    : QWidget(parent), m_log(log), m_languages(languages),
      m_texts(new TTextStorage(QStringLiteral("Frm_VidorraMain.TsLog"), messageTexts())),
      m_model(new LogModel(log, this)), m_view(new QTreeView) {
  setObjectName(QStringLiteral("LvLog"));
  m_view->setObjectName(QStringLiteral("LvLogView"));
  m_view->setModel(m_model);
  m_view->setRootIsDecorated(false);
  m_view->setUniformRowHeights(true);
  m_view->setAlternatingRowColors(true);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_view->setContextMenuPolicy(Qt::CustomContextMenu);
  m_view->header()->setStretchLastSection(true);
  m_view->setColumnWidth(0, 100);
  connect(m_view, &QWidget::customContextMenuRequested, this, &LogPanel::showMenu);

  // The crash log of an earlier run that did not end normally.
  m_crashBar = new QWidget;
  m_crashBar->setObjectName(QStringLiteral("PnCrashLog"));
  auto *bar = new QHBoxLayout(m_crashBar);
  bar->setContentsMargins(4, 2, 4, 2);
  auto *icon = new QLabel;
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
  m_crashText = new QLabel;
  m_crashText->setObjectName(QStringLiteral("LbCrashLog"));
  // The crash text is filled in by retranslate, so language files must leave it alone.
  LanguageSwitch::MarkCodeText(m_crashText);
  m_crashText->setWordWrap(true);
  auto *open = new QPushButton(QStringLiteral("Open"));
  open->setObjectName(QStringLiteral("BtOpenCrashLog"));
  auto *dismiss = new QPushButton(QStringLiteral("Dismiss"));
  dismiss->setObjectName(QStringLiteral("BtDismissCrashLog"));
  bar->addWidget(icon);
  bar->addWidget(m_crashText, 1);
  bar->addWidget(open);
  bar->addWidget(dismiss);
  connect(open, &QPushButton::clicked, this,
          [this] { QDesktopServices::openUrl(QUrl::fromLocalFile(m_log.PreviousCrashLog())); });
  connect(dismiss, &QPushButton::clicked, m_crashBar, &QWidget::hide);
  // The bar shows only when an earlier run left a crash log.
  m_crashBar->setVisible(!m_log.PreviousCrashLog().isEmpty());

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_crashBar);
  layout->addWidget(m_view, 1);

  // The pop-up menu: copy, save, the filter and the time format.
  m_menu = new QMenu(this);
  m_menu->setObjectName(QStringLiteral("PmLog"));
  QAction *copy = m_menu->addAction(QStringLiteral("Copy"));
  copy->setObjectName(QStringLiteral("ActLogCopy"));
  copy->setShortcut(QKeySequence::Copy);
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // The action is added to the panel too, so its shortcut works while focus is in the panel or its
  // view, not only while the menu is open.
  addAction(copy);
  connect(copy, &QAction::triggered, this, &LogPanel::copyToClipboard);
  QAction *save = m_menu->addAction(QStringLiteral("Save log as..."));
  save->setObjectName(QStringLiteral("ActLogSave"));
  connect(save, &QAction::triggered, this, &LogPanel::saveAs);
  QMenu *filter = m_menu->addMenu(QStringLiteral("Show"));
  filter->setObjectName(QStringLiteral("MnLogFilter"));
  // There is one entry for each of the nine severities, all checked at first, and entry s drives
  // bit s of the filter. Unchecking "Errors" (s = 2) clears the bit of value 4.
  for (int s = 0; s < 9; ++s) {
    QAction *a = filter->addAction(QString::fromLatin1(kSeverityCaptions[s]));
    a->setObjectName(QStringLiteral("ActLogShow%1").arg(s));
    a->setCheckable(true);
    a->setChecked(true);
    // toggled fires on programmatic checks as well as clicks, so the filter follows the check
    // state in both cases.
    connect(a, &QAction::toggled, this, [this, s](bool on) {
      const TSeveritySet bit = TSeveritySet(1u << s);
      m_model->setFilter(on ? TSeveritySet(m_model->filter() | bit) : TSeveritySet(m_model->filter() & ~bit));
    });
    m_filterActions.push_back(a);
  }
  QMenu *formats = m_menu->addMenu(QStringLiteral("Time format"));
  formats->setObjectName(QStringLiteral("MnLogTimeFormat"));
  auto *group = new QActionGroup(this);
  for (const char *f : kDateFormats) {
    QAction *a = formats->addAction(QString::fromLatin1(f));
    LanguageSwitch::MarkCodeText(a);
    a->setCheckable(true);
    // Only the format equal to the model's current one starts checked; the group keeps a single
    // format checked.
    a->setChecked(m_model->dateFormat() == QLatin1String(f));
    group->addAction(a);
    connect(a, &QAction::triggered, this, [this, f] { m_model->setDateFormat(QString::fromLatin1(f)); });
    m_formatActions.push_back(a);
  }

  if (m_languages)
    connect(m_languages, &LanguageSwitch::languageChanged, this, &LogPanel::retranslate);
  // The first pass runs at construction, so headers, severity names and the crash text are set
  // before any language change.
  retranslate();
}

LogPanel::~LogPanel() {
  // The storage was created with new in the constructor and is released here.
  delete m_texts;
}

QStringList LogPanel::messageTexts() {
  // ts() looks texts up by their English wording, so these strings must match the ts() calls
  // exactly.
  return {QStringLiteral("When"),
          QStringLiteral("Description"),
          QStringLiteral("info"),
          QStringLiteral("warning"),
          QStringLiteral("error"),
          QStringLiteral("critical"),
          QStringLiteral("misc"),
          QStringLiteral("The previous session did not end normally. Its log is kept in \"%1\"."),
          QStringLiteral("Save log as"),
          QStringLiteral("Log files (*.log *.txt)")};
}

QString LogPanel::ts(const char *english) const {
  return m_texts->Lookup(QString::fromUtf8(english));
}

void LogPanel::retranslate() {
  if (m_languages) {
    // Inside a window the panel's components are that window's: it applies the language to
    // them with its own pass. On its own the panel is its window.
    if (window() == this)
      m_languages->Apply(this);
    // The storage is brought to the current language before the lookups below read from it.
    m_languages->Apply(*m_texts);
  }
  m_model->setHeaders(ts("When"), ts("Description"));
  m_model->setSeverityNames({ts("info"), ts("warning"), ts("error"), ts("critical"), ts("misc")});
  // %1 is filled with the crash log's path.
  m_crashText->setText(ts("The previous session did not end normally. Its log is kept in \"%1\".")
                           .arg(m_log.PreviousCrashLog()));
}

bool LogPanel::saveTo(const QString &fileName) const {
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed save
  // leaves any existing file unchanged.
  QSaveFile file(fileName);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
    return false;
  // Rows are written in view order, newest first, and only those passing the filter and the size
  // limit.
  for (int row = 0; row < m_model->rowCount(); ++row)
    file.write((m_model->line(row) + u'\n').toUtf8());
  return file.commit();
}

void LogPanel::copyToClipboard() const {
  QList<int> rows;
  for (const QModelIndex &i : m_view->selectionModel()->selectedRows())
    rows << i.row();
  // With no selection, every row is copied.
  if (rows.isEmpty())
    for (int row = 0; row < m_model->rowCount(); ++row)
      rows << row;
  // Selected rows come in the order they were selected; sorting restores view order.
  std::sort(rows.begin(), rows.end());
  QStringList lines;
  for (int row : rows)
    lines << m_model->line(row);
  QApplication::clipboard()->setText(lines.join(u'\n'));
}

void LogPanel::saveAs() {
  const QString file = QFileDialog::getSaveFileName(this, ts("Save log as"), m_log.LogFileName(),
                                                    ts("Log files (*.log *.txt)"));
  // An empty name means the dialog was cancelled. A failed save is reported as an error in the log
  // itself.
  if (!file.isEmpty() && !saveTo(file))
    m_log.ErrorFmt("Log file can't be saved on disk. Please select a different location - Current \"%s\"",
                   file.toStdString());
}

void LogPanel::showMenu(const QPoint &pos) {
  // The requested position is in viewport coordinates, so it is mapped from the viewport to place
  // the menu under the pointer.
  m_menu->popup(m_view->viewport()->mapToGlobal(pos));
}

} // namespace gui
