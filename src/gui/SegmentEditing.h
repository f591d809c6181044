#pragma once

// What the window's actions and the tree's gestures do to the project: remove and move
// segments, add and remove chapters and subtitle files, a stream's delay, double clicks and
// the pop-up menu by node.

#include <QObject>

class QMenu;
class TVideoSegmentstorage;

namespace gui {

class AppSession;
class FileAdding;
class PreviewPanel;
class SegmentTreeView;
class WindowActions;
struct Prompts;

class SegmentEditing : public QObject {
  Q_OBJECT
public:
  SegmentEditing(AppSession &session, SegmentTreeView &view, WindowActions &actions, FileAdding &adding,
                 Prompts &prompts, QWidget *window);

  // The segment of the first selected (or the current) node; null when there is none.
  TVideoSegmentstorage *currentSegment() const;
  int currentSegmentIndex() const;
  // The selected segments in order (the current one when none is selected); none while
  // building.
  QList<int> segmentsToMove() const;

  void removeSelected();
  void moveUp();
  void moveDown();
  void toggleExpand();
  void addSubtitle();
  void removeSubtitles();
  // Asks for the new chapter's start (the last one + the chapter interval).
  void addChapter();
  void removeChapters();
  // Asks for the delay of the audio stream of the clicked node (the first one of the current
  // segment when the node is no stream).
  void setAudioDelay();
  // Plays the audio stream of the node through the preview's player, or stops what plays.
  void toggleAudio(const QModelIndex &index);
  void doubleClicked(const QModelIndex &index);
  void popup(const QModelIndex &index, const QPoint &globalPos);

  // Used by the pop-up menu while building.
  void setPriorityMenu(QMenu *menu) { m_priorityMenu = menu; }
  // The panel whose player plays the audio streams.
  void setAudioPreview(PreviewPanel *panel) { m_preview = panel; }

signals:
  // The project changed in a way that moves or removes nodes.
  void projectChanged();
  // The preview panel should be shown or hidden.
  void togglePreview();

private:
  void selectSegment(int segment);
  void chapterGroupChanged(int segment);

  AppSession &m_session;
  SegmentTreeView &m_view;
  WindowActions &m_actions;
  FileAdding &m_adding;
  Prompts &m_prompts;
  QWidget *m_window;
  QMenu *m_priorityMenu = nullptr;
  PreviewPanel *m_preview = nullptr;
  bool m_expanded = false;
};

} // namespace gui
