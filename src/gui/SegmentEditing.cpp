/*
 * Connects the window's segment actions and the tree view's signals to edits of segments,
 * subtitles, chapters and audio delays. The selection is read from SegmentTreeView and decoded by
 * SegmentTreeModel::nodeOf into a kind, a segment and a child index. Edits that change data
 * refresh the tree and emit projectChanged, and most of them refuse while the model reports
 * building. Deletions run from the highest index down, so the indices still to delete do not
 * shift. popup builds a context menu for each node kind, or shows m_priorityMenu while building.
 */
#include "gui/SegmentEditing.h"

#include "gui/AppSession.h"
#include "gui/AudioDelayDialog.h"
#include "gui/ChapterDialog.h"
#include "gui/FileAdding.h"
#include "gui/NodeTexts.h"
#include "gui/PreviewPanel.h"
#include "gui/SegmentTreeModel.h"
#include "gui/SegmentTreeView.h"
#include "gui/TimeDialog.h"
#include "gui/WindowActions.h"

#include "model/Project.h"

#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

#include <algorithm>

namespace gui {

using Kind = SegmentTreeModel::Kind;

// Parented to the window, so it is destroyed with it. The referenced session, view, actions,
// adding and prompts must outlive it.
SegmentEditing::SegmentEditing(AppSession &session, SegmentTreeView &view, WindowActions &actions,
                               FileAdding &adding, Prompts &prompts, QWidget *window)
    : QObject(window), m_session(session), m_view(view), m_actions(actions), m_adding(adding),
      m_prompts(prompts), m_window(window) {
  connect(actions.removeSegment, &QAction::triggered, this, &SegmentEditing::removeSelected);
  connect(actions.up, &QAction::triggered, this, &SegmentEditing::moveUp);
  connect(actions.down, &QAction::triggered, this, &SegmentEditing::moveDown);
  connect(actions.toggleExpand, &QAction::triggered, this, &SegmentEditing::toggleExpand);
  connect(actions.addSubtitle, &QAction::triggered, this, &SegmentEditing::addSubtitle);
  connect(actions.removeSubtitle, &QAction::triggered, this, &SegmentEditing::removeSubtitles);
  connect(actions.addChapter, &QAction::triggered, this, &SegmentEditing::addChapter);
  connect(actions.removeChapter, &QAction::triggered, this, &SegmentEditing::removeChapters);
  connect(actions.audioDelay, &QAction::triggered, this, &SegmentEditing::setAudioDelay);
  connect(&view, &QTreeView::doubleClicked, this, &SegmentEditing::doubleClicked);
  connect(&view, &SegmentTreeView::popupRequested, this, &SegmentEditing::popup);
}

// Callers treat a null result as no segment selected.
TVideoSegmentstorage *SegmentEditing::currentSegment() const {
  return m_view.treeModel().segmentOf(m_view.firstSelected());
}

int SegmentEditing::currentSegmentIndex() const {
  // Callers read a negative value as no segment.
  return m_view.treeModel().nodeOf(m_view.firstSelected()).segment;
}

void SegmentEditing::selectSegment(int segment) {
  // An invalid index means no such segment row; the selection stays as it is.
  const QModelIndex i = m_view.treeModel().segmentIndex(segment);
  if (!i.isValid())
    return;
  m_view.setCurrentIndex(i);
  m_view.scrollTo(i);
}

void SegmentEditing::removeSelected() {
  SegmentTreeModel &model = m_view.treeModel();
  if (model.building())
    return;
  QList<int> segments;
  bool menu = false;
  // Only top-level rows count. The menu node is hidden rather than deleted from the segment
  // collection.
  for (const QModelIndex &i : m_view.selectedTopLevel()) {
    const SegmentTreeModel::Node n = model.nodeOf(i);
    if (n.kind == Kind::Menu)
      menu = true;
    else if (n.kind == Kind::Segment)
      segments << n.segment;
  }
  if (segments.isEmpty() && !menu)
    return;
  // Descending order: with 1 and 3 selected, 3 goes first. Deleting 1 first would move the old 3
  // to 2.
  std::sort(segments.begin(), segments.end(), std::greater<>());
  for (int s : segments)
    m_session.segments().Delete(s);
  if (menu)
    model.hideMenuNode();
  model.reload();
  emit projectChanged();
}

// Falls back to the current segment when no top-level segment is selected, such as when a child
// node is. Building gives an empty list, so neither move does anything.
QList<int> SegmentEditing::segmentsToMove() const {
  SegmentTreeModel &model = m_view.treeModel();
  QList<int> picked;
  for (const QModelIndex &i : m_view.selectedTopLevel())
    if (const SegmentTreeModel::Node n = model.nodeOf(i); n.kind == Kind::Segment)
      picked << n.segment;
  if (picked.isEmpty())
    if (const int s = currentSegmentIndex(); s >= 0)
      picked << s;
  if (model.building())
    return {};
  std::sort(picked.begin(), picked.end());
  return picked;
}

void SegmentEditing::moveUp() {
  SegmentTreeModel &model = m_view.treeModel();
  const QList<int> picked = segmentsToMove();
  if (picked.isEmpty())
    return;
  // Moving the first segment up would pass the menu node: nothing moves.
  if (picked.first() == 0)
    return;
  // Example: picked {2, 4} go to position 1. The returned index of the first moved segment becomes
  // the selection.
  const int first = model.moveSegments(picked, picked.first() - 1);
  selectSegment(first);
  emit projectChanged();
}

void SegmentEditing::moveDown() {
  SegmentTreeModel &model = m_view.treeModel();
  const QList<int> picked = segmentsToMove();
  if (picked.isEmpty())
    return;
  // The last segment cannot move down.
  if (picked.last() >= model.segmentCount() - 1)
    return;
  // The target is one past the segment after the last picked one. Example: picked {1, 2} give
  // target 4.
  const int first = model.moveSegments(picked, picked.last() + 2);
  selectSegment(first);
  emit projectChanged();
}

void SegmentEditing::toggleExpand() {
  // A toggle of its own, independent of nodes the user expanded or collapsed by hand.
  m_expanded = !m_expanded;
  if (m_expanded)
    m_view.expandAll();
  else
    m_view.collapseAll();
}

void SegmentEditing::addSubtitle() {
  if (TVideoSegmentstorage *s = currentSegment())
    m_adding.addSubtitlesWithDialog(*s);
}

void SegmentEditing::removeSubtitles() {
  SegmentTreeModel &model = m_view.treeModel();
  const int segment = currentSegmentIndex();
  TVideoSegmentstorage *s = currentSegment();
  if (!s || model.building())
    return;
  QList<int> files;
  // Only subtitle files of the first selected node's segment are taken; those of other segments
  // are ignored.
  for (const QModelIndex &i : m_view.selectedInOrder())
    if (const SegmentTreeModel::Node n = model.nodeOf(i);
        n.kind == Kind::SubtitleFile && n.segment == segment)
      files << n.child;
  // Descending, for the same reason as segment deletion.
  std::sort(files.begin(), files.end(), std::greater<>());
  for (int f : files)
    s->External_Subts()->Delete(f);
  if (!files.isEmpty()) {
    model.reload();
    emit projectChanged();
  }
}

// After the reload, the segment and its chapter group are expanded again, so the changed chapters
// stay in view.
void SegmentEditing::chapterGroupChanged(int segment) {
  SegmentTreeModel &model = m_view.treeModel();
  model.reload();
  m_view.expand(model.segmentIndex(segment));
  m_view.expand(model.groupIndex(segment, SegmentTreeModel::ChapterGroup));
  emit projectChanged();
}

void SegmentEditing::addChapter() {
  TVideoSegmentstorage *s = currentSegment();
  const int segment = currentSegmentIndex();
  if (!s || m_view.treeModel().building())
    return;
  TChapter_collection *chapters = s->Chapters();
  const qint64 step = m_session.settings().Chap_Duration_Ms();
  // Example: last chapter at 600,000 ms with a 300,000 ms step proposes 900,000 ms, shown as 900
  // s. With no chapters, the step itself is proposed.
  const qint64 proposedMs =
      chapters->SortedCount() > 0 ? chapters->Sorted(chapters->SortedCount() - 1)->start() + step : step;
  TimeDialog dialog(m_session, m_session.ts("Add Chapter"), proposedMs / 1000, 1, m_window);
  if (dialog.exec() != QDialog::Accepted)
    return;
  // Only a non-negative result refreshes the tree.
  if (chapters->AddChapter(dialog.seconds() * 1000) >= 0)
    chapterGroupChanged(segment);
}

void SegmentEditing::removeChapters() {
  SegmentTreeModel &model = m_view.treeModel();
  const int segment = currentSegmentIndex();
  TVideoSegmentstorage *s = currentSegment();
  if (!s || model.building())
    return;
  // Chapters are collected as pointers first, because each Delete shifts sorted positions. Each
  // one is then found again with IndexOf.
  std::vector<Tchapter *> doomed;
  for (const QModelIndex &i : m_view.selectedInOrder())
    if (const SegmentTreeModel::Node n = model.nodeOf(i);
        n.kind == Kind::Chapter && n.segment == segment && n.child < s->Chapters()->SortedCount())
      doomed.push_back(s->Chapters()->Sorted(n.child));
  for (Tchapter *c : doomed)
    s->Chapters()->Delete(s->Chapters()->IndexOf(c));
  if (!doomed.empty())
    chapterGroupChanged(segment);
}

void SegmentEditing::setAudioDelay() {
  SegmentTreeModel &model = m_view.treeModel();
  TVideoSegmentstorage *s = currentSegment();
  if (!s || model.building())
    return;
  const SegmentTreeModel::Node n = model.nodeOf(m_view.firstSelected());
  // An audio stream node picks its own stream; any other node uses stream 0.
  const int stream = n.kind == Kind::AudioStream ? n.child : 0;
  Tsegment_stream *audio = s->AudioStream(stream);
  if (!audio)
    return;
  // delay is kept 1000 times finer than the dialog's milliseconds: 250,000 shows as 250 ms, and
  // the result is multiplied back.
  AudioDelayDialog dialog(m_session, audioStreamText(*audio), audio->delay / 1000, m_window);
  if (dialog.exec() != QDialog::Accepted)
    return;
  audio->delay = dialog.delayMs() * 1000;
  emit projectChanged();
}

void SegmentEditing::doubleClicked(const QModelIndex &index) {
  SegmentTreeModel &model = m_view.treeModel();
  if (model.building())
    return;
  const SegmentTreeModel::Node n = model.nodeOf(index);
  TVideoSegmentstorage *s = model.segmentOf(index);
  // A top-level row toggles the preview instead of editing.
  if (!index.parent().isValid()) {
    emit togglePreview();
    return;
  }
  if (n.kind == Kind::Chapter && s && n.child < s->Chapters()->SortedCount()) {
    TimeDialog dialog(m_session, m_session.ts("Chapter"), s->Chapters()->Sorted(n.child)->start() / 1000, 1,
                      m_window);
    // A result of zero seconds is refused, so double-clicking cannot move a chapter to 0.
    if (dialog.exec() == QDialog::Accepted && dialog.seconds() > 0) {
      s->Chapters()->MoveChapter(n.child, dialog.seconds() * 1000);
      chapterGroupChanged(n.segment);
    }
    return;
  }
  if (index.flags() & Qt::ItemIsEditable)
    m_view.edit(index);
}

void SegmentEditing::toggleAudio(const QModelIndex &index) {
  SegmentTreeModel &model = m_view.treeModel();
  const SegmentTreeModel::Node n = model.nodeOf(index);
  const TVideoSegmentstorage *s = model.segmentOf(index);
  // Needs a preview panel and an audio stream node.
  if (!m_preview || !s || n.kind != Kind::AudioStream)
    return;
  QStringList files;
  // Every file of the segment's source is passed; the panel plays stream n.child of them.
  for (const std::string &f : s->ToTitleSource().files)
    files << QString::fromStdString(f);
  m_preview->toggleAudio(files, n.child);
}

void SegmentEditing::popup(const QModelIndex &index, const QPoint &globalPos) {
  SegmentTreeModel &model = m_view.treeModel();
  // While building, only the priority menu can appear, and only if one is set.
  if (model.building()) {
    if (m_priorityMenu)
      m_priorityMenu->exec(globalPos);
    return;
  }
  const SegmentTreeModel::Node n = model.nodeOf(index);
  QMenu menu(m_window);
  switch (n.kind) {
  case Kind::Segment:
    menu.addActions({m_actions.removeSegment, m_actions.up, m_actions.down, m_actions.addSubtitle,
                     m_actions.showPreview});
    break;
  case Kind::Group:
    if (n.row == SegmentTreeModel::SubtitleGroup)
      menu.addAction(m_actions.addSubtitle);
    else if (n.row == SegmentTreeModel::ChapterGroup) {
      menu.addAction(m_actions.addChapter);
      // The current segment is read again when the item is chosen, not when the menu is built.
      menu.addAction(m_session.ts("Chapter Options..."), this, [this] {
        if (TVideoSegmentstorage *s = currentSegment()) {
          const int segment = currentSegmentIndex();
          ChapterDialog dialog(m_session, *s, m_window);
          if (dialog.exec() == QDialog::Accepted && dialog.apply())
            chapterGroupChanged(segment);
        }
      });
    }
    break;
  case Kind::AudioStream:
    menu.addAction(m_session.ts("Set Language"), this, [this, index] { m_view.edit(index); });
    if (m_preview) {
      QAction *play =
          menu.addAction(m_session.ts(m_preview->audio().isPlaying() ? "Stop Audio" : "Play Audio"), this,
                         [this, index] { toggleAudio(index); });
      play->setObjectName(QStringLiteral("ActPlayAudio"));
      play->setStatusTip(m_session.ts("Play this audio track"));
    }
    menu.addAction(m_actions.audioDelay);
    break;
  case Kind::SubtitleFile: {
    TVideoSegmentstorage *s = model.segmentOf(index);
    // Gives an empty name when the segment is missing or the index is past the count; the edit
    // item is then disabled.
    const QString file = s && n.child < s->External_Subts()->Count()
                             ? s->External_Subts()->Items(n.child)->filename()
                             : QString();
    QAction *edit = menu.addAction(m_session.ts("Edit Subtitles"), this,
                                   [file] { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); });
    // Enabled only for files with exactly one track; the file opens with the system's default
    // handler.
    edit->setEnabled(!file.isEmpty() && s->External_Subts()->Items(n.child)->TrackCount() == 1);
    QAction *settings = menu.addAction(m_session.ts("Change settings for this subtitle"), this,
                                       [this, index] { m_view.edit(index); });
    settings->setEnabled(model.subtitleEditable(n));
    menu.addAction(m_actions.removeSubtitle);
    break;
  }
  case Kind::Chapter:
    menu.addActions({m_actions.removeChapter, m_actions.addChapter});
    break;
  default:
    // Other node kinds get no menu.
    return;
  }
  menu.exec(globalPos);
}

} // namespace gui
