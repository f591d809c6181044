/*
 * Tests CheckDiscFolder by building a small DVD-Video folder with two title sets, damaging it in
 * one way, and checking the completion code, detail and text that come back; it also checks that
 * TDvdImage accepts a copy whose names are in lower case. The DiscFolderTest fixture supplies
 * m_root and the VIDEO_TS folder m_folder inside it. makeDisc must run on an empty m_folder before
 * any damage is applied. The helpers edit the built files in place: patch32 overwrites four bytes,
 * append grows a file, and padVideoManager moves the video manager's end and the title set starts
 * together.
 */
#include "authoring/IfoAssembly.h"
#include "authoring/IfoTestDisc.h"
#include "burning/DiscImage.h"
#include "burning/FolderCheck.h"

#include <functional>

using namespace ifotest;

namespace {

// Opening with in|out keeps the file's length and contents, so only the four bytes at the offset
// change; the file must already exist for the stream to open.
void patch32(const fs::path &file, size_t offset, uint32_t value) {
  std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
  uint8_t b[4];
  put32(b, value);
  f.seekp(std::streamoff(offset));
  f.write(reinterpret_cast<const char *>(b), 4);
}

// Zero bytes go at the end; the temporary stream is flushed and closed at the end of the
// statement, before the check reads the file.
void append(const fs::path &file, size_t bytes) {
  std::ofstream(file, std::ios::binary | std::ios::app) << std::string(bytes, '\0');
}

// VMG_EA of VIDEO_TS.IFO made `sectors` larger, and the title sets' starts in TT_SRPT moved
// after it.
void padVideoManager(const fs::path &d, uint32_t sectors) {
  // The file is read once before any patch, so every be32 below returns the value as built, not
  // one that has already been moved.
  const std::vector<uint8_t> vmg = readFile(d / "VIDEO_TS.IFO");
  auto be32 = [&](size_t at) {
    return uint32_t(vmg[at]) << 24 | vmg[at + 1] << 16 | vmg[at + 2] << 8 | vmg[at + 3];
  };
  patch32(d / "VIDEO_TS.IFO", 0x0C, be32(0x0C) + sectors);
  for (size_t title = 0; title < 2; ++title) {
    // Title 0's entry is patched at 2048 + 8 + 8 = 2064 and title 1's at 2076, the same offset the
    // TT_SRPT damage case below writes; the loop covers the two titles that makeDisc builds.
    const size_t sector = 2048 + 8 + title * 12 + 8;
    patch32(d / "VIDEO_TS.IFO", sector, be32(sector) + sectors);
  }
}

class FolderCheck : public DiscFolderTest {
protected:
  // Two title sets of one title each.
  void makeDisc() {
    m_titles = {makeTitle(25, {2, 1}), makeTitle(25, {3})};
    // Each title set gets its navigation VOB first, and BuildIfoFiles then writes the IFO and BUP
    // files from the same collections. ASSERT_TRUE ends only this helper, not the calling test.
    writeNavVob(m_folder / titleVobName(1), m_titles[0]);
    writeNavVob(m_folder / titleVobName(2), m_titles[1]);
    ASSERT_TRUE(BuildIfoFiles(m_folder, {&m_titles[0], &m_titles[1]}));
  }
  std::vector<TVobuCollection> m_titles;
};

} // namespace

TEST_F(FolderCheck, CompletionCodeOfEachFault) {
  const fs::path vts1 = "VTS_01_0.IFO";
  // Each case gives the damage, applied to the VIDEO_TS folder, with the expected code and a
  // fragment of the detail; an empty fragment matches any detail. The codes match the texts in
  // CompletionTexts: 1 means no disc folder or no DVD-Video in it, 2 an IFO or BUP missing, and 3
  // invalid data.
  const struct {
    const char *what;
    std::function<void(const fs::path &)> damage;
    int code;
    const char *detail;
  } cases[] = {
      {"a good disc", [](const fs::path &) {}, 0, ""},
      {"an empty VIDEO_TS", [](const fs::path &d) { fs::remove_all(d), fs::create_directory(d); }, 1,
       "no DVD-Video"},
      {"no VIDEO_TS", [](const fs::path &d) { fs::remove_all(d); }, 1, "no such folder"},
      {"only other files",
       [](const fs::path &d) { fs::remove_all(d), fs::create_directory(d), writeZeros(d / "notes.txt", 10); },
       1, "no DVD-Video"},
      {"no VIDEO_TS.IFO", [](const fs::path &d) { fs::remove(d / "VIDEO_TS.IFO"); }, 2,
       "VIDEO_TS.IFO is missing"},
      {"no BUP files",
       [](const fs::path &d) {
         for (const char *b : {"VIDEO_TS.BUP", "VTS_01_0.BUP", "VTS_02_0.BUP"})
           fs::remove(d / b);
       },
       2, "VIDEO_TS.BUP is missing"},
      {"a title set's BUP missing", [](const fs::path &d) { fs::remove(d / "VTS_02_0.BUP"); }, 2,
       "VTS_02_0.BUP"},
      {"a VOB without its IFO", [](const fs::path &d) { fs::remove(d / "VTS_01_0.IFO"); }, 2, "VTS_01_0.IFO"},
      {"a title set the video manager names is gone",
       [](const fs::path &d) {
         // All three files of set 2 are removed, so no VOB is left without its IFO, and the only
         // fault left is that the video manager still names the set.
         for (const char *f : {"VTS_02_0.IFO", "VTS_02_0.BUP", "VTS_02_1.VOB"})
           fs::remove(d / f);
       },
       2, "VTS_02_0.IFO is missing"},
      {"a VOB one sector longer", [](const fs::path &d) { append(d / "VTS_01_1.VOB", 2048); }, 3,
       "last sector"},
      {"a VOB not of whole sectors", [](const fs::path &d) { append(d / "VTS_01_1.VOB", 100); }, 3,
       "whole sectors"},
      {"title VOB 1 renamed to 2",
       [](const fs::path &d) { fs::rename(d / "VTS_02_1.VOB", d / "VTS_02_2.VOB"); }, 3,
       "title VOB 1 is missing"},
      {"a title set's title VOB start damaged (VTSTT_VOBS)",
       [&](const fs::path &d) { patch32(d / vts1, 0xC4, 5); }, 3, "title VOBs' start sector is 5"},
      {"a title's title set start damaged (TT_SRPT)",
       [](const fs::path &d) { patch32(d / "VIDEO_TS.IFO", 2048 + 8 + 12 + 8, 7); }, 3, "title 2"},
      {"a title search table at the last sector there is (TT_SRPT_SA)",
       [](const fs::path &d) { patch32(d / "VIDEO_TS.IFO", 0xC4, 0xFFFFFFFF); }, 3, "outside the file"},
      {"an IFO that is not one", [&](const fs::path &d) { patch32(d / vts1, 0, 0x12345678); }, 3,
       "not an IFO"},
      {"a BUP shorter than its IFO", [](const fs::path &d) { fs::resize_file(d / "VTS_02_0.BUP", 2048); }, 3,
       "VTS_02_0.BUP"},
      // A video manager that gives itself 10 sectors more than its files (as some authoring
      // programs do), with the title sets after it: the BUP ends it there on the disc.
      {"a video manager padded to a larger size", [](const fs::path &d) { padVideoManager(d, 10); }, 0, ""},
      {"a video manager padded past what a disc would pad",
       [](const fs::path &d) { padVideoManager(d, 2000); }, 3, "the set's last sector"},
      // The program chain table outside the file, in the IFO and its BUP: libdvdread reads
      // neither.
      {"a program chain table libdvdread cannot read",
       [&](const fs::path &d) {
         patch32(d / vts1, 0xCC, 0x100);
         patch32(d / "VTS_01_0.BUP", 0xCC, 0x100);
       },
       3, "libdvdread"},
  };
  // Each case starts from a freshly built disc, so no damage carries into the next case.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(m_folder);
    fs::create_directories(m_folder);
    makeDisc();
    c.damage(m_folder);
    const TFolderCheck check = CheckDiscFolder(m_root);
    EXPECT_EQ(check.Code, c.code) << check.Detail;
    EXPECT_NE(check.Detail.find(c.detail), std::string::npos) << check.Detail;
    // Text is the message shown to the user, and it is empty only when the code is 0.
    EXPECT_EQ(check.Text.empty(), c.code == 0) << check.Text;
    // VIDEO_TS itself names the same folder.
    EXPECT_EQ(CheckDiscFolder(m_folder).Code, c.code);
  }
}

TEST_F(FolderCheck, CompletionTexts) {
  // Before makeDisc the folder holds no disc, which gives code 1's text; the three texts here go
  // with codes 1, 2 and 3 in the cases above.
  EXPECT_EQ(CheckDiscFolder(m_root).Text, "Write Failed - No files in the folder");
  makeDisc();
  fs::remove(m_folder / "VTS_01_0.BUP");
  EXPECT_EQ(CheckDiscFolder(m_root).Text, "Write Failed - IFO / BUP missing");
  // The disc is rebuilt from scratch, so the missing BUP cannot hide the VOB fault behind code 2.
  fs::remove_all(m_folder);
  fs::create_directories(m_folder);
  makeDisc();
  append(m_folder / "VTS_01_1.VOB", 2048);
  EXPECT_EQ(CheckDiscFolder(m_root).Text,
            "Write Failed - IFO contains invalid data. Will not work on some dvd players");
}

// A copy from a disc with lower-case names is the same disc; the image names its files in
// upper case.
TEST_F(FolderCheck, LowerCaseNamesAreTheSameDisc) {
  makeDisc();
  const fs::path lower = m_root / "video_ts";
  fs::rename(m_folder, lower);
  // The entries are copied into a vector first, so renaming inside the loop does not disturb the
  // directory iteration.
  for (const auto &e : std::vector<fs::directory_entry>(fs::directory_iterator(lower), {})) {
    std::string name = e.path().filename().string();
    for (char &c : name)
      c = char(std::tolower(static_cast<unsigned char>(c)));
    fs::rename(e.path(), lower / name);
  }
  const TFolderCheck check = CheckDiscFolder(m_root);
  EXPECT_EQ(check.Code, 0) << check.Detail;
  std::string error;
  // The image must open from the lower-case folder and list its files under upper-case names, with
  // the manager's IFO first and set 2's BUP last, leaving none out.
  std::unique_ptr<TDvdImage> image = TDvdImage::Open(m_root, "Lower", error);
  ASSERT_TRUE(image) << error;
  ASSERT_EQ(image->Files().size(), 8u);
  EXPECT_EQ(image->Files().front().File.Name, "VIDEO_TS.IFO");
  EXPECT_EQ(image->Files().back().File.Name, "VTS_02_0.BUP");
  EXPECT_TRUE(image->LeftOut().empty());
}
