#include "shell/OutputFolder.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace shell;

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
    root = fs::temp_directory_path() / ("vidorra-outfolder-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(OutputFolderTest, CreatesMissingAndRefusesOccupiedWithoutForce) {
  auto r = prepareOutputFolder(root / "new" / "disc", false, {});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(fs::is_directory(root / "new" / "disc" / "VIDEO_TS"));

  fs::create_directories(root / "busy");
  std::ofstream(root / "busy" / "keep.txt") << "x";
  r = prepareOutputFolder(root / "busy", false, {});
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("--force"), std::string::npos);
  EXPECT_TRUE(fs::exists(root / "busy" / "keep.txt"));

  r = prepareOutputFolder(root / "busy", true, {});
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_FALSE(fs::exists(root / "busy" / "keep.txt"));
}

TEST_F(OutputFolderTest, ForceNeverEmptiesFoldersThatMatter) {
  fs::create_directories(root / "videos");
  std::ofstream(root / "videos" / "film.avi") << "x";
  auto r = prepareOutputFolder(root / "videos", true, {root / "videos" / "film.avi"});
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(fs::exists(root / "videos" / "film.avi"));

  fs::path saved = fs::current_path();
  fs::current_path(root / "videos");
  r = prepareOutputFolder(root, true, {});
  fs::current_path(saved);
  EXPECT_FALSE(r.ok) << "a parent of the working folder";
  EXPECT_TRUE(fs::exists(root / "videos" / "film.avi"));

  std::ofstream(root / "file") << "x";
  EXPECT_FALSE(prepareOutputFolder(root / "file", true, {}).ok);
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
