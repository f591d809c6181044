#pragma once

// Helpers of the whole-disc tests: generated clips, running vidorra-cli, and reading the
// result back with libdvdread, libdvdnav and ffprobe (never with our own readers).

#include "support/GeneratedClips.h"

#include <dvdread/dvd_reader.h>
#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace disc {

namespace fs = std::filesystem;

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Folder for generated clips and discs of this test run (build/integration).
fs::path workDir();

// Runs a shell command line; captures stdout and stderr.
RunResult run(const std::string &commandLine);
// Runs vidorra-cli with the arguments (each quoted for the shell). Its stored settings live
// in `configHome` (XDG_CONFIG_HOME), by default a folder of the test run that no test changes;
// a test that changes settings gives a folder of its own.
RunResult runCliAsIs(const std::vector<std::string> &args, const fs::path &configHome = {});
// The same, except that a build whose arguments name no menu option is made without a menu
// (--no-menu): the discs of the tests of other things stay as they are, without a title menu
// to encode.
RunResult runCli(const std::vector<std::string> &args, const fs::path &configHome = {});

// The generated clips of these tests (in workDir() / "clips"), made once per run.
using testclips::Clip;

// A fresh, empty folder for one disc.
fs::path freshDir(const std::string &name);

// The folder of a disc that several tests share (workDir() / "discs" / name), not touched.
fs::path discFolder(const std::string &name);
// Builds the shared disc of `folder` once for all the tests of a run, even when ctest runs each
// test as a process of its own, several at a time: the first process builds it under a lock
// file beside the folder while the others wait, then take the folder and the build's result
// (kept beside it) as it was left. A new ctest run, or the test program started by hand, builds
// it afresh. `build` gets the folder, already removed.
RunResult sharedBuild(const fs::path &folder, const std::function<RunResult(const fs::path &folder)> &build);

// ffprobe -show_entries ... of a file as "key=value" lines.
std::string ffprobe(const fs::path &file, const std::string &entries, const std::string &select = {});
double probeDuration(const fs::path &file);

std::vector<uint8_t> readFile(const fs::path &file);
// Writes the text to the file as it is (no newline translation).
void writeText(const fs::path &file, const std::string &text);

// Whether an IFO file lies anywhere below the folder.
bool anyIfo(const fs::path &dir);

// Concatenated title VOBs of title set n (VTS_nn_1.VOB …).
std::vector<uint8_t> titleVobBytes(const fs::path &videoTs, int vts);
// The title VOBs of title set `vts` of the disc folder in one file beside it, for ffprobe and
// ffmpeg; its path.
fs::path titleVob(const fs::path &disc, int vts = 1);

struct DvdCloser {
  void operator()(dvd_reader_t *d) const { DVDClose(d); }
};
struct IfoCloser {
  void operator()(ifo_handle_t *i) const { ifoClose(i); }
};
using DvdPtr = std::unique_ptr<dvd_reader_t, DvdCloser>;
using IfoPtr = std::unique_ptr<ifo_handle_t, IfoCloser>;

DvdPtr openDvd(const fs::path &discFolder);

// Playback time in seconds of a dvd_time_t (BCD, frame-rate flag).
double dvdTimeSeconds(const dvd_time_t &t);

} // namespace disc
