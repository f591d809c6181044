/*
 * Implements the project model behind the header's Qt properties. Owned collections create items
 * through the subclass factory, copy them with each item's Assign and tell subclasses about
 * additions and removals through hooks. The chapter collection uses those hooks, plus
 * Tchapter::setStart, to keep a second list sorted by start. External subtitle items keep their
 * values in an owned subtitle file object that reads the file when the name is set. A segment
 * groups files, streams, chapters and subtitles, and ToTitleSource flattens them into the plain
 * TTitleSource that the conversion reads.
 */
#include "model/Project.h"

#include "base/LanguageCodes.h"

#include "subtitles/SrtTag.h"
#include "subtitles/SubtitleFiles.h"

#include <QFileInfo>

#include <algorithm>

// ---- collections ---------------------------------------------------------------------------

int TCollectionItem::Index() const {
  // Linear search through the collection, so the cost grows with the collection's size.
  return m_collection ? m_collection->IndexOf(this) : -1;
}

TOwnedCollection::~TOwnedCollection() = default;

TCollectionItem *TOwnedCollection::AddItem() {
  std::unique_ptr<TCollectionItem> item = createItem();
  // The back-pointer is set before itemAdded runs, so hooks and later setStart calls already see
  // Collection(); a chapter created here can re-sort itself.
  item->m_collection = this;
  TCollectionItem *raw = item.get();
  m_items.push_back(std::move(item));
  itemAdded(raw);
  return raw;
}

void TOwnedCollection::Delete(int i) {
  if (i < 0 || i >= Count())
    return;
  // The hook runs while the item is still stored and counted; erase then destroys it through its
  // unique_ptr.
  itemRemoving(m_items[size_t(i)].get());
  m_items.erase(m_items.begin() + i);
}

void TOwnedCollection::Clear() {
  // Deleting from the end erases the last element each time, and itemRemoving still runs for every
  // item.
  while (Count() > 0)
    Delete(Count() - 1);
}

void TOwnedCollection::Assign(const TOwnedCollection &source) {
  // Without this guard, Clear would empty the source before anything was copied from it.
  if (&source == this)
    return;
  Clear();
  for (int i = 0; i < source.Count(); ++i)
    AddItem()->Assign(*source.ItemAt(i));
}

int TOwnedCollection::IndexOf(const TCollectionItem *item) const {
  for (int i = 0; i < Count(); ++i)
    if (m_items[size_t(i)].get() == item)
      return i;
  return -1;
}

void TOwnedCollection::Move(int from, int to) {
  if (from < 0 || from >= Count() || to < 0 || to >= Count() || from == to)
    return;
  // Erase then insert into the shortened vector leaves the item at index to: for [a,b,c,d],
  // Move(0,2) gives [b,c,a]+[d] = [b,c,a,d]. No hooks run, so the chapters' sorted list is
  // untouched.
  auto item = std::move(m_items[size_t(from)]);
  m_items.erase(m_items.begin() + from);
  m_items.insert(m_items.begin() + to, std::move(item));
}

// ---- files ---------------------------------------------------------------------------------

void TFileAtomItem::Assign(const TCollectionItem &source) {
  // Unchecked cast: the source must be of the same class, which holds when
  // TOwnedCollection::Assign copies between collections of one item type.
  const auto &s = static_cast<const TFileAtomItem &>(source);
  FileName = s.FileName;
  FileSize = s.FileSize;
  Cluster_offset = s.Cluster_offset;
}

void TFileClusterItems::AssignFrom(const TFileCluster &cluster) {
  Clear();
  for (int i = 0; i < cluster.Count(); ++i) {
    TFileAtomItem *a = Add();
    a->FileName = QString::fromStdString(cluster.Item(i).FileName);
    // The recorded size becomes the reference that CheckUnchanged compares against.
    a->FileSize = cluster.Item(i).FileSize();
    a->Cluster_offset = cluster.Item(i).Cluster_offset;
  }
}

std::vector<std::string> TFileClusterItems::FileNames() const {
  std::vector<std::string> names;
  for (int i = 0; i < Count(); ++i)
    names.push_back(Items(i)->FileName.toStdString());
  return names;
}

bool TFileClusterItems::CheckUnchanged(QString &name) const {
  for (int i = 0; i < Count(); ++i) {
    const TFileAtomItem *a = Items(i);
    const QFileInfo fi(a->FileName);
    // An empty name, a path that is not a regular file, or a different size each count as changed;
    // the scan stops at the first such piece.
    if (a->FileName.isEmpty() || !fi.isFile() || fi.size() != a->FileSize) {
      name = a->FileName;
      return false;
    }
  }
  return true;
}

TAvFileCluster::TAvFileCluster() : m_cluster(std::make_unique<TFileClusterItems>()) {
}

void TAvFileCluster::Assign(const TCollectionItem &source) {
  // start_Pts, start_Dts and Sync_Ok are not copied, so the copy keeps its own probe values.
  const auto &s = static_cast<const TAvFileCluster &>(source);
  m_cluster->Assign(*s.m_cluster);
  GroupID = s.GroupID;
  GroupIndex = s.GroupIndex;
  duration_from_user = s.duration_from_user;
  duration_from_file = s.duration_from_file;
  aspect_ratio = s.aspect_ratio;
  format_name = s.format_name;
  frame_rate = s.frame_rate;
}

// ---- streams -------------------------------------------------------------------------------

void Tsegment_stream::Assign(const TCollectionItem &source) {
  const auto &s = static_cast<const Tsegment_stream &>(source);
  language = s.language;
  description = s.description;
  index = s.index;
  stream_type = s.stream_type;
  associated_file = s.associated_file;
  discard = s.discard;
  delay = s.delay;
}

Tsegment_stream *Tsegment_stream_collection::AddFromStream(const TProbeStream &stream,
                                                           const QString &language) {
  Tsegment_stream *s = Add();
  // The stream's own language tag, the given language when it has none the disc can name.
  const std::string tagged = TwoLetterLanguage(stream.language);
  s->language = tagged.empty() ? language : QString::fromStdString(tagged);
  const int type = int(stream.kind);
  // Kinds outside 0..4 become ST_UNKNOWN; for example a kind of 5 is stored as unknown.
  s->stream_type = type >= ST_UNKNOWN && type <= ST_SUBTITLE ? EStreamType(type) : ST_UNKNOWN;
  s->description = QString::fromStdString(stream.description);
  return s;
}

// ---- chapters ------------------------------------------------------------------------------

void Tchapter::setStart(qint64 ms) {
  m_start = ms;
  // qobject_cast yields null for a detached chapter, which then just stores the value; otherwise
  // the whole sorted list is stable-sorted again on each change.
  if (auto *c = qobject_cast<TChapter_collection *>(Collection()))
    c->Resort();
}

void Tchapter::Assign(const TCollectionItem &source) {
  // Going through setStart keeps the copy's place in its own collection's sorted list correct.
  setStart(static_cast<const Tchapter &>(source).m_start);
}

QString Tchapter::DisplayText(int k) const {
  // For example, start 125000 ms with k 0 gives "#01 - 2:05". Minutes are not wrapped into hours,
  // so 3725000 ms shows 62:05.
  return QString::asprintf("#%.2d - %d:%.2d", k + 1, int(Minutes()), int(Seconds()));
}

void TChapter_collection::itemAdded(TCollectionItem *item) {
  auto *c = static_cast<Tchapter *>(item);
  // A new chapter's start is still 0 here, so upper_bound puts it after any chapters at 0; the
  // caller's setStart then moves it to its place.
  auto at = std::upper_bound(m_sorted.begin(), m_sorted.end(), c->start(),
                             [](qint64 v, const Tchapter *x) { return v < x->start(); });
  m_sorted.insert(at, c);
}

void TChapter_collection::itemRemoving(TCollectionItem *item) {
  // Removes the pointer before the item is destroyed, so the sorted list never holds a dangling
  // entry.
  std::erase(m_sorted, static_cast<Tchapter *>(item));
}

void TChapter_collection::Resort() {
  std::stable_sort(m_sorted.begin(), m_sorted.end(),
                   [](const Tchapter *a, const Tchapter *b) { return a->start() < b->start(); });
}

void TChapter_collection::AddEvery(int count, qint64 intervalMs) {
  // Counting starts from the latest start. For example, last 60000, count 3 and interval 300000
  // add 360000, 660000 and 960000. With no chapters the first mark is at interval, not 0, and a
  // count of 0 or less adds nothing.
  qint64 at = m_sorted.empty() ? 0 : m_sorted.back()->start();
  for (int i = 0; i < count; ++i) {
    at += intervalMs;
    Add()->setStart(at);
  }
}

int TChapter_collection::AddChapter(qint64 startMs) {
  // A start equal to an existing chapter is accepted; the stable sort keeps the newer one after
  // it.
  if (startMs <= 0)
    return -1;
  Tchapter *c = Add();
  c->setStart(startMs);
  return int(std::find(m_sorted.begin(), m_sorted.end(), c) - m_sorted.begin());
}

int TChapter_collection::MoveChapter(int k, qint64 startMs) {
  if (k < 0 || k >= SortedCount())
    return -1;
  // k counts in start order, not in order of addition.
  Tchapter *c = m_sorted[size_t(k)];
  c->setStart(startMs);
  return int(std::find(m_sorted.begin(), m_sorted.end(), c) - m_sorted.begin());
}

bool TChapter_collection::Find(qint64 startMs, int &position) const {
  // Requires the sorted list in ascending order; with duplicate starts any of the equal positions
  // may be returned.
  int lo = 0, hi = SortedCount() - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const qint64 v = m_sorted[size_t(mid)]->start();
    if (v < startMs)
      lo = mid + 1;
    else if (v > startMs)
      hi = mid - 1;
    else {
      position = mid;
      return true;
    }
  }
  // On a miss, lo is the insertion place: for starts [1000, 5000], searching 3000 ends with lo 1
  // and returns false.
  position = lo;
  return false;
}

// ---- external subtitles --------------------------------------------------------------------

TExternal_Subt::TExternal_Subt() : m_file(std::make_unique<TSttFile>(nullptr)) {
  // Relays the file object's log entries with this item as the sender; the lambda captures this,
  // and the file object is owned by this item.
  m_file->OnLog = [this](const void *, TSeverity s, const std::string &fmt, const TLogArgs &args) {
    if (OnLog)
      OnLog(this, s, fmt, args);
  };
}

TExternal_Subt::~TExternal_Subt() = default;

QString TExternal_Subt::filename() const {
  return m_name;
}

void TExternal_Subt::setFilename(const QString &name) {
  m_name = name;
  // The language in use is saved before Open and put back for a text file, or for an IDX file that
  // names no language for its first track.
  const std::string keepLanguage = m_file->Stream(0).Language;
  m_file->Open(name.toStdString());
  // A text file has one track whose language is the user's; an IDX file names its own.
  if (m_file->Kind() != TSttFile::sk_subidx || m_file->Stream(0).Language.empty())
    m_file->SetLanguage(keepLanguage);
  const QFileInfo main(QString::fromStdString(m_file->FileName()));
  // Sizes are taken when the file is read and checked later by Unchanged; -1 marks a path that was
  // not a regular file.
  m_fileSize = main.isFile() ? main.size() : -1;
  m_idxSize = -1;
  if (!m_file->IdxFileName().empty()) {
    const QFileInfo idx(QString::fromStdString(m_file->IdxFileName()));
    m_idxSize = idx.isFile() ? idx.size() : -1;
  }
  // The last flag string given is applied again to the tracks just read.
  m_file->SetDiscardStreams(m_discardText.toStdString());
}

QString TExternal_Subt::language() const {
  return QString::fromStdString(m_file->Stream(0).Language);
}
void TExternal_Subt::setLanguage(const QString &language) {
  m_file->SetLanguage(language.toStdString());
}

void TExternal_Subt::setFont(const TFontDesc &font) {
  m_font = font;
  TSubtitleFont &f = m_file->Font;
  f.Name = font.Name.toStdString();
  f.Size = font.Size;
  // Only the low 24 bits (0xBBGGRR) are kept, and the font style flags become one bit mask.
  f.Color = uint32_t(font.Color) & 0xFFFFFF;
  f.Style = uint8_t((font.Style.fsBold ? kStyleBold : 0) | (font.Style.fsItalic ? kStyleItalic : 0) |
                    (font.Style.fsUnderline ? kStyleUnderline : 0));
}

quint8 TExternal_Subt::Relative_position() const {
  // Rounded to the nearest whole number and clamped to 0..255: 89.6 reads as 90.
  return quint8(std::clamp(int(m_file->Relative_position + 0.5), 0, 255));
}
void TExternal_Subt::setRelative_position(quint8 v) {
  m_file->Relative_position = v;
}
TColor TExternal_Subt::outline_color() const {
  return TColor(int32_t(m_file->outline_color));
}
void TExternal_Subt::setOutline_color(TColor c) {
  m_file->outline_color = uint32_t(c);
}
uint TExternal_Subt::code_page() const {
  return uint(m_file->code_page);
}
void TExternal_Subt::setCode_page(uint cp) {
  m_file->code_page = int(cp);
}
quint8 TExternal_Subt::line_break() const {
  return quint8(std::clamp(m_file->line_break, 0, 255));
}
void TExternal_Subt::setLine_break(quint8 v) {
  m_file->line_break = v;
}

bool TExternal_Subt::Opened() const {
  // Needs a recognised file kind and at least one subtitle found in it.
  return m_file->Kind() != TSttFile::sk_none && m_file->FoundCount() > 0;
}

int TExternal_Subt::TrackCount() const {
  if (!Opened())
    return 0;
  if (m_file->Kind() == TSttFile::sk_srt)
    return 1;
  int n = 0;
  // For SUB/IDX the count is the highest enabled track plus one, so a gap counts: with tracks 0
  // and 2 enabled it is 3.
  for (int i = 0; i < kMaxSubtitleStreams; ++i)
    if (m_file->Stream(i).Enabled)
      n = i + 1;
  return n;
}

QString TExternal_Subt::Discard_Streams() const {
  const int n = TrackCount();
  if (n == 0)
    return m_discardText; // not read: the flags stay as they were given
  // Written right to left. With 3 tracks and only track 0 excluded, the string is "001".
  QString s(n, QLatin1Char('0'));
  for (int i = 0; i < n; ++i)
    if (m_file->Stream(i).Excluded)
      s[n - 1 - i] = QLatin1Char('1');
  return s;
}

void TExternal_Subt::setDiscard_Streams(const QString &flags) {
  m_discardText = flags;
  m_file->SetDiscardStreams(flags.toStdString());
}

std::vector<bool> TExternal_Subt::DiscardTracks() const {
  std::vector<bool> v;
  const int n = TrackCount();
  for (int i = 0; i < n; ++i)
    v.push_back(m_file->Stream(i).Excluded);
  return v;
}

bool TExternal_Subt::Matches(const QString &name) const {
  const QFileInfo mine(m_name);
  const QFileInfo other(name);
  // Text files match on the file name alone, ignoring case and folder. SUB/IDX pairs match either
  // extension with the same complete base name, so "Movie.en.idx" matches "movie.en.sub". A file
  // that has not been read matches nothing.
  if (m_file->Kind() == TSttFile::sk_srt)
    return mine.fileName().compare(other.fileName(), Qt::CaseInsensitive) == 0;
  if (m_file->Kind() == TSttFile::sk_subidx) {
    const QString ext = other.suffix().toLower();
    return (ext == u"sub" || ext == u"idx") &&
           mine.completeBaseName().compare(other.completeBaseName(), Qt::CaseInsensitive) == 0;
  }
  return false;
}

bool TExternal_Subt::Unchanged() const {
  if (!Opened())
    return false;
  const QFileInfo main(QString::fromStdString(m_file->FileName()));
  if (!main.isFile() || main.size() != m_fileSize)
    return false;
  if (!m_file->IdxFileName().empty()) {
    const QFileInfo idx(QString::fromStdString(m_file->IdxFileName()));
    if (!idx.isFile() || idx.size() != m_idxSize)
      return false;
  }
  return true;
}

void TExternal_Subt::Assign(const TCollectionItem &source) {
  const auto &s = static_cast<const TExternal_Subt &>(source);
  // Style values are set first. The discard string is taken from the source's tracks, so
  // setFilename applies it to the new copy.
  setFont(s.m_font);
  setRelative_position(s.Relative_position());
  setOutline_color(s.outline_color());
  setCode_page(s.code_page());
  setLine_break(s.line_break());
  m_discardText = s.Discard_Streams();
  // The language is set before reading so setFilename keeps it for a text file, and set again
  // afterwards so it also replaces the language an IDX file names.
  setLanguage(s.language());
  setFilename(s.m_name);
  setLanguage(s.language());
}

bool Texternal_subt_collection::Contains(const QString &name) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->Matches(name))
      return true;
  return false;
}

// ---- segments ------------------------------------------------------------------------------

TVideoSegmentstorage::TVideoSegmentstorage()
    : m_fileSet(std::make_unique<TAvFileSet>()), m_streams(std::make_unique<Tsegment_stream_collection>()),
      m_chapters(std::make_unique<TChapter_collection>()),
      m_subts(std::make_unique<Texternal_subt_collection>()) {
}

TVideoSegmentstorage::~TVideoSegmentstorage() = default;

Tsegment_stream *TVideoSegmentstorage::AudioStream(int n) const {
  for (int i = 0; i < m_streams->Count(); ++i) {
    Tsegment_stream *s = m_streams->Items(i);
    if (s->stream_type == ST_AUDIO && n-- == 0)
      return s;
  }
  return nullptr;
}

int TVideoSegmentstorage::AudioStreamCount() const {
  int n = 0;
  for (int i = 0; i < m_streams->Count(); ++i)
    n += m_streams->Items(i)->stream_type == ST_AUDIO;
  return n;
}

QString TVideoSegmentstorage::FirstFileName() const {
  if (m_fileSet->Count() == 0 || m_fileSet->Items(0)->Cluster()->Count() == 0)
    return {};
  return m_fileSet->Items(0)->Cluster()->Items(0)->FileName;
}

TTitleSource TVideoSegmentstorage::ToTitleSource() const {
  TTitleSource src;
  if (m_fileSet->Count() > 0) {
    const TAvFileCluster *c = m_fileSet->Items(0);
    src.files = c->Cluster()->FileNames();
    // A user duration of 0 or less becomes NOTS, so the conversion takes the container's duration.
    src.durationUs = c->duration_from_user > 0 ? c->duration_from_user : NOTS;
    // The probe is marked as present whenever a first cluster exists, but only that cluster's
    // probe values are passed on.
    src.hasProbe = true;
    src.startPts = c->start_Pts;
    src.startDts = c->start_Dts;
    src.syncOk = c->Sync_Ok;
  }
  // Further file clusters continue the first one in the same title.
  for (int k = 1; k < m_fileSet->Count(); ++k) {
    const TAvFileCluster *c = m_fileSet->Items(k);
    TJoinedSource more;
    more.files = c->Cluster()->FileNames();
    more.durationUs = c->duration_from_user > 0 ? c->duration_from_user : NOTS;
    // Joined clusters without any files are skipped.
    if (!more.files.empty())
      src.joined.push_back(std::move(more));
  }
  for (int i = 0; i < m_streams->Count(); ++i) {
    const Tsegment_stream *s = m_streams->Items(i);
    TStreamChoice choice;
    choice.delayUs = s->delay;
    choice.discard = s->discard;
    // Only the first two letters are kept; an empty language stays empty and keeps the source's.
    choice.language = s->language.left(2).toStdString();
    src.streams.push_back(choice);
    // The offsets line up with streams by index i.
    src.ptsOffsets.push_back(s->Pts_Offset);
    src.dtsOffsets.push_back(s->Dts_Offset);
  }
  // Chapters go out in start order, not in order of addition.
  for (int k = 0; k < m_chapters->SortedCount(); ++k)
    src.chaptersMs.push_back(m_chapters->Sorted(k)->start());
  for (int i = 0; i < m_subts->Count(); ++i) {
    const TExternal_Subt *e = m_subts->Items(i);
    TTitleSubtitle t;
    t.fileName = e->filename().toStdString();
    t.language = e->language().left(2).toStdString();
    t.discardTracks = e->DiscardTracks();
    const TSttFile &f = e->SttFile();
    t.font = f.Font;
    t.outlineColor = f.outline_color;
    t.lineBreak = f.line_break;
    t.codePage = f.code_page;
    t.relativePosition = f.Relative_position;
    src.subtitles.push_back(std::move(t));
  }
  return src;
}

void TVideoSegmentstorage::Assign(const TCollectionItem &source) {
  const auto &s = static_cast<const TVideoSegmentstorage &>(source);
  friendly_name = s.friendly_name;
  // sourceChapters is copied here, although the project file does not keep it.
  sourceChapters = s.sourceChapters;
  m_fileSet->Assign(*s.m_fileSet);
  m_streams->Assign(*s.m_streams);
  m_chapters->Assign(*s.m_chapters);
  m_subts->Assign(*s.m_subts);
}

QString TVideo_segments_collection::Project_Name() const {
  if (!m_projectName.isEmpty())
    return m_projectName;
  if (Count() > 0) {
    const QString first = Items(0)->FirstFileName();
    // For example, "C:/video/holiday.part1.mkv" gives "holiday.part1", with any surrounding spaces
    // trimmed.
    if (!first.isEmpty())
      return QFileInfo(first).completeBaseName().trimmed();
  }
  return QStringLiteral("New Project");
}

void TVideo_segments_collection::itemRemoving(TCollectionItem *) {
  // The item is still counted here, so a count of 1 means the last segment is going; the stored
  // name is cleared and Project_Name falls back.
  if (Count() == 1)
    m_projectName.clear();
}

// ---- menu ----------------------------------------------------------------------------------

TMenuStorage::TMenuStorage() {
  // Reset sets every value, including the fonts, title and background that have no initialiser in
  // the header.
  Reset();
}

void TMenuStorage::Reset() {
  m_present = true;
  m_entries = 4;
  sequential_play = true;
  loop_playback = true;
  background = QStringLiteral("qiv.jpg");
  auto_play = true;
  buttons_normal_color = TColor(0x0000FFFF);
  buttons_action_color = TColor(0x00FF0000);
  buttons_selected_color = TColor(0x000000FF);
  title = QStringLiteral("Menu");
  Items_Font = TFontDesc{};
  Items_Font.Name = QStringLiteral("Tahoma");
  Items_Font.Size = 18;
  Items_Font.Style.fsBold = true;
  Items_Font.Color = clWhite;
  // The title font copies the items font, then differs in size and underline: Tahoma 24, bold,
  // underlined, white.
  Title_Font = Items_Font;
  Title_Font.Size = 24;
  Title_Font.Style.fsUnderline = true;
  menu_aspect = ma_automatic;
  chapter_menus = false;
}

void TMenuStorage::Assign(const TMenuStorage &s) {
  // These two go through their setters so OnChange fires when they differ; the other fields are
  // assigned directly and fire nothing.
  setPresent(s.m_present);
  setEntries_per_pages(s.m_entries);
  sequential_play = s.sequential_play;
  loop_playback = s.loop_playback;
  background = s.background;
  auto_play = s.auto_play;
  buttons_normal_color = s.buttons_normal_color;
  buttons_action_color = s.buttons_action_color;
  buttons_selected_color = s.buttons_selected_color;
  title = s.title;
  Items_Font = s.Items_Font;
  Title_Font = s.Title_Font;
  menu_aspect = s.menu_aspect;
  chapter_menus = s.chapter_menus;
}

void TMenuStorage::setPresent(bool v) {
  if (v == m_present)
    return;
  m_present = v;
  if (OnChange)
    OnChange(this);
}

void TMenuStorage::setEntries_per_pages(quint8 v) {
  if (v == m_entries)
    return;
  m_entries = v;
  if (OnChange)
    OnChange(this);
}
