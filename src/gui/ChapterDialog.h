#pragma once

// "Chapter Options...": the chapters of one segment placed again at a fixed interval, or
// all of them removed.

#include <QDialog>

class QCheckBox;
class QSpinBox;
class TVideoSegmentstorage;

namespace gui {

class AppSession;

class ChapterDialog : public QDialog {
  Q_OBJECT
public:
  ChapterDialog(AppSession &session, TVideoSegmentstorage &segment, QWidget *parent = nullptr);
  // Applies the choice to the segment; true when its chapters changed.
  bool apply();
  QSpinBox *interval() const { return m_minutes; }
  QCheckBox *noChapters() const { return m_none; }

private:
  TVideoSegmentstorage &m_segment;
  QSpinBox *m_minutes;
  QCheckBox *m_none;
};

} // namespace gui
