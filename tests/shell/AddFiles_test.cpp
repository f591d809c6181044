/*
 * Tests the controller that turns chosen or dropped file names into video segments. Each name in
 * PendingFiles is probed; each usable video becomes a segment with its streams, its sibling
 * subtitle files and its chapter marks. Refused files are reported through the OnLog warning
 * callback and, where shown, one OnWarningBox message. The fixture shares one temporary folder per
 * suite, filled with generated clips and small hand-written files, while each test gets fresh
 * segment, menu, settings and project-file objects wired into the controller. Further tests cover
 * single subtitle files, duration requests passed to the caller, the segment limit, project
 * loading and the dialog extension filters.
 */
#include "shell/AddFiles.h"

#include "media/InputFile.h"
#include "model/Project.h"
#include "shell/ProjectFile.h"
#include "shell/VidorraSettings.h"
#include "support/GeneratedClips.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

// An ASSERT in a void helper only returns from the helper, so a failed open is reported but the
// caller goes on.
void writeFile(const QString &path, const QByteArray &bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
  f.write(bytes);
}

// Generated once per test run (the program's clip fixture): a video with sound, sound alone,
// and a video without a known duration.
const testclips::Clip kVideo("clip.avi", "-f lavfi -i testsrc=size=320x240:rate=25 -f lavfi -i "
                                         "sine=frequency=440:sample_rate=48000 -t 2 -c:v mpeg4 -c:a mp2");
const testclips::Clip kSound("audio.wav", "-f lavfi -i sine -t 1");
const testclips::Clip kRawVideo("raw.mjpeg", "-f lavfi -i testsrc=size=64x48:rate=25 -t 1 -c:v mjpeg -f mjpeg");

// A generated clip copied into the folder of this process.
void copyClip(const testclips::Clip &clip, const QString &dir) {
  // The copy keeps the clip's own file name so tests can address it through path();
  // overwrite_existing makes copying over an existing file succeed instead of throwing.
  const std::string to = (dir + "/" + QString::fromStdString(clip.name())).toStdString();
  std::filesystem::copy_file(clip.path(), to, std::filesystem::copy_options::overwrite_existing);
}

// One well-formed SubRip cue; clip.broken.srt is written empty instead and is expected to be
// refused.
const QByteArray kSrt = "1\n00:00:01,000 --> 00:00:02,000\nHello\n\n";

// The generated clips, a text file posing as a video and subtitle files beside the video, in a
// folder of this process.
class AddingFiles : public ::testing::Test {
protected:
  // Runs once for the whole suite. The subtitle names test sibling matching: clip.en.srt and
  // clip_fr.srt name the clip and a language, clip.broken.srt is empty, and clipx.txt and
  // other.srt do not belong to the clip.
  static void SetUpTestSuite() {
    s_dir = std::make_unique<QTemporaryDir>();
    const QString d = s_dir->path() + "/";
    for (const testclips::Clip *clip : {&kVideo, &kSound, &kRawVideo})
      ASSERT_NO_THROW(copyClip(*clip, s_dir->path()));
    writeFile(d + "junk.avi", "this is not a video");
    writeFile(d + "clip.en.srt", kSrt);
    writeFile(d + "clip_fr.srt", kSrt);
    writeFile(d + "clip.broken.srt", "");
    writeFile(d + "clipx.txt", "not a subtitle");
    writeFile(d + "other.srt", kSrt);
  }
  // Destroying the QTemporaryDir removes the folder with every file in it.
  static void TearDownTestSuite() { s_dir.reset(); }

  void SetUp() override {
    m_settings.Reset();
    // Only warnings are kept, formatted into full lines, so tests compare whole messages.
    m_controller.OnLog = [this](const void *, TSeverity s, const std::string &fmt, const TLogArgs &args) {
      if (s == EVT_WARNING)
        m_warnings.push_back(FormatLogText(fmt, args));
    };
    m_controller.OnWarningBox = [this](const QString &, const QString &t) {
      m_boxes.push_back(t.toStdString());
    };
  }

  static QString path(const QString &name) { return s_dir->filePath(name); }
  // Needs an exact, whole-line match; a substring does not count.
  bool warned(const std::string &line) const {
    return std::find(m_warnings.begin(), m_warnings.end(), line) != m_warnings.end();
  }

  static std::unique_ptr<QTemporaryDir> s_dir;
  TVideo_segments_collection m_segments;
  TMenuStorage m_menu;
  TVidorraSettings m_settings{"/opt/vidorra"};
  TProjectFile m_projectFile{m_segments, m_menu};
  // Members are built in declaration order, so the segments, menu, settings and project file all
  // exist before the controller that is built from them.
  TAddFilesController m_controller{m_segments, m_menu, m_settings, m_projectFile};
  std::vector<std::string> m_warnings;
  std::vector<std::string> m_boxes;
};
// The static member needs this definition outside the class.
std::unique_ptr<QTemporaryDir> AddingFiles::s_dir;

} // namespace

// Of the four files, junk.avi cannot be read, other.srt is a subtitle name and is skipped without
// a warning, and audio.wav has no video, so only clip.avi is added and the call returns 1. One
// warning box covers all the refusals.
TEST_F(AddingFiles, GoodFileBecomesASegmentAndTheOthersAreRefusedWithTheirReason) {
  m_settings.setAud_default_language("de");
  m_settings.setStt_default_language("nl");
  m_settings.setAuth_Integrate_Menu(false);
  m_settings.setMenu_Default_title("From settings");
  m_settings.setMenu_Entries_Per_Pages(3);
  m_controller.PendingFiles = {path("junk.avi"), path("other.srt"), path("clip.avi"), path("audio.wav")};
  EXPECT_EQ(m_controller.AddPendingFiles(), 1);
  // The list is consumed by the call.
  EXPECT_TRUE(m_controller.PendingFiles.isEmpty());

  EXPECT_TRUE(
      warned("File \"" + path("audio.wav").toStdString() + "\" not added (doesn't contain a video stream)"));
  EXPECT_TRUE(warned("File \"" + path("junk.avi").toStdString() + "\" is unsupported or not A/V file"));
  EXPECT_EQ(m_boxes,
            std::vector<std::string>{"At least one file can't be converted.\nSee the log for more details."});

  ASSERT_EQ(m_segments.Count(), 1);
  TVideoSegmentstorage *s = m_segments.Segments(0);
  EXPECT_EQ(s->friendly_name, "clip");
  // The project takes its name from the first segment's file name without the extension.
  EXPECT_EQ(m_segments.Project_Name(), "clip");
  const TAvFileCluster *c = s->FileSet()->Items(0);
  ASSERT_EQ(c->Cluster()->Count(), 1);
  EXPECT_EQ(c->Cluster()->Items(0)->FileName, path("clip.avi"));
  EXPECT_EQ(c->Cluster()->Items(0)->FileSize, QFileInfo(path("clip.avi")).size());
  // Durations are in microseconds: the 2 s clip gives about 2e6, with 0.1 s of tolerance.
  EXPECT_NEAR(double(c->duration_from_user), 2e6, 1e5);
  EXPECT_NEAR(c->aspect_ratio, 320.0 / 240.0, 1e-4);
  EXPECT_NEAR(c->frame_rate, 25.0, 0.01);
  EXPECT_EQ(c->format_name, "avi");
  ASSERT_EQ(s->Streams()->Count(), 2);
  EXPECT_EQ(s->Streams()->Items(0)->stream_type, ST_VIDEO);
  EXPECT_EQ(s->Streams()->Items(1)->stream_type, ST_AUDIO);
  // The audio stream takes the default language from the settings.
  EXPECT_EQ(s->AudioStream(0)->language, "de");
  EXPECT_EQ(s->Streams()->Items(1)->associated_file, path("clip.avi"));
  EXPECT_TRUE(s->Streams()->Items(0)->description.contains("mpeg4"))
      << s->Streams()->Items(0)->description.toStdString();

  // Siblings: clip.en.srt and clip_fr.srt, not the empty one, not other.srt or clipx.txt.
  const Texternal_subt_collection *subs = s->External_Subts();
  ASSERT_EQ(subs->Count(), 2);
  EXPECT_EQ(subs->Items(0)->filename(), path("clip.en.srt"));
  EXPECT_EQ(subs->Items(1)->filename(), path("clip_fr.srt"));
  // Their names give their languages; the default language (nl) is only the fallback.
  EXPECT_EQ(subs->Items(0)->language(), "en");
  EXPECT_EQ(subs->Items(1)->language(), "fr");

  // The first segment takes the menu defaults from the settings; later ones do not.
  EXPECT_FALSE(m_menu.present());
  EXPECT_EQ(m_menu.title, "From settings");
  EXPECT_EQ(m_menu.entries_per_pages(), 3);
  m_menu.title = "Edited";
  m_controller.PendingFiles = {path("clip.avi")};
  EXPECT_EQ(m_controller.AddPendingFiles(), 1);
  EXPECT_EQ(m_menu.title, "Edited");
  // Reflects only the latest call, which refused nothing.
  EXPECT_FALSE(m_controller.LastHadFailure());
}

// The refused codec is listed as "MPEG4" while the stream reports "mpeg4", so the match ignores
// case; these warnings name the file without its folder.
TEST_F(AddingFiles, RefusedCodecsAndUnknownDurations) {
  m_controller.UnsupportedCodecs = {"MPEG4"};
  m_controller.PendingFiles = {path("clip.avi")};
  EXPECT_EQ(m_controller.AddPendingFiles(), 0);
  EXPECT_TRUE(warned("File \"clip.avi\" not added (no support for Stream \"mpeg4\")"));
  EXPECT_EQ(m_segments.Count(), 0);

  // No duration and nobody to give one.
  m_controller.PendingFiles = {path("raw.mjpeg")};
  EXPECT_EQ(m_controller.AddPendingFiles(), 0);
  EXPECT_TRUE(warned("File \"raw.mjpeg\" not added (Unknown duration)"));

  // The caller measures it (the command line with a progress bar).
  int reports = 0;
  // Called for a file without a known duration, with the opened input and the full path;
  // ScanDuration reads through the file and reports progress, and its result lets the file be
  // added.
  m_controller.OnDurationRequest = [&](TAv_input_file &input, const QString &name) {
    EXPECT_EQ(name, path("raw.mjpeg"));
    input.OnProgress = [&](TAv_input_file *, int64_t, int64_t total, int64_t read) {
      EXPECT_LE(read, total);
      ++reports;
    };
    return input.ScanDuration();
  };
  m_controller.PendingFiles = {path("raw.mjpeg")};
  EXPECT_EQ(m_controller.AddPendingFiles(), 1);
  EXPECT_GT(reports, 0);
  EXPECT_NEAR(double(m_segments.Segments(0)->FileSet()->Items(0)->duration_from_user), 1e6, 1e5);
}

TEST_F(AddingFiles, LimitSubtitlesAndProjectNames) {
  // Filling the collection to kMaxSegments (64) makes the next add fail with a log warning but no
  // box.
  for (int i = 0; i < TVideo_segments_collection::kMaxSegments; ++i)
    m_segments.Add();
  m_controller.PendingFiles = {path("clip.avi")};
  EXPECT_EQ(m_controller.AddPendingFiles(), 0);
  EXPECT_EQ(m_segments.Count(), 64);
  EXPECT_TRUE(
      warned("The limit in number of segments (64) has been reached. No other segments can be added."));
  EXPECT_TRUE(m_boxes.empty());
  m_segments.Clear();

  // A subtitle name alone is skipped silently; a project name loads the project instead.
  m_controller.PendingFiles = {path("other.srt")};
  EXPECT_EQ(m_controller.AddPendingFiles(), 0);
  // The only warning is still the one from the limit, so other.srt added none.
  EXPECT_TRUE(m_warnings.size() == 1 && m_boxes.empty());

  m_controller.PendingFiles = {path("clip.avi")};
  ASSERT_EQ(m_controller.AddPendingFiles(), 1);
  QString saved;
  // SaveProject returns the written path in saved, which is then passed as a pending name.
  ASSERT_TRUE(m_projectFile.SaveProject(path("p.Vidproj"), &saved));
  m_segments.Clear();
  m_controller.PendingFiles = {path("clip.avi"), saved};
  EXPECT_EQ(m_controller.AddPendingFiles(), 1); // clip.avi sorts first, then the project replaces all
  EXPECT_TRUE(m_controller.LastLoadedProject());
  EXPECT_EQ(m_segments.Count(), 1);
  EXPECT_EQ(m_segments.Project_Name(), "p");
  QFile::remove(saved);
}

// A readable SubRip file is accepted; an empty, missing or non-subtitle file is refused. Without
// LineBreakForFont the line break is 60; once it is set, its result (33) is used.
TEST_F(AddingFiles, SubtitleFilesAddedOneByOne) {
  TVideoSegmentstorage s;
  EXPECT_TRUE(m_controller.AddSubtitleFile(s, path("other.srt")));
  EXPECT_FALSE(m_controller.AddSubtitleFile(s, path("clip.broken.srt")));
  EXPECT_FALSE(m_controller.AddSubtitleFile(s, path("missing.srt")));
  EXPECT_FALSE(m_controller.AddSubtitleFile(s, path("clipx.txt")));
  ASSERT_EQ(s.External_Subts()->Count(), 1);
  EXPECT_EQ(s.External_Subts()->Items(0)->line_break(), 60);
  EXPECT_EQ(s.External_Subts()->Items(0)->code_page(), uint(kAutomaticCodePage)); // detected
  m_controller.LineBreakForFont = [](const TFontDesc &) { return 33; };
  EXPECT_TRUE(m_controller.AddSubtitleFile(s, path("clip.en.srt")));
  EXPECT_EQ(s.External_Subts()->Items(1)->line_break(), 33);
}

TEST_F(AddingFiles, DroppedSubtitlesGoToTheirSegment) {
  m_controller.PendingFiles = {path("clip.avi")};
  ASSERT_EQ(m_controller.AddPendingFiles(), 1);
  TVideoSegmentstorage *s = m_segments.Segments(0);
  ASSERT_EQ(s->External_Subts()->Count(), 2);
  m_warnings.clear();
  // With a target segment, subtitle files join that segment, an already attached one is warned
  // about and skipped, and a video becomes a new segment; the return counts new segments, here 1.
  EXPECT_EQ(m_controller.DropFiles({path("other.srt"), path("clip.en.srt"), path("clip.avi")}, s), 1);
  ASSERT_EQ(s->External_Subts()->Count(), 3);
  EXPECT_EQ(s->External_Subts()->Items(2)->filename(), path("other.srt"));
  EXPECT_EQ(m_warnings,
            std::vector<std::string>{
                "Subtitle File \"clip.en.srt\" ignored, it is already included in this video segments."});
  EXPECT_EQ(m_segments.Count(), 2);
  // Dropped on empty space, a subtitle file is skipped like in the add dialog.
  EXPECT_EQ(m_controller.DropFiles({path("other.srt")}, nullptr), 0);
  // The second clip.avi segment picked up its own two sibling subtitles, and the subtitle dropped
  // on empty space added nothing.
  EXPECT_EQ(m_segments.Segments(1)->External_Subts()->Count(), 2);
}

// Settings are in milliseconds, durations in microseconds. Marks come every 5 min: 12 min gives
// marks at 5 and 10 min, and exactly 10 min gives only the 5 min mark. 1300 min would allow more,
// but the count stops at 254. With the skip at 600000 ms, 599999000 µs gets none, and 601000000 µs
// keeps a mark at 10 min, exactly a second before the end.
TEST_F(AddingFiles, AutomaticChaptersFollowTheSettings) {
  struct Case {
    bool on;
    qint64 everyMs;
    bool skipSmall;
    qint64 minimumMs;
    int64_t durationUs;
    int chapters;
  };
  const Case cases[] = {
      {true, 300000, false, 0, 12 * 60000000LL, 2},     {true, 300000, false, 0, 10 * 60000000LL, 1},
      {true, 300000, false, 0, 1300 * 60000000LL, 254}, {false, 300000, false, 0, 12 * 60000000LL, 0},
      // No mark less than a second before the end: a 10-minute segment gets none at 10 minutes.
      {true, 300000, true, 600000, 600000000LL, 1},     {true, 300000, true, 600000, 599999000LL, 0},
      {true, 300000, true, 600000, 601000000LL, 2},
  };
  TAv_input_file input;
  input.SetInputFile(path("clip.avi").toStdString());
  ASSERT_TRUE(input.Open());
  // One input and controller are reused; each case adds a new segment and checks only that
  // segment's chapters.
  for (const Case &c : cases) {
    m_settings.setChap_AutoInsertChapter(c.on);
    m_settings.setChap_Duration_Ms(c.everyMs);
    m_settings.setChap_dont_insert_in_small_segments(c.skipSmall);
    m_settings.setChap_Minimum_Segment_Duration_Ms(c.minimumMs);
    input.SetDuration(c.durationUs);
    TVideoSegmentstorage *s = m_controller.AddInputFile(input);
    ASSERT_EQ(s->Chapters()->Count(), c.chapters) << c.durationUs;
    if (c.chapters >= 1) {
      EXPECT_EQ(s->Chapters()->Sorted(0)->start(), 300000);
    }
    if (c.chapters >= 2) {
      EXPECT_EQ(s->Chapters()->Sorted(1)->start(), 600000);
    }
  }
}

// Matches looks only at the last extension and ignores case, so a bare "avi", "x.avi2" and
// "movie.srt.bak" fail. ExtensionMatches takes ? for exactly one character and * for any run, so
// "m?v" fails against "mk".
TEST(ExtensionFilters, MatchingAndDialogStrings) {
  const TExtensionFilter video = TExtensionFilter::VideoFilter();
  const TExtensionFilter subs = TExtensionFilter::SubtitleFilter();
  EXPECT_TRUE(video.Matches("/a/b.AVI"));
  EXPECT_TRUE(video.Matches("x.dvr-ms"));
  EXPECT_TRUE(video.Matches("x.divx"));
  EXPECT_FALSE(video.Matches("avi"));
  EXPECT_FALSE(video.Matches("x.avi2"));
  EXPECT_TRUE(subs.Matches("movie.en.SRT"));
  EXPECT_FALSE(subs.Matches("movie.srt.bak"));
  EXPECT_TRUE(TExtensionFilter::ExtensionMatches("m?v", "mkv"));
  EXPECT_TRUE(TExtensionFilter::ExtensionMatches("mp*", "mpeg"));
  EXPECT_FALSE(TExtensionFilter::ExtensionMatches("m?v", "mk"));

  // The filter string is pipe-separated caption and pattern pairs: first every extension under
  // "All supported files", then each format, then "Any file". The combined video list is sorted
  // without regard to case, which puts Divx between avi and dvr-ms.
  EXPECT_EQ(subs.DialogFilter(false).toStdString(),
            "All supported files|*.idx; *.srt; *.sub|DVD Subtitle (*.idx)|*.idx|SubRip (*.srt)|*.srt|"
            "DVD Subtitle (*.sub)|*.sub|Any file (*.*)|*.*");
  const QString v = video.DialogFilter(true);
  EXPECT_TRUE(v.startsWith("All supported files|*.3gp; *.avi; *.Divx; *.dvr-ms; *.m4a; *.mkv; *.mov; *.mp4; "
                           "*.mpeg; *.mpg; *.ps; *.tivo; *.ts; *.vob; *.wmv; *.xvid|"))
      << v.toStdString();
  EXPECT_TRUE(v.contains("|Quicktime (*.3gp; *.m4a; *.mov; *.mp4)|*.3gp; *.m4a; *.mov; *.mp4|"));
  EXPECT_TRUE(v.endsWith("|Xvid (*.Divx; *.xvid)|*.Divx; *.xvid|Any file (*.*)|*.*"));
  EXPECT_LT(v.indexOf("Audio Video"), v.indexOf("Digital Video"));

  // Captions follow the language.
  const auto french = [](const QString &english) {
    // Captions that the function returns unchanged stay in English.
    return english == "Any file" ? QString("Tout fichier")
           : english == "SubRip" ? QString("Sous-titres")
                                 : english;
  };
  const QString translated = subs.DialogFilter(false, french);
  EXPECT_TRUE(translated.contains("|Sous-titres (*.srt)|*.srt|")) << translated.toStdString();
  EXPECT_TRUE(translated.endsWith("|Tout fichier (*.*)|*.*"));
}
