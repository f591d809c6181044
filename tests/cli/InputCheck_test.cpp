// The check of a file the user named, before anything is opened; build and probe share it.

#include "cli/InputCheck.h"
#include "cli/Probe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(InputCheck, ReasonsForFilesThatCannotBeSources) {
  const fs::path dir = fs::temp_directory_path() / ("vidorra_inputcheck_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "empty.avi").close();
  std::ofstream(dir / "clip.avi") << "RIFF";
  const struct {
    fs::path path;
    const char *reason;
  } cases[] = {
      {dir / "missing.avi", "no such file"},
      {dir, "is a folder, not a video file"},
      {"/dev/null", "is not a regular file"},
      {dir / "empty.avi", "the file is empty"},
      {dir / "clip.avi", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(cli::checkInputFile(c.path.string()), c.reason) << c.path;
  // The probe refuses the same files, with the same reasons, before opening them.
  for (const auto &c : cases) {
    if (!*c.reason)
      continue;
    ::testing::internal::CaptureStderr();
    const int status = cli::runProbe(c.path.string());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1) << c.path;
    EXPECT_EQ(err, "vidorra-cli: " + c.path.string() + ": " + c.reason + "\n");
  }
  fs::remove_all(dir);
}
