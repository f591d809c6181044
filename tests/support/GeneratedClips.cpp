/*
 * Keeps a mutex-guarded registry that maps clip names to makers. Clip constructors fill it, and a
 * repeated name throws. clipPath copies the maker under the lock and then calls makeClip, which
 * does nothing when a non-empty file exists. Otherwise makeClip writes to a temporary name unique
 * to the process and thread, then renames it into place. makeAllClips snapshots the registry and
 * shares it among up to eight threads through an atomic counter.
 */
#include "support/GeneratedClips.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testclips {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::string, Maker> makers;
};

// A function-local static is built on first use, so Clip objects at namespace scope in any file
// can register whatever the order of static initialisation.
Registry &registry() {
  static Registry r;
  return r;
}

std::string quote(const std::string &s) {
  std::string q = "'";
  // Each quote becomes '\'' inside single quotes: it's turns into 'it'\''s'.
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Makes the clip unless it is there; a file of this process is renamed into place, so a
// reader never sees half a clip and two makers never write the same file.
std::string makeClip(const std::string &name, const Maker &maker) {
  const fs::path out = clipFolder() / name;
  std::error_code ec;
  // An existing but empty file does not count as made and is made again.
  if (fs::exists(out, ec) && fs::file_size(out, ec) > 0)
    return {};
  fs::create_directories(out.parent_path(), ec);
  const fs::path tmp = out.parent_path() / ("tmp-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())) +
                                            "-" + out.filename().string());
  std::string why = maker(tmp);
  // A maker that reports success but leaves no non-empty file counts as failed.
  if (why.empty() && !(fs::exists(tmp, ec) && fs::file_size(tmp, ec) > 0))
    why = "nothing was written";
  if (!why.empty()) {
    fs::remove(tmp, ec);
    return why;
  }
  fs::rename(tmp, out, ec);
  // A failed rename returns the error text, which callers treat as a failure.
  return ec ? ec.message() : std::string();
}

} // namespace

Clip::Clip(std::string name, std::string ffmpegArgs)
    : Clip(std::move(name), Maker([args = std::move(ffmpegArgs)](const fs::path &out) { return ffmpeg(args, out); })) {
}

Clip::Clip(std::string name, Maker maker) : m_name(std::move(name)) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  // Copies of a declared clip do not come here: a second declaration is a mistake.
  if (!r.makers.emplace(m_name, std::move(maker)).second)
    throw std::logic_error("two clips are declared as " + m_name);
}

fs::path Clip::path() const {
  return clipPath(m_name);
}

fs::path clipPath(const std::string &name) {
  Maker maker;
  {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.makers.find(name);
    if (it == r.makers.end())
      throw std::runtime_error("no clip is declared as " + name);
    // The maker is copied so the lock is released before the possibly slow ffmpeg run.
    maker = it->second;
  }
  const std::string why = makeClip(name, maker);
  if (!why.empty())
    throw std::runtime_error("the clip " + name + " cannot be made: " + why);
  return clipFolder() / name;
}

fs::path clipFolder() {
  return fs::path(VIDORRA_CLIP_DIR);
}

std::string ffmpeg(const std::string &args, const fs::path &out) {
  const fs::path err = fs::path(out.string() + ".err");
  const std::string cmd =
      "ffmpeg -nostdin -v error -y " + args + " " + quote(out.string()) + " </dev/null 2>" + quote(err.string());
  const int status = std::system(cmd.c_str());
  std::ifstream in(err);
  std::stringstream text;
  text << in.rdbuf();
  std::error_code ec;
  fs::remove(err, ec);
  if (status != 0)
    return "ffmpeg failed: " + text.str();
  return {};
}

bool makeAllClips() {
  std::vector<std::pair<std::string, Maker>> all;
  {
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    all.assign(r.makers.begin(), r.makers.end());
  }
  fs::create_directories(clipFolder());
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  std::mutex printMutex;
  auto worker = [&] {
    // fetch_add hands each index to exactly one worker; a worker stops once the counter passes the
    // end.
    for (size_t i; (i = next.fetch_add(1)) < all.size();) {
      const std::string why = makeClip(all[i].first, all[i].second);
      if (!why.empty()) {
        ok = false;
        std::lock_guard lock(printMutex);
        std::fprintf(stderr, "%s: %s\n", all[i].first.c_str(), why.c_str());
      }
    }
  };
  // hardware_concurrency may return 0; the clamp then still gives one thread.
  const unsigned jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> threads;
  for (unsigned j = 0; j < jobs; ++j)
    threads.emplace_back(worker);
  for (auto &t : threads)
    t.join();
  std::printf("%zu clips in %s\n", all.size(), clipFolder().c_str());
  return ok;
}

} // namespace testclips
