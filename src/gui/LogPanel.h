#pragma once

// The log panel: the entries of the application's log, newest first, in two columns ("When"
// and "Description") with an icon for each severity; a filter by severity, the time format of
// the first column and a limit on the rows shown; saving the log as a text file and copying
// rows to the clipboard. The rows are read from the log itself (no copy of the texts); when an
// earlier run did not end normally, the panel names the crash log it left and opens it.

#include "base/LoggingObject.h"

#include <QAbstractTableModel>
#include <QWidget>

#include <vector>

class QAction;
class QLabel;
class QMenu;
class QTreeView;
class QWidget;
class TLog;
class TTextStorage;
struct TLoggedEvent;

namespace gui {

class LanguageSwitch;

// The rows of the log that pass the filter, newest first, at most `logSize` of them.
class LogModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit LogModel(TLog &log, QObject *parent = nullptr);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  TSeveritySet filter() const { return m_filter; }
  void setFilter(TSeveritySet filter);
  QString dateFormat() const { return m_dateFormat; }
  void setDateFormat(const QString &format);
  // 0: every entry.
  int logSize() const { return m_logSize; }
  void setLogSize(int rows);
  void setHeaders(const QString &when, const QString &description);
  // The severity names of the copied lines (translated by the window).
  void setSeverityNames(const QStringList &names) { m_severityNames = names; }

  // The entry shown in `row`.
  const TLoggedEvent &entry(int row) const;
  // A row as a line: time, severity name and text separated by tabs.
  QString line(int row) const;

private:
  void rebuild();
  void added(int severity);

  TLog &m_log;
  TSeveritySet m_filter = kAllSeverities;
  QString m_dateFormat = QStringLiteral("hh:mm:ss");
  int m_logSize = 0;
  QString m_when = QStringLiteral("When"), m_description = QStringLiteral("Description");
  QStringList m_severityNames;
  std::vector<int> m_rows; // entry indices (TLoggedEvent::Index), newest first
};

class LogPanel : public QWidget {
  Q_OBJECT
public:
  LogPanel(TLog &log, LanguageSwitch *languages, QWidget *parent = nullptr);
  ~LogPanel() override;

  LogModel &model() { return *m_model; }
  QTreeView *view() { return m_view; }

  // Writes the entries that pass the filter, newest first, as the log file's lines; false when
  // the file cannot be written.
  bool saveTo(const QString &fileName) const;
  // The selected rows (all rows when none is selected) as lines on the clipboard.
  void copyToClipboard() const;

  static QStringList messageTexts();

private:
  void retranslate();
  QString ts(const char *english) const;
  void saveAs();
  void showMenu(const QPoint &pos);

  TLog &m_log;
  LanguageSwitch *m_languages;
  TTextStorage *m_texts;
  LogModel *m_model;
  QTreeView *m_view;
  QWidget *m_crashBar = nullptr;
  QLabel *m_crashText = nullptr;
  QMenu *m_menu = nullptr;
  std::vector<QAction *> m_filterActions;
  std::vector<QAction *> m_formatActions;
};

} // namespace gui
