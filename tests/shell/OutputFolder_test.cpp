/*
 * Checks how the shell names an output folder and clears it. outputNameFor turns the first input
 * path into a folder name. emptyOutputFolder deletes a folder's content but keeps the folder
 * itself. It refuses, returning ok false with an error text, when the folder holds an input, is a
 * parent of the working directory, or is or contains a protected folder passed as the third
 * argument. The tests work on real folders under the system temporary directory.
 */
#include "shell/OutputFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace shell;

// Each case shows one rule: only the last extension goes (movie.avi.001 keeps .avi), outer spaces
// and trailing dots are trimmed, and a name left empty falls back to Vidorra.
TEST(OutputName, FromTheFirstInput) {
  struct Case {
    const char *input, *name;
  } cases[] = {{"/v/Holiday 2024.avi", "Holiday 2024"},
               {"/v/ spaced .mkv", "spaced"},
               {"/v/dots...avi", "dots"},
               {"/v/...avi", "Vidorra"},
               {"/v/noext", "noext"},
               {"/v/movie.avi.001", "movie.avi"}};
  for (const auto &c : cases)
    EXPECT_EQ(outputNameFor(c.input), c.name) << c.input;
}

class OutputFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps parallel test runs from sharing, and removing, each other's folder.
    root = fs::temp_directory_path() / ("vidorra-outfolder-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(OutputFolderTest, FoldersThatHoldAnInputOrTheWorkingFolderAreNeverEmptied) {
  fs::create_directories(root / "videos" / "old");
  std::ofstream(root / "videos" / "film.avi") << "x";
  auto r = emptyOutputFolder(root / "videos", {root / "videos" / "film.avi"});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("it holds the input"), std::string::npos) << r.error;
  EXPECT_TRUE(fs::exists(root / "videos" / "film.avi"));

  fs::path saved = fs::current_path();
  // The working directory is set inside videos so that root is its parent, and it is restored
  // before the checks so no later step runs from inside the tree being tested.
  fs::current_path(root / "videos");
  r = emptyOutputFolder(root, {});
  fs::current_path(saved);
  EXPECT_FALSE(r.ok) << "a parent of the working folder";
  EXPECT_TRUE(fs::exists(root / "videos" / "film.avi"));

  // Without such a reason the content goes and the folder stays.
  EXPECT_TRUE(emptyOutputFolder(root / "videos", {}).ok);
  EXPECT_TRUE(fs::is_directory(root / "videos"));
  EXPECT_TRUE(fs::is_empty(root / "videos"));
}

TEST(OutputFolder, ProtectedFoldersAndTheirParentsAreNeverEmptied) {
  fs::path base = fs::temp_directory_path() / ("vidorra-protected-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base / "work" / "inner");
  std::ofstream(base / "work" / "keep.txt") << "mine";
  // The settings' working folder and any folder above it stay.
  for (const fs::path &target : {base / "work", base}) {
    FolderCheck c = emptyOutputFolder(target, {}, {base / "work"});
    EXPECT_FALSE(c.ok) << target;
    EXPECT_NE(c.error.find("is not replaced"), std::string::npos) << c.error;
  }
  EXPECT_TRUE(fs::exists(base / "work" / "keep.txt"));
  // A folder below it is emptied, the folder itself stays.
  std::ofstream(base / "work" / "inner" / "old.vob") << "x";
  EXPECT_TRUE(emptyOutputFolder(base / "work" / "inner", {}, {base / "work"}).ok);
  EXPECT_TRUE(fs::exists(base / "work" / "inner"));
  EXPECT_TRUE(fs::is_empty(base / "work" / "inner"));
  EXPECT_TRUE(folderHasEntries(base / "work"));
  EXPECT_FALSE(folderHasEntries(base / "work" / "inner"));
  fs::remove_all(base);
}
