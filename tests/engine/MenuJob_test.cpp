// The job's menu step: the decisions taken for the menu (shape, titles per page, chapter
// starts, scene-selection pages, the size kept for it), and a 16:9 menu read back with
// ffprobe and libdvdread.

#include "engine/ConversionJob.h"
#include "engine/MenuEncoder.h"
#include "support/GeneratedClips.h"
#include "support/RunCommand.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

extern "C" {
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
}

#include <filesystem>
#include <mutex>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const testclips::Clip kWideTitle("menu_wide.mkv", "-f lavfi -i testsrc2=size=320x180:rate=25 -f lavfi -i "
                                                  "sine=sample_rate=48000 -t 3 -c:v mpeg4 -q:v 5 -c:a mp2");
const testclips::Clip kNarrowTitle("menu_narrow.mkv",
                                   "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i "
                                   "sine=sample_rate=48000 -t 3 -c:v mpeg4 -q:v 5 -c:a mp2");

struct Engine {
  AvConverter engine;
  std::vector<std::string> log;
  std::mutex logMutex;

  Engine() {
    engine.OnLog = [this](const void *, TSeverity sev, const std::string &fmt, const TLogArgs &args) {
      std::lock_guard<std::mutex> lock(logMutex);
      log.push_back(std::string(SeverityName(sev)) + ": " + FormatLogText(fmt, args));
    };
    engine.Reset();
    engine.IfoOptions().MenuPresent = true;
  }
  void add(const char *name, const testclips::Clip &clip, std::vector<int64_t> chaptersMs = {}) {
    TTitleSource src;
    src.files = {clip.path().string()};
    src.chaptersMs = std::move(chaptersMs);
    ASSERT_TRUE(engine.AddTitle(name, src));
  }
  std::string logText() {
    std::lock_guard<std::mutex> lock(logMutex);
    std::string t;
    for (const auto &l : log)
      t += l + "\n";
    return t;
  }
  bool logged(const std::string &line) { return logText().find(line) != std::string::npos; }
};

} // namespace

// The menu takes the shape of most titles and lists no more titles a page than its button
// groups hold; each title's entry carries its chapter starts, and with scene selection each
// chaptered title gets its pages, which the size kept for the menu covers.
TEST(MenuPlan, ShapeTitlesPerPageChaptersAndReserve) {
  Engine e;
  e.add("Wide one", kWideTitle, {1000, 2000});
  e.add("Wide two", kWideTitle);
  e.add("Narrow", kNarrowTitle, {1500});
  TMenuSettings menu;
  menu.EntriesPerPage = 2;
  e.engine.SetMenu(menu);

  TMenuPlan plan = e.engine.PlanMenu();
  EXPECT_TRUE(plan.wide);
  EXPECT_TRUE(plan.pal);
  EXPECT_TRUE(e.logged("Menu pictures 16:9 set automatically: 2 of 3 titles are 16:9")) << e.logText();
  EXPECT_EQ(plan.menu.EntriesPerPage, 2);
  EXPECT_EQ(plan.titlePages, 2);
  ASSERT_EQ(plan.entries.size(), 3u);
  EXPECT_EQ(plan.entries[0].Name, "Wide one");
  EXPECT_EQ(plan.entries[0].ChapterStarts, (std::vector<int64_t>{0, 90000, 180000}));
  EXPECT_EQ(plan.entries[1].ChapterStarts, (std::vector<int64_t>{0}));
  EXPECT_EQ(plan.entries[2].ChapterStarts, (std::vector<int64_t>{0, 135000}));
  EXPECT_EQ(plan.scenePages, (std::vector<int>{0, 0, 0})); // no scene selection asked for
  EXPECT_EQ(plan.PageCount(), 2);
  const int64_t titlesOnly = e.engine.MenuReserve();

  // Scene selection and more titles a page than a 16:9 page holds with scene buttons.
  menu.EntriesPerPage = 24;
  menu.ChapterMenus = true;
  e.engine.SetMenu(menu);
  plan = e.engine.PlanMenu();
  EXPECT_EQ(plan.menu.EntriesPerPage, 8);
  EXPECT_TRUE(e.logged("A 16:9 menu page with scene selection lists at most 8 titles, not 24"))
      << e.logText();
  EXPECT_EQ(plan.titlePages, 1);
  EXPECT_EQ(plan.scenePages, (std::vector<int>{1, 0, 1}));
  EXPECT_EQ(plan.PageCount(), 3);
  const int64_t withScenes = e.engine.MenuReserve();
  TMenuEncoder widePages;
  widePages.SetPal(false);
  widePages.SetBitRate(TMenuEncoder::kPageBitRate);
  widePages.SetSubpictureCount(2);
  EXPECT_EQ(withScenes, widePages.MaximumSize(3, 300));
  EXPECT_GT(withScenes, titlesOnly);

  // The shape chosen by the user stands; a 4:3 page holds all the titles asked for.
  menu.Aspect = TMenuAspect::fourThree;
  menu.ChapterMenus = false;
  e.engine.SetMenu(menu);
  plan = e.engine.PlanMenu();
  EXPECT_FALSE(plan.wide);
  EXPECT_EQ(plan.menu.EntriesPerPage, 24);
  EXPECT_TRUE(e.logged("Menu pictures 4:3 set by user"));

  // No menu, nothing kept for it.
  e.engine.IfoOptions().MenuPresent = false;
  EXPECT_EQ(e.engine.MenuReserve(), 0);
}

// A disc of 16:9 titles gets a 16:9 menu made by the menu pages: its video is 16:9 with a
// highlight stream for wide TVs and one for letterbox, and libdvdread sees a 16:9 menu that
// permits only letterbox on 4:3 TVs; the scene-selection pages follow the title pages.
TEST(MenuJob, SixteenByNineTitlesGetAWideMenu) {
  // The pages are drawn with the Qt font engine.
  if (!QCoreApplication::instance()) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_engine";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
  }
  const auto dir = fs::temp_directory_path() / ("vidorra_widemenu_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path folder = dir / "VIDEO_TS";
  Engine e;
  e.engine.SetOutputFolder(folder.string());
  e.add("Sea", kWideTitle, {1500});
  e.add("Hills", kWideTitle);
  TMenuSettings menu;
  menu.ChapterMenus = true;
  e.engine.SetMenu(menu);
  e.engine.IfoOptions().AutoPlay = false;
  e.engine.SetTargetSize(200LL * 1048576);
  ASSERT_TRUE(e.engine.Start());
  e.engine.Wait();
  ASSERT_TRUE(e.engine.JobSucceeded()) << e.logText();
  EXPECT_TRUE(e.logged("Menu pictures 16:9 set automatically: 2 of 2 titles are 16:9")) << e.logText();

  const std::string streams =
      runCommand("ffprobe -v error -show_entries stream=codec_type,display_aspect_ratio "
                 "-of compact '" +
                 (folder / "VIDEO_TS.VOB").string() + "' 2>&1");
  EXPECT_NE(streams.find("codec_type=video|display_aspect_ratio=16:9"), std::string::npos) << streams;
  size_t subtitleStreams = 0;
  for (size_t at = 0; (at = streams.find("codec_type=subtitle", at)) != std::string::npos; ++at)
    ++subtitleStreams;
  EXPECT_EQ(subtitleStreams, 2u) << streams;

  dvd_reader_t *dvd = DVDOpen(folder.c_str());
  ASSERT_NE(dvd, nullptr);
  ifo_handle_t *vmg = ifoOpen(dvd, 0);
  ASSERT_NE(vmg, nullptr);
  EXPECT_EQ(vmg->vmgi_mat->vmgm_video_attr.display_aspect_ratio, 3); // 16:9
  EXPECT_EQ(vmg->vmgi_mat->vmgm_video_attr.permitted_df, 2);         // letterbox only
  ASSERT_NE(vmg->menu_c_adt, nullptr);
  // One title page and the scene-selection page of "Sea", one cell each.
  EXPECT_EQ(vmg->menu_c_adt->nr_of_vobs, 2);
  ifoClose(vmg);
  DVDClose(dvd);
  fs::remove_all(dir);
}

// Pages that can't be made (here: a factory that makes none) leave the disc without a menu,
// with a warning; the titles are written as they would be.
TEST(MenuJob, PagesThatCannotBeMadeLeaveTheDiscWithoutMenu) {
  const auto dir = fs::temp_directory_path() / ("vidorra_nomenu_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const fs::path folder = dir / "VIDEO_TS";
  Engine e;
  e.engine.SetOutputFolder(folder.string());
  e.add("Only", kNarrowTitle);
  e.engine.SetMenuPagesFactory([](const TMenuSettings &, bool, bool, const std::vector<TMenuEntry> &,
                                  TLoggingObject &) { return std::unique_ptr<TMenuPictureSource>(); });
  ASSERT_TRUE(e.engine.Start());
  e.engine.Wait();
  EXPECT_TRUE(e.engine.JobSucceeded()) << e.logText();
  EXPECT_TRUE(e.logged("warning: The title menu can't be made: the disc starts with its first title"))
      << e.logText();
  EXPECT_FALSE(fs::exists(folder / "VIDEO_TS.VOB"));
  EXPECT_TRUE(fs::exists(folder / "VIDEO_TS.IFO"));
  fs::remove_all(dir);
}
