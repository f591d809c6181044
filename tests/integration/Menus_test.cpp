// Whole discs with title menus, built by vidorra-cli from short generated titles and checked
// with independent readers only: libdvdread (tables, NAV packs, warnings), libdvdnav (a
// player walking the menus in a child process), ffprobe and ffmpeg's dvdsub decoder, mpv.
// Each test builds one disc and checks everything about it; the drawn menu pages are written
// as PNG pictures beside it (build/integration/menu-discs/NAME) for a look.

#include "DiscChecks.h"
#include "DiscHelpers.h"
#include "SubPictureChecks.h"

#include "burning/DiscCheck.h"
#include "support/NavWalk.h"

#include <gtest/gtest.h>

#include <dvdnav/dvdnav.h>
#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/nav_read.h>

#include <cstdarg>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace disc;

namespace {

// One short clip, copied under each title's name (the menu's captions).
const Clip kBase("menu_base.avi", "-f lavfi -i testsrc2=size=176x144:rate=25:duration=1 -f lavfi -i "
                                  "sine=frequency=440:duration=1 -c:v mpeg4 -q:v 6 -c:a mp2");
const Clip kWideBase("menu_wide_base.avi", "-f lavfi -i testsrc2=size=256x144:rate=25:duration=1 -f lavfi -i "
                                           "sine=frequency=440:duration=1 -c:v mpeg4 -q:v 6 -c:a mp2");
const Clip kChapterBase("menu_chapters_base.avi",
                        "-f lavfi -i testsrc2=size=176x144:rate=25:duration=4 -f lavfi "
                        "-i sine=frequency=440:duration=4 -c:v mpeg4 -q:v 6 -c:a mp2");

Clip copyOf(const Clip &base, const std::string &name) {
  return Clip(name, [&base](const fs::path &out) {
    std::error_code ec;
    fs::copy_file(base.path(), out, fs::copy_options::overwrite_existing, ec);
    return ec ? ec.message() : std::string();
  });
}

const char *const kNames[] = {
    "Harbour at dawn", "Grandma's garden", "First steps", "Lake picnic", "Snow day", "School play",
    "Birthday cake",   "Night train",      "Summer fair", "Beach walk",  "Old town", "Kite flying",
    "Cousins",         "Autumn leaves",    "Road trip",   "Market day",  "Concert",  "Wedding dance",
    "Fireworks",       "River boat",       "Zoo visit",   "Campfire",    "Harvest",  "Goodbye party"};

std::vector<Clip> titleClips(const Clip &base, const std::string &suffix, size_t count) {
  std::vector<Clip> clips;
  for (size_t i = 0; i < count; ++i)
    clips.push_back(copyOf(base, std::string(kNames[i]) + suffix + ".avi"));
  return clips;
}

const std::vector<Clip> kTitles = titleClips(kBase, "", 24);
const std::vector<Clip> kWideTitles = titleClips(kWideBase, " (wide)", 5);
const std::vector<Clip> kChapterTitles = titleClips(kChapterBase, " (chapters)", 2);

fs::path menuDiscDir(const std::string &name) {
  const fs::path dir = workDir() / "menu-discs" / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Builds a disc of the first `count` clips with the options; its folder.
fs::path buildDisc(const std::string &name, const std::vector<Clip> &clips, size_t count,
                   const std::vector<std::string> &options) {
  const fs::path dir = menuDiscDir(name);
  std::vector<std::string> args = {"build", "-o", (dir / "disc").string()};
  args.insert(args.end(), options.begin(), options.end());
  for (size_t i = 0; i < count; ++i)
    args.push_back(clips[i].path().string());
  const RunResult r = runCliAsIs(args);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return dir / "disc";
}

// The menu pages of the same titles and options, drawn by menu-preview into
// page-N.png beside the disc; the number of pages.
int writePagePictures(const fs::path &disc, const std::vector<Clip> &clips, size_t count,
                      const std::vector<std::string> &options) {
  int pages = 0;
  for (int page = 1; page < 100; ++page) {
    std::vector<std::string> args = {
        "menu-preview", "-o", (disc.parent_path() / ("page-" + std::to_string(page) + ".png")).string(),
        "--page", std::to_string(page)};
    args.insert(args.end(), options.begin(), options.end());
    for (size_t i = 0; i < count; ++i)
      args.push_back(clips[i].path().string());
    const RunResult r = runCliAsIs(args);
    if (r.exitCode == 2 && page > 1)
      break; // past the last page
    EXPECT_EQ(r.exitCode, 0) << r.err;
    if (r.exitCode != 0)
      break;
    pages = page;
  }
  return pages;
}

// ---------------------------------------------------------------- libdvdread

struct Warnings {
  std::string text;
};

void collect(void *priv, dvd_logger_level_t level, const char *fmt, va_list args) {
  if (level != DVD_LOGGER_LEVEL_ERROR && level != DVD_LOGGER_LEVEL_WARN)
    return;
  char line[1024];
  std::vsnprintf(line, sizeof line, fmt, args);
  // What it says about the machine, not the disc: no decryption library, a folder for a drive.
  const std::string text = line;
  if (text.rfind("Encrypted DVD support unavailable", 0) == 0 ||
      text.rfind("Couldn't find device name", 0) == 0)
    return;
  static_cast<Warnings *>(priv)->text.append(text).append("\n");
}

// One menu page as its NAV packs give it: the VOB id (the page number) and the buttons.
struct PageButtons {
  int vob = 0;
  uint32_t firstSector = 0; // of the menu video
  int groups = 0;
  std::vector<btni_t> buttons; // of the first button group
  int navPacks = 0;
  bool same = true; // every NAV pack of the page carries the same buttons
};

// libdvdread opens the disc, every IFO and the menu video without a warning; the NAV packs of
// the menu video, page by page (pages in VOB order).
std::vector<PageButtons> readMenu(const fs::path &disc, std::string &warnings, int &pictureHeight) {
  Warnings w;
  dvd_logger_cb logger{collect};
  std::vector<PageButtons> pages;
  dvd_reader_t *dvd = DVDOpen2(&w, &logger, disc.c_str());
  if (!dvd) {
    warnings = "cannot open\n" + w.text;
    return pages;
  }
  ifo_handle_t *vmg = ifoOpen(dvd, 0);
  if (vmg) {
    for (int t = 1; t <= vmg->vmgi_mat->vmg_nr_of_title_sets; ++t)
      if (ifo_handle_t *vts = ifoOpen(dvd, t))
        ifoClose(vts);
      else
        w.text += "title set " + std::to_string(t) + " unreadable\n";
    pictureHeight = vmg->vmgi_mat->vmgm_video_attr.video_format == 1 ? 576 : 480;
    dvd_file_t *menu = DVDOpenFile(dvd, 0, DVD_READ_MENU_VOBS);
    if (menu && vmg->menu_vobu_admap) {
      const vobu_admap_t &map = *vmg->menu_vobu_admap;
      const size_t vobus = (map.last_byte + 1 - VOBU_ADMAP_SIZE) / 4;
      for (size_t i = 0; i < vobus; ++i) {
        unsigned char block[DVD_VIDEO_LB_LEN];
        if (DVDReadBlocks(menu, int(map.vobu_start_sectors[i]), 1, block) != 1) {
          w.text += "NAV pack unreadable\n";
          break;
        }
        pci_t pci;
        dsi_t dsi;
        navRead_PCI(&pci, block + 0x2d);
        navRead_DSI(&dsi, block + 0x407);
        if (pages.empty() || pages.back().vob != dsi.dsi_gi.vobu_vob_idn) {
          PageButtons p;
          p.vob = dsi.dsi_gi.vobu_vob_idn;
          p.firstSector = map.vobu_start_sectors[i];
          p.groups = pci.hli.hl_gi.btngr_ns;
          p.buttons.assign(pci.hli.btnit, pci.hli.btnit + pci.hli.hl_gi.btn_ns);
          pages.push_back(p);
        } else if (pci.hli.hl_gi.btn_ns != pages.back().buttons.size() ||
                   std::memcmp(pci.hli.btnit, pages.back().buttons.data(),
                               pages.back().buttons.size() * sizeof(btni_t)) != 0) {
          pages.back().same = false;
        }
        ++pages.back().navPacks;
      }
    } else {
      w.text += "no menu video\n";
    }
    if (menu)
      DVDCloseFile(menu);
    ifoClose(vmg);
  } else {
    w.text += "VIDEO_TS.IFO unreadable\n";
  }
  DVDClose(dvd);
  warnings = w.text;
  return pages;
}

uint16_t jumpTarget(const btni_t &b) {
  return uint16_t(b.cmd.bytes[2] << 8 | b.cmd.bytes[3]);
}
bool isJumpToMenu(const btni_t &b) {
  return b.cmd.bytes[0] == 0x30 && (b.cmd.bytes[1] & 0x0F) == 0x06;
}

// What every menu needs: IFO = BUP, no warning of libdvdread, no error of our disc check, each
// page's buttons in all its NAV packs, inside the picture, neighbours on the page; title
// buttons of title pages jump to their title's launcher, arrows to the neighbour pages.
// Returns the pages.
std::vector<PageButtons> checkMenu(const fs::path &disc, int titles, int perPage, int titlePages) {
  const fs::path videoTs = disc / "VIDEO_TS";
  for (const auto &e : fs::directory_iterator(videoTs))
    if (e.path().extension() == ".IFO") {
      fs::path bup = e.path();
      bup.replace_extension(".BUP");
      EXPECT_EQ(readFile(e.path()), readFile(bup)) << e.path();
    }
  // Our own compliance check finds nothing either.
  const TDiscCheckReport compliance = CheckDisc(disc);
  EXPECT_EQ(compliance.Errors(), 0) << compliance.Text();
  std::string warnings;
  int height = 0;
  const std::vector<PageButtons> pages = readMenu(disc, warnings, height);
  EXPECT_EQ(warnings, "");
  EXPECT_GE(int(pages.size()), titlePages);
  for (size_t k = 0; k < pages.size(); ++k) {
    SCOPED_TRACE("page " + std::to_string(k + 1));
    const PageButtons &p = pages[k];
    EXPECT_EQ(p.vob, int(k) + 1);
    EXPECT_TRUE(p.same);
    EXPECT_GT(p.navPacks, 0);
    const int n = int(p.buttons.size());
    EXPECT_GT(n, 0);
    for (int b = 0; b < n; ++b) {
      SCOPED_TRACE("button " + std::to_string(b + 1));
      const btni_t &x = p.buttons[size_t(b)];
      EXPECT_LT(x.x_start, x.x_end);
      EXPECT_LT(x.x_end, 720u);
      EXPECT_LT(x.y_start, x.y_end);
      EXPECT_LT(int(x.y_end), height);
      for (unsigned neighbour : {unsigned(x.up), unsigned(x.down), unsigned(x.left), unsigned(x.right)}) {
        EXPECT_GE(neighbour, 1u);
        EXPECT_LE(int(neighbour), n);
      }
      EXPECT_NE(std::vector<uint8_t>(x.cmd.bytes, x.cmd.bytes + 8), std::vector<uint8_t>(8, 0));
    }
    if (int(k) >= titlePages)
      continue;
    // Title page k: its titles, then the arrows when there are several pages.
    const int first = int(k) * perPage + 1;
    const int shown = std::min(perPage, titles - first + 1);
    EXPECT_GE(n, shown + (titlePages > 1 ? 2 : 0));
    if (n < shown + (titlePages > 1 ? 2 : 0))
      continue;
    for (int i = 0; i < shown; ++i) {
      EXPECT_TRUE(isJumpToMenu(p.buttons[size_t(i)]));
      EXPECT_EQ(jumpTarget(p.buttons[size_t(i)]), titlePages + 1 + first + i)
          << "launcher of title " << first + i;
    }
    if (titlePages > 1) {
      const int previous = k == 0 ? titlePages : int(k);         // page number
      const int next = int(k) + 2 > titlePages ? 1 : int(k) + 2; // page number
      EXPECT_EQ(jumpTarget(p.buttons[size_t(shown)]), previous + 1);
      EXPECT_EQ(jumpTarget(p.buttons[size_t(shown + 1)]), next + 1);
    }
  }
  return pages;
}

// ffmpeg's dvdsub decoder reads one highlight of each page from sub-picture stream `stream`.
void checkHighlights(const fs::path &disc, int pages, int stream) {
  std::string errors;
  const std::vector<DecodedSub> subs = decodeSubPictures(disc / "VIDEO_TS" / "VIDEO_TS.VOB", stream, errors);
  EXPECT_EQ(errors, "");
  EXPECT_EQ(int(subs.size()), pages) << "stream " << stream;
  for (const DecodedSub &s : subs)
    EXPECT_GE(s.rects, 1);
}

// ---------------------------------------------------------------- libdvdnav

// The VOB (menu page) whose NAV pack is at `sector` of the menu video, as libdvdread reads
// the pack; 0 when it can't be read.
int menuVobAt(const fs::path &disc, uint32_t sector) {
  std::ifstream in(disc / "VIDEO_TS" / "VIDEO_TS.VOB", std::ios::binary);
  std::vector<unsigned char> block(DVD_VIDEO_LB_LEN);
  if (!in.seekg(std::streamoff(sector) * DVD_VIDEO_LB_LEN) ||
      !in.read(reinterpret_cast<char *>(block.data()), DVD_VIDEO_LB_LEN))
    return 0;
  dsi_t dsi;
  navRead_DSI(&dsi, block.data() + 0x407);
  return dsi.dsi_gi.vobu_vob_idn;
}

// Plays the disc with libdvdnav in a child process (navwalk) and writes one line per step:
// "menu PAGE BUTTON" at each still menu page (the page's VOB in the menu video, the
// highlighted button), "title T CHAPTER" when a title starts playing. At the i-th menu page
// button presses[i] is activated; the walk ends at the page after the last press, after
// maxSteps steps, or when the player stops ("stop") or errs ("error TEXT").
std::string walk(const fs::path &disc, const std::vector<int> &presses, size_t maxSteps) {
  size_t pressed = 0;
  const navwalk::Walk w = navwalk::walkInChild(disc, maxSteps, [&](dvdnav_t *nav, int) {
    if (pressed >= presses.size())
      return false;
    const int press = presses[pressed++];
    pci_t *pci = dvdnav_get_current_nav_pci(nav);
    if (press < 1 || press > pci->hli.hl_gi.btn_ns)
      return false; // no such button: the walk ends short of what is expected
    dvdnav_button_select_and_activate(nav, pci, press);
    return true;
  });
  std::ostringstream out;
  for (const navwalk::Step &s : w.steps)
    if (s.title)
      out << "title " << s.title << " " << s.part << "\n";
    else
      out << "menu " << menuVobAt(disc, s.sector) << " " << s.button << "\n";
  if (w.stopped)
    out << "stop\n";
  if (!w.error.empty())
    out << "error " << w.error << "\n";
  return out.str();
}

// ---------------------------------------------------------------- decoding

// ffmpeg decodes each menu page on its own, from its first sector to the next page's, as a
// player that jumps to the page reads it: its pictures and its sound without an error.
void checkPagesDecode(const fs::path &disc, const std::vector<PageButtons> &pages) {
  const std::vector<uint8_t> menu = readFile(disc / "VIDEO_TS" / "VIDEO_TS.VOB");
  for (size_t k = 0; k < pages.size(); ++k) {
    SCOPED_TRACE("page " + std::to_string(k + 1));
    const size_t from = size_t(pages[k].firstSector) * DVD_VIDEO_LB_LEN;
    const size_t to =
        k + 1 < pages.size() ? size_t(pages[k + 1].firstSector) * DVD_VIDEO_LB_LEN : menu.size();
    ASSERT_LT(from, to);
    ASSERT_LE(to, menu.size());
    const fs::path page = disc.parent_path() / ("page-" + std::to_string(k + 1) + ".vob");
    std::ofstream(page, std::ios::binary)
        .write(reinterpret_cast<const char *>(menu.data() + from), std::streamsize(to - from));
    const RunResult r =
        run("ffmpeg -nostdin -v error -i '" + page.string() + "' -map 0:v -map 0:a -f null -");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    fs::remove(page);
  }
}

// ---------------------------------------------------------------- mpv

// What mpv reports as errors: its own lines, without what libdvdread and libdvdnav print
// themselves about the missing drive and decryption library.
std::string mpvErrors(const std::string &err) {
  std::istringstream lines(err);
  std::string errors;
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line.rfind("**", 0) != 0 && line.rfind("libdvd", 0) != 0 &&
        line.find("Region mask") == std::string::npos)
      errors += line + "\n";
  return errors;
}

// mpv plays the menu video and, through its DVD player, titles of the disc (numbered from 1)
// without an error. mpv's player goes on into the menu page a title ends on and reads it
// before the first picture is shown, so a title that returns to a later page checks that
// page's start too.
void checkMpv(const fs::path &disc, const std::vector<int> &titles = {1}) {
  const std::string common = "mpv --no-config --msg-level=all=error --vo=null --ao=null ";
  const RunResult menu = run(common + "--frames=60 '" + (disc / "VIDEO_TS" / "VIDEO_TS.VOB").string() + "'");
  EXPECT_EQ(menu.exitCode, 0) << menu.err;
  EXPECT_EQ(mpvErrors(menu.out + menu.err), "");
  for (int t : titles) {
    SCOPED_TRACE("title " + std::to_string(t));
    const RunResult title =
        run(common + "--frames=20 --dvd-device='" + disc.string() + "' dvd://" + std::to_string(t - 1));
    EXPECT_EQ(title.exitCode, 0) << title.err;
    EXPECT_EQ(mpvErrors(title.out + title.err), "");
  }
}

} // namespace

// Nine titles, four a page: pages of 4, 4 and 1 titles with arrows; each title button plays its
// title and the menu comes back with the next title's button highlighted; the arrows reach
// every page and wrap; mpv plays the menu and a title; the disc fits its target size.
TEST(Menus, NineTitlesFourAPage) {
  const std::vector<std::string> options = {"--no-auto-play", "--no-sequential",  "--entries-per-page", "4",
                                            "--menu-title",   "Our family films", "--target-size",      "60"};
  const fs::path disc = buildDisc("nine", kTitles, 9, options);
  TitleExpectation oneSecond;
  oneSecond.seconds = 1.0;
  oneSecond.firstAudioChannels = 1;
  checkDisc(disc, std::vector<TitleExpectation>(9, oneSecond));
  const auto pages = checkMenu(disc, 9, 4, 3);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].buttons.size(), 6u);
  EXPECT_EQ(pages[2].buttons.size(), 3u);
  EXPECT_EQ(pages[0].groups, 1);
  checkHighlights(disc, 3, 0);

  EXPECT_EQ(walk(disc, {1, 2, 3, 4, 1, 2, 3, 4, 1}, 19),
            "menu 1 1\ntitle 1 1\nmenu 1 2\ntitle 2 1\nmenu 1 3\ntitle 3 1\nmenu 1 4\ntitle 4 1\n"
            "menu 2 1\ntitle 5 1\nmenu 2 2\ntitle 6 1\nmenu 2 3\ntitle 7 1\nmenu 2 4\ntitle 8 1\n"
            "menu 3 1\ntitle 9 1\nmenu 1 1\n");
  // "next" (button 6 on full pages, 3 on the last) through every page and around; "previous"
  // from the first page to the last.
  const std::string arrows = walk(disc, {6, 6, 3, 5}, 5);
  std::vector<int> shown;
  std::istringstream lines(arrows);
  for (std::string word; lines >> word;) {
    int page = 0, button = 0;
    if (word == "menu" && (lines >> page >> button))
      shown.push_back(page);
  }
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 1, 3})) << arrows;

  // Titles 4, 5 and 8 return to pages 2 and 3.
  checkMpv(disc, {1, 4, 5, 8});
  checkPagesDecode(disc, pages);
  EXPECT_LE(fs::file_size(disc / "VIDEO_TS" / "VIDEO_TS.VOB") + 0, 60ull * 1048576);
  uint64_t bytes = 0;
  for (const auto &e : fs::directory_iterator(disc / "VIDEO_TS"))
    bytes += e.file_size();
  EXPECT_LE(bytes, 60ull * 1048576);
  EXPECT_EQ(writePagePictures(disc, kTitles, 9, options), 3);
}

// One title, its menu choices saved in a project by menu-preview and built from there: the
// preview of the project is the preview of the options, the disc has the 16:9 menu and starts
// with the title (auto-play), which ends on the menu's one page without arrows. A background
// that cannot be read and a font that is not installed are warnings; the gradient and a
// stand-in font are drawn.
TEST(Menus, OneTitleFromASavedProject) {
  const fs::path dir = menuDiscDir("one");
  const fs::path project = dir / "one.Vidproj";
  const std::string clip = kTitles[0].path().string();
  RunResult r = runCliAsIs({"menu-preview",
                            "--save-project",
                            project.string(),
                            "--menu-title",
                            "Just one",
                            "--menu-background",
                            (dir / "missing.jpg").string(),
                            "--entries-per-page",
                            "2",
                            "--title-font",
                            "DejaVu Serif,30",
                            "--item-font",
                            "No Such Family,20",
                            "--auto-play",
                            "--no-sequential",
                            "--loop",
                            "--menu-aspect",
                            "16:9",
                            "-o",
                            (dir / "from-options.png").string(),
                            clip});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("warning:"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("missing.jpg"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No Such Family"), std::string::npos) << r.err; // drawn with a stand-in
  r = runCliAsIs({"menu-preview", "--project", project.string(), "-o", (dir / "page-1.png").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readFile(dir / "from-options.png"), readFile(dir / "page-1.png"));
  r = runCliAsIs({"build", "--project", project.string(), "-o", (dir / "disc").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path disc = dir / "disc";

  const auto pages = checkMenu(disc, 1, 2, 1);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].buttons.size(), 1u);
  EXPECT_EQ(pages[0].groups, 2);
  checkHighlights(disc, 1, 0);
  checkHighlights(disc, 1, 1);
  EXPECT_EQ(walk(disc, {1}, 4), "title 1 1\nmenu 1 1\ntitle 1 1\nmenu 1 1\n");
}

// Four titles on one page, sequential play with loop: a title leads to the next, the last back
// to the first.
TEST(Menus, FourTitlesSequentialWithLoop) {
  const std::vector<std::string> options = {"--no-auto-play", "--sequential", "--loop"};
  const fs::path disc = buildDisc("four", kTitles, 4, options);
  const auto pages = checkMenu(disc, 4, 4, 1);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].buttons.size(), 4u);
  EXPECT_EQ(walk(disc, {3}, 6), "menu 1 1\ntitle 3 1\ntitle 4 1\ntitle 1 1\ntitle 2 1\ntitle 3 1\n");
  EXPECT_EQ(writePagePictures(disc, kTitles, 4, options), 1);
}

// Five 16:9 titles: a 16:9 menu whose highlights exist for wide TVs and for letterbox; with
// auto-play the disc starts in title 1 and sequential play without loop ends on the menu.
TEST(Menus, FiveWideTitlesAutoPlaySequential) {
  const std::vector<std::string> options = {"--auto-play", "--sequential", "--no-loop", "--menu-aspect",
                                            "auto"};
  const fs::path disc = buildDisc("five-wide", kWideTitles, 5, options);
  const auto pages = checkMenu(disc, 5, 4, 2);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].groups, 2); // wide, letterbox
  {
    DvdPtr dvd = openDvd(disc);
    ASSERT_TRUE(dvd);
    IfoPtr vmg(ifoOpen(dvd.get(), 0));
    ASSERT_TRUE(vmg);
    EXPECT_EQ(vmg->vmgi_mat->vmgm_video_attr.display_aspect_ratio, 3); // 16:9
    EXPECT_EQ(vmg->vmgi_mat->vmgm_video_attr.permitted_df, 2);         // letterbox only
  }
  const std::string streams =
      ffprobe(disc / "VIDEO_TS" / "VIDEO_TS.VOB", "stream=codec_type,display_aspect_ratio");
  EXPECT_NE(streams.find("display_aspect_ratio=16:9"), std::string::npos) << streams;
  checkHighlights(disc, 2, 0);
  checkHighlights(disc, 2, 1);
  checkPagesDecode(disc, pages);

  EXPECT_EQ(walk(disc, {}, 6), "title 1 1\ntitle 2 1\ntitle 3 1\ntitle 4 1\ntitle 5 1\nmenu 1 1\n");
  checkMpv(disc);
  EXPECT_EQ(writePagePictures(disc, kWideTitles, 5, options), 2);
}

// Twenty-four titles on one page: every button is there and plays its title.
TEST(Menus, TwentyFourTitlesOnePage) {
  const std::vector<std::string> options = {"--no-auto-play", "--no-sequential", "--entries-per-page", "24"};
  const fs::path disc = buildDisc("twenty-four", kTitles, 24, options);
  const auto pages = checkMenu(disc, 24, 24, 1);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].buttons.size(), 24u);
  EXPECT_EQ(walk(disc, {24}, 3), "menu 1 1\ntitle 24 1\nmenu 1 1\n");
  EXPECT_EQ(walk(disc, {13}, 3), "menu 1 1\ntitle 13 1\nmenu 1 14\n");
  EXPECT_EQ(writePagePictures(disc, kTitles, 24, options), 1);
}

// Scene selection: a chaptered title's scene page is reached from the title page; a chapter's
// button plays the title from that chapter, "back" returns to the title page.
TEST(Menus, ChapterMenus) {
  const std::vector<std::string> options = {"--no-auto-play", "--no-sequential", "--chapter-menus",
                                            "--chapters-every", "1"};
  const fs::path disc = buildDisc("chapters", kChapterTitles, 2, options);
  const auto pages = checkMenu(disc, 2, 4, 1);
  ASSERT_EQ(pages.size(), 3u); // the title page, a scene page of each title
  // The title page: both titles, then the scene buttons of both.
  ASSERT_EQ(pages[0].buttons.size(), 4u);
  const size_t sceneButtons = pages[1].buttons.size();
  EXPECT_GE(sceneButtons, 4u); // chapters, back

  // Title 1's scenes, its chapter 2: title 1 from chapter 2.
  const std::string chapter = walk(disc, {3, 2}, 4);
  EXPECT_EQ(chapter.substr(0, chapter.find("title")), "menu 1 1\nmenu 2 1\n") << chapter;
  EXPECT_NE(chapter.find("title 1 2\n"), std::string::npos) << chapter;
  // "back" (the last button) returns to the title page.
  const std::string back = walk(disc, {4, int(pages[2].buttons.size())}, 3);
  EXPECT_EQ(back.substr(0, back.rfind("menu")), "menu 1 1\nmenu 3 1\n") << back;
  EXPECT_EQ(back.substr(back.rfind("menu"), 7), "menu 1 ") << back;
  checkPagesDecode(disc, pages);
  checkMpv(disc);
  EXPECT_EQ(writePagePictures(disc, kChapterTitles, 2, options), 3);
}

// menu-preview: a page the menu does not have is a usage error; without a menu nothing is drawn.
TEST(Menus, PreviewRefusals) {
  const fs::path dir = menuDiscDir("refusals");
  RunResult r =
      runCliAsIs({"menu-preview", "-o", (dir / "p.png").string(), "--page", "3", kTitles[0].path().string()});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("1 page"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "p.png"));
  r = runCliAsIs({"menu-preview", "--no-menu", "-o", (dir / "p.png").string(), kTitles[0].path().string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  r = runCliAsIs({"menu-preview", kTitles[0].path().string()});
  EXPECT_EQ(r.exitCode, 2) << r.err;
}
