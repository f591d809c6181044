// `vidorra-cli image`: a built disc as an ISO 9660 + UDF image, read back by isoinfo,
// udfinfo, libdvdread and mpv; refusals and Ctrl-C.

#include "DiscHelpers.h"
#include "burning/DiscImageReaders.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace disc;
using namespace imagetest;

namespace {

const Clip kImageClip("image_clip.mp4",
                      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=3 -f lavfi -i "
                      "sine=frequency=440:duration=3 -c:v libx264 -preset ultrafast -c:a aac");

// The disc folder "Image Test" built once for these tests.
const fs::path &builtDisc() {
  static const fs::path disc = [] {
    const fs::path out = discFolder("Image Test");
    const RunResult r = sharedBuild(out, [](const fs::path &folder) {
      return runCli({"build", "-o", folder.string(), kImageClip.path().string()});
    });
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return out;
  }();
  return disc;
}

} // namespace

TEST(ImageCommand, BuiltDiscReadsTheSameFromItsImage) {
  const fs::path disc = builtDisc();
  const fs::path iso = workDir() / "discs" / "image-test.iso";
  const RunResult r = runCli({"image", disc.string(), "-o", iso.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  EXPECT_EQ(isoDescription(iso).at("Volume id"), "IMAGE_TEST");
  EXPECT_EQ(udfInfo(iso).at("label"), "Image Test");
  std::vector<std::string> listed;
  for (const IsoEntry &e : isoListing(iso))
    listed.push_back(e.Directory + e.Name);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"/AUDIO_TS", "/VIDEO_TS", "/VIDEO_TS/VIDEO_TS.BUP;1",
                                              "/VIDEO_TS/VIDEO_TS.IFO;1", "/VIDEO_TS/VTS_01_0.BUP;1",
                                              "/VIDEO_TS/VTS_01_0.IFO;1", "/VIDEO_TS/VTS_01_1.VOB;1"}));

  Dvd dvd(DVDOpen(iso.c_str()));
  ASSERT_TRUE(dvd);
  const fs::path videoTs = disc / "VIDEO_TS";
  EXPECT_EQ(dvdInfoFile(dvd.get(), 0, DVD_READ_INFO_FILE), readFile(videoTs / "VIDEO_TS.IFO"));
  EXPECT_EQ(dvdInfoFile(dvd.get(), 0, DVD_READ_INFO_BACKUP_FILE), readFile(videoTs / "VIDEO_TS.BUP"));
  EXPECT_EQ(dvdInfoFile(dvd.get(), 1, DVD_READ_INFO_FILE), readFile(videoTs / "VTS_01_0.IFO"));
  EXPECT_EQ(dvdInfoFile(dvd.get(), 1, DVD_READ_INFO_BACKUP_FILE), readFile(videoTs / "VTS_01_0.BUP"));
  const std::vector<uint8_t> vob = readFile(videoTs / "VTS_01_1.VOB");
  EXPECT_EQ(dvdBlocks(dvd.get(), 1, DVD_READ_TITLE_VOBS, 0, uint32_t(vob.size() / 2048)), vob);

  // mpv plays the title from the image.
  const RunResult play =
      run("mpv --no-config --dvd-device='" + iso.string() + "' dvd:// --frames=10 --vo=null --ao=null");
  EXPECT_EQ(play.exitCode, 0) << play.err;
  EXPECT_NE(play.out.find("VO: [null] 720x"), std::string::npos) << play.out;

  // VIDEO_TS itself names the same disc; --volume names it otherwise.
  const fs::path named = workDir() / "discs" / "image-named.iso";
  const RunResult r2 = runCli({"image", videoTs.string(), "-o", named.string(), "--volume", "Our Summer"});
  ASSERT_EQ(r2.exitCode, 0) << r2.err;
  EXPECT_EQ(isoDescription(named).at("Volume id"), "OUR_SUMMER");
  EXPECT_EQ(udfInfo(named).at("label"), "Our Summer");
  EXPECT_EQ(fs::file_size(named), fs::file_size(iso));
}

// A folder of another authoring program: dvdauthor gives the video manager more sectors
// than its files have. Both images place every file where the IFO files say: the files lie
// at the same distances from VIDEO_TS.IFO in ours as in genisoimage's.
TEST(ImageCommand, DvdauthorFolderLiesAsInGenisoimagesImage) {
  const fs::path dir = freshDir("image-dvdauthor");
  fs::create_directories(dir);
  const fs::path mpg = dir / "title.mpg";
  ASSERT_EQ(run("ffmpeg -nostdin -v error -y -i '" + kImageClip.path().string() + "' -t 2 -target pal-dvd '" +
                mpg.string() + "'")
                .exitCode,
            0);
  const fs::path disc = dir / "Other Disc";
  const RunResult authored = run("VIDEO_FORMAT=PAL dvdauthor -o '" + disc.string() + "' -t '" + mpg.string() +
                                 "' && VIDEO_FORMAT=PAL dvdauthor -o '" + disc.string() + "' -T");
  ASSERT_EQ(authored.exitCode, 0) << authored.err;

  const fs::path ours = dir / "ours.iso", theirs = dir / "theirs.iso";
  const RunResult r = runCli({"image", disc.string(), "-o", ours.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(
      run("genisoimage -quiet -dvd-video -o '" + theirs.string() + "' '" + disc.string() + "'").exitCode, 0);
  auto offsets = [](const fs::path &iso) {
    std::map<std::string, int64_t> extent;
    for (const IsoEntry &e : isoListing(iso))
      if (!e.IsDirectory)
        extent[e.Name] = e.Extent;
    const int64_t first = extent["VIDEO_TS.IFO;1"];
    for (auto &[name, sector] : extent)
      sector -= first;
    return extent;
  };
  const std::map<std::string, int64_t> expected = offsets(theirs);
  EXPECT_EQ(offsets(ours), expected);
  EXPECT_GT(expected.at("VIDEO_TS.BUP;1"), int64_t(fs::file_size(disc / "VIDEO_TS" / "VIDEO_TS.IFO") / 2048))
      << "dvdauthor no longer pads the video manager: this test shows nothing new";

  Dvd dvd(DVDOpen(ours.c_str()));
  ASSERT_TRUE(dvd);
  EXPECT_EQ(dvdInfoFile(dvd.get(), 0, DVD_READ_INFO_BACKUP_FILE),
            readFile(disc / "VIDEO_TS" / "VIDEO_TS.BUP"));
  const std::vector<uint8_t> vob = readFile(disc / "VIDEO_TS" / "VTS_01_1.VOB");
  EXPECT_EQ(dvdBlocks(dvd.get(), 1, DVD_READ_TITLE_VOBS, 0, uint32_t(vob.size() / 2048)), vob);
}

TEST(ImageCommand, RefusalsNameTheReasonAndLeaveNoImage) {
  const fs::path disc = builtDisc();
  const fs::path noBup = freshDir("image-no-bup");
  fs::create_directories(noBup);
  fs::copy(disc / "VIDEO_TS", noBup / "VIDEO_TS");
  fs::remove(noBup / "VIDEO_TS" / "VTS_01_0.BUP");
  const fs::path empty = freshDir("image-empty");
  fs::create_directories(empty / "VIDEO_TS");
  const fs::path iso = workDir() / "discs" / "refused.iso";
  const struct {
    std::vector<std::string> args;
    int exitCode;
    const char *message;
  } cases[] = {
      {{"image", disc.string()}, 2, "-o FILE.iso"},
      {{"image", "-o", iso.string()}, 2, "disc folder"},
      {{"image", disc.string(), "-o", iso.string(), "--speed", "4"}, 2, "--speed"},
      {{"image", empty.string(), "-o", iso.string()}, 1, "Write Failed - No files in the folder"},
      {{"image", noBup.string(), "-o", iso.string()}, 1, "Write Failed - IFO / BUP missing (VTS_01_0.BUP"},
      {{"image", disc.string(), "-o", (workDir() / "no-such-folder" / "x.iso").string()}, 1, "x.iso"},
      {{"image", disc.string(), "-o", (disc / "VIDEO_TS" / "VTS_01_1.VOB").string()}, 1, "VTS_01_1.VOB"},
      // A device that fails the writes stays: only a file the command made is removed.
      {{"image", disc.string(), "-o", "/dev/full"}, 1, "/dev/full: No space left on device"},
  };
  for (const auto &c : cases) {
    fs::remove(iso);
    const RunResult r = runCli(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back() << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(iso));
  }
  EXPECT_TRUE(fs::is_character_file("/dev/full"));
  // The refusal to write over a file of the folder left it as it was.
  EXPECT_EQ(fs::file_size(disc / "VIDEO_TS" / "VTS_01_1.VOB") % 2048, 0u);
  EXPECT_GT(fs::file_size(disc / "VIDEO_TS" / "VTS_01_1.VOB"), 0u);
}

// Ctrl-C while the image is written: the command stops with 130 and removes what it wrote.
// The image goes into a pipe that the test reads only partly before the signal, so the
// write is known to be under way when the signal comes.
TEST(ImageCommand, InterruptRemovesThePartialImage) {
  const fs::path disc = builtDisc();
  const fs::path pipe = workDir() / "discs" / "interrupted.iso";
  fs::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string errFile = (workDir() / "discs" / "interrupted.err").string();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("XDG_CONFIG_HOME", (workDir() / "config").c_str(), 1);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, STDERR_FILENO);
    ::execl(VIDORRA_CLI, VIDORRA_CLI, "image", disc.c_str(), "-o", pipe.c_str(),
            static_cast<char *>(nullptr));
    ::_exit(127);
  }
  const int in = ::open(pipe.c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  std::vector<char> buffer(16384);
  ASSERT_GT(::read(in, buffer.data(), buffer.size()), 0);
  ::kill(child, SIGINT);
  while (::read(in, buffer.data(), buffer.size()) > 0) {
  }
  ::close(in);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  const std::vector<uint8_t> err = readFile(errFile);
  EXPECT_EQ(WEXITSTATUS(status), 130) << std::string(err.begin(), err.end());
  EXPECT_FALSE(fs::exists(pipe));
}
