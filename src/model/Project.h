#pragma once

// The project: the ordered list of video segments (one title each) with their source files,
// streams, chapter marks and external subtitle files, and the description of the disc menu.
//
// Every class exposes the values the project file keeps as Qt properties (declared with
// Q_PROPERTY, read and written by name); properties whose type is a pointer to an owned
// collection or object hold nested objects, fonts are gadgets. Collections own their items;
// the project reader and writer (shell/ProjectFile) walk these properties generically.

#include "components/FontDesc.h"
#include "base/LoggingObject.h"
#include "io/FileCluster.h"
#include "media/MediaProbe.h"
#include "media/TitleSource.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TSttFile;

namespace vtypes {
Q_NAMESPACE
// Kind of a source stream: the media library's codec type plus one.
enum EStreamType : int { ST_UNKNOWN = 0, ST_VIDEO = 1, ST_AUDIO = 2, ST_DATA = 3, ST_SUBTITLE = 4 };
Q_ENUM_NS(EStreamType)
} // namespace vtypes
using vtypes::EStreamType;
using enum vtypes::EStreamType;

class TOwnedCollection;

// Base of every collection item: knows its collection, copies itself with Assign.
class TCollectionItem : public QObject {
  Q_OBJECT
public:
  TOwnedCollection *Collection() const { return m_collection; }
  // Position in the collection (order of addition), -1 when detached.
  int Index() const;
  virtual void Assign(const TCollectionItem &source) = 0;

private:
  friend class TOwnedCollection;
  TOwnedCollection *m_collection = nullptr;
};

// An ordered list of items of one class, created by Add and destroyed with the collection.
class TOwnedCollection : public QObject {
  Q_OBJECT
public:
  ~TOwnedCollection() override;
  int Count() const { return int(m_items.size()); }
  TCollectionItem *ItemAt(int i) const { return m_items.at(size_t(i)).get(); }
  TCollectionItem *AddItem();
  void Delete(int i);
  void Clear();
  // Replaces the items by copies of the source's (made with the items' Assign).
  void Assign(const TOwnedCollection &source);
  int IndexOf(const TCollectionItem *item) const;
  // Moves an item to another position.
  void Move(int from, int to);

protected:
  virtual std::unique_ptr<TCollectionItem> createItem() = 0;
  virtual void itemAdded(TCollectionItem *) {}
  virtual void itemRemoving(TCollectionItem *) {}

private:
  std::vector<std::unique_ptr<TCollectionItem>> m_items;
};

// Typed access over an owned collection.
template <class T> class TCollectionOf : public TOwnedCollection {
public:
  T *Add() { return static_cast<T *>(AddItem()); }
  T *Items(int i) const { return static_cast<T *>(ItemAt(i)); }

protected:
  std::unique_ptr<TCollectionItem> createItem() override { return std::make_unique<T>(); }
};

// One piece of a source file as the project keeps it (the cluster's path is not stored).
class TFileAtomItem : public TCollectionItem {
  Q_OBJECT
  Q_PROPERTY(QString FileName MEMBER FileName)
  Q_PROPERTY(qint64 FileSize MEMBER FileSize)
  Q_PROPERTY(qint64 Cluster_offset MEMBER Cluster_offset)
public:
  QString FileName;
  qint64 FileSize = 0;
  qint64 Cluster_offset = 0;
  void Assign(const TCollectionItem &source) override;
};

// The ordered list of physical files that make up one source.
class TFileClusterItems : public TCollectionOf<TFileAtomItem> {
  Q_OBJECT
public:
  // Takes the pieces of a media file cluster (names, recorded sizes, offsets).
  void AssignFrom(const TFileCluster &cluster);
  // The piece names in order.
  std::vector<std::string> FileNames() const;
  // False with name = the first piece that is missing or whose size differs from the stored one.
  bool CheckUnchanged(QString &name) const;
};

// One logical source (one or several files read as one).
class TAvFileCluster : public TCollectionItem {
  Q_OBJECT
  Q_PROPERTY(TFileClusterItems *Cluster READ Cluster)
  Q_PROPERTY(qint64 start_Pts MEMBER start_Pts)
  Q_PROPERTY(qint64 start_Dts MEMBER start_Dts)
  Q_PROPERTY(bool Sync_Ok MEMBER Sync_Ok)
  Q_PROPERTY(int GroupID MEMBER GroupID)
  Q_PROPERTY(int GroupIndex MEMBER GroupIndex)
  Q_PROPERTY(qint64 duration_from_file MEMBER duration_from_file)
  Q_PROPERTY(qint64 duration_from_user MEMBER duration_from_user)
public:
  TAvFileCluster();
  TFileClusterItems *Cluster() const { return m_cluster.get(); }
  void Assign(const TCollectionItem &source) override;
  // duration_from_user as a day count (for display).
  double DurationAsDays() const { return double(duration_from_user) / 86400000000.0; }

  int GroupID = 0;
  int GroupIndex = 0;
  qint64 duration_from_user = 0; // µs
  qint64 duration_from_file = 0; // µs
  float aspect_ratio = 0.0f;     // known only for sources added in this run
  QString format_name;
  float frame_rate = 0.0f;
  qint64 start_Dts = 0;
  qint64 start_Pts = 0;
  bool Sync_Ok = false;

private:
  std::unique_ptr<TFileClusterItems> m_cluster;
};

class TAvFileSet : public TCollectionOf<TAvFileCluster> {
  Q_OBJECT
};

// One stream of the source and the user's settings for it.
class Tsegment_stream : public TCollectionItem {
  Q_OBJECT
  Q_PROPERTY(bool discard MEMBER discard)
  Q_PROPERTY(int index MEMBER index)
  Q_PROPERTY(QString description MEMBER description)
  Q_PROPERTY(QString associated_file MEMBER associated_file)
  Q_PROPERTY(vtypes::EStreamType stream_type MEMBER stream_type)
  Q_PROPERTY(QString language MEMBER language)
  Q_PROPERTY(qint64 delay MEMBER delay)
  Q_PROPERTY(qint64 Pts_Offset MEMBER Pts_Offset)
  Q_PROPERTY(qint64 Dts_Offset MEMBER Dts_Offset)
  Q_PROPERTY(qint64 Relative_start_time MEMBER Relative_start_time)
  Q_PROPERTY(qint64 Relative_end_time MEMBER Relative_end_time)
public:
  // Copies language, description, index, stream_type, associated_file, discard and delay.
  void Assign(const TCollectionItem &source) override;

  QString language;
  QString description;
  int index = 0;
  EStreamType stream_type = ST_UNKNOWN;
  QString associated_file;
  bool discard = false;
  qint64 delay = 0; // µs
  qint64 Relative_start_time = 0;
  qint64 Relative_end_time = 0;
  qint64 Dts_Offset = 0; // µs
  qint64 Pts_Offset = 0; // µs
};

class Tsegment_stream_collection : public TCollectionOf<Tsegment_stream> {
  Q_OBJECT
public:
  // A stream item for a media stream: language, the codec description and the kind.
  Tsegment_stream *AddFromStream(const TProbeStream &stream, const QString &language);
};

// A chapter mark in milliseconds from the segment start.
class Tchapter : public TCollectionItem {
  Q_OBJECT
  Q_PROPERTY(qint64 start READ start WRITE setStart)
public:
  qint64 start() const { return m_start; }
  // Changing the start keeps the collection's sorted list in order.
  void setStart(qint64 ms);
  void Assign(const TCollectionItem &source) override;
  double AsDays() const { return double(m_start) / 86400000.0; }
  qint64 Minutes() const { return m_start / 60000; }
  qint64 Seconds() const { return (m_start % 60000) / 1000; }
  // "#%.2d - %d:%.2d" for chapter k (from 0).
  QString DisplayText(int k) const;

private:
  qint64 m_start = 0;
};

// Chapter marks; besides the order of addition it keeps the items sorted by start.
class TChapter_collection : public TCollectionOf<Tchapter> {
  Q_OBJECT
public:
  // Appends count chapters, interval ms apart, after the last chapter (after 0 when none).
  void AddEvery(int count, qint64 intervalMs);
  // Index in the sorted list of the new chapter, or -1 when start <= 0 (nothing added).
  int AddChapter(qint64 startMs);
  // Sets chapter k's start (no check), re-sorts, returns its new sorted index.
  int MoveChapter(int k, qint64 startMs);
  // Binary search by start over the sorted list: found flag, and the position (or insertion place).
  bool Find(qint64 startMs, int &position) const;
  Tchapter *Sorted(int k) const { return m_sorted.at(size_t(k)); }
  int SortedCount() const { return int(m_sorted.size()); }
  void Resort();

protected:
  void itemAdded(TCollectionItem *item) override;
  void itemRemoving(TCollectionItem *item) override;

private:
  std::vector<Tchapter *> m_sorted;
};

// One external subtitle file of a segment. Its values are those of the subtitle file object it
// owns (which reads the file to know its tracks).
class TExternal_Subt : public TCollectionItem, public TLoggingObject {
  Q_OBJECT
  Q_PROPERTY(QString filename READ filename WRITE setFilename)
  Q_PROPERTY(QString language READ language WRITE setLanguage)
  Q_PROPERTY(TFontDesc Font READ Font WRITE setFont)
  Q_PROPERTY(quint8 Relative_position READ Relative_position WRITE setRelative_position)
  Q_PROPERTY(TColor outline_color READ outline_color WRITE setOutline_color)
  Q_PROPERTY(uint code_page READ code_page WRITE setCode_page)
  Q_PROPERTY(quint8 line_break READ line_break WRITE setLine_break)
  Q_PROPERTY(QString Discard_Streams READ Discard_Streams WRITE setDiscard_Streams)
public:
  TExternal_Subt();
  ~TExternal_Subt() override;

  QString filename() const;
  // Takes the file and reads it (to learn its tracks); the discard flags are applied again.
  void setFilename(const QString &name);
  QString language() const;
  void setLanguage(const QString &language);
  const TFontDesc &Font() const { return m_font; }
  void setFont(const TFontDesc &font);
  quint8 Relative_position() const;
  void setRelative_position(quint8 v);
  TColor outline_color() const;
  void setOutline_color(TColor c);
  uint code_page() const;
  void setCode_page(uint cp);
  quint8 line_break() const;
  void setLine_break(quint8 v);
  // One character per track, "1" discarded; the last character is track 0.
  QString Discard_Streams() const;
  void setDiscard_Streams(const QString &flags);

  // Whether the file was read and holds subtitles.
  bool Opened() const;
  // Number of tracks of the file (1 for a text file, the IDX file's tracks, 0 when unread).
  int TrackCount() const;
  // Per track, in track order: discarded.
  std::vector<bool> DiscardTracks() const;
  // Whether the bare file name (no folder) names this subtitle (see the collection's Contains).
  bool Matches(const QString &name) const;
  // The file still exists and its size is the one seen when it was read.
  bool Unchanged() const;
  const TSttFile &SttFile() const { return *m_file; }

  void Assign(const TCollectionItem &source) override;

private:
  std::unique_ptr<TSttFile> m_file;
  TFontDesc m_font;
  QString m_discardText;
  QString m_name;
  qint64 m_fileSize = -1; // of the SRT/SUB file when read
  qint64 m_idxSize = -1;  // of the IDX file when read
};

class Texternal_subt_collection : public TCollectionOf<TExternal_Subt> {
  Q_OBJECT
public:
  bool Contains(const QString &name) const;
};

// One video segment (one title).
class TVideoSegmentstorage : public TCollectionItem {
  Q_OBJECT
  Q_PROPERTY(QString friendly_name MEMBER friendly_name)
  Q_PROPERTY(TAvFileSet *FileSet READ FileSet)
  Q_PROPERTY(Tsegment_stream_collection *Streams READ Streams)
  Q_PROPERTY(TChapter_collection *Chapters READ Chapters)
  Q_PROPERTY(Texternal_subt_collection *External_Subts READ External_Subts)
public:
  TVideoSegmentstorage();
  ~TVideoSegmentstorage() override;

  QString friendly_name;
  // The chapters were read from the source when it was added (not stored: a loaded
  // project's chapters are the user's).
  bool sourceChapters = false;
  TAvFileSet *FileSet() const { return m_fileSet.get(); }
  Tsegment_stream_collection *Streams() const { return m_streams.get(); }
  TChapter_collection *Chapters() const { return m_chapters.get(); }
  Texternal_subt_collection *External_Subts() const { return m_subts.get(); }

  // The n-th audio stream (from 0), or null.
  Tsegment_stream *AudioStream(int n) const;
  int AudioStreamCount() const;
  // Full path of the first file of the first file cluster ("" when none).
  QString FirstFileName() const;

  // What the conversion engine needs for this segment's title: files, duration, per-stream
  // delay, discard and language (two letters), chapters, the stored probe values and the
  // external subtitle files.
  TTitleSource ToTitleSource() const;

  void Assign(const TCollectionItem &source) override;

private:
  std::unique_ptr<TAvFileSet> m_fileSet;
  std::unique_ptr<Tsegment_stream_collection> m_streams;
  std::unique_ptr<TChapter_collection> m_chapters;
  std::unique_ptr<Texternal_subt_collection> m_subts;
};

// The project.
class TVideo_segments_collection : public TCollectionOf<TVideoSegmentstorage> {
  Q_OBJECT
  Q_PROPERTY(QString Project_Name READ Project_Name WRITE setProject_Name)
public:
  static constexpr int kMaxSegments = 64;

  // The stored name; else the first segment's first file name without folder and extension;
  // else "New Project".
  QString Project_Name() const;
  void setProject_Name(const QString &name) { m_projectName = name; }
  TVideoSegmentstorage *Segments(int i) const { return Items(i); }

protected:
  void itemRemoving(TCollectionItem *item) override;

private:
  QString m_projectName;
};

// The disc menu description.
class TMenuStorage : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool present READ present WRITE setPresent)
  Q_PROPERTY(bool auto_play MEMBER auto_play)
  Q_PROPERTY(bool loop_playback MEMBER loop_playback)
  Q_PROPERTY(bool sequential_play MEMBER sequential_play)
  Q_PROPERTY(QString title MEMBER title)
  Q_PROPERTY(QString background MEMBER background)
  Q_PROPERTY(quint8 entries_per_pages READ entries_per_pages WRITE setEntries_per_pages)
  Q_PROPERTY(TFontDesc Items_Font MEMBER Items_Font)
  Q_PROPERTY(TFontDesc Title_Font MEMBER Title_Font)
  Q_PROPERTY(TColor buttons_normal_color MEMBER buttons_normal_color)
  Q_PROPERTY(TColor buttons_selected_color MEMBER buttons_selected_color)
  Q_PROPERTY(TColor buttons_action_color MEMBER buttons_action_color)
  Q_PROPERTY(e_menu_aspect menu_aspect MEMBER menu_aspect)
  Q_PROPERTY(bool chapter_menus MEMBER chapter_menus)
public:
  // Shape of the menu pictures: the shape of most titles, 4:3 or 16:9.
  enum e_menu_aspect : int { ma_automatic = 0, ma_forcefull = 1, ma_forcewide = 2 };
  Q_ENUM(e_menu_aspect)

  TMenuStorage();
  // Back to the defaults.
  void Reset();
  void Assign(const TMenuStorage &source);

  bool present() const { return m_present; }
  void setPresent(bool v);
  quint8 entries_per_pages() const { return m_entries; }
  void setEntries_per_pages(quint8 v);

  bool sequential_play = true;
  bool loop_playback = true;
  QString background;
  bool auto_play = true;
  TColor buttons_normal_color = TColor(0x0000FFFF);
  TColor buttons_action_color = TColor(0x00FF0000);
  TColor buttons_selected_color = TColor(0x000000FF);
  QString title;
  TFontDesc Items_Font;
  TFontDesc Title_Font;
  e_menu_aspect menu_aspect = ma_automatic;
  // A title with more than one chapter gets pages of scene buttons.
  bool chapter_menus = false;

  // Fired when present or entries_per_pages changes value.
  std::function<void(TMenuStorage *)> OnChange;

private:
  bool m_present = true;
  quint8 m_entries = 4;
};
