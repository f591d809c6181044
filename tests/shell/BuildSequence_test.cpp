/*
 * Tests the build sequence end to end: the checks made before any work, the conversion by the
 * engine, the copy of the original files and the hand-over to burning. The fixture wires a real
 * project, add-files controller, engine and sequence together, and keeps each log line with its
 * severity. A test adds clips through the controller, sets the callbacks it needs and calls Start.
 * Start returns false for a refusal decided before conversion; otherwise it returns true, and
 * waitFinished pumps Qt events until OnFinished has fired. Outcomes, log text, output files and
 * the engine's recorded choices are then checked.
 */
#include "shell/BuildSequence.h"

#include "components/DisplayText.h"
#include "components/Logger.h"
#include "engine/ConversionJob.h"
#include "media/LibraryCheck.h"
#include "model/Project.h"
#include "shell/AddFiles.h"
#include "shell/ProjectFile.h"
#include "shell/VidorraSettings.h"
#include "support/GeneratedClips.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Two seconds of pictures and sound, generated once per test run (the program's clip fixture).
const testclips::Clip kTwoSeconds("two_seconds.avi", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f "
                                                     "lavfi -i sine=frequency=440:duration=2 -c:v mpeg4 -c:a mp2");

// QCoreApplication keeps references to argc and argv, so they live at namespace scope and outlive
// every application object made from them.
int g_argc = 1;
char g_name[] = "test_shell";
char *g_argv[] = {g_name, nullptr};

// A project of generated clips, the engine and the sequence, with every log line kept.
class Sequence : public ::testing::Test {
protected:
  void SetUp() override {
    // Only one QCoreApplication may exist per process, so a later test reuses the first one and
    // m_app stays empty.
    if (!QCoreApplication::instance())
      m_app = std::make_unique<QCoreApplication>(g_argc, g_argv);
    // Test mode points Qt's standard locations at test folders, so settings and caches the build
    // touches stay out of the user's own.
    QStandardPaths::setTestModeEnabled(true);
    ASSERT_TRUE(m_dir.isValid());
    std::string why;
    ASSERT_TRUE(LoadMediaLibraries(why)) << why;
    // Output lands in discs/<name of the first clip> inside the temporary folder, as the tests
    // below check.
    m_settings.setGen_Workingfolder(m_dir.filePath("discs"));
    // Burning stays off unless a test turns it on, so a Completed outcome does not also call
    // OnBurnRequested.
    m_settings.setBurn_On_Dvd(false);
    m_settings.setChap_AutoInsertChapter(false);
    // Each line is formatted at once and stored under the mutex, because the helpers below read
    // m_log while work may still be running.
    m_seq.OnLog = [this](const void *, TSeverity sev, const std::string &fmt, const TLogArgs &args) {
      std::lock_guard lock(m_logMutex);
      m_log.push_back({sev, FormatLogText(fmt, args)});
    };
    // The adder shares the sink, so its messages are checked along with the sequence's.
    m_adder.OnLog = m_seq.OnLog;
    // waitFinished expects exactly one entry here, so a second OnFinished also fails a test.
    m_seq.OnFinished = [this](TBuildSequence::Outcome o) { m_finished.push_back(o); };
    m_seq.OnWarningBox = [this](const QString &, const QString &text) { m_boxes << text; };
    m_seq.OnInformationBox = [this](const QString &, const QString &text) { m_boxes << text; };
  }
  void TearDown() override { QStandardPaths::setTestModeEnabled(false); }

  // The generated two-second clip, copied into this test's folder under `name`.
  QString clip(const QString &name) {
    const QString path = m_dir.filePath(name);
    // Overwriting lets a test reuse a name without the copy throwing.
    EXPECT_NO_THROW(std::filesystem::copy_file(kTwoSeconds.path(), path.toStdString(),
                                               std::filesystem::copy_options::overwrite_existing));
    return path;
  }
  void add(const QString &path) {
    const int before = m_segments.Count();
    m_adder.PendingFiles = {path};
    m_adder.AddPendingFiles();
    // A file the controller rejects, or one it adds twice, fails the test here rather than later.
    ASSERT_EQ(m_segments.Count(), before + 1);
  }
  void waitFinished() {
    QElapsedTimer t;
    t.start();
    // Waits at most 120 s, running the event loop in 20 ms slices so queued work and callbacks are
    // handled.
    while (m_finished.empty() && t.elapsed() < 120000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(m_finished.size(), 1u);
  }
  // Needs both the severity and the whole formatted text to match.
  bool logged(TSeverity sev, const std::string &text) {
    std::lock_guard lock(m_logMutex);
    for (const auto &[s, t] : m_log)
      if (s == sev && t == text)
        return true;
    return false;
  }
  bool loggedStart(const std::string &text) {
    std::lock_guard lock(m_logMutex);
    for (const auto &entry : m_log)
      if (entry.second.rfind(text, 0) == 0)
        return true;
    return false;
  }

  // Members are built in declaration order and destroyed in reverse: the project, adder and
  // sequence get references to members declared above them, and m_app goes last, after every
  // object that uses Qt.
  std::unique_ptr<QCoreApplication> m_app;
  QTemporaryDir m_dir;
  TVidorraSettings m_settings{"/opt/vidorra"};
  TVideo_segments_collection m_segments;
  TMenuStorage m_menu;
  TProjectFile m_project{m_segments, m_menu};
  TAddFilesController m_adder{m_segments, m_menu, m_settings, m_project};
  TShellTexts m_texts;
  AvConverter m_engine;
  // Declared after the engine, so the sequence is destroyed before the engine it refers to.
  TBuildSequence m_seq{m_engine, m_settings, m_segments, m_menu, m_texts};
  std::mutex m_logMutex;
  std::vector<std::pair<TSeverity, std::string>> m_log;
  std::vector<TBuildSequence::Outcome> m_finished;
  QStringList m_boxes;
};

} // namespace

TEST_F(Sequence, AnsweringNoToTheOverwriteQuestionChangesNothing) {
  add(clip("holiday.avi"));
  // Named after the first clip, holiday.avi, so this is the folder Start would empty.
  const QString folder = m_dir.filePath("discs/holiday");
  QDir().mkpath(folder);
  QFile keep(folder + "/keep.txt");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  QString asked;
  m_seq.OnAskOverwrite = [&](const QString &caption, const QString &text) {
    asked = caption + "|" + text;
    return false;
  };
  // Answering no makes Start return false at once with Refused, before the engine gets any title.
  EXPECT_FALSE(m_seq.Start());
  EXPECT_EQ(m_seq.LastOutcome(), TBuildSequence::Outcome::Refused);
  EXPECT_EQ(
      asked,
      "Overwriting folder|The folder \"" + folder +
          "\" does already exist.\nAll the content will be erased.\nAre you sure you want to continue?");
  EXPECT_TRUE(QFileInfo::exists(folder + "/keep.txt"));
  EXPECT_FALSE(m_engine.Running());
  EXPECT_EQ(m_engine.TitleCount(), 0);
}

TEST_F(Sequence, FoldersThatMustNotBeLostAreNeverEmptied) {
  add(clip("movie.avi"));
  // Every question is answered yes, so each refusal below comes from the sequence's own rule, not
  // from the question.
  m_seq.OnAskOverwrite = [](const QString &, const QString &) { return true; };
  // The working folder itself, the home folder's stand-in (the current folder), a folder
  // that holds the input, and a file in the place of the folder.
  const QString working = m_dir.filePath("discs");
  QDir().mkpath(working);
  QFile keep(working + "/keep.txt");
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  for (const QString &target : {working, QDir::currentPath(), m_dir.path(), m_dir.filePath("movie.avi")}) {
    // Cleared for each target so that the message checked belongs to that target alone.
    m_log.clear();
    m_seq.SetOutputFolderOverride(target);
    EXPECT_FALSE(m_seq.Start()) << target.toStdString();
    EXPECT_EQ(m_seq.LastOutcome(), TBuildSequence::Outcome::Refused);
    EXPECT_TRUE(loggedStart("output folder \"")) << target.toStdString();
  }
  EXPECT_TRUE(QFileInfo::exists(working + "/keep.txt"));
  EXPECT_TRUE(QFileInfo::exists(m_dir.filePath("movie.avi")));
}

TEST_F(Sequence, ASegmentThatCannotBePreparedStopsBeforeTheConversion) {
  add(clip("first.avi"));
  const QString second = clip("second.avi");
  add(second);
  // The second clip was accepted when added and vanishes only now, so the failure comes from
  // preparation.
  ASSERT_TRUE(QFile::remove(second));
  EXPECT_FALSE(m_seq.Start());
  EXPECT_EQ(m_seq.LastOutcome(), TBuildSequence::Outcome::PreparationFailed);
  EXPECT_TRUE(logged(EVT_ERROR, "File \"" + second.toStdString() + "\" preparation failed. Can't continue"));
  ASSERT_EQ(m_boxes.size(), 1);
  EXPECT_EQ(m_boxes[0], "At least one file can't be converted.\nSee the log for more details.");
  EXPECT_EQ(m_engine.TitleCount(), 0);
  // Nothing of the first clip was written either, so the check for every segment runs before any
  // conversion.
  EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("discs/first/VIDEO_TS/VIDEO_TS.IFO")));
}

TEST_F(Sequence, OriginalsThatLeaveTooLittleForVideoAreNotCopied) {
  add(clip("big.avi"));
  m_settings.setGen_AddOriginalFilesToDvd(true);
  // The target is 1000 Mb, as the log line below shows; too little is left for video once the
  // originals are counted.
  m_settings.setEnc_target_size(1000); // less than 1 GiB for the video, whatever the originals
  ASSERT_TRUE(m_seq.Start());
  waitFinished();
  EXPECT_EQ(m_finished[0], TBuildSequence::Outcome::OriginalsSkipped);
  const std::string originals = SizeText(uint64_t(QFileInfo(m_dir.filePath("big.avi")).size())).toStdString();
  EXPECT_TRUE(logged(EVT_WARNING, "Original files are too big (" + originals + ") to fit on the media."));
  EXPECT_TRUE(loggedStart("Project size 1000 Mb. ("));
  EXPECT_FALSE(loggedStart("Project size 1000 Mb. (") && [&] {
    for (const auto &e : m_log)
      if (e.second.find("originals)") != std::string::npos)
        return true;
    return false;
  }());
  EXPECT_TRUE(QFileInfo::exists(m_dir.filePath("discs/big/VIDEO_TS/VIDEO_TS.IFO")));
  // The video is still built; only the ORIGINAL folder is missing, hence the OriginalsSkipped
  // outcome.
  EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("discs/big/ORIGINAL")));
}

TEST_F(Sequence, ACompleteBuildCopiesTheOriginalsAndHandsOverToBurning) {
  const QString a = clip("one.avi"), b = clip("two.avi");
  add(a);
  add(b);
  m_settings.setGen_AddOriginalFilesToDvd(true);
  m_settings.setBurn_On_Dvd(true);
  m_menu.title = "Our holidays";
  m_menu.auto_play = false;
  m_menu.setEntries_per_pages(6);
  m_menu.buttons_selected_color = TColor(0x123456);
  QStringList burned;
  m_seq.OnBurnRequested = [&](const QString &folder) { burned << folder; };
  std::vector<TBuildSequence::State> states;
  m_seq.OnStateChanged = [&](TBuildSequence::State s) { states.push_back(s); };
  ASSERT_TRUE(m_seq.Start());
  // Right after Start the phase already reads Converting.
  EXPECT_EQ(m_seq.PhaseText(), "Converting");
  waitFinished();
  EXPECT_EQ(m_finished[0], TBuildSequence::Outcome::Completed);
  // The folder is named after the first clip, one.avi, even with two titles.
  const QString folder = m_dir.filePath("discs/one");
  EXPECT_EQ(m_seq.OutputFolder(), folder);
  EXPECT_TRUE(QFileInfo::exists(folder + "/VIDEO_TS/VTS_02_0.IFO"));
  // Originals are numbered by position: "1 - one.avi", "2 - two.avi"; sizes and modification times
  // carry over.
  EXPECT_EQ(QFileInfo(folder + "/ORIGINAL/1 - one.avi").size(), QFileInfo(a).size());
  EXPECT_EQ(QFileInfo(folder + "/ORIGINAL/2 - two.avi").lastModified(), QFileInfo(b).lastModified());
  EXPECT_EQ(burned, QStringList{folder});
  // No target size is set here, so the logged project size is the one in force, 4400 × 1048576
  // bytes.
  EXPECT_TRUE(loggedStart("Project size " + SizeText(4400ull * 1048576).toStdString() + " ("));
  EXPECT_TRUE(logged(EVT_INFO, "----------------Title #2----------------"));
  EXPECT_TRUE(logged(EVT_INFO, "Converting \"" + b.toStdString() + "\""));
  EXPECT_TRUE(loggedStart("Conversion completed in 00:00:"));
  EXPECT_TRUE(logged(EVT_INFO, "[ ] Engine Log"));
  // The menu description reached the engine: the playback options and the pages' choices.
  EXPECT_TRUE(logged(EVT_INFO, "[X] Menu"));
  EXPECT_TRUE(logged(EVT_INFO, "[ ] Auto start playback"));
  EXPECT_TRUE(m_engine.IfoOptions().MenuPresent);
  EXPECT_FALSE(m_engine.IfoOptions().AutoPlay);
  EXPECT_EQ(m_engine.Menu().Title, "Our holidays");
  EXPECT_EQ(m_engine.Menu().EntriesPerPage, 6);
  EXPECT_EQ(m_engine.Menu().ButtonsSelected, TColor(0x123456));
  // Conversion and copying are separate busy states with Idle between them, and the copy comes
  // only after the conversion.
  const std::vector<TBuildSequence::State> expected = {
      TBuildSequence::State::Building, TBuildSequence::State::Idle, TBuildSequence::State::Copying,
      TBuildSequence::State::Idle};
  EXPECT_EQ(states, expected);
  // The totals add up what both titles reported: their two seconds each, their video inside
  // the VOB files.
  const TBuildSequence::Totals totals = m_seq.ConversionTotals();
  EXPECT_EQ(totals.titles, 2);
  // playedDuration counts 90000 per second, so two two-second titles give about 4.0.
  EXPECT_NEAR(double(totals.playedDuration) / 90000, 4.0, 0.2);
  qint64 vobBytes = 0;
  for (const QFileInfo &f : QDir(folder + "/VIDEO_TS").entryInfoList({"VTS_*.VOB"}))
    vobBytes += f.size();
  // The video bytes come to more than a quarter of the VOB bytes but less than all of them.
  EXPECT_GT(totals.videoBytes, vobBytes / 4);
  EXPECT_LT(totals.videoBytes, vobBytes);
}

TEST_F(Sequence, MessagesPassThroughTheTextStores) {
  add(clip("lang.avi"));
  // A language file that translates one message of the shell's store.
  QStringList lines = m_texts.TsShell.Source();
  const int at = int(lines.indexOf("Encoder quality: %d%%"));
  ASSERT_GE(at, 0);
  lines[at] = QString::fromUtf8("Qualität: %d%%");
  TLanguageRecord record;
  TLangEntry entry;
  entry.path = m_texts.TsShell.Path();
  entry.items.flags = ltf_Translated;
  entry.items.text = lines.join("\r\n");
  record.Entries.push_back(entry);
  m_texts.TsShell.ApplyLanguage(&record);
  m_seq.OnAskOverwrite = [](const QString &, const QString &) { return true; };
  ASSERT_TRUE(m_seq.Start());
  waitFinished();
  // %d%% formats the quality in force as "50%", and only the translated line is logged.
  EXPECT_TRUE(logged(EVT_INFO, "Qualität: 50%"));
  EXPECT_FALSE(logged(EVT_INFO, "Encoder quality: 50%"));
}
