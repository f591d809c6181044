// Whole discs through the project model: a saved project builds the same disc again, a
// hand-edited project builds what it says, the original files are copied beside the disc,
// and the disc folder's name and place follow the stored settings.

#include "DiscChecks.h"
#include "DiscHelpers.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace disc;

namespace {

// Seven seconds of 640x360 picture, with two sine tones mapped as separate streams, so this clip
// brings two sound tracks.
const Clip kClipA("project_a.mp4", "-f lavfi -i testsrc2=size=640x360:rate=25:duration=7 -f lavfi -i "
                           "sine=frequency=440:duration=7 -f lavfi -i sine=frequency=660:duration=7 "
                           "-map 0:v -map 1:a -map 2:a -c:v libx264 -preset ultrafast -c:a aac");
// Five seconds of 320x240 picture in an AVI with a single MP3 sound track.
const Clip kClipB("project_b.avi", "-f lavfi -i testsrc2=size=320x240:rate=25:duration=5 -f lavfi -i "
                           "sine=frequency=440:duration=5 -c:v mpeg4 -c:a mp3");

// A clip whose name has nothing before its extension.
const Clip kDots("...mp4", [](const fs::path &out) {
  // The clip is a copy of kClipB under a dotted name; the maker returns the error's message, or an
  // empty string when the copy succeeded.
  std::error_code ec;
  // overwrite_existing lets a later run replace an earlier copy, and the error_code overload
  // reports a failure instead of throwing.
  fs::copy_file(kClipB.path(), out, fs::copy_options::overwrite_existing, ec);
  return ec ? ec.message() : std::string();
});

// The file is read in binary and whole, so the edited XML written back later keeps every byte that
// was not replaced.
std::string readText(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Directory iteration order is unspecified, so the names are sorted before two listings are
// compared.
std::vector<std::string> discFiles(const fs::path &videoTs) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(videoTs))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace

TEST(Project, ASavedProjectBuildsTheSameDisc) {
  fs::path a = kClipA.path();
  fs::path b = kClipB.path();
  fs::path first = freshDir("project-first"), second = freshDir("project-second");
  fs::path project = workDir() / "saved.Vidproj";
  // An old project left by an earlier run would let the exists check pass even if saving failed.
  fs::remove(project);
  // Both builds get these shared options on the command line; only the clips and their own options
  // come from the project in the second build.
  const std::vector<std::string> options = {"--chapters-every", "2", "--standard", "pal", "--no-loop"};

  std::vector<std::string> args = {"build", "-o", first.string(), "--save-project", project.string()};
  args.insert(args.end(), options.begin(), options.end());
  // Options after a clip belong to that clip: A gets languages de and fr with delays 120 and 0,
  // and B gets it.
  for (const std::string &s :
       {a.string(), std::string("--audio-lang"), std::string("de,fr"), std::string("--delay"),
        std::string("120,0"), b.string(), std::string("--audio-lang"), std::string("it")})
    args.push_back(s);
  RunResult r = runCli(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_TRUE(fs::exists(project));

  // No clips are named here, so the clips, their languages and their delays can only come from the
  // saved project.
  args = {"build", "-o", second.string(), "--project", project.string()};
  args.insert(args.end(), options.begin(), options.end());
  r = runCli(args);
  ASSERT_EQ(r.exitCode, 0) << r.err;

  const fs::path v1 = first / "VIDEO_TS", v2 = second / "VIDEO_TS";
  ASSERT_EQ(discFiles(v1), discFiles(v2));
  // IFO and BUP files must match byte for byte; the other files are compared only by size.
  for (const auto &name : discFiles(v1)) {
    if (name.ends_with(".IFO") || name.ends_with(".BUP"))
      EXPECT_EQ(readFile(v1 / name), readFile(v2 / name)) << name;
    else
      EXPECT_EQ(fs::file_size(v1 / name), fs::file_size(v2 / name)) << name;
  }
  checkDisc(second,
            {{7, true, true, 2, {"de", "fr"}, 2, {0, 2, 4, 6}}, {5, true, false, 1, {"it"}, 1, {0, 2, 4}}});
}

TEST(Project, AHandEditedProjectBuildsWhatItSays) {
  fs::path b = kClipB.path();
  fs::path project = workDir() / "edited.Vidproj";
  fs::remove(project);
  RunResult r = runCli({"build", "-o", freshDir("project-edit-source").string(), "--save-project",
                        project.string(), "--chapters-every", "2", b.string(), "--audio-lang", "it"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string xml = readText(project);
  // The language of the sound track and the second chapter mark, as a user edits them.
  auto lang = xml.find("<language>it</language>");
  ASSERT_NE(lang, std::string::npos) << xml;
  xml.replace(lang, 24, "<language>es</language>");
  auto mark = xml.find("<start>2000</start>");
  ASSERT_NE(mark, std::string::npos) << xml;
  xml.replace(mark, 19, "<start>3000</start>");
  // This overwrites the project with the edited text.
  std::ofstream(project, std::ios::binary) << xml;

  fs::path out = freshDir("project-edited");
  r = runCli({"build", "-o", out.string(), "--project", project.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  checkDisc(out, {{5, true, false, 1, {"es"}, 1, {0, 3, 4}}});
}

TEST(Project, OriginalFilesAreCopiedBesideTheDisc) {
  fs::path a = kClipA.path();
  fs::path b = kClipB.path();
  fs::path out = freshDir("project-originals");
  RunResult r = runCli({"build", "-o", out.string(), "--copy-originals", a.string(), b.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Each original is copied into ORIGINAL, prefixed by its position on the command line and " - ".
  const fs::path copyA = out / "ORIGINAL" / ("1 - " + a.filename().string());
  const fs::path copyB = out / "ORIGINAL" / ("2 - " + b.filename().string());
  ASSERT_TRUE(fs::exists(copyA)) << r.err;
  ASSERT_TRUE(fs::exists(copyB));
  EXPECT_EQ(readFile(copyA), readFile(a));
  // The copy must keep the source's modification time, not just its bytes.
  EXPECT_EQ(fs::last_write_time(copyB), fs::last_write_time(b));
  checkDisc(out, {{7, true, true, 2, {}, 2, {}}, {5, true, false, 1, {}, 1, {}}});
}

TEST(Project, DiscFolderFollowsTheWorkingFolderSettingAndAnEmptyNameGivesVidorra) {
  fs::path working = freshDir("project-working");
  fs::create_directories(working);
  // Settings of this test alone: the other builds of the run read theirs meanwhile.
  const fs::path config = freshDir("project-working-config");
  RunResult set = runCli({"settings", "set", "Gen_Workingfolder", working.string()}, config);
  ASSERT_EQ(set.exitCode, 0) << set.err;
  fs::path dots = kDots.path();

  // Without -o, the disc goes into the configured working folder. A clip name with nothing before
  // its extension yields the title and folder name Vidorra.
  RunResult r = runCli({"build", dots.string()}, config);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(working / "Vidorra" / "VIDEO_TS" / "VIDEO_TS.IFO")) << r.err;
  EXPECT_NE(r.out.find("Title:   Vidorra"), std::string::npos) << r.out;

  // Building again into the same place asks; --force replaces it, the working folder stays.
  fs::path keep = working / "keep.txt";
  // A file of the user's own marks the working folder. Building with -o set to that folder is
  // refused even with --force, and the file must survive.
  std::ofstream(keep) << "mine";
  r = runCli({"build", "-o", working.string(), "--force", dots.string()}, config);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(fs::exists(keep)) << "the working folder itself is never emptied";
  EXPECT_NE(r.err.find("is not replaced"), std::string::npos) << r.err;
}
