#pragma once

// The project as a tree: the menu node with its options, one node per video segment with its
// groups (audio streams, subtitle files and their tracks, chapters, menu text, source
// details). The model reads and edits the project in the session directly: check boxes,
// in-place renames, chapter times, stream languages, and moves of segments by drag and drop.
// Files dropped from outside are handed to the window (filesDropped), which adds them.

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QStringList>

class TVideoSegmentstorage;

namespace gui {

class AppSession;
class ThumbnailWorker;

class SegmentTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  enum class Kind {
    None,
    Menu,          // the disc menu (top level, first row while the menu is shown)
    MenuOption,    // 0 title, 1 background, 2 auto start, 3 loop, 4 sequential, 5 title font, 6 items font
    Segment,       // a video segment (one title)
    Group,         // 0 audio, 1 subtitles, 2 chapters, 3 menu text, 4 source details
    AudioStream,   // the k-th audio stream of the segment
    SubtitleFile,  // the k-th external subtitle file
    SubtitleTrack, // a track of a subtitle file of two or more tracks
    Chapter,       // the k-th chapter, in time order
    SourceDetail   // a line of the source details
  };
  enum Group { AudioGroup = 0, SubtitleGroup = 1, ChapterGroup = 2, MenuTextGroup = 3, DetailsGroup = 4 };
  enum MenuOptionRow {
    OptTitle = 0,
    OptBackground,
    OptAutoStart,
    OptLoop,
    OptSequential,
    OptTitleFont,
    OptItemsFont
  };
  static constexpr int kMenuOptions = 7;
  static constexpr int kGroups = 5;
  static constexpr int kDetailLines = 7;

  // Where a node sits: its kind, the segment (-1 for the menu), its group or option row,
  // its child row and its track row.
  struct Node {
    Kind kind = Kind::None;
    int segment = -1;
    int row = -1;   // option row, group, or the segment's row among the top level
    int child = -1; // audio stream, subtitle file, chapter or detail line
    int track = -1; // subtitle track
  };

  // Size of the segment nodes' pictures.
  static constexpr int kThumbnailWidth = 32;
  static constexpr int kThumbnailHeight = 24;

  // Drag data of segments moved inside the tree.
  static constexpr const char *kSegmentMime = "application/x-vidorra-segments";

  explicit SegmentTreeModel(AppSession &session, QObject *parent = nullptr);

  Node nodeOf(const QModelIndex &index) const;
  // The segment the node belongs to (null for the menu and its options).
  TVideoSegmentstorage *segmentOf(const QModelIndex &index) const;
  QModelIndex segmentIndex(int segment) const;
  QModelIndex menuIndex() const;
  QModelIndex groupIndex(int segment, int group) const;
  // Whether the menu node is shown (the menu is present, the project holds a segment, and the
  // node was not removed by the user).
  bool menuShown() const;
  int segmentCount() const;
  // A subtitle file node whose file holds one track: its settings can be edited in place.
  bool subtitleEditable(const Node &n) const;

  // Rebuilds every node from the project (after adding, loading, removing, reordering).
  void reload();
  // Hides the menu node (the "remove" of the menu node; the menu description stays).
  void hideMenuNode();
  // While building nothing is edited, checked or dragged; the title being converted is marked.
  void setBuilding(bool on);
  bool building() const { return m_building; }
  void setCurrentTitle(int title);

  // Moves the segments (indexes into the project) before the segment `before` (count = to the
  // end); the project's order follows. Returns the new index of the first moved segment.
  int moveSegments(QList<int> segments, int before);

  // Makes the segment nodes' pictures in the background.
  ThumbnailWorker &thumbnails() { return *m_thumbnailWorker; }

  // QAbstractItemModel
  QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
  QModelIndex parent(const QModelIndex &index) const override;
  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  Qt::DropActions supportedDropActions() const override;
  Qt::DropActions supportedDragActions() const override;
  QStringList mimeTypes() const override;
  QMimeData *mimeData(const QModelIndexList &indexes) const override;
  bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                       const QModelIndex &parent) const override;
  bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                    const QModelIndex &parent) override;

signals:
  // Files dropped from outside; `segment` is the segment they were dropped on, or -1.
  void filesDropped(const QStringList &files, int segment);
  // A value of the project changed through the tree (check box, rename, chapter, language).
  void projectEdited();
  // Segments were moved; the first moved one is now at `segment`.
  void segmentsMoved(int segment);

private:
  QString text(const Node &n) const;
  QString detailText(const TVideoSegmentstorage &s, int line) const;
  QVariant checkState(const Node &n) const;
  bool setCheck(const Node &n, bool checked);
  bool setEdit(const Node &n, const QVariant &value);
  int childCount(const Node &n) const;
  QModelIndex indexOf(const Node &n, int column = 0) const;
  QString ts(const char *english) const;
  // A small picture of the segment's video (its first file at one second), made once per file
  // by the thumbnail worker; null until it is there.
  QIcon thumbnail(const TVideoSegmentstorage &segment) const;
  // A picture from the worker: the nodes of the segments showing that file are repainted.
  void thumbnailReady(const QString &fileName, const QImage &picture);

  AppSession &m_session;
  bool m_building = false;
  bool m_menuNodeHidden = false;
  int m_currentTitle = 0;
  mutable QHash<QString, QIcon> m_thumbnails;
  ThumbnailWorker *m_thumbnailWorker;
};

} // namespace gui
