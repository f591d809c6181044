/*
 * Presents the session's project as a Qt tree model whose nodes carry no pointers: each index's
 * internal id packs a Node (kind, segment, group or option row, child, track), and index, parent,
 * rowCount and data rebuild everything from that Node and the live project on every call. Reads
 * and edits go straight to the session's menu and segments, and each edit is followed by
 * dataChanged repaints and projectEdited. Segment drags carry their indexes as text; drops either
 * move segments through moveSegments, which reorders the project under a model reset, or hand
 * local files to the window via filesDropped. Segment pictures come from a background worker, are
 * cached per file name, and trigger repaints when they arrive.
 */
#include "gui/SegmentTreeModel.h"

#include "gui/AppSession.h"
#include "gui/NodeTexts.h"
#include "gui/ThumbnailWorker.h"

#include "model/Project.h"

#include <QApplication>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QUrl>

#include <algorithm>

namespace gui {

namespace {

using Node = SegmentTreeModel::Node;
using Kind = SegmentTreeModel::Kind;

// A node's place packed into an item id: kind, segment, row, child, track (each + 1).
quintptr pack(const Node &n) {
  // Each field is stored one higher so that -1 packs to 0. Segment and row get 8 bits each, child
  // gets 20 bits and track 8 bits from bit 40. For example, audio stream 1 of segment 2 (kind 5,
  // row 0, track -1) packs to 5 | 3<<4 | 1<<12 | 2<<20 | 0<<40.
  return quintptr(n.kind) | quintptr(n.segment + 1) << 4 | quintptr(n.row + 1) << 12 |
         quintptr(n.child + 1) << 20 | quintptr(n.track + 1) << 40;
}

Node unpack(quintptr id) {
  Node n;
  // The masks mirror the field widths used by pack, and the subtraction undoes the +1, so an
  // unused field comes back as -1.
  n.kind = Kind(id & 0xF);
  n.segment = int((id >> 4) & 0xFF) - 1;
  n.row = int((id >> 12) & 0xFF) - 1;
  n.child = int((id >> 20) & 0xFFFFF) - 1;
  n.track = int((id >> 40) & 0xFF) - 1;
  return n;
}

} // namespace

SegmentTreeModel::SegmentTreeModel(AppSession &session, QObject *parent)
    : QAbstractItemModel(parent), m_session(session),
      m_thumbnailWorker(new ThumbnailWorker(QSize(kThumbnailWidth * 2, kThumbnailHeight * 2), this)) {
  connect(m_thumbnailWorker, &ThumbnailWorker::ready, this, &SegmentTreeModel::thumbnailReady);
}

QString SegmentTreeModel::ts(const char *english) const {
  return m_session.ts(english);
}

int SegmentTreeModel::segmentCount() const {
  return m_session.segments().Count();
}

bool SegmentTreeModel::menuShown() const {
  // Three things must hold for the menu row to exist: a present menu, at least one segment, and no
  // earlier hideMenuNode. Row numbers of the segment nodes depend on this value.
  return m_session.menu().present() && segmentCount() > 0 && !m_menuNodeHidden;
}

void SegmentTreeModel::reload() {
  beginResetModel();
  if (segmentCount() == 0)
    m_menuNodeHidden = false; // an emptied tree shows the menu again with the next segment
  endResetModel();
}

void SegmentTreeModel::hideMenuNode() {
  if (!menuShown())
    return;
  // The menu is always top-level row 0. The flag flips between begin and end so that the views see
  // the top-level row count drop by exactly one.
  beginRemoveRows({}, 0, 0);
  m_menuNodeHidden = true;
  endRemoveRows();
}

void SegmentTreeModel::setBuilding(bool on) {
  m_building = on;
  // Every top-level row is repainted in all roles, because building changes the decorations, the
  // check boxes and the flags.
  m_currentTitle = 0;
  if (rowCount() > 0)
    emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

void SegmentTreeModel::setCurrentTitle(int title) {
  if (title == m_currentTitle)
    return;
  m_currentTitle = title;
  if (rowCount() > 0)
    emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
}

Node SegmentTreeModel::nodeOf(const QModelIndex &index) const {
  // Indexes from any other model, and invalid ones, give a Node of kind None with every field -1.
  if (!index.isValid() || index.model() != this)
    return {};
  return unpack(index.internalId());
}

TVideoSegmentstorage *SegmentTreeModel::segmentOf(const QModelIndex &index) const {
  const Node n = nodeOf(index);
  if (n.segment < 0 || n.segment >= segmentCount())
    return nullptr;
  return m_session.segments().Segments(n.segment);
}

QModelIndex SegmentTreeModel::indexOf(const Node &n, int column) const {
  int row = -1;
  switch (n.kind) {
  case Kind::None:
    return {};
  case Kind::Menu:
    row = 0;
    break;
  case Kind::Segment:
    // Segment rows shift down by one while the menu row is shown. For example, segment 0 sits at
    // row 1 under a shown menu and at row 0 without it.
    row = n.segment + (menuShown() ? 1 : 0);
    break;
  case Kind::MenuOption:
  case Kind::Group:
    row = n.row;
    break;
  case Kind::AudioStream:
  case Kind::SubtitleFile:
  case Kind::Chapter:
  case Kind::SourceDetail:
    // Leaf rows use the field that numbers them among their siblings: child for group members,
    // track for subtitle tracks.
    row = n.child;
    break;
  case Kind::SubtitleTrack:
    row = n.track;
    break;
  }
  return createIndex(row, column, pack(n));
}

QModelIndex SegmentTreeModel::segmentIndex(int segment) const {
  if (segment < 0 || segment >= segmentCount())
    return {};
  return indexOf({Kind::Segment, segment, -1, -1, -1});
}

QModelIndex SegmentTreeModel::menuIndex() const {
  return menuShown() ? indexOf({Kind::Menu, -1, -1, -1, -1}) : QModelIndex();
}

QModelIndex SegmentTreeModel::groupIndex(int segment, int group) const {
  if (segment < 0 || segment >= segmentCount())
    return {};
  return indexOf({Kind::Group, segment, group, -1, -1});
}

int SegmentTreeModel::childCount(const Node &n) const {
  const TVideoSegmentstorage *s =
      n.segment >= 0 && n.segment < segmentCount() ? m_session.segments().Segments(n.segment) : nullptr;
  switch (n.kind) {
  case Kind::Menu:
    return kMenuOptions;
  case Kind::Segment:
    return s ? kGroups : 0;
  case Kind::Group:
    if (!s)
      return 0;
    switch (n.row) {
    case AudioGroup:
      return s->AudioStreamCount();
    case SubtitleGroup:
      return s->External_Subts()->Count();
    case ChapterGroup:
      return s->Chapters()->SortedCount();
    case DetailsGroup:
      // Details show a fixed set of lines followed by one line per source stream. For example, 7
      // lines plus 3 streams gives 10 rows.
      return kDetailLines + s->Streams()->Count();
    default:
      return 0;
    }
  case Kind::SubtitleFile: {
    if (!s || n.child >= s->External_Subts()->Count())
      return 0;
    const int tracks = s->External_Subts()->Items(n.child)->TrackCount();
    // A file with a single track gets no track children; its one track is edited on the file node
    // itself, as subtitleEditable shows.
    return tracks >= 2 ? tracks : 0;
  }
  default:
    return 0;
  }
}

QModelIndex SegmentTreeModel::index(int row, int column, const QModelIndex &parent) const {
  // Rows at or past rowCount(parent) yield an invalid index, so the Node built below always names
  // an existing row at the moment it is built.
  if (row < 0 || column != 0 || row >= rowCount(parent))
    return {};
  if (!parent.isValid()) {
    if (menuShown() && row == 0)
      return indexOf({Kind::Menu, -1, -1, -1, -1});
    // Takes away the menu's row before converting the row number into a segment number.
    return indexOf({Kind::Segment, row - (menuShown() ? 1 : 0), -1, -1, -1});
  }
  Node p = nodeOf(parent);
  // The child starts as a copy of its parent, so a track node still holds its segment, its group
  // (row) and its file (child). parent() relies on this to find the way back up.
  Node c = p;
  switch (p.kind) {
  case Kind::Menu:
    c.kind = Kind::MenuOption;
    c.row = row;
    break;
  case Kind::Segment:
    c.kind = Kind::Group;
    c.row = row;
    break;
  case Kind::Group:
    c.kind = p.row == AudioGroup      ? Kind::AudioStream
             : p.row == SubtitleGroup ? Kind::SubtitleFile
             : p.row == ChapterGroup  ? Kind::Chapter
                                      : Kind::SourceDetail;
    c.child = row;
    break;
  case Kind::SubtitleFile:
    c.kind = Kind::SubtitleTrack;
    c.track = row;
    break;
  default:
    return {};
  }
  return indexOf(c);
}

QModelIndex SegmentTreeModel::parent(const QModelIndex &index) const {
  Node n = nodeOf(index);
  // Menu and Segment nodes fall to the default branch and report the invalid root as their parent.
  switch (n.kind) {
  case Kind::MenuOption:
    return indexOf({Kind::Menu, -1, -1, -1, -1});
  case Kind::Group:
    return indexOf({Kind::Segment, n.segment, -1, -1, -1});
  case Kind::AudioStream:
  case Kind::SubtitleFile:
  case Kind::Chapter:
  case Kind::SourceDetail:
    return indexOf({Kind::Group, n.segment, n.row, -1, -1});
  case Kind::SubtitleTrack:
    // The file index is rebuilt from the copied row and child fields, which keeps the subtitle
    // group's row number.
    return indexOf({Kind::SubtitleFile, n.segment, n.row, n.child, -1});
  default:
    return {};
  }
}

int SegmentTreeModel::rowCount(const QModelIndex &parent) const {
  if (!parent.isValid())
    return segmentCount() + (menuShown() ? 1 : 0);
  return childCount(nodeOf(parent));
}

int SegmentTreeModel::columnCount(const QModelIndex &) const {
  return 1;
}

QString SegmentTreeModel::text(const Node &n) const {
  const TMenuStorage &menu = m_session.menu();
  const TVideoSegmentstorage *s =
      n.segment >= 0 && n.segment < segmentCount() ? m_session.segments().Segments(n.segment) : nullptr;
  switch (n.kind) {
  case Kind::Menu:
    // The menu title is substituted for the literal "%s" in the translated text.
    return ts("Menu - \"%s\"").replace(QLatin1String("%s"), menu.title);
  case Kind::MenuOption:
    return menuOptionText(m_session, n.row);
  case Kind::Segment:
    return s ? segmentText(*s) : QString();
  case Kind::Group:
    return s ? groupText(m_session, *s, n.row) : QString();
  case Kind::AudioStream: {
    const Tsegment_stream *a = s ? s->AudioStream(n.child) : nullptr;
    return a ? audioStreamText(*a) : QString();
  }
  case Kind::SubtitleFile:
    if (!s || n.child >= s->External_Subts()->Count())
      return QString();
    return subtitleFileText(*s->External_Subts()->Items(n.child));
  case Kind::SubtitleTrack:
    if (!s || n.child >= s->External_Subts()->Count())
      return QString();
    return subtitleTrackText(m_session, *s->External_Subts()->Items(n.child), n.track);
  case Kind::Chapter:
    if (!s || n.child >= s->Chapters()->SortedCount())
      return ts("Index error...");
    return s->Chapters()->Sorted(n.child)->DisplayText(n.child);
  case Kind::SourceDetail:
    return s ? sourceDetailText(m_session, *s, n.child) : QString();
  case Kind::None:
    break;
  }
  return QString();
}

QVariant SegmentTreeModel::checkState(const Node &n) const {
  const TMenuStorage &menu = m_session.menu();
  const TVideoSegmentstorage *s =
      n.segment >= 0 && n.segment < segmentCount() ? m_session.segments().Segments(n.segment) : nullptr;
  // Only nodes that have a check box get a non-null value. flags() uses a null result to leave a
  // node non-checkable.
  auto state = [](bool on) { return QVariant(on ? Qt::Checked : Qt::Unchecked); };
  switch (n.kind) {
  case Kind::MenuOption:
    if (n.row == OptAutoStart)
      return state(menu.auto_play);
    if (n.row == OptLoop)
      return state(menu.loop_playback);
    if (n.row == OptSequential)
      return state(menu.sequential_play);
    return {};
  case Kind::AudioStream:
    if (const Tsegment_stream *a = s ? s->AudioStream(n.child) : nullptr)
      return state(!a->discard);
    return {};
  case Kind::SubtitleTrack:
    if (s && n.child < s->External_Subts()->Count()) {
      const std::vector<bool> discard = s->External_Subts()->Items(n.child)->DiscardTracks();
      if (n.track < int(discard.size()))
        return state(!discard[size_t(n.track)]);
    }
    return {};
  default:
    return {};
  }
}

QVariant SegmentTreeModel::data(const QModelIndex &index, int role) const {
  const Node n = nodeOf(index);
  if (n.kind == Kind::None)
    return {};
  switch (role) {
  case Qt::DisplayRole:
    return text(n);
  case Qt::EditRole:
    return editValue(m_session, n);
  case Qt::CheckStateRole:
    return checkState(n);
  case Qt::DecorationRole:
    // While building, the titles show how far the conversion is; otherwise their picture.
    if (n.kind == Kind::Segment && !m_building)
      if (const TVideoSegmentstorage *s = segmentOf(index)) {
        const QIcon picture = thumbnail(*s);
        if (!picture.isNull())
          return picture;
      }
    return nodeIcon(m_session, n, m_building, m_currentTitle);
  case Qt::ToolTipRole:
    if (n.kind == Kind::Segment)
      if (const TVideoSegmentstorage *s = segmentOf(index))
        return s->FirstFileName();
    return {};
  default:
    return {};
  }
}

QIcon SegmentTreeModel::thumbnail(const TVideoSegmentstorage &segment) const {
  const QString file = segment.FirstFileName();
  if (file.isEmpty())
    return {};
  // A cached null icon also counts as a hit. data() then falls back to the node icon, and the file
  // is not requested again.
  if (auto it = m_thumbnails.constFind(file); it != m_thumbnails.constEnd())
    return *it;
  // Decoded in the background; the node is repainted when the picture is there.
  m_thumbnailWorker->request(file);
  return {};
}

void SegmentTreeModel::thumbnailReady(const QString &fileName, const QImage &picture) {
  // A file without a picture keeps the plain segment picture (and is not opened again).
  QIcon icon;
  if (!picture.isNull())
    icon.addPixmap(QPixmap::fromImage(picture));
  m_thumbnails.insert(fileName, icon);
  // The segments showing the file now, wherever they moved; removed ones have no node.
  const TVideo_segments_collection &segments = m_session.segments();
  // Several segments may start with the same file, so every match is repainted; the lookup is by
  // current position, not the position at request time.
  for (int i = 0; i < segments.Count(); ++i)
    if (segments.Segments(i)->FirstFileName() == fileName) {
      const QModelIndex node = segmentIndex(i);
      if (node.isValid())
        emit dataChanged(node, node, {Qt::DecorationRole});
    }
}

bool SegmentTreeModel::setCheck(const Node &n, bool checked) {
  TMenuStorage &menu = m_session.menu();
  TVideoSegmentstorage *s =
      n.segment >= 0 && n.segment < segmentCount() ? m_session.segments().Segments(n.segment) : nullptr;
  switch (n.kind) {
  case Kind::MenuOption:
    if (n.row == OptAutoStart)
      menu.auto_play = checked;
    else if (n.row == OptLoop)
      menu.loop_playback = checked;
    else if (n.row == OptSequential)
      menu.sequential_play = checked;
    else
      return false;
    return true;
  case Kind::AudioStream:
    if (Tsegment_stream *a = s ? s->AudioStream(n.child) : nullptr) {
      // The check box shows "kept", so checking a stream clears its discard flag.
      a->discard = !checked;
      return true;
    }
    return false;
  case Kind::SubtitleTrack: {
    if (!s || n.child >= s->External_Subts()->Count())
      return false;
    TExternal_Subt *sub = s->External_Subts()->Items(n.child);
    std::vector<bool> discard = sub->DiscardTracks();
    if (n.track >= int(discard.size()))
      return false;
    discard[size_t(n.track)] = !checked;
    // One character per track, the last one is track 0.
    QString flags;
    // The flags are written from the highest track down. For example, discard flags {true, false,
    // false} for tracks 0, 1 and 2 become "001".
    for (size_t t = discard.size(); t-- > 0;)
      flags += discard[t] ? u'1' : u'0';
    sub->setDiscard_Streams(flags);
    return true;
  }
  default:
    return false;
  }
}

bool SegmentTreeModel::setEdit(const Node &n, const QVariant &value) {
  TMenuStorage &menu = m_session.menu();
  TVideoSegmentstorage *s =
      n.segment >= 0 && n.segment < segmentCount() ? m_session.segments().Segments(n.segment) : nullptr;
  switch (n.kind) {
  case Kind::Menu:
    // The menu node and the title option both rename the same menu title.
    menu.title = value.toString();
    return true;
  case Kind::MenuOption:
    if (n.row != OptTitle)
      return false;
    menu.title = value.toString();
    return true;
  case Kind::Segment:
    if (!s)
      return false;
    s->friendly_name = value.toString();
    return true;
  case Kind::Group:
    if (!s || n.row != MenuTextGroup)
      return false;
    // The menu text group and the segment node both edit friendly_name; setData repaints both.
    s->friendly_name = value.toString();
    return true;
  case Kind::AudioStream:
    if (Tsegment_stream *a = s ? s->AudioStream(n.child) : nullptr) {
      a->language = value.toString();
      return true;
    }
    return false;
  case Kind::SubtitleFile:
    // The settings bar has written its values into the subtitle; the node shows them.
    return subtitleEditable(n);
  case Kind::Chapter: {
    // The editor's value is the start in seconds; the node then shows the chapter at its new
    // place in time order.
    if (!s || n.child >= s->Chapters()->SortedCount())
      return false;
    const qint64 seconds = value.toLongLong();
    // Starts at zero or below are rejected, leaving the chapter unchanged.
    if (seconds <= 0)
      return false;
    // The editor works in seconds and the chapter store in milliseconds, so 90 becomes 90000.
    s->Chapters()->MoveChapter(n.child, seconds * 1000);
    const QModelIndex group = groupIndex(n.segment, ChapterGroup);
    // Moving a chapter can change the time order of the whole group, so every chapter row is
    // repainted, not only the edited one.
    emit dataChanged(index(0, 0, group), index(rowCount(group) - 1, 0, group));
    return true;
  }
  default:
    return false;
  }
}

bool SegmentTreeModel::setData(const QModelIndex &index, const QVariant &value, int role) {
  // While building, no check or edit reaches the project.
  if (m_building)
    return false;
  const Node n = nodeOf(index);
  bool changed = false;
  if (role == Qt::CheckStateRole)
    changed = setCheck(n, value.toInt() == Qt::Checked);
  else if (role == Qt::EditRole)
    changed = setEdit(n, value);
  if (!changed)
    return false;
  // A rename shows in the segment node, its menu text and the menu node; repaint them all.
  emit dataChanged(index, index);
  // Nodes inside a segment repaint that segment's node and its menu text group. Menu nodes repaint
  // the menu node and its title option when the menu is shown.
  if (n.segment >= 0) {
    const QModelIndex seg = segmentIndex(n.segment);
    emit dataChanged(seg, seg);
    const QModelIndex text = groupIndex(n.segment, MenuTextGroup);
    emit dataChanged(text, text);
  } else if (menuShown()) {
    const QModelIndex m = menuIndex();
    emit dataChanged(m, m);
    const QModelIndex title = this->index(OptTitle, 0, m);
    emit dataChanged(title, title);
  }
  emit projectEdited();
  return true;
}

bool SegmentTreeModel::subtitleEditable(const Node &n) const {
  if (n.kind != Kind::SubtitleFile || n.segment < 0 || n.segment >= segmentCount())
    return false;
  const Texternal_subt_collection *subtitles = m_session.segments().Segments(n.segment)->External_Subts();
  // Editing in place is allowed only for an existing file with exactly one track.
  return n.child < subtitles->Count() && subtitles->Items(n.child)->TrackCount() == 1;
}

Qt::ItemFlags SegmentTreeModel::flags(const QModelIndex &index) const {
  Qt::ItemFlags f = Qt::ItemIsDropEnabled;
  const Node n = nodeOf(index);
  if (n.kind == Kind::None)
    return m_building ? Qt::NoItemFlags : f;
  f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (!checkState(n).isNull() && !m_building)
    f |= Qt::ItemIsUserCheckable;
  // While building, nodes can be selected and clicked but cannot be checked, dropped on, dragged
  // or edited.
  if (m_building)
    return f;
  // The menu and its options never accept drops, so segments and files cannot land there.
  if (n.kind != Kind::Menu && n.kind != Kind::MenuOption)
    f |= Qt::ItemIsDropEnabled;
  if (n.kind == Kind::Segment)
    f |= Qt::ItemIsDragEnabled;
  // In-place editors: names shown in the menu while the menu is shown, the menu title, a
  // stream's language and a chapter's time.
  const bool menuText =
      n.kind == Kind::Menu || n.kind == Kind::Segment || (n.kind == Kind::Group && n.row == MenuTextGroup);
  // Names shown in the menu are editable only while the menu row is shown. The title option,
  // stream languages, chapter times and single-track subtitle files are always editable outside
  // building.
  if ((menuText && menuShown()) || (n.kind == Kind::MenuOption && n.row == OptTitle) ||
      n.kind == Kind::AudioStream || n.kind == Kind::Chapter || subtitleEditable(n))
    f |= Qt::ItemIsEditable;
  return f;
}

Qt::DropActions SegmentTreeModel::supportedDropActions() const {
  return Qt::MoveAction | Qt::CopyAction;
}
Qt::DropActions SegmentTreeModel::supportedDragActions() const {
  return Qt::MoveAction;
}

QStringList SegmentTreeModel::mimeTypes() const {
  // The first type carries segment moves inside the tree; the uri list carries files dropped from
  // outside.
  return {QString::fromLatin1(kSegmentMime), QStringLiteral("text/uri-list")};
}

QMimeData *SegmentTreeModel::mimeData(const QModelIndexList &indexes) const {
  QStringList rows;
  // Only segment nodes are dragged; other selected nodes are left out.
  for (const QModelIndex &i : indexes)
    if (const Node n = nodeOf(i); n.kind == Kind::Segment)
      rows << QString::number(n.segment);
  if (rows.isEmpty())
    return nullptr;
  auto *data = new QMimeData;
  // The segment numbers are joined with commas, e.g. "0,3".
  data->setData(QString::fromLatin1(kSegmentMime), rows.join(u',').toLatin1());
  return data;
}

bool SegmentTreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int row, int,
                                       const QModelIndex &parent) const {
  if (m_building || !data)
    return false;
  // Dropped URLs are accepted on any target here; dropMimeData later keeps only the local files.
  if (data->hasUrls())
    return true;
  if (!data->hasFormat(QString::fromLatin1(kSegmentMime)))
    return false;
  // Segments land on a segment, inside one, or between two top-level rows; a drop on empty
  // space (or on the menu) does nothing.
  const Node n = nodeOf(parent);
  // Any node inside a segment accepts segments, and so does a gap between top-level rows (row >= 0
  // under the root). A drop on the menu or on blank space is refused.
  return n.segment >= 0 || (!parent.isValid() && row >= 0);
}

bool SegmentTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                    const QModelIndex &parent) {
  if (!canDropMimeData(data, action, row, column, parent))
    return false;
  Node target = nodeOf(parent);
  if (data->hasUrls()) {
    QStringList files;
    for (const QUrl &url : data->urls())
      if (url.isLocalFile())
        files << url.toLocalFile();
    if (files.isEmpty())
      return false;
    // target.segment is -1 for a drop on blank space or on the menu.
    emit filesDropped(files, target.segment);
    return true;
  }
  QList<int> moved;
  for (const QByteArray &part : data->data(QString::fromLatin1(kSegmentMime)).split(',')) {
    bool ok = false;
    const int s = part.toInt(&ok);
    // Unparsable or out-of-range numbers are ignored, so drag data that is stale or foreign cannot
    // move an unknown segment.
    if (ok && s >= 0 && s < segmentCount())
      moved << s;
  }
  if (moved.isEmpty())
    return false;
  std::sort(moved.begin(), moved.end());
  // Dropped onto a segment's own row (row = -1): coming from above, the segments go after it;
  // from below, before it. Dropped between the segment's children counts as below it;
  // between two top-level rows, there.
  int before;
  if (!parent.isValid())
    before = std::clamp(row - (menuShown() ? 1 : 0), 0, segmentCount());
  else if (target.kind != Kind::Segment)
    before = target.segment + 1;
  else if (row >= 0)
    before = target.segment + 1; // between the children of a segment node: below it
  else
    before = moved.first() < target.segment ? target.segment + 1 : target.segment;
  const int first = moveSegments(moved, before);
  emit segmentsMoved(first);
  // Returning false stops the view from deleting source rows after a move drop, because the reset
  // has already rebuilt every row.
  return false; // the model moved the segments itself; the view removes nothing
}

int SegmentTreeModel::moveSegments(QList<int> segments, int before) {
  TVideo_segments_collection &all = m_session.segments();
  std::sort(segments.begin(), segments.end());
  // Sorting and removing duplicates keep the picked segments in project order and move each one
  // only once.
  segments.erase(std::unique(segments.begin(), segments.end()), segments.end());
  std::vector<TVideoSegmentstorage *> order;
  for (int i = 0; i < all.Count(); ++i)
    order.push_back(all.Segments(i));
  std::vector<TVideoSegmentstorage *> picked, rest;
  int insertAt = 0;
  for (int i = 0; i < int(order.size()); ++i) {
    if (segments.contains(i))
      picked.push_back(order[size_t(i)]);
    else {
      if (i < before)
        ++insertAt;
      rest.push_back(order[size_t(i)]);
    }
  }
  // Example with five segments, moving {1,3} before 3: rest is [0,2,4], insertAt is 2, and the new
  // order is [0,2,1,3,4]. The function returns 2.
  rest.insert(rest.begin() + insertAt, picked.begin(), picked.end());
  beginResetModel();
  for (int to = 0; to < int(rest.size()); ++to)
    all.Move(all.IndexOf(rest[size_t(to)]), to);
  endResetModel();
  emit projectEdited();
  return insertAt;
}

} // namespace gui
