// Burning a disc folder into a file writer (stdio:FILE): the build's hand-over, the burn
// command, and the refusals that end with their completion text and exit status 1. The
// burned file is read back with libdvdread and compared with the image command's file.

#include "DiscChecks.h"

#include <dvdread/dvd_reader.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace disc;

namespace {

const Clip kBurnClip("burn.mp4", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -f lavfi -i "
                                 "sine=frequency=440:duration=2 -c:v libx264 -preset ultrafast -c:a aac");

// A whole file of the disc as libdvdread reads it from an image.
std::vector<uint8_t> readFromImage(dvd_reader_t *dvd, int title, dvd_read_domain_t domain) {
  dvd_file_t *file = DVDOpenFile(dvd, title, domain);
  if (!file)
    return {};
  std::vector<uint8_t> bytes(size_t(DVDFileSize(file)) * 2048);
  const ssize_t got = DVDReadBlocks(file, 0, bytes.size() / 2048, bytes.data());
  DVDCloseFile(file);
  bytes.resize(got < 0 ? 0 : size_t(got) * 2048);
  return bytes;
}

// The disc built once with --burn into a file writer: its folder and the burned file.
struct BurnedDisc {
  fs::path folder, burned;
  RunResult build;
};

const BurnedDisc &burnedDisc() {
  static const BurnedDisc disc = [] {
    BurnedDisc d;
    d.folder = discFolder("burned-disc");
    d.burned = workDir() / "burned-disc.iso";
    d.build = sharedBuild(d.folder, [&](const fs::path &folder) {
      fs::remove(d.burned);
      return runCli({"build", "-o", folder.string(), "--burn", "stdio:" + d.burned.string(),
                     kBurnClip.path().string()});
    });
    return d;
  }();
  return disc;
}

bool sameFile(const fs::path &a, const fs::path &b) {
  return fs::exists(a) && fs::exists(b) && readFile(a) == readFile(b);
}

} // namespace

TEST(Burn, TheBuildHandsItsFolderToTheBurn) {
  const BurnedDisc &d = burnedDisc();
  ASSERT_EQ(d.build.exitCode, 0) << d.build.err;
  EXPECT_NE(d.build.out.find("Writing successfully completed"), std::string::npos) << d.build.out;
  ASSERT_TRUE(fs::exists(d.burned));
  EXPECT_TRUE(fs::exists(d.folder / "VIDEO_TS" / "VIDEO_TS.IFO")); // kept without --delete-after-burn

  // libdvdread reads the burned file as a disc: every file as the folder holds it.
  std::unique_ptr<dvd_reader_t, void (*)(dvd_reader_t *)> dvd(DVDOpen(d.burned.c_str()), DVDClose);
  ASSERT_TRUE(dvd);
  const fs::path videoTs = d.folder / "VIDEO_TS";
  EXPECT_EQ(readFromImage(dvd.get(), 0, DVD_READ_INFO_FILE), readFile(videoTs / "VIDEO_TS.IFO"));
  EXPECT_EQ(readFromImage(dvd.get(), 0, DVD_READ_INFO_BACKUP_FILE), readFile(videoTs / "VIDEO_TS.BUP"));
  EXPECT_EQ(readFromImage(dvd.get(), 1, DVD_READ_INFO_FILE), readFile(videoTs / "VTS_01_0.IFO"));
  EXPECT_EQ(readFromImage(dvd.get(), 1, DVD_READ_TITLE_VOBS), titleVobBytes(videoTs, 1));
}

TEST(Burn, ABurnedFileIsTheImageOfTheFolder) {
  const BurnedDisc &d = burnedDisc();
  ASSERT_EQ(d.build.exitCode, 0) << d.build.err;
  const fs::path again = workDir() / "burned-again.iso", image = workDir() / "burned-image.iso";
  fs::remove(again);
  fs::remove(image);
  RunResult r = runCli({"burn", d.folder.string(), "--device", "stdio:" + again.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "Writing successfully completed\n");
  RunResult i = runCli({"image", d.folder.string(), "-o", image.string()});
  ASSERT_EQ(i.exitCode, 0) << i.err;
  EXPECT_TRUE(sameFile(again, image));
  EXPECT_TRUE(sameFile(again, d.burned));

  // A simulated write succeeds and writes nothing.
  const fs::path dummy = workDir() / "burned-dummy.iso";
  fs::remove(dummy);
  r = runCli({"burn", d.folder.string(), "--device", "stdio:" + dummy.string(), "--dummy"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(dummy) && fs::file_size(dummy) > 0);
}

TEST(Burn, FoldersThatCannotBeBurnedEndWithTheirCompletionText) {
  const BurnedDisc &d = burnedDisc();
  ASSERT_EQ(d.build.exitCode, 0) << d.build.err;
  const fs::path source = d.folder / "VIDEO_TS";
  auto copyOf = [&](const std::string &name) {
    const fs::path dir = freshDir("burn-" + name);
    fs::create_directories(dir);
    fs::copy(source, dir / "VIDEO_TS");
    return dir;
  };

  const fs::path empty = freshDir("burn-empty");
  fs::create_directories(empty);
  const fs::path noBup = copyOf("nobup");
  for (const char *bup : {"VIDEO_TS.BUP", "VTS_01_0.BUP"})
    fs::remove(noBup / "VIDEO_TS" / bup);
  // The title set's IFO (and its BUP) place the title VOBs one sector late: VTSTT_VOBS of
  // VTSI_MAT, a 32-bit sector number at 0xC4.
  const fs::path badSector = copyOf("badsector");
  for (const char *ifo : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
    const fs::path p = badSector / "VIDEO_TS" / ifo;
    std::vector<uint8_t> bytes = readFile(p);
    ASSERT_GT(bytes.size(), 0xC8u);
    bytes[0xC7] = uint8_t(bytes[0xC7] + 1);
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  }
  // More than a recordable dual-layer DVD holds (a sparse file: nothing is written to disk).
  const fs::path tooBig = copyOf("toobig");
  fs::resize_file(tooBig / "VIDEO_TS" / "VTS_01_1.VOB", 9'000'000'000ull);

  const struct {
    fs::path folder;
    const char *text;
  } cases[] = {
      {empty, "Write Failed - No files in the folder"},
      {noBup, "Write Failed - IFO / BUP missing"},
      {badSector, "Write Failed - IFO contains invalid data. Will not work on some dvd players"},
      {tooBig, "Write Failed - Files are too big to fit on a DVD+/-R(W)"},
  };
  for (const auto &c : cases) {
    const fs::path target = workDir() / ("refused-" + c.folder.filename().string() + ".iso");
    fs::remove(target);
    RunResult r = runCli({"burn", c.folder.string(), "--device", "stdio:" + target.string()});
    EXPECT_EQ(r.exitCode, 1) << c.folder;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("successfully"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(target) && fs::file_size(target) > 0) << c.folder;
  }
}

TEST(Burn, DeleteAfterBurnRemovesOnlyABurnedFolderItMayRemove) {
  const fs::path clip = kBurnClip.path();
  const fs::path folder = freshDir("burn-delete");
  const fs::path burned = workDir() / "burn-delete.iso";
  RunResult r = runCli({"build", "-o", folder.string(), "--burn=stdio:" + burned.string(),
                        "--delete-after-burn", clip.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(burned));

  // A disc folder that is the current folder stays: burned, but not removed.
  const fs::path here = freshDir("burn-delete-here");
  fs::create_directories(here);
  const fs::path burnedHere = workDir() / "burn-delete-here.iso";
  r = run("cd '" + here.string() + "' && XDG_CONFIG_HOME='" + (workDir() / "config").string() + "' '" +
          VIDORRA_CLI + "' build --no-menu -o . --burn=stdio:'" + burnedHere.string() +
          "' --delete-after-burn '" + clip.string() + "'");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(burnedHere));
  EXPECT_TRUE(fs::exists(here / "VIDEO_TS" / "VIDEO_TS.IFO"));
}

TEST(Burn, WritersAreListedAndAFailingWriterIsNoSuccess) {
  RunResult r = runCli({"burn", "--list-devices"});
  // No drive exists where the tests run; a machine with one lists it.
  if (r.exitCode == 0)
    EXPECT_FALSE(r.out.empty());
  else
    EXPECT_NE(r.out.find("No DVD writer found"), std::string::npos) << r.out;
  r = runCli({"burn", workDir().string(), "--device", "/dev/no-such-writer"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("cannot be used as a writer"), std::string::npos) << r.err;

  // A writer that fails mid-write (every write to /dev/full does): the write error, no success.
  const BurnedDisc &d = burnedDisc();
  ASSERT_EQ(d.build.exitCode, 0) << d.build.err;
  r = runCli({"burn", d.folder.string(), "--device", "stdio:/dev/full"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Write Failed - write error or aborted by user"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("successfully"), std::string::npos) << r.out;
}
