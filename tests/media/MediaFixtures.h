#pragma once

// Media clips for the input-side tests, generated with the ffmpeg command into a private
// temporary folder on first use and removed when the test program ends.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/LoggingObject.h"

namespace fixtures {

namespace fs = std::filesystem;

inline std::string shellQuote(const std::string &s) {
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a command, returns its standard output ("" and ok=false on failure).
inline std::string run(const std::string &cmd, bool *ok = nullptr) {
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) {
    if (ok)
      *ok = false;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0)
    out.append(buf, n);
  const int rc = pclose(p);
  if (ok)
    *ok = rc == 0;
  return out;
}

class Clips {
public:
  static Clips &instance() {
    static Clips clips;
    return clips;
  }
  const fs::path &dir() const { return m_dir; }

  // Path of a named clip, generated on first use; "" when ffmpeg failed.
  std::string get(const std::string &name) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_made.find(name);
    if (it != m_made.end())
      return it->second;
    const std::string path = make(name);
    m_made[name] = path;
    return path;
  }

private:
  Clips() {
    std::string tmpl = (fs::temp_directory_path() / "vidorra-media-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    m_dir = mkdtemp(buf.data()) ? fs::path(buf.data()) : fs::temp_directory_path() / "vidorra-media";
    fs::create_directories(m_dir);
  }
  ~Clips() {
    std::error_code ec;
    fs::remove_all(m_dir, ec);
  }

  bool ffmpeg(const std::string &args, const fs::path &out) {
    bool ok = false;
    run("ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " -fflags +bitexact " +
            shellQuote(out.string()) + " 2>&1",
        &ok);
    return ok && fs::exists(out);
  }

  static std::string video(const std::string &rate, const std::string &size, double seconds) {
    return "-f lavfi -i testsrc2=size=" + size + ":rate=" + rate + ":duration=" + std::to_string(seconds) +
           " ";
  }
  static std::string tone(double seconds, int freq = 440) {
    return "-f lavfi -i sine=frequency=" + std::to_string(freq) +
           ":sample_rate=48000:duration=" + std::to_string(seconds) + " ";
  }

  static void cut(const fs::path &src, const fs::path &dst, std::uintmax_t from, std::uintmax_t count) {
    std::ifstream in(src, std::ios::binary);
    in.seekg(std::streamoff(from));
    std::vector<char> data(count);
    in.read(data.data(), std::streamsize(count));
    std::ofstream out(dst, std::ios::binary);
    out.write(data.data(), in.gcount());
  }

  std::string make(const std::string &name) {
    const std::string x264 = " -c:v libx264 -preset ultrafast -threads 1 -pix_fmt yuv420p ";
    fs::path out;
    bool ok = false;
    if (name == "h264_aac.mkv") { // 25 fps, 16:9 square pixels, 3 s
      out = m_dir / name;
      ok = ffmpeg(video("25", "320x180", 3) + tone(3) + x264 + "-c:a aac -b:a 128k -ac 2", out);
    } else if (name == "h264_aac.mp4") { // 23.976 fps, 4:3, 3 s
      out = m_dir / name;
      ok = ffmpeg(video("24000/1001", "320x240", 3) + tone(3) + x264 + "-c:a aac -b:a 128k -ac 2", out);
    } else if (name == "mpeg4_mp3.avi") { // 29.97 fps, 4:3, 4 s
      out = m_dir / name;
      ok = ffmpeg(video("30000/1001", "320x240", 4) + tone(4) +
                      "-c:v mpeg4 -q:v 5 -c:a libmp3lame -b:a 128k -ac 2",
                  out);
    } else if (name == "mpeg2_ac3.ts") { // 25 fps PAL 16:9 anamorphic, AC-3 5.1, 3 s
      out = m_dir / name;
      ok = ffmpeg(video("25", "720x576", 3) + tone(3) +
                      "-c:v mpeg2video -b:v 3M -aspect 16:9 -c:a ac3 -b:a 448k -ac 6 -f mpegts",
                  out);
    } else if (name == "wmv.asf") { // Windows Media, 25 fps, 3 s
      out = m_dir / name;
      ok = ffmpeg(
          video("25", "320x240", 3) + tone(3) + "-c:v wmv2 -b:v 500k -c:a wmav2 -b:a 128k -ac 2 -f asf", out);
    } else if (name == "two_audio.mkv") { // one video, two audio tracks with languages
      out = m_dir / name;
      ok = ffmpeg(video("25", "320x240", 3) + tone(3, 440) + tone(3, 880) + "-map 0:v -map 1:a -map 2:a" +
                      x264 +
                      "-c:a aac -b:a 96k -ac 2 -metadata:s:a:0 language=eng -metadata:s:a:1 language=fre",
                  out);
    } else if (name == "late_audio.mkv") { // audio starts 1 s after the video
      out = m_dir / name;
      ok = ffmpeg(video("25", "320x180", 4) + "-itsoffset 1 " + tone(3) + x264 + "-c:a aac -b:a 96k -ac 2",
                  out);
    } else if (name == "very_late_audio.mkv") { // audio starts 6 s after the video
      out = m_dir / name;
      ok = ffmpeg(video("25", "320x180", 8) + "-itsoffset 6 " + tone(2) + x264 + "-c:a aac -b:a 96k -ac 2",
                  out);
    } else if (name == "audio_only.m4a") {
      out = m_dir / name;
      ok = ffmpeg(tone(2) + "-c:a aac -b:a 96k", out);
    } else if (name == "yuv422.mkv") { // a picture format that must be converted to 4:2:0
      out = m_dir / name;
      ok = ffmpeg(video("25", "320x240", 1) + "-c:v mpeg2video -pix_fmt yuv422p -q:v 4", out);
    } else if (name == "hole.ts") { // MPEG-2/MP2 TS with a 30-second hole in its time stamps
      out = m_dir / name;
      const fs::path a = m_dir / "hole_a.ts", b = m_dir / "hole_b.ts";
      const std::string enc = "-c:v mpeg2video -b:v 1M -c:a mp2 -b:a 128k -ac 2 -f mpegts ";
      ok = ffmpeg(video("25", "320x240", 2) + tone(2) + enc, a) &&
           ffmpeg(video("25", "320x240", 2) + tone(2) + enc + "-output_ts_offset 32", b);
      if (ok)
        ok = run("cat " + shellQuote(a.string()) + " " + shellQuote(b.string()) + " > " +
                 shellQuote(out.string()) + " && echo done") == "done\n";
    } else if (name == "split/movie.avi") { // mpeg4_mp3.avi cut at a byte offset into two pieces
      const std::string whole = get("mpeg4_mp3.avi");
      if (whole.empty())
        return {};
      fs::create_directories(m_dir / "split");
      out = m_dir / name;
      const auto size = fs::file_size(whole);
      const auto first = size * 2 / 5 + 1234; // deliberately not on a chunk boundary
      cut(whole, out, 0, first);
      cut(whole, out.string() + ".001", first, size - first);
      ok = true;
    } else if (name == "truncated.mkv") { // Matroska cut at 60 %: still opens
      const std::string whole = get("h264_aac.mkv");
      out = m_dir / name;
      ok = !whole.empty();
      if (ok)
        cut(whole, out, 0, fs::file_size(whole) * 3 / 5);
    } else if (name == "truncated.mp4") { // MP4 with its index at the end, cut at 50 %: cannot open
      const std::string whole = get("h264_aac.mp4");
      out = m_dir / name;
      ok = !whole.empty();
      if (ok)
        cut(whole, out, 0, fs::file_size(whole) / 2);
    } else if (name == "mpeg2_480_noaspect.m2v" || name == "mpeg4_480.avi") {
      // Half-D1 pictures; the MPEG-2 one has the aspect code of every sequence header
      // cleared, so it carries no sample aspect at all.
      out = m_dir / name;
      const bool mpeg2 = name == "mpeg2_480_noaspect.m2v";
      ok = ffmpeg(video("25", "480x576", 1) +
                      (mpeg2 ? "-c:v mpeg2video -q:v 4 -f mpeg2video" : "-c:v mpeg4 -q:v 4"),
                  out);
      if (ok && mpeg2) {
        std::fstream f(out, std::ios::in | std::ios::out | std::ios::binary);
        std::vector<char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        int patched = 0;
        for (size_t i = 0; i + 8 < data.size(); ++i)
          if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && uint8_t(data[i + 3]) == 0xB3) {
            data[i + 7] = char(uint8_t(data[i + 7]) & 0x0F); // aspect_ratio_information = 0
            ++patched;
          }
        f.seekp(0);
        f.write(data.data(), std::streamsize(data.size()));
        ok = patched > 0 && bool(f);
      }
    } else if (name == "empty.avi") {
      out = m_dir / name;
      std::ofstream(out, std::ios::binary).flush();
      ok = true;
    } else if (name == "notes.avi") { // text, not media, with a media-like name
      out = m_dir / name;
      std::ofstream f(out);
      for (int i = 0; i < 200; ++i)
        f << "This is a shopping list, line " << i << ", not a movie.\n";
      ok = true;
    }
    return ok ? out.string() : std::string();
  }

  fs::path m_dir;
  std::recursive_mutex m_mutex;
  std::map<std::string, std::string> m_made;
};

inline std::string clip(const std::string &name) {
  return Clips::instance().get(name);
}

// ffprobe as the independent reader: one entry of -show_entries, as text.
inline std::string ffprobe(const std::string &file, const std::string &args) {
  std::string out =
      run("ffprobe -v error " + args + " -of default=noprint_wrappers=1:nokey=1 " + shellQuote(file));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

// Collects formatted log lines.
struct LogSink {
  std::vector<std::pair<TSeverity, std::string>> lines;
  TLogEvent hook() {
    return [this](const void *, TSeverity s, const std::string &fmt, const TLogArgs &args) {
      lines.emplace_back(s, FormatLogText(fmt, args));
    };
  }
  bool has(TSeverity s, const std::string &text) const {
    for (const auto &l : lines)
      if (l.first == s && l.second == text)
        return true;
    return false;
  }
  bool contains(const std::string &part) const {
    for (const auto &l : lines)
      if (l.second.find(part) != std::string::npos)
        return true;
    return false;
  }
  std::string all() const {
    std::string s;
    for (const auto &l : lines)
      s += std::string(SeverityName(l.first)) + ": " + l.second + "\n";
    return s;
  }
};

} // namespace fixtures
