/*
 * Tests the project model: how a project's name follows its segments, the sorted chapter
 * collection, audio stream lookup, IDX/SUB and SRT subtitle files, conversion of a segment into
 * the engine's title source, what Assign copies, and menu defaults with change events. Files are
 * written into temporary directories, and segments are built with one file name in their first
 * cluster.
 */
#include "model/Project.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// ASSERT_TRUE here returns only from this helper, not from the test. The QFile closes when it
// leaves scope, so the bytes are on disk before the caller opens the file.
void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Builds the chain segment, file set, first cluster, first file entry, and returns the segment so
// that tests can add more clusters or streams to it.
TVideoSegmentstorage *addSegment(TVideo_segments_collection &p, const QString &file) {
  TVideoSegmentstorage *s = p.Add();
  s->FileSet()->Add()->Cluster()->Add()->FileName = file;
  return s;
}

// An IDX file describing three tracks, with its (empty) SUB file beside it.
QString writeThreeTrackIdx(const QTemporaryDir &dir) {
  // Each track gets an "id: <lang>, index: <n>" line and one timestamp line, so the file describes
  // en, fr and de at indexes 0, 1 and 2.
  QByteArray idx = "# VobSub index file, v7\nsize: 720x576\n";
  int index = 0;
  for (const char *lang : {"en", "fr", "de"})
    idx += QByteArray("id: ") + lang + ", index: " + QByteArray::number(index++) +
           "\ntimestamp: 00:00:01:000, filepos: 000000000\n";
  writeFile(dir.filePath("movie.idx"), idx);
  // The SUB half is one 2048-byte sector of zeros; only its presence beside the IDX is needed.
  writeFile(dir.filePath("movie.sub"), QByteArray(2048, '\0'));
  return dir.filePath("movie.idx");
}

} // namespace

// Until a name is set, the name comes from the first file's base name with spaces trimmed, so "
// Holiday .avi" gives "Holiday". Once set, it survives deleting another segment. Deleting the last
// segment brings back the default.
TEST(ProjectModel, ProjectNameFallsBackToFirstFileThenDefault) {
  TVideo_segments_collection p;
  EXPECT_EQ(p.Project_Name(), "New Project");
  addSegment(p, "/videos/ Holiday .avi");
  EXPECT_EQ(p.Project_Name(), "Holiday");
  p.setProject_Name("Trip");
  EXPECT_EQ(p.Project_Name(), "Trip");
  addSegment(p, "/videos/b.avi");
  p.Delete(1);
  EXPECT_EQ(p.Project_Name(), "Trip"); // not the only segment: the name stays
  p.Delete(0);
  EXPECT_EQ(p.Project_Name(), "New Project");
}

TEST(ProjectModel, ChaptersStaySortedAndPositionZeroIsNeverAChapter) {
  TChapter_collection c;
  // A chapter at or before position 0 is refused with -1 and nothing is stored.
  EXPECT_EQ(c.AddChapter(0), -1);
  EXPECT_EQ(c.AddChapter(-5), -1);
  EXPECT_EQ(c.Count(), 0);
  EXPECT_EQ(c.AddChapter(300000), 0);
  EXPECT_EQ(c.AddChapter(120000), 0);
  ASSERT_EQ(c.SortedCount(), 2);
  EXPECT_EQ(c.Sorted(0)->start(), 120000);
  EXPECT_EQ(c.Sorted(1)->start(), 300000);
  EXPECT_EQ(c.Items(0)->start(), 300000); // the collection keeps the order of addition
  // Sorted index 1 shows as number 02, and 300000 ms is shown as 5:00.
  EXPECT_EQ(c.Sorted(1)->DisplayText(1), "#02 - 5:00");

  int pos = -1;
  EXPECT_TRUE(c.Find(300000, pos));
  EXPECT_EQ(pos, 1);
  // On a miss, pos is where the value would be inserted: 200000 lies between 120000 and 300000,
  // giving 1, and 900000 lies past both, giving 2.
  EXPECT_FALSE(c.Find(200000, pos));
  EXPECT_EQ(pos, 1);
  EXPECT_FALSE(c.Find(900000, pos));
  EXPECT_EQ(pos, 2);

  // The return value is the chapter's new sorted index.
  EXPECT_EQ(c.MoveChapter(1, 60000), 0); // 5:00 moved to 1:00 becomes the first
  EXPECT_EQ(c.Sorted(0)->start(), 60000);

  // Sorted starts are now 60000 and 120000, so two chapters 100000 apart follow 120000: 220000 and
  // 320000.
  c.AddEvery(2, 100000); // after the last chapter (2:00)
  ASSERT_EQ(c.SortedCount(), 4);
  EXPECT_EQ(c.Sorted(2)->start(), 220000);
  EXPECT_EQ(c.Sorted(3)->start(), 320000);
  // Removes the chapter at 1:00, the first in sorted order, leaving 120000, 220000 and 320000.
  c.Delete(0);
  EXPECT_EQ(c.SortedCount(), 3);
  EXPECT_EQ(c.Sorted(0)->start(), 120000);

  TChapter_collection empty;
  // With no chapters the steps count from 0, giving 300000 and 600000.
  empty.AddEvery(2, 300000);
  EXPECT_EQ(empty.Sorted(0)->start(), 300000);
  EXPECT_EQ(empty.Sorted(1)->start(), 600000);
}

// AudioStream(n) counts audio entries only, skipping the video and subtitle ones, and gives
// nullptr past the last.
TEST(ProjectModel, AudioStreamsCountOnlyAudio) {
  TVideoSegmentstorage s;
  const EStreamType types[] = {ST_VIDEO, ST_AUDIO, ST_SUBTITLE, ST_AUDIO};
  for (EStreamType t : types)
    s.Streams()->Add()->stream_type = t;
  EXPECT_EQ(s.AudioStreamCount(), 2);
  EXPECT_EQ(s.AudioStream(0), s.Streams()->Items(1));
  EXPECT_EQ(s.AudioStream(1), s.Streams()->Items(3));
  EXPECT_EQ(s.AudioStream(2), nullptr);
}

// The discard string is read from its right end: the last character is track 0. "01" on three
// tracks means track 0 is discarded, and it reads back padded with '0' to the track count. "110"
// discards tracks 1 and 2.
TEST(ProjectModel, DiscardFlagsCountTracksFromTheRight) {
  QTemporaryDir dir;
  TExternal_Subt s;
  s.setFilename(writeThreeTrackIdx(dir));
  ASSERT_TRUE(s.Opened());
  ASSERT_EQ(s.TrackCount(), 3);
  EXPECT_EQ(s.language(), "en");
  s.setDiscard_Streams("01");
  EXPECT_EQ(s.DiscardTracks(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(s.Discard_Streams(), "001");
  s.setDiscard_Streams("110");
  EXPECT_EQ(s.DiscardTracks(), (std::vector<bool>{false, true, true}));

  // Either half of the pair names it; other names do not.
  EXPECT_TRUE(s.Matches("MOVIE.SUB"));
  EXPECT_TRUE(s.Matches("movie.idx"));
  EXPECT_FALSE(s.Matches("movie.srt"));
  EXPECT_FALSE(s.Matches("movie2.sub"));
}

TEST(ProjectModel, TextSubtitleMatchesItsOwnNameAndFollowsItsFile) {
  QTemporaryDir dir;
  const QString srt = dir.filePath("Film.en.srt");
  writeFile(srt, "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n");
  Texternal_subt_collection c;
  TExternal_Subt *s = c.Add();
  // The language is set before the file. The "en" in the file name does not replace it, as the
  // check after opening shows.
  s->setLanguage("fr");
  s->setFilename(srt);
  ASSERT_TRUE(s->Opened());
  EXPECT_EQ(s->language(), "fr");
  EXPECT_EQ(s->TrackCount(), 1);
  // The collection matches the whole file name without regard to case; "Film.srt" lacks the ".en"
  // and does not match.
  EXPECT_TRUE(c.Contains("film.EN.srt"));
  EXPECT_FALSE(c.Contains("Film.srt"));
  EXPECT_TRUE(s->Unchanged());
  // Rewriting the file with other content makes Unchanged false.
  writeFile(srt, "1\n00:00:01,000 --> 00:00:02,000\nHello there\n\n");
  EXPECT_FALSE(s->Unchanged());

  TExternal_Subt missing;
  missing.setFilename(dir.filePath("none.srt"));
  EXPECT_FALSE(missing.Opened());
}

// Files come from the first cluster in order. Probe values go into the source with hasProbe set.
// Language "fra" becomes "fr". Offsets are given for every stream, with 0 where none was set.
// Chapters come out sorted, and the subtitle's discard string "1" becomes {true}.
TEST(ProjectModel, SegmentBecomesTheEnginesTitleSource) {
  QTemporaryDir dir;
  const QString srt = dir.filePath("a.srt");
  writeFile(srt, "1\n00:00:01,000 --> 00:00:02,000\nHi\n\n");
  TVideo_segments_collection p;
  TVideoSegmentstorage *s = addSegment(p, "/v/a.avi");
  s->FileSet()->Items(0)->Cluster()->Add()->FileName = "/v/a.avi.001";
  TAvFileCluster *c = s->FileSet()->Items(0);
  c->duration_from_user = 12345678;
  c->start_Pts = 40000;
  c->start_Dts = 20000;
  c->Sync_Ok = true;
  Tsegment_stream *v = s->Streams()->Add();
  v->stream_type = ST_VIDEO;
  v->Pts_Offset = 7;
  Tsegment_stream *a = s->Streams()->Add();
  a->stream_type = ST_AUDIO;
  a->language = "fra";
  a->delay = -200000;
  a->discard = true;
  a->Dts_Offset = 9;
  s->Chapters()->AddChapter(600000);
  s->Chapters()->AddChapter(300000);
  TExternal_Subt *sub = s->External_Subts()->Add();
  sub->setLanguage("de");
  sub->setFilename(srt);
  sub->setDiscard_Streams("1");

  const TTitleSource t = s->ToTitleSource();
  EXPECT_EQ(t.files, (std::vector<std::string>{"/v/a.avi", "/v/a.avi.001"}));
  EXPECT_EQ(t.durationUs, 12345678);
  ASSERT_TRUE(t.hasProbe);
  EXPECT_EQ(t.startPts, 40000);
  EXPECT_EQ(t.startDts, 20000);
  EXPECT_TRUE(t.syncOk);
  ASSERT_EQ(t.streams.size(), 2u);
  EXPECT_EQ(t.streams[1].language, "fr");
  EXPECT_EQ(t.streams[1].delayUs, -200000);
  EXPECT_TRUE(t.streams[1].discard);
  EXPECT_FALSE(t.streams[0].discard);
  EXPECT_EQ(t.ptsOffsets, (std::vector<int64_t>{7, 0}));
  EXPECT_EQ(t.dtsOffsets, (std::vector<int64_t>{0, 9}));
  EXPECT_EQ(t.chaptersMs, (std::vector<int64_t>{300000, 600000}));
  ASSERT_EQ(t.subtitles.size(), 1u);
  EXPECT_EQ(t.subtitles[0].fileName, srt.toStdString());
  EXPECT_EQ(t.subtitles[0].language, "de");
  EXPECT_EQ(t.subtitles[0].discardTracks, std::vector<bool>{true});

  // A user duration of 0 means unknown and becomes NOTS.
  c->duration_from_user = 0;
  EXPECT_EQ(s->ToTitleSource().durationUs, NOTS); // unknown: the container's duration is used
}

// Assign copies what the user set: the name, file names, group, user duration, language, delay and
// chapters. Probe results are reset, including the stream's Pts_Offset.
TEST(ProjectModel, AssignCopiesWhatEachClassCopies) {
  TVideoSegmentstorage a;
  a.friendly_name = "A";
  TAvFileCluster *c = a.FileSet()->Add();
  c->Cluster()->Add()->FileName = "/x.avi";
  c->GroupID = 3;
  c->duration_from_user = 5;
  c->start_Pts = 99;
  c->Sync_Ok = true;
  Tsegment_stream *st = a.Streams()->Add();
  st->language = "de";
  st->delay = 11;
  st->Pts_Offset = 12;
  a.Chapters()->AddChapter(1000);

  TVideoSegmentstorage b;
  b.Assign(a);
  EXPECT_EQ(b.friendly_name, "A");
  const TAvFileCluster *bc = b.FileSet()->Items(0);
  EXPECT_EQ(bc->Cluster()->Items(0)->FileName, "/x.avi");
  EXPECT_EQ(bc->GroupID, 3);
  EXPECT_EQ(bc->duration_from_user, 5);
  EXPECT_EQ(bc->start_Pts, 0); // probe values are not copied
  EXPECT_FALSE(bc->Sync_Ok);
  EXPECT_EQ(b.Streams()->Items(0)->language, "de");
  EXPECT_EQ(b.Streams()->Items(0)->delay, 11);
  EXPECT_EQ(b.Streams()->Items(0)->Pts_Offset, 0);
  EXPECT_EQ(b.Chapters()->Sorted(0)->start(), 1000);
}

TEST(ProjectModel, MenuDefaultsAndChangeEvent) {
  TMenuStorage m;
  EXPECT_TRUE(m.present());
  EXPECT_EQ(m.entries_per_pages(), 4);
  EXPECT_EQ(m.background, "qiv.jpg");
  EXPECT_EQ(m.title, "Menu");
  EXPECT_EQ(int(m.buttons_normal_color), 0x0000FFFF);
  EXPECT_EQ(m.Title_Font.Size, 24);
  EXPECT_TRUE(m.Title_Font.Style.fsUnderline);
  EXPECT_FALSE(m.Items_Font.Style.fsUnderline);
  EXPECT_EQ(m.Items_Font.Name, "Tahoma");
  int changes = 0;
  // OnChange fires only when a setter changes the value. Setting present to true and entries to 4,
  // both already the defaults, gives no call; the two real changes give two.
  m.OnChange = [&](TMenuStorage *) { ++changes; };
  m.setPresent(true);
  m.setEntries_per_pages(4);
  EXPECT_EQ(changes, 0);
  m.setPresent(false);
  m.setEntries_per_pages(6);
  EXPECT_EQ(changes, 2);
}

// A segment of several file clusters is one title: the clusters after the first continue it.
TEST(ProjectModel, FurtherFileClustersContinueTheTitle) {
  // Only the first cluster's files go into files. Each later cluster becomes an entry of joined
  // with its own files and duration, and a duration left unset stays NOTS.
  TVideo_segments_collection p;
  TVideoSegmentstorage *s = addSegment(p, "/v/part1.avi");
  TAvFileCluster *second = s->FileSet()->Add();
  second->Cluster()->Add()->FileName = "/v/part2.avi";
  second->duration_from_user = 3000000;
  TAvFileCluster *third = s->FileSet()->Add();
  third->Cluster()->Add()->FileName = "/v/part3.avi";
  const TTitleSource t = s->ToTitleSource();
  EXPECT_EQ(t.files, std::vector<std::string>{"/v/part1.avi"});
  ASSERT_EQ(t.joined.size(), 2u);
  EXPECT_EQ(t.joined[0].files, std::vector<std::string>{"/v/part2.avi"});
  EXPECT_EQ(t.joined[0].durationUs, 3000000);
  EXPECT_EQ(t.joined[1].files, std::vector<std::string>{"/v/part3.avi"});
  EXPECT_EQ(t.joined[1].durationUs, NOTS);
}
