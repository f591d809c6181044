/*
 * Tests TProjectFile, which writes the segment collection and menu settings to an XML project file
 * and reads them back. Project binds one TProjectFile to its own segments and menu, and records
 * each log line and warning box text. ProjectFiles creates real media and subtitle files, because
 * loading checks each referenced file. Its fill sets stored properties away from their defaults,
 * so a lost property shows up. Most tests save a filled project, may edit the XML as text, and
 * load it into a fresh Project.
 */
#include "shell/ProjectFile.h"

#include "model/Project.h"

#include <QDir>
#include <QFile>
#include <QMetaProperty>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

namespace {

// An ASSERT here only returns from this helper; the calling test goes on and its later checks fail
// instead.
void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

QByteArray readFile(const QString &path) {
  QFile f(path);
  // A file that cannot be opened reads as empty, so the comparisons that use it fail.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Compares every stored property of two objects, nested objects and collection items included.
void expectSameProperties(const QObject &a, const QObject &b, const std::string &path) {
  const QMetaObject *mo = a.metaObject();
  // Both objects must be of one class, because their properties are then read by the same index.
  ASSERT_EQ(mo, b.metaObject()) << path;
  // Starting after QObject's own properties skips objectName and the other inherited ones.
  for (int i = QObject::staticMetaObject.propertyCount(); i < mo->propertyCount(); ++i) {
    const QMetaProperty p = mo->property(i);
    const QVariant va = p.read(&a), vb = p.read(&b);
    const std::string where = path + "/" + p.name();
    // A property holding a QObject pointer is a nested storage object and is compared member by
    // member; any other value is compared through its meta type's equality.
    if (p.metaType().flags() & QMetaType::PointerToQObject)
      expectSameProperties(*va.value<QObject *>(), *vb.value<QObject *>(), where);
    else
      EXPECT_TRUE(p.metaType().equals(va.constData(), vb.constData())) << where;
  }
  // Collection items are not properties, so the counts are compared first and then each item in
  // order.
  if (auto *ca = qobject_cast<const TOwnedCollection *>(&a)) {
    auto *cb = qobject_cast<const TOwnedCollection *>(&b);
    ASSERT_EQ(ca->Count(), cb->Count()) << path;
    for (int i = 0; i < ca->Count(); ++i)
      expectSameProperties(*ca->ItemAt(i), *cb->ItemAt(i), path + "/Item" + std::to_string(i));
  }
}

struct Project {
  TVideo_segments_collection segments;
  TMenuStorage menu;
  // file is declared after segments and menu because it is built from them, and members are
  // initialised in declaration order.
  TProjectFile file{segments, menu};
  std::vector<std::string> log;
  std::vector<std::string> boxes;

  Project() {
    // Each message is formatted with its arguments, so tests match the finished line.
    file.OnLog = [this](const void *, TSeverity, const std::string &fmt, const TLogArgs &args) {
      log.push_back(FormatLogText(fmt, args));
    };
    file.OnWarningBox = [this](const QString &, const QString &text) { boxes.push_back(text.toStdString()); };
  }
  bool logged(const std::string &line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

// A project over real files: every stored property set away from its default.
class ProjectFiles : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    // The accented and CJK characters check that file names survive the UTF-8 round trip.
    m_video = m_dir.filePath(QString::fromUtf8("Vidéo 日本.avi"));
    writeFile(m_video, QByteArray(1000, 'v'));
    // b.avi and b.avi.001 become one two-part cluster of 500 and 300 bytes in fill; their sizes
    // must match the stored ones for that segment to load.
    writeFile(m_dir.filePath("b.avi"), QByteArray(500, 'b'));
    writeFile(m_dir.filePath("b.avi.001"), QByteArray(300, 'c'));
    m_srt = m_dir.filePath(QString::fromUtf8("Vidéo 日本.fr.srt"));
    writeFile(m_srt, "1\n00:00:01,000 --> 00:00:02,000\nBonjour\n\n");
  }

  void fill(Project &p) {
    // Menu presence is set to false so a refused load can be seen to have left it as it was.
    p.menu.setPresent(false);
    p.menu.setEntries_per_pages(6);
    p.menu.auto_play = false;
    p.menu.title = QString::fromUtf8("Ferien 2026 — été");
    p.menu.background = m_dir.filePath("back.jpg");
    p.menu.buttons_selected_color = TColor(0x123456);
    p.menu.Title_Font.Name = "DejaVu Sans";
    p.menu.Title_Font.Style.fsItalic = true;
    p.menu.Items_Font.Charset = TFontCharset(204);
    p.menu.menu_aspect = TMenuStorage::ma_forcewide;
    p.menu.chapter_menus = true;

    TVideoSegmentstorage *s = p.segments.Add();
    s->friendly_name = QString::fromUtf8("Vidéo 日本");
    TAvFileCluster *c = s->FileSet()->Add();
    TFileAtomItem *atom = c->Cluster()->Add();
    atom->FileName = m_video;
    atom->FileSize = 1000;
    // A negative timestamp beyond 32 bits and durations such as 3600000000 * 30 = 108000000000
    // check that 64-bit values are written in full.
    c->start_Pts = -123456789012LL;
    c->start_Dts = 42;
    c->Sync_Ok = true;
    c->GroupID = 7;
    c->GroupIndex = -2;
    c->duration_from_file = 3600000000LL * 30;
    c->duration_from_user = 3600000001LL;
    Tsegment_stream *v = s->Streams()->Add();
    v->stream_type = ST_VIDEO;
    v->description = "mpeg4 (Simple Profile), yuv420p, 320x240";
    v->associated_file = m_video;
    v->Pts_Offset = 40000;
    Tsegment_stream *a = s->Streams()->Add();
    a->stream_type = ST_AUDIO;
    a->language = "fr";
    a->delay = -250000;
    a->discard = true;
    a->index = 1;
    a->Dts_Offset = -1;
    a->Relative_start_time = 5;
    a->Relative_end_time = 6;
    // Chapters are added out of order; after the round trip Sorted(0) is expected to give 120000.
    s->Chapters()->AddChapter(300000);
    s->Chapters()->AddChapter(120000);
    TExternal_Subt *sub = s->External_Subts()->Add();
    sub->setLanguage("fr");
    sub->setFilename(m_srt);
    TFontDesc f;
    f.Name = "Liberation Sans";
    f.Size = 26;
    f.Color = TColor(0x00FFFF);
    f.Style.fsBold = true;
    sub->setFont(f);
    sub->setRelative_position(85);
    sub->setOutline_color(TColor(0x102030));
    sub->setCode_page(65001);
    sub->setLine_break(40);
    sub->setDiscard_Streams("1");

    TVideoSegmentstorage *s2 = p.segments.Add();
    s2->friendly_name = "b";
    TAvFileCluster *c2 = s2->FileSet()->Add();
    // The second file starts at offset 500, where the first file's 500 bytes end.
    for (auto [name, size, offset] : {std::tuple{"b.avi", 500, 0}, std::tuple{"b.avi.001", 300, 500}}) {
      TFileAtomItem *x = c2->Cluster()->Add();
      x->FileName = m_dir.filePath(name);
      x->FileSize = size;
      x->Cluster_offset = offset;
    }
    s2->Streams()->Add()->stream_type = ST_VIDEO;
  }

  // Returns the path actually written, which can differ from the name asked for: holiday.xml
  // becomes holiday.Vidproj.
  QString saved(Project &p, const QString &name = "proj.Vidproj") {
    QString written;
    EXPECT_TRUE(p.file.SaveProject(m_dir.filePath(name), &written));
    return written;
  }

  // The saved XML of a filled project, edited by replacing one text with another.
  QString editedProject(const QList<std::pair<QByteArray, QByteArray>> &edits) {
    Project p;
    fill(p);
    const QString path = saved(p);
    QByteArray xml = readFile(path);
    for (const auto &[from, to] : edits) {
      // An edit text missing from the saved XML is reported, so a change in the writer cannot
      // leave a test checking an unedited file.
      EXPECT_TRUE(xml.contains(from)) << from.toStdString();
      // Every occurrence is replaced: <language>fr</language> stands in both the audio stream and
      // the subtitle, so one edit changes both.
      xml.replace(from, to);
    }
    writeFile(path, xml);
    return path;
  }

  QTemporaryDir m_dir;
  QString m_video;
  QString m_srt;
};

} // namespace

TEST_F(ProjectFiles, RoundTripKeepsEveryStoredProperty) {
  Project p;
  fill(p);
  // Saving under holiday.xml writes holiday.Vidproj and names the project holiday after the file.
  const QString path = saved(p, "holiday.xml");
  EXPECT_EQ(path, m_dir.filePath("holiday.Vidproj"));
  EXPECT_EQ(p.segments.Project_Name(), "holiday");
  EXPECT_TRUE(p.logged("Project \"" + path.toStdString() + "\" saved."));

  Project q;
  ASSERT_TRUE(q.file.LoadProject(path));
  EXPECT_TRUE(q.boxes.empty());
  expectSameProperties(p.segments, q.segments, "segments");
  expectSameProperties(p.menu, q.menu, "menu");
  EXPECT_EQ(q.segments.Segments(0)->Chapters()->Sorted(0)->start(), 120000);
  EXPECT_EQ(q.segments.Segments(0)->External_Subts()->Items(0)->DiscardTracks(), std::vector<bool>{true});

  // The same project written again gives the same bytes.
  QString again;
  ASSERT_TRUE(q.file.SaveProject(m_dir.filePath("again.Vidproj"), &again));
  QByteArray a = readFile(path), b = readFile(again);
  // The second save names the project after its own file, again, so that name is put back before
  // the byte comparison.
  b.replace("<Project_Name>again<", "<Project_Name>holiday<");
  EXPECT_EQ(a, b);
}

TEST_F(ProjectFiles, FileIsUtf8AndDeclaresIt) {
  Project p;
  fill(p);
  const QByteArray xml = readFile(saved(p));
  EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << xml.left(60).toStdString();
  EXPECT_TRUE(xml.contains(QString::fromUtf8("Vidéo 日本.avi").toUtf8()));
  EXPECT_TRUE(xml.contains("<AppName>Vidorra</AppName>"));
  EXPECT_TRUE(xml.contains("<AppMinVersion>2.0.0.95</AppMinVersion>"));
  EXPECT_TRUE(xml.contains("<stream_type>ST_AUDIO</stream_type>"));
  EXPECT_TRUE(xml.contains("<Sync_Ok>TRUE</Sync_Ok>"));
  EXPECT_TRUE(xml.contains("<fsBold>TRUE</fsBold>"));
  EXPECT_TRUE(xml.contains("<Charset>RUSSIAN_CHARSET</Charset>"));
  EXPECT_TRUE(xml.contains("<start_Pts>-123456789012</start_Pts>"));
  EXPECT_LT(xml.indexOf("<Count>2</Count>"), xml.indexOf("<Item0>"));
}

TEST_F(ProjectFiles, ReadingFollowsTheDeclaredEncoding) {
  writeFile(m_dir.filePath(QString::fromUtf8("café.avi")), "x");
  // A hand-written Latin-1 project with one segment of one file. The file name is converted with
  // toLatin1 so that its bytes agree with the declared encoding and the file created above is
  // found.
  QByteArray xml =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Vidorra><AppName>Vidorra</AppName>"
      "<AppVersion>2.1.0.0</AppVersion><menu><title>Caf\xe9</title></menu><segments><Count>1</Count>"
      "<Item0><friendly_name>caf\xe9</friendly_name><FileSet><Count>1</Count><Item0><Cluster><Count>1"
      "</Count><Item0><FileName>" +
      m_dir.filePath(QString::fromUtf8("café.avi")).toLatin1() +
      "</FileName><FileSize>1</FileSize></Item0></Cluster></Item0></FileSet></Item0></segments></Vidorra>";
  writeFile(m_dir.filePath("latin1.Vidproj"), xml);
  Project p;
  ASSERT_TRUE(p.file.LoadProject(m_dir.filePath("latin1.Vidproj")));
  EXPECT_EQ(p.menu.title, QString::fromUtf8("Café"));
  EXPECT_EQ(p.segments.Segments(0)->friendly_name, QString::fromUtf8("café"));

  // A project written as UTF-16 (with its byte-order mark and declaration) and one in the
  // Windows code page.
  Project original;
  fill(original);
  QString text = QString::fromUtf8(readFile(saved(original)));
  text.replace("encoding=\"UTF-8\"", "encoding=\"UTF-16\"");
  // The byte-order mark marks little-endian UTF-16, and the declaration was changed to agree.
  // size() * 2 because each UTF-16 unit takes two bytes.
  QByteArray utf16("\xff\xfe");
  utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
  writeFile(m_dir.filePath("utf16.Vidproj"), utf16);
  Project q;
  ASSERT_TRUE(q.file.LoadProject(m_dir.filePath("utf16.Vidproj")));
  EXPECT_EQ(q.menu.title, original.menu.title);
  EXPECT_EQ(q.segments.Segments(0)->friendly_name, QString::fromUtf8("Vidéo 日本"));

  // The Latin-1 document is reused with a windows-1252 declaration and a title byte that the
  // expectation below reads as the euro sign.
  xml.replace("ISO-8859-1", "windows-1252");
  xml.replace("<title>Caf\xe9</title>", "<title>\x80 5</title>");
  writeFile(m_dir.filePath("cp1252.Vidproj"), xml);
  Project w;
  ASSERT_TRUE(w.file.LoadProject(m_dir.filePath("cp1252.Vidproj")));
  EXPECT_EQ(w.menu.title, QString::fromUtf8("€ 5"));
}

TEST_F(ProjectFiles, HandEditedProjectIsReadAsItSays) {
  // The chapter at 300000 moves to 90000, still before 120000. The language fr becomes de in both
  // the stream and the subtitle. discard FALSE becomes YES, which the first stream shows is read
  // as true.
  const QString path = editedProject({{"<start>300000</start>", "<start>90000</start>"},
                                      {"<language>fr</language>", "<language>de</language>"},
                                      {"<discard>FALSE</discard>", "<discard>YES</discard>"}});
  Project p;
  ASSERT_TRUE(p.file.LoadProject(path));
  const TTitleSource t = p.segments.Segments(0)->ToTitleSource();
  EXPECT_EQ(t.chaptersMs, (std::vector<int64_t>{90000, 120000}));
  ASSERT_EQ(t.streams.size(), 2u);
  EXPECT_EQ(t.streams[1].language, "de");
  EXPECT_TRUE(t.streams[0].discard);
  // Only the single file of the first segment's cluster is listed.
  EXPECT_EQ(t.files, std::vector<std::string>{m_video.toStdString()});
  ASSERT_EQ(t.subtitles.size(), 1u);
  EXPECT_EQ(t.subtitles[0].language, "de");
}

// Font sizes out of range in a hand-edited file are kept within the font's range, and the
// project saves and reads back as loaded.
TEST_F(ProjectFiles, FontSizesAreKeptWithinTheFontRange) {
  // 26 is the subtitle font size set in fill and 24 the title font's size in the saved file; the
  // huge value is held at kMaxSize and the negative one at 0.
  const QString path = editedProject(
      {{"<Size>26</Size>", "<Size>2147483647</Size>"}, {"<Size>24</Size>", "<Size>-40</Size>"}});
  Project p;
  ASSERT_TRUE(p.file.LoadProject(path));
  EXPECT_EQ(p.segments.Segments(0)->External_Subts()->Items(0)->Font().Size, TFontDesc::kMaxSize);
  EXPECT_EQ(p.menu.Title_Font.Size, 0);
  Project again;
  // The held sizes are saved as they are, so a second load gives the same values.
  ASSERT_TRUE(again.file.LoadProject(saved(p, "again.Vidproj")));
  EXPECT_EQ(again.segments.Segments(0)->External_Subts()->Items(0)->Font().Size, TFontDesc::kMaxSize);
  EXPECT_EQ(again.menu.Title_Font.Size, 0);
}

// The menu's shape is stored by name; files written before the menu had a shape or scene
// pages (no such elements) read as automatic and without them, and unknown names are ignored.
TEST_F(ProjectFiles, MenuShapeAndScenePagesByNameOrDefault) {
  // With no edit the shape stays ma_forcewide. Another known name is read as it stands. Removed
  // elements give ma_automatic and no chapter menus. An unknown name gives ma_automatic.
  const struct {
    QList<std::pair<QByteArray, QByteArray>> edits;
    TMenuStorage::e_menu_aspect aspect;
    bool chapterMenus;
  } cases[] = {
      {{}, TMenuStorage::ma_forcewide, true},
      {{{"<menu_aspect>ma_forcewide</menu_aspect>", "<menu_aspect>ma_forcefull</menu_aspect>"}},
       TMenuStorage::ma_forcefull,
       true},
      {{{"<menu_aspect>ma_forcewide</menu_aspect>", ""}, {"<chapter_menus>TRUE</chapter_menus>", ""}},
       TMenuStorage::ma_automatic,
       false},
      {{{"<menu_aspect>ma_forcewide</menu_aspect>", "<menu_aspect>21:9</menu_aspect>"}},
       TMenuStorage::ma_automatic,
       true},
  };
  for (const auto &c : cases) {
    Project p;
    ASSERT_TRUE(p.file.LoadProject(editedProject(c.edits)));
    EXPECT_EQ(p.menu.menu_aspect, c.aspect);
    EXPECT_EQ(p.menu.chapter_menus, c.chapterMenus);
  }
}

// The subtitle code page 0 is automatic (detected from the text). Project files of earlier
// versions always hold a code page (1252 by default): it stays the one they chose; a project
// without one detects.
TEST_F(ProjectFiles, SubtitleCodePageAutomaticOrAsStored) {
  const struct {
    QByteArray to;
    int codePage;
  } cases[] = {
      {"<code_page>1252</code_page>", 1252},
      {"<code_page>0</code_page>", kAutomaticCodePage},
      {"", kAutomaticCodePage},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.to.toStdString());
    Project p;
    // The 65001 set in fill is replaced by 1252 or by 0, or is removed; the last two both detect.
    ASSERT_TRUE(p.file.LoadProject(editedProject({{"<code_page>65001</code_page>", c.to}})));
    const TTitleSource t = p.segments.Segments(0)->ToTitleSource();
    ASSERT_EQ(t.subtitles.size(), 1u);
    EXPECT_EQ(t.subtitles[0].codePage, c.codePage);
  }
  // A subtitle added now detects, and is saved so.
  EXPECT_EQ(TExternal_Subt().code_page(), uint(kAutomaticCodePage));
}

TEST_F(ProjectFiles, RefusedFilesLeaveTheCurrentProjectAlone) {
  struct Case {
    const char *name;
    QByteArray from, to;
    std::string logLine; // with %F for the file name
    std::string box;
  };
  // Each case changes one text so the file is refused: the application name compared with case,
  // another root element, and a version below the oldest one supported.
  const Case cases[] = {
      {"app name in other case", "<AppName>Vidorra</AppName>", "<AppName>VIDORRA</AppName>",
       "File \"%F\" is not a valid project file",
       "This file doesn't seem to be a valid Vidorra project file."},
      {"other root", "<Vidorra>", "<Other>", "File \"%F\" is not a valid project file",
       "This file doesn't seem to be a valid Vidorra project file."},
      {"too old", "<AppVersion>2.1.0.0</AppVersion>", "<AppVersion>2.0.0.94</AppVersion>",
       "File \"%F\" comes from an older version (2.0.0.94) that is no longer supported.",
       "This project file is too old to be loaded. A more recent project file is needed."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = editedProject({{c.from, c.to}});
    Project current;
    // The project loaded into is filled and renamed first. The checks below then show that the
    // refused load changed neither its segments, its name nor its menu.
    fill(current);
    current.segments.setProject_Name("Mine");
    ASSERT_FALSE(current.file.LoadProject(path));
    std::string line = c.logLine;
    line.replace(line.find("%F"), 2, path.toStdString());
    EXPECT_TRUE(current.logged(line)) << line;
    EXPECT_EQ(current.boxes, std::vector<std::string>{c.box});
    EXPECT_EQ(current.segments.Count(), 2);
    EXPECT_EQ(current.segments.Project_Name(), "Mine");
    EXPECT_FALSE(current.menu.present());
  }

  // Text that is not XML and a file that does not exist are both refused, each with one box.
  Project p;
  writeFile(m_dir.filePath("junk.Vidproj"), "not xml at all <<<");
  EXPECT_FALSE(p.file.LoadProject(m_dir.filePath("junk.Vidproj")));
  EXPECT_FALSE(p.file.LoadProject(m_dir.filePath("missing.Vidproj")));
  EXPECT_EQ(p.boxes.size(), 2u);
}

TEST_F(ProjectFiles, BoxTextsFollowTheLanguage) {
  const QString path = editedProject({{"<AppName>Vidorra</AppName>", "<AppName>X</AppName>"}});
  Project p;
  // Ts translates the box text before the application name is put in for %s, so the translation
  // keeps the %s.
  p.file.Ts = [](const QString &english) {
    return english == "This file doesn't seem to be a valid %s project file." ? QString("Pas un projet %s.")
                                                                              : english;
  };
  EXPECT_FALSE(p.file.LoadProject(path));
  EXPECT_EQ(p.boxes, std::vector<std::string>{"Pas un projet Vidorra."});
}

TEST_F(ProjectFiles, OldestSupportedVersionLoadsWithAWarning) {
  const QString path =
      editedProject({{"<AppVersion>2.1.0.0</AppVersion>", "<AppVersion>2.0.0.95</AppVersion>"}});
  Project p;
  ASSERT_TRUE(p.file.LoadProject(path));
  EXPECT_TRUE(p.logged("File \"" + path.toStdString() +
                       "\" was created with an earlier version, you should save to update to this version."));
  Project same;
  ASSERT_TRUE(same.file.LoadProject(editedProject({})));
  EXPECT_TRUE(same.log.empty());
}

TEST_F(ProjectFiles, ChangedMediaDropsOnlyItsSegment) {
  Project p;
  fill(p);
  const QString path = saved(p);
  // One byte more in the second part of segment b's cluster makes that file count as changed,
  // dropping its segment. Removing the subtitle file drops only the subtitle.
  writeFile(m_dir.filePath("b.avi.001"), QByteArray(301, 'c')); // grew by one byte
  QFile::remove(m_srt);
  Project q;
  ASSERT_TRUE(q.file.LoadProject(path));
  ASSERT_EQ(q.segments.Count(), 1);
  EXPECT_EQ(q.segments.Segments(0)->friendly_name, QString::fromUtf8("Vidéo 日本"));
  EXPECT_EQ(q.segments.Segments(0)->External_Subts()->Count(), 0);
  EXPECT_TRUE(q.logged("File not found or changed: \"" + m_dir.filePath("b.avi.001").toStdString() + "\""));
  EXPECT_TRUE(q.logged("Subtitle file not found or changed: \"" + m_srt.toStdString() + "\""));
  EXPECT_EQ(q.boxes,
            std::vector<std::string>{"At least one file can't be loaded.\nSee the log for more details."});

  // Without the first segment's video no segment remains, so the load fails and the fresh project
  // keeps zero segments and the name New Project.
  QFile::remove(m_video);
  Project none;
  EXPECT_FALSE(none.file.LoadProject(path));
  EXPECT_EQ(none.segments.Count(), 0);
  EXPECT_EQ(none.segments.Project_Name(), "New Project");
}

TEST_F(ProjectFiles, SeventySegmentsAreCutToTheLimit) {
  Project p;
  fill(p);
  // Deleting segment b leaves one; 69 copies of it make 70, six over the limit of 64.
  p.segments.Delete(1);
  for (int i = 1; i < 70; ++i)
    p.segments.Add()->Assign(*p.segments.Segments(0));
  const QString path = saved(p);
  Project q;
  ASSERT_TRUE(q.file.LoadProject(path));
  EXPECT_EQ(q.segments.Count(), 64);
  EXPECT_TRUE(
      q.logged("This save contains more segments (70) than the limit (64). Last segments will be removed."));
}

TEST_F(ProjectFiles, SavingReplacesTheOldFileOnlyWhenTheNewOneIsComplete) {
  Project empty;
  // A project without segments is not saved, and no file is created.
  EXPECT_FALSE(empty.file.SaveProject(m_dir.filePath("empty.Vidproj")));
  EXPECT_FALSE(QFile::exists(m_dir.filePath("empty.Vidproj")));

  Project p;
  fill(p);
  writeFile(m_dir.filePath("a.xml"), "keep me");
  // Asking for a.xml writes a.Vidproj; the file actually named a.xml keeps its content.
  const QString path = saved(p, "a.xml");
  EXPECT_EQ(readFile(m_dir.filePath("a.xml")), "keep me"); // the chosen name is not deleted
  struct stat before {
  }, after{};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
  p.segments.Segments(0)->friendly_name = "changed";
  saved(p, "a.Vidproj");
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino); // a new file renamed over the old one
  EXPECT_TRUE(readFile(path).contains("<friendly_name>changed</friendly_name>"));
  EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).filter(QStringLiteral("a.")).size(),
            2); // no temporary left

  // Nowhere to write: refused with a log line, the project keeps its name.
  p.segments.setProject_Name("Mine");
  EXPECT_FALSE(p.file.SaveProject(m_dir.filePath("no/such/folder/x.Vidproj")));
  EXPECT_EQ(p.segments.Project_Name(), "Mine");
  // rfind at position 0 checks that the last log line starts with Project ", so the failure was
  // logged.
  EXPECT_EQ(p.log.back().rfind("Project \"", 0), 0u);
}

// Damaged project files: seeded mutations of a real one never crash the reader, and what is
// loaded keeps the model's rules.
TEST_F(ProjectFiles, DamagedFilesNeverCrashTheReader) {
  Project p;
  fill(p);
  const QByteArray original = readFile(saved(p));
  // A fixed seed makes every round reproducible.
  std::mt19937 rng(20261212);
  // Inserted pieces: stray item tags, huge and negative counts, broken markup, entities, a
  // byte-order mark and a DOCTYPE with an entity declaration.
  const QByteArray pieces[] = {
      "<Item0>", "</Item0>", "<Count>", "99999999", "-1",       "<Count>2147483647</Count>",
      "<",       ">",        "&amp;",   "&#0;",     "\xff\xfe", "<!DOCTYPE x [<!ENTITY a \"b\">]>"};
  const QString path = m_dir.filePath("fuzz.Vidproj");
  int loadedCount = 0, refusedCount = 0;
  for (int round = 0; round < 600; ++round) {
    QByteArray xml = original;
    // Each round applies 1 to 6 edits to a fresh copy of the saved file.
    const int edits = 1 + int(rng() % 6);
    // Editing stops on an empty buffer, since positions are taken modulo its size and a truncate
    // can leave it empty.
    for (int e = 0; e < edits && !xml.isEmpty(); ++e) {
      const int at = int(rng() % uint32_t(xml.size()));
      // There are five mutations: overwrite one byte, delete up to 39 bytes, insert a piece, cut
      // everything from the position on, or copy a slice of up to 199 bytes from a random place to
      // the position.
      switch (rng() % 5) {
      case 0:
        xml[at] = char(rng());
        break;
      case 1:
        xml.remove(at, int(rng() % 40));
        break;
      case 2:
        xml.insert(at, pieces[rng() % std::size(pieces)]);
        break;
      case 3:
        xml.truncate(at);
        break;
      default:
        xml.insert(at, xml.mid(int(rng() % uint32_t(xml.size())), int(rng() % 200)));
        break;
      }
    }
    writeFile(path, xml);
    Project q;
    const bool loaded = q.file.LoadProject(path);
    // A load counts as successful exactly when at least one segment is kept.
    EXPECT_EQ(loaded, q.segments.Count() > 0);
    (loaded ? loadedCount : refusedCount)++;
    // Whatever is loaded keeps the model's rules: at most 64 segments, each with at least one file
    // cluster.
    EXPECT_LE(q.segments.Count(), 64);
    for (int i = 0; i < q.segments.Count(); ++i)
      EXPECT_GE(q.segments.Segments(i)->FileSet()->Count(), 1);
  }
  // The mutations reach both the reader's refusals and the model behind it.
  EXPECT_GT(loadedCount, 0);
  EXPECT_GT(refusedCount, 0);
}
