#pragma once

// Media clips for the input-side tests, generated with the ffmpeg command once per test run
// (the clip fixture of the program), and the helpers that read them back.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/LoggingObject.h"
#include "support/GeneratedClips.h"

#include <unistd.h>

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

// Pieces of the clip makers.
inline std::string video(const std::string &rate, const std::string &size, double seconds) {
  return "-f lavfi -i testsrc2=size=" + size + ":rate=" + rate + ":duration=" + std::to_string(seconds) + " ";
}
inline std::string tone(double seconds, int freq = 440) {
  return "-f lavfi -i sine=frequency=" + std::to_string(freq) + ":sample_rate=48000:duration=" +
         std::to_string(seconds) + " ";
}
inline const std::string kX264 = " -c:v libx264 -preset ultrafast -threads 1 -pix_fmt yuv420p ";

// ffmpeg with bit-exact output: empty, or why it failed.
inline std::string ffmpeg(const std::string &args, const fs::path &out) {
  return testclips::ffmpeg(args + " -fflags +bitexact", out);
}

// Copies `count` bytes from `from` of one file into another; empty, or why it failed.
inline std::string cut(const fs::path &src, const fs::path &dst, std::uintmax_t from, std::uintmax_t count) {
  std::ifstream in(src, std::ios::binary);
  in.seekg(std::streamoff(from));
  std::vector<char> data(count);
  in.read(data.data(), std::streamsize(count));
  std::ofstream out(dst, std::ios::binary);
  out.write(data.data(), in.gcount());
  return in.gcount() == std::streamsize(count) && out ? std::string() : "cannot cut " + src.string();
}

// Half-D1 pictures; the MPEG-2 one has the aspect code of every sequence header cleared, so it
// carries no sample aspect at all.
inline std::string halfD1(const fs::path &out, bool mpeg2) {
  std::string why =
      ffmpeg(video("25", "480x576", 1) + (mpeg2 ? "-c:v mpeg2video -q:v 4 -f mpeg2video" : "-c:v mpeg4 -q:v 4"), out);
  if (!why.empty() || !mpeg2)
    return why;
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
  return patched > 0 && f ? std::string() : "no sequence header to patch";
}

// Every clip of the input-side tests, made once per test run (support/GeneratedClips.h).
inline const std::vector<testclips::Clip> kClips = {
    // 25 fps, 16:9 square pixels, 3 s
    {"h264_aac.mkv", video("25", "320x180", 3) + tone(3) + kX264 + "-c:a aac -b:a 128k -ac 2 -fflags +bitexact"},
    // 23.976 fps, 4:3, 3 s
    {"h264_aac.mp4",
     video("24000/1001", "320x240", 3) + tone(3) + kX264 + "-c:a aac -b:a 128k -ac 2 -fflags +bitexact"},
    // 29.97 fps, 4:3, 4 s
    {"mpeg4_mp3.avi", video("30000/1001", "320x240", 4) + tone(4) +
                          "-c:v mpeg4 -q:v 5 -c:a libmp3lame -b:a 128k -ac 2 -fflags +bitexact"},
    // 25 fps PAL 16:9 anamorphic, AC-3 5.1, 3 s
    {"mpeg2_ac3.ts", video("25", "720x576", 3) + tone(3) +
                         "-c:v mpeg2video -b:v 3M -aspect 16:9 -c:a ac3 -b:a 448k -ac 6 -f mpegts -fflags +bitexact"},
    // Windows Media, 25 fps, 3 s
    {"wmv.asf", video("25", "320x240", 3) + tone(3) +
                    "-c:v wmv2 -b:v 500k -c:a wmav2 -b:a 128k -ac 2 -f asf -fflags +bitexact"},
    // one video, two audio tracks with languages
    {"two_audio.mkv", video("25", "320x240", 3) + tone(3, 440) + tone(3, 880) + "-map 0:v -map 1:a -map 2:a" +
                          kX264 +
                          "-c:a aac -b:a 96k -ac 2 -metadata:s:a:0 language=eng -metadata:s:a:1 language=fre "
                          "-fflags +bitexact"},
    // audio starts 1 s after the video
    {"late_audio.mkv",
     video("25", "320x180", 4) + "-itsoffset 1 " + tone(3) + kX264 + "-c:a aac -b:a 96k -ac 2 -fflags +bitexact"},
    // audio starts 6 s after the video
    {"very_late_audio.mkv",
     video("25", "320x180", 8) + "-itsoffset 6 " + tone(2) + kX264 + "-c:a aac -b:a 96k -ac 2 -fflags +bitexact"},
    // fragmented MP4: the first picture is stamped 0, the others on the grid of the sound's priming
    {"fragmented.mp4", video("25", "320x180", 2) + tone(2) + kX264 +
                           "-c:a aac -b:a 96k -ac 2 -movflags frag_keyframe+empty_moov -fflags +bitexact"},
    // cut at 1.48 s between key pictures (2 s apart) by copying: an edit list hides the pictures
    // from the key picture at 0 s on, and the sound before the cut
    {"edited.mp4", testclips::Maker([](const fs::path &out) {
       const fs::path whole = out.string() + ".whole.mp4";
       std::string why =
           ffmpeg(video("25", "320x180", 4) + tone(4) + kX264 + "-g 50 -c:a aac -b:a 96k -ac 2", whole);
       if (why.empty())
         why = ffmpeg("-ss 1.48 -i " + shellQuote(whole.string()) + " -c copy", out);
       std::error_code ec;
       fs::remove(whole, ec);
       return why;
     })},
    {"audio_only.m4a", tone(2) + "-c:a aac -b:a 96k -fflags +bitexact"},
    // a picture format that must be converted to 4:2:0
    {"yuv422.mkv", video("25", "320x240", 1) + "-c:v mpeg2video -pix_fmt yuv422p -q:v 4 -fflags +bitexact"},
    // MPEG-2/MP2 TS with a 30-second hole in its time stamps: two pieces one after the other
    {"hole.ts", testclips::Maker([](const fs::path &out) {
       const fs::path a = out.string() + ".a.ts", b = out.string() + ".b.ts";
       const std::string enc = "-c:v mpeg2video -b:v 1M -c:a mp2 -b:a 128k -ac 2 -f mpegts ";
       std::string why = ffmpeg(video("25", "320x240", 2) + tone(2) + enc, a);
       if (why.empty())
         why = ffmpeg(video("25", "320x240", 2) + tone(2) + enc + "-output_ts_offset 32", b);
       if (why.empty()) {
         std::ofstream o(out, std::ios::binary);
         o << std::ifstream(a, std::ios::binary).rdbuf() << std::ifstream(b, std::ios::binary).rdbuf();
         if (!o)
           why = "cannot join the pieces";
       }
       std::error_code ec;
       fs::remove(a, ec);
       fs::remove(b, ec);
       return why;
     })},
    // mpeg4_mp3.avi cut at a byte offset into two pieces, movie.avi and movie.avi.001
    {"split/movie.avi", testclips::Maker([](const fs::path &out) {
       const fs::path whole = testclips::clipPath("mpeg4_mp3.avi");
       const auto size = fs::file_size(whole);
       const auto first = size * 2 / 5 + 1234; // deliberately not on a chunk boundary
       const fs::path second = testclips::clipFolder() / "split" / "movie.avi.001";
       const fs::path secondTmp = out.string() + ".001";
       std::string why = cut(whole, secondTmp, first, size - first);
       std::error_code ec;
       if (why.empty())
         fs::rename(secondTmp, second, ec); // before the first piece, which marks the clip as made
       return why.empty() && !ec ? cut(whole, out, 0, first) : why + ec.message();
     })},
    // Matroska cut at 60 %: still opens
    {"truncated.mkv", testclips::Maker([](const fs::path &out) {
       const fs::path whole = testclips::clipPath("h264_aac.mkv");
       return cut(whole, out, 0, fs::file_size(whole) * 3 / 5);
     })},
    // MP4 with its index at the end, cut at 50 %: cannot open
    {"truncated.mp4", testclips::Maker([](const fs::path &out) {
       const fs::path whole = testclips::clipPath("h264_aac.mp4");
       return cut(whole, out, 0, fs::file_size(whole) / 2);
     })},
    {"mpeg2_480_noaspect.m2v", testclips::Maker([](const fs::path &out) { return halfD1(out, true); })},
    {"mpeg4_480.avi", testclips::Maker([](const fs::path &out) { return halfD1(out, false); })},
    // text, not media, with a media-like name
    {"notes.avi", testclips::Maker([](const fs::path &out) {
       std::ofstream f(out);
       for (int i = 0; i < 200; ++i)
         f << "This is a shopping list, line " << i << ", not a movie.\n";
       return f ? std::string() : std::string("cannot be written");
     })},
};

// Path of a named clip; "" when it cannot be made. "empty.avi" is an empty file (a clip is
// never empty, so it is written here, in a folder of this process removed when it ends).
inline std::string clip(const std::string &name) {
  if (name == "empty.avi") {
    struct EmptyFile {
      fs::path path = testclips::clipFolder() / ("empty-" + std::to_string(::getpid())) / "empty.avi";
      EmptyFile() {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).flush();
      }
      ~EmptyFile() {
        std::error_code ec;
        fs::remove_all(path.parent_path(), ec);
      }
    };
    static const EmptyFile empty;
    return empty.path.string();
  }
  try {
    return testclips::clipPath(name).string();
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s\n", e.what());
    return {};
  }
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
