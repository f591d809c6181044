/*
 * Implements the helpers of the whole-disc tests: shell commands with their output captured
 * through files in the work folder, vidorra-cli started with a settings folder of the test run,
 * shared discs built once per ctest run under a file lock, and small readers of ffprobe output,
 * title VOBs and DVD times. run is the one way to the shell, and runCli, ffprobe and probeDuration
 * all go through it. sharedBuild keeps a result file beside each shared folder, tagged with the
 * ctest run, so that later processes of the same run take the build's result instead of building
 * again.
 */
#include "DiscHelpers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace disc {

fs::path workDir() {
  fs::path p = VIDORRA_WORK_DIR;
  fs::create_directories(p);
  return p;
}

namespace {
// Wraps the text in single quotes for the shell; each quote inside becomes '\'' (close, escaped
// quote, reopen), so it's gives 'it'\''s'.
std::string quote(const std::string &s) {
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
} // namespace

RunResult run(const std::string &commandLine) {
  static int counter = 0;
  // The process number keeps the capture files of parallel test processes apart, and the counter
  // keeps apart those of one process.
  fs::path base = workDir() / ("run-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  // The parentheses make the redirections cover the whole command line, pipes and lists included;
  // stdin from /dev/null keeps a command from waiting for input.
  std::string cmd = "(" + commandLine + ") >" + quote(base.string() + ".out") + " 2>" +
                    quote(base.string() + ".err") + " </dev/null";
  int status = std::system(cmd.c_str());
  RunResult r;
  // A command ended by a signal reports 128 plus the signal number, as a shell does: signal 9
  // gives 137.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.out = slurp(base.string() + ".out");
  r.err = slurp(base.string() + ".err");
  fs::remove(base.string() + ".out");
  fs::remove(base.string() + ".err");
  return r;
}

RunResult runCliAsIs(const std::vector<std::string> &args, const fs::path &configHome) {
  // The stored settings of these runs live in the test folder, never in the user's.
  const fs::path config = configHome.empty() ? workDir() / "config" : configHome;
  std::string cmd = "XDG_CONFIG_HOME=";
  cmd.append(quote(config.string())).append(" ").append(quote(VIDORRA_CLI));
  for (const auto &a : args)
    cmd.append(" ").append(quote(a));
  return run(cmd);
}

RunResult runCli(const std::vector<std::string> &args, const fs::path &configHome) {
  static const std::vector<std::string> menuWords = {
      "--menu",          "--no-menu",       "--entries-per-page", "--title-font",
      "--item-font",     "--auto-play",     "--no-auto-play",     "--sequential",
      "--no-sequential", "--chapter-menus", "--no-chapter-menus"};
  // Any argument starting with --menu counts, and the others are compared without their "=value"
  // part, so --entries-per-page=4 matches --entries-per-page.
  const bool asksMenu = std::any_of(args.begin(), args.end(), [](const std::string &a) {
    return a.rfind("--menu", 0) == 0 ||
           std::find(menuWords.begin(), menuWords.end(), a.substr(0, a.find('='))) != menuWords.end();
  });
  if (args.empty() || args.front() != "build" || asksMenu)
    return runCliAsIs(args, configHome);
  std::vector<std::string> withoutMenu = args;
  // Inserted right after "build", so build -o x clip becomes build --no-menu -o x clip with the
  // rest in order.
  withoutMenu.insert(withoutMenu.begin() + 1, "--no-menu");
  return runCliAsIs(withoutMenu, configHome);
}

fs::path freshDir(const std::string &name) {
  fs::path p = workDir() / "discs" / name;
  // Only the parent is created: the disc folder itself is left absent, for the build to make.
  fs::remove_all(p);
  fs::create_directories(p.parent_path());
  return p;
}

fs::path discFolder(const std::string &name) {
  fs::create_directories(workDir() / "discs");
  return workDir() / "discs" / name;
}

namespace {

// The ctest run this process belongs to: its parent's process number and start time (ctest
// starts every test itself); empty when the parent is no ctest.
std::string ctestRun() {
  const std::string parent = "/proc/" + std::to_string(getppid());
  // Reading comm of the parent process gives its command name; any name that does not start with
  // "ctest" means no shared run.
  if (slurp(parent + "/comm").rfind("ctest", 0) != 0)
    return {};
  const std::string stat = slurp(parent + "/stat");
  // The start time is field 22; the command name (field 2) may hold spaces, so count from
  // its closing parenthesis.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos)
    return {};
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  // Reads fields 3 to 22 after the parenthesis, so field ends on the start time; a shorter stat
  // leaves the last field that was read.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  // The start time tells apart two ctest runs that happen to get the same process number.
  return std::to_string(getppid()) + "-" + field;
}

// The result file of a shared build: the run, the exit status and the sizes of both outputs on
// the first line, then the outputs.
bool readSharedResult(const fs::path &file, const std::string &run, RunResult &r) {
  std::ifstream in(file, std::ios::binary);
  std::string stored;
  size_t outSize = 0, errSize = 0;
  // Rejects a file of another run, an unreadable first line or one not ended by a newline; the
  // outputs are then read by their exact sizes, so they may hold any bytes.
  if (!(in >> stored >> r.exitCode >> outSize >> errSize) || stored != run || in.get() != '\n')
    return false;
  r.out.resize(outSize);
  r.err.resize(errSize);
  return bool(in.read(r.out.data(), std::streamsize(outSize))) &&
         bool(in.read(r.err.data(), std::streamsize(errSize)));
}

void writeSharedResult(const fs::path &file, const std::string &run, const RunResult &r) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << run << ' ' << r.exitCode << ' ' << r.out.size() << ' ' << r.err.size() << '\n' << r.out << r.err;
}

} // namespace

RunResult sharedBuild(const fs::path &folder, const std::function<RunResult(const fs::path &folder)> &build) {
  fs::create_directories(folder.parent_path());
  const std::string run = ctestRun();
  if (run.empty()) {
    fs::remove_all(folder);
    return build(folder);
  }
  const fs::path lock = folder.string() + ".lock";
  const int fd = ::open(lock.c_str(), O_CREAT | O_RDWR, 0644);
  // LOCK_EX blocks until the process holding the lock lets go of it, so the first process builds
  // while the others wait. On failure the result keeps exitCode -1 and carries the message in err.
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
    RunResult failed;
    failed.err = "the lock file " + lock.string() + " cannot be taken";
    if (fd >= 0)
      ::close(fd);
    return failed;
  }
  const fs::path resultFile = folder.string() + ".result";
  RunResult r;
  // A missing result file, or one written by an earlier run, makes this process build; the result
  // is written before the unlock, so the waiting processes find it.
  if (!readSharedResult(resultFile, run, r)) {
    fs::remove_all(folder);
    r = build(folder);
    writeSharedResult(resultFile, run, r);
  }
  ::flock(fd, LOCK_UN);
  ::close(fd);
  return r;
}

std::string ffprobe(const fs::path &file, const std::string &entries, const std::string &select) {
  std::string cmd = "ffprobe -v error " + (select.empty() ? "" : "-select_streams " + select + " ") +
                    "-show_entries " + quote(entries) + " -of default=noprint_wrappers=1 " +
                    quote(file.string());
  return run(cmd).out;
}

double probeDuration(const fs::path &file) {
  std::string s = ffprobe(file, "format=duration");
  auto eq = s.find('=');
  // The duration is the number after the first '='; -1 when ffprobe printed no key=value line.
  return eq == std::string::npos ? -1 : std::atof(s.c_str() + eq + 1);
}

std::vector<uint8_t> readFile(const fs::path &file) {
  std::string s = slurp(file);
  return std::vector<uint8_t>(s.begin(), s.end());
}

void writeText(const fs::path &file, const std::string &text) {
  std::ofstream(file, std::ios::binary) << text;
}

bool anyIfo(const fs::path &dir) {
  if (!fs::is_directory(dir))
    return false;
  for (const auto &e : fs::recursive_directory_iterator(dir))
    if (e.path().extension() == ".IFO")
      return true;
  return false;
}

std::vector<uint8_t> titleVobBytes(const fs::path &videoTs, int vts) {
  std::vector<uint8_t> all;
  // Parts are numbered 1 to 9 and read in order; the first missing number ends the title.
  for (int i = 1; i <= 9; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "VTS_%02d_%d.VOB", vts, i);
    if (!fs::exists(videoTs / name))
      break;
    auto part = readFile(videoTs / name);
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

fs::path titleVob(const fs::path &disc, int vts) {
  std::string name = disc.filename().string();
  if (vts != 1)
    name.append("_").append(std::to_string(vts));
  // For example disc folder "a" and title set 2 give "a_2_title.vob" beside the folder; title set
  // 1 gives "a_title.vob".
  const fs::path vob = disc.parent_path() / name.append("_title.vob");
  auto bytes = titleVobBytes(disc / "VIDEO_TS", vts);
  std::ofstream(vob, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  return vob;
}

DvdPtr openDvd(const fs::path &discFolder) {
  return DvdPtr(DVDOpen(discFolder.c_str()));
}

double dvdTimeSeconds(const dvd_time_t &t) {
  auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 15); };
  // Both top bits of frame_u set select 29.97 fps, any other value 25; the low six bits hold the
  // BCD frame count. Example: 01:02:03 with frame_u 0x52 gives 3723 + 12/25 = 3723.48 s.
  double fps = (t.frame_u & 0xC0) == 0xC0 ? 30000.0 / 1001 : 25.0;
  return bcd(t.hour) * 3600 + bcd(t.minute) * 60 + bcd(t.second) + bcd(t.frame_u & 0x3F) / fps;
}

} // namespace disc
