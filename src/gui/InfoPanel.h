#pragma once

// The "Information" panel: the project's figures ("Global:") and the current segment's
// source ("Details:").

#include <QWidget>

class QLabel;
class TVideoSegmentstorage;

namespace gui {

class AppSession;

class InfoPanel : public QWidget {
  Q_OBJECT
public:
  explicit InfoPanel(AppSession &session, QWidget *parent = nullptr);
  // The number of segments and their total duration.
  void updateSummary();
  // The source of the segment (null: none is current).
  void updateDetails(const TVideoSegmentstorage *segment);
  QString summaryText() const;
  QString detailsText() const;

private:
  AppSession &m_session;
  QLabel *m_global;
  QLabel *m_details;
};

} // namespace gui
