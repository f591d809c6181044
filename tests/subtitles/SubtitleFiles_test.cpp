/*
 * Tests the subtitle file layer from reading to hand-out. A TSttFile opens SRT or IDX/SUB files by
 * extension and, when attached to a TSttFrameList, loads its frames into it and logs through
 * OnLog. CleanupTiming then splits overlaps into consecutive intervals, drops very short frames
 * and widens short gaps. TSttList gathers the files of one title and checks them in Prepare, and
 * NextPacket turns frames into sub-picture packets, drawing text frames through the renderer given
 * to SetTextRenderer. Results are checked through frame times and lines, log texts and severities,
 * and decoded packets.
 */
#include "subtitles/SubtitleFiles.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "SpuTestHelpers.h"

namespace {

using spu_test::tempDir;
using spu_test::writeFile;

struct LogEntry {
  TSeverity severity;
  std::string text;
};

// A file object attached to a frame list, with its log collected.
struct Fixture {
  TSttFrameList frames;
  // frames is declared first, so it is built before the file that holds its address and destroyed
  // after it.
  TSttFile file{&frames};
  std::vector<LogEntry> log;
  Fixture() {
    // Each entry is formatted as it arrives, so tests compare finished text.
    file.OnLog = [this](const void *, TSeverity s, const std::string &fmt, const TLogArgs &args) {
      log.push_back({s, FormatLogText(fmt, args)});
    };
  }
  int load(const std::filesystem::path &p) {
    file.Open(p.string());
    // LoadSrt returns the number of frames it read.
    return file.LoadSrt();
  }
  // A substring test, so callers can check part of a message.
  bool logged(const std::string &part) const {
    for (const auto &e : log)
      if (e.text.find(part) != std::string::npos)
        return true;
    return false;
  }
};

// Builds expected line lists from UTF-32 literals.
std::vector<std::u32string> lines(std::initializer_list<const char32_t *> l) {
  std::vector<std::u32string> out;
  for (auto *s : l)
    out.push_back(s);
  return out;
}

TEST(SttFileSrt, ReadsFramesWithTimesAndLines) {
  auto dir = tempDir("srt-basic");
  writeFile(dir / "a.srt", "1\r\n00:00:01,500 --> 00:00:03,000\r\nHello/nWorld\r\nsecond line\r\n\r\n"
                           "2\r\n00:01:00,000 --> 00:01:02,250\r\n<i>a/n/nb</i>\r\n\r\n"
                           "3\n01:00:00,001 --> 01:00:00,101\nlast");
  Fixture f;
  // The third cue has plain LF line ends and no final newline, and it is still read.
  EXPECT_EQ(f.load(dir / "a.srt"), 3);
  EXPECT_TRUE(f.file.Loaded());
  EXPECT_TRUE(f.file.Stream(0).Enabled);
  ASSERT_EQ(f.frames.Count(), 3);
  const TSttFrame *a = f.frames.Item(0), *b = f.frames.Item(1), *c = f.frames.Item(2);
  EXPECT_EQ(a->Start, 1500);
  EXPECT_EQ(a->Duration, 1500);
  // "/n" inside a text line breaks it, so "Hello/nWorld" becomes two lines and the next text line
  // becomes a third.
  EXPECT_EQ(a->Lines, lines({U"Hello", U"World", U"second line"}));
  // SRT frames carry the stream id ' ' and point back at the file that read them.
  EXPECT_EQ(a->StreamId, ' ');
  EXPECT_EQ(a->Owner, &f.file);
  EXPECT_EQ(b->Start, 60000);
  EXPECT_EQ(b->Duration, 2250);
  // Nothing after the empty line made by "/n/n" is kept, the closing </i> included.
  EXPECT_EQ(b->Lines, lines({U"<i>a"}));
  // 01:00:00,001 is 3600000 + 1 = 3600001 ms.
  EXPECT_EQ(c->Start, 3600001);
  EXPECT_EQ(c->Lines, lines({U"last"}));
  // A well-formed file logs information only.
  for (const auto &e : f.log)
    EXPECT_EQ(e.severity, EVT_INFO) << e.text;
  // Loaded once: a second call reads nothing more.
  EXPECT_EQ(f.file.LoadSrt(), 3);
  EXPECT_EQ(f.frames.Count(), 3);
  // Re-opened: loaded again, without the frames of the first reading.
  EXPECT_EQ(f.load(dir / "a.srt"), 3);
  EXPECT_EQ(f.frames.Count(), 3);
}

// Cues are known by their time lines: numbers that skip, go back or are missing lose no cue
// and are never drawn as text; a time line that cannot be read leaves out only its own cue.
TEST(SttFileSrt, CuesAreFoundByTheirTimeLines) {
  struct Cue {
    int64_t start, duration;
    std::vector<std::u32string> lines;
    bool operator==(const Cue &) const = default;
  };
  struct Case {
    const char *name;
    std::string text;
    std::vector<Cue> cues;
    std::vector<std::string> logged; // parts of warnings
  } cases[] = {
      {"gap",
       "1\n00:00:01,000 --> 00:00:02,000\none\n\n3\n00:00:03,000 --> 00:00:04,000\nthree\n\n"
       "4\n00:00:05,000 --> 00:00:06,000\nfour\n",
       {{1000, 1000, {U"one"}}, {3000, 1000, {U"three"}}, {5000, 1000, {U"four"}}},
       {"cue numbers jump from 1 to 3 at line 5"}},
      {"joined files",
       "1\n00:00:01,000 --> 00:00:02,000\na\n\n2\n00:00:03,000 --> 00:00:04,000\nb\n\n"
       "1\n00:10:01,000 --> 00:10:02,000\nc\n\n2\n00:10:03,000 --> 00:10:04,000\nd\n",
       {{1000, 1000, {U"a"}}, {3000, 1000, {U"b"}}, {601000, 1000, {U"c"}}, {603000, 1000, {U"d"}}},
       {"cue numbers go back from 2 to 1 at line 9"}},
      {"no numbers, no blank lines, numbers as text",
       "00:00:01,000 --> 00:00:02,000\nthe year\n1984\n\n00:00:03,000 --> 00:00:04,000\nnext\n"
       "7\n00:00:05,000 --> 00:00:06,000\nlast\n",
       {{1000, 1000, {U"the year", U"1984"}}, {3000, 1000, {U"next"}}, {5000, 1000, {U"last"}}},
       {}},
      {"zero start, first number 0, position after the time",
       "0\n00:00:00,000 --> 00:00:01,200 X1:40 X2:600 Y1:20 Y2:50\nfrom the start\n\n"
       "1\n00:00:02,000-->00:00:03,000\n  \nafter a blank line\n \n\n",
       {{0, 1200, {U"from the start"}}, {2000, 1000, {U"  ", U"after a blank line"}}},
       {}},
      {"cue without text",
       "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\ntext\n",
       {{3000, 1000, {U"text"}}},
       {}},
      {"unreadable time line",
       "1\n00:00:01,000 --> 00:00:0x,000\nlost\n\n2\n00:00:03,000 --> 00:00:04,000\nkept\n",
       {{3000, 1000, {U"kept"}}},
       {"line 2 is not a valid time line; its cue is left out"}},
  };
  // Among the cases, "1984" after a text line stays text because no time line follows it. Text
  // after the times on a time line is ignored, and the arrow needs no spaces. A time line followed
  // at once by a blank line gives no frame.
  auto dir = tempDir("srt-cues");
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / "a.srt", c.text);
    Fixture f;
    // load returns the number of cues kept.
    EXPECT_EQ(f.load(dir / "a.srt"), int(c.cues.size()));
    std::vector<Cue> got;
    for (int i = 0; i < f.frames.Count(); ++i)
      got.push_back({f.frames.Item(i)->Start, f.frames.Item(i)->Duration, f.frames.Item(i)->Lines});
    EXPECT_EQ(got, c.cues);
    int warnings = 0;
    for (const auto &e : f.log)
      warnings += e.severity >= EVT_WARNING;
    EXPECT_EQ(warnings, int(c.logged.size()));
    for (const auto &part : c.logged)
      EXPECT_TRUE(f.logged(part)) << part;
  }
}

// Many numbering breaks: the first ones each have a line, then one line counts them all.
TEST(SttFileSrt, NumberingBreaksAreCountedAfterTheFirstOnes) {
  std::string text;
  for (int i = 0; i < 30; ++i)
    text += std::to_string(i * 2 + 1) + "\n" + FormatSubtitleTime(i * 1000) + " --> " +
            FormatSubtitleTime(i * 1000 + 500) + "\ncue\n\n";
  auto dir = tempDir("srt-breaks");
  writeFile(dir / "a.srt", text);
  Fixture f;
  EXPECT_EQ(f.load(dir / "a.srt"), 30);
  // Thirty cues numbered 1, 3, 5 and so on make 29 breaks. Eleven warnings are expected in all,
  // and the summary line counts all 29.
  EXPECT_EQ(std::count_if(f.log.begin(), f.log.end(), [](const LogEntry &e) { return e.severity == EVT_WARNING; }),
            11);
  EXPECT_TRUE(f.logged("cue numbers skip or start again 29 times; every cue is kept"));
}

TEST(SrtTime, LenientForms) {
  struct Case {
    const char32_t *text;
    int64_t ms; // -1: not a time
  } cases[] = {
      {U"00:00:01,500", 1500},  {U"00:00:01.500", 1500}, {U"00:00:01,5", 1500},   {U"00:00:01,05", 1050},
      {U"00:00:01.5000", 1500}, {U"1:02:03,4", 3723400}, {U" 00:00:07 ", 7000},   {U"100:00:00,000", 360000000},
      {U"00:60:00,000", -1},    {U"00:00:60,000", -1},   {U"00:00:01,", -1},      {U"00:00:01,5x", -1},
      {U"00:01,500", -1},       {U"", -1},               {U"00:00:01;500", -1},
  };
  // The fraction is read as a decimal of a second, so ",5" is 500 ms, ",05" is 50 ms and ".5000"
  // is still 500 ms. "1:02:03,4" is 3600000 + 120000 + 3000 + 400 = 3723400. Minutes and seconds
  // must stay below 60 and hours may exceed 99. Surrounding spaces are trimmed, the fraction may
  // be left out together with its separator, and only ',' or '.' separate it.
  for (const auto &c : cases) {
    // ms starts at -1 and is only compared when the parse succeeds.
    int64_t ms = -1;
    bool ok = ParseSrtTime(c.text, ms);
    EXPECT_EQ(ok, c.ms >= 0) << std::string(c.text, c.text + std::char_traits<char32_t>::length(c.text));
    if (ok) {
      EXPECT_EQ(ms, c.ms);
    }
  }
}

TEST(SttFileSrt, TextEncodings) {
  auto dir = tempDir("srt-encodings");
  const std::string body = "1\r\n00:00:01,000 --> 00:00:02,000\r\n";
  const std::u32string expected = U"Grüße, Ελλάδα";
  const std::string russian1251 = "\xCF\xF0\xE8\xE2\xE5\xF2! \xCA\xE0\xEA \xE4\xE5\xEB\xE0? \xDD\xF2\xEE "
                                  "\xEF\xF0\xEE\xE2\xE5\xF0\xEA\xE0 \xF1\xF3\xE1\xF2\xE8\xF2\xF0\xEE\xE2.";
  const std::u32string russian = U"Привет! Как дела? Это проверка субтитров.";
  const std::string greek1253 = "\xCA\xE1\xEB\xE7\xEC\xDD\xF1\xE1 \xF3\xE1\xF2. \xD4\xE9 \xEA\xDC\xED\xE5\xF4\xE5 "
                                "\xF3\xDE\xEC\xE5\xF1\xE1;";
  const std::u32string greek = U"Καλημέρα σας. Τι κάνετε σήμερα;";
  const std::string russianKoi8 = "\xF0\xD2\xC9\xD7\xC5\xD4, \xCB\xC1\xCB \xC4\xC5\xCC\xC1? \xFC\xD4\xCF "
                                  "\xD0\xD2\xCF\xD7\xC5\xD2\xCB\xC1.";
  struct Case {
    const char *name;
    std::string bytes;
    int codePage;
    std::u32string text;
    const char *read; // how the log says the file was read
  } cases[] = {
      {"utf8bom.srt",
       "\xEF\xBB\xBF" + body +
           "Gr\xC3\xBC\xC3\x9F"
           "e, \xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",
       1251, expected, "read as UTF-8 (byte-order mark)"},
      {"utf8.srt",
       body + "Gr\xC3\xBC\xC3\x9F"
              "e, \xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",
       1251, expected, "read as UTF-8"},
      {"cp1252.srt",
       body + "Gr\xFC\xDF"
              "e",
       1252, U"Grüße", "read as CP1252 (code page setting)"},
      {"cp1251.srt", body + "\xCF\xF0\xE8\xE2\xE5\xF2", 1251, U"Привет", "read as CP1251 (code page setting)"},
      {"cp1253.srt", body + "\xC5\xEB\xEB\xDC\xE4\xE1", 1253, U"Ελλάδα", "read as CP1253 (code page setting)"},
      {"ascii.srt", body + "plain", 1251, U"plain", "read as ASCII"},
      // Automatic: the character set is detected; a chosen code page wins over detection.
      {"cp1251-auto.srt", body + russian1251, kAutomaticCodePage, russian, "(detected)"},
      {"cp1253-auto.srt", body + greek1253, kAutomaticCodePage, greek, "(detected)"},
      {"koi8-auto.srt", body + russianKoi8, kAutomaticCodePage, U"Привет, как дела? Это проверка.", "(detected)"},
      {"cp1251-as-1253.srt", body + "\xCF\xF0\xE8\xE2\xE5\xF2", 1253, U"Οπθβες", "CP1253 (code page setting)"},
      {"koi8-setting.srt", body + russianKoi8, 20866, U"Привет, как дела? Это проверка.", "KOI8-R (code page setting)"},
  };
  std::vector<int> readCodePages;
  // code_page is set before loading. A byte-order mark or valid UTF-8 wins over it, as the cases
  // set to 1251 show, and pure ASCII is reported as ASCII. Otherwise the setting decides, even a
  // wrong one as in the 1251-as-1253 case, or detection decides when the setting is
  // kAutomaticCodePage.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir / c.name, c.bytes);
    Fixture f;
    f.file.code_page = c.codePage;
    EXPECT_EQ(f.load(dir / c.name), 1);
    ASSERT_EQ(f.frames.Count(), 1);
    EXPECT_EQ(f.frames.Item(0)->Lines, std::vector<std::u32string>{c.text});
    EXPECT_TRUE(f.logged(c.read)) << (f.log.empty() ? std::string() : f.log.back().text);
    // TextCodePage is the code page the text was read in; the UTF-8 and ASCII cases give 0.
    readCodePages.push_back(f.file.TextCodePage());
  }
  // The code page each text was read in (what right-to-left layout goes by); the Greek text
  // is the same in ISO-8859-7, which the detector names.
  EXPECT_EQ(readCodePages, (std::vector<int>{0, 0, 1252, 1251, 1253, 0, 1251, 28597, 20866, 1253, 20866}));
  // A new file object detects: automatic is the default.
  EXPECT_EQ(TSttFile().code_page, kAutomaticCodePage);
  // UTF-16 with byte-order marks, both byte orders.
  std::u32string all = U"1\r\n00:00:01,000 --> 00:00:02,000\r\n" + expected + U" \U0001F600\r\n";
  // The same text is written as UTF-16 in both byte orders behind their byte-order marks. U+1F600
  // needs a surrogate pair: 0x1F600 - 0x10000 = 0xF600, which gives 0xD800 + 0x3D = 0xD83D and
  // 0xDC00 + 0x200 = 0xDE00.
  for (bool big : {false, true}) {
    std::string bytes = big ? "\xFE\xFF" : "\xFF\xFE";
    auto unit = [&](uint16_t u) {
      // Big-endian puts the high byte first.
      bytes += big ? char(u >> 8) : char(u & 255);
      bytes += big ? char(u & 255) : char(u >> 8);
    };
    for (char32_t ch : all) {
      if (ch >= 0x10000) {
        unit(uint16_t(0xD800 + ((ch - 0x10000) >> 10)));
        unit(uint16_t(0xDC00 + ((ch - 0x10000) & 0x3FF)));
      } else
        unit(uint16_t(ch));
    }
    writeFile(dir / "utf16.srt", bytes);
    Fixture f;
    EXPECT_EQ(f.load(dir / "utf16.srt"), 1);
    ASSERT_EQ(f.frames.Count(), 1);
    // The CRLF is removed and the surrogate pair is joined back into one character.
    EXPECT_EQ(f.frames.Item(0)->Lines, std::vector<std::u32string>{expected + U" \U0001F600"});
  }
}

TEST(SttFileSrt, BadInputIsLoggedNotFatal) {
  auto dir = tempDir("srt-bad");
  // The explicit length 35 keeps the NUL and the two control bytes after the time line, which
  // reading the literal as a C string would cut off.
  writeFile(dir / "binary.srt", std::string("1\n00:00:01,000 --> 00:00:02,000\n\0\x01\x02", 35));
  // A directory named like an SRT file reaches the not-a-regular-file path.
  std::filesystem::create_directories(dir / "folder.srt");
  writeFile(dir / "garbage.srt", "1\nthis is not a time\nhello\n");
  writeFile(dir / "empty.srt", "\n\n");
  struct Case {
    std::filesystem::path path;
    int result;
    std::string message;
  } cases[] = {
      {dir / "missing.srt", 0, "subtitle file loading error: ["},
      {dir / "folder.srt", 0, "not a regular file"},
      {dir / "binary.srt", 0, "not a text file"},
      {dir / "garbage.srt", 0, "line 2 is not a valid time line"},
      {dir / "garbage.srt", 0, "no subtitles found in " + (dir / "garbage.srt").string()},
      {dir / "empty.srt", 0, "no subtitles found in " + (dir / "empty.srt").string()},
  };
  for (const auto &c : cases) {
    // garbage.srt appears twice, so each of its two messages is checked in its own run.
    Fixture f;
    EXPECT_EQ(f.load(c.path), c.result) << c.path;
    EXPECT_EQ(f.frames.Count(), 0);
    EXPECT_TRUE(f.logged(c.message)) << c.path;
    for (const auto &e : f.log) {
      if (e.text.find(c.message) != std::string::npos) {
        // Every entry that carries the expected message is at least a warning.
        EXPECT_GE(e.severity, EVT_WARNING);
      }
    }
    EXPECT_FALSE(f.file.LoadError().empty()); // what the command line shows
  }
}

TEST(SttFileSrt, ManyFramesAndVeryLongLines) {
  auto dir = tempDir("srt-large");
  std::string s;
  for (int i = 1; i <= 10000; ++i) {
    // Cues start one second apart and last 800 ms, so 200 ms gaps separate them.
    int64_t ms = int64_t(i) * 1000;
    s += std::to_string(i) + "\n" + FormatSubtitleTime(ms) + " --> " + FormatSubtitleTime(ms + 800) +
         "\nline " + std::to_string(i) + "\n\n";
  }
  writeFile(dir / "many.srt", s);
  Fixture f;
  EXPECT_EQ(f.load(dir / "many.srt"), 10000);
  ASSERT_EQ(f.frames.Count(), 10000);
  // Cue 10000 starts at 10000 * 1000 ms.
  EXPECT_EQ(f.frames.Item(9999)->Start, 10000000);
  // With no overlaps, no short frames and 200 ms gaps, timing needs no change.
  EXPECT_EQ(f.file.CleanupTiming(), 0);

  // The 20000 x's run far past the line length before "/n": the first line is cut to 1024
  // characters, and the text after the break is still read.
  writeFile(dir / "long.srt", "1\n00:00:01,000 --> 00:00:02,000\n" + std::string(20000, 'x') + "/n" +
                                  std::string(10, 'y') + "\n");
  Fixture g;
  EXPECT_EQ(g.load(dir / "long.srt"), 1);
  ASSERT_EQ(g.frames.Count(), 1);
  EXPECT_EQ(g.frames.Item(0)->Lines,
            (std::vector<std::u32string>{std::u32string(1024, U'x'), U"yyyyyyyyyy"}));
}

TEST(SttFile, OpenByExtensionAndCounting) {
  auto dir = tempDir("open");
  writeFile(dir / "a.srt", "1\n00:00:01,000 --> 00:00:02,000\nx\n\n2\n00:00:03,000 --> 00:00:04,000\ny\n");
  writeFile(dir / "empty.srt", "");
  writeFile(dir / "M.IDX", "timestamp: 00:00:01:000, filepos: 000000000\n");
  writeFile(dir / "M.SUB", "");
  TSttFile counter; // not attached: loads at once and only counts
  counter.Open((dir / "a.srt").string());
  EXPECT_EQ(counter.Kind(), TSttFile::sk_srt);
  // FoundCount is the number of cues found, two here.
  EXPECT_EQ(counter.FoundCount(), 2);
  counter.Open((dir / "empty.srt").string());
  // A file with no subtitles opens as sk_none.
  EXPECT_EQ(counter.Kind(), TSttFile::sk_none);
  counter.Open((dir / "M.IDX").string());
  EXPECT_EQ(counter.Kind(), TSttFile::sk_subidx);
  // FileName reports the .SUB beside the index, in the index's own upper case.
  EXPECT_EQ(counter.FileName(), (dir / "M.SUB").string());
  EXPECT_EQ(counter.FoundCount(), 1);
  // An unknown extension opens as sk_none.
  counter.Open((dir / "movie.avi").string());
  EXPECT_EQ(counter.Kind(), TSttFile::sk_none);

  TSttFile other;
  other.Open((dir / "a.srt").string());
  other.Font.Name = "DejaVu Sans";
  other.code_page = 1251;
  other.line_break = 30;
  other.Relative_position = 50;
  // "10" leaves stream 0 in and excludes stream 1, as checked below.
  other.SetDiscardStreams("10");
  TSttFrameList frames;
  TSttFile copy(&frames);
  // CopySettings carries the kind, font, code page, line break, position and discarded streams,
  // but the copy is not loaded.
  copy.CopySettings(other);
  EXPECT_EQ(copy.Kind(), TSttFile::sk_srt);
  EXPECT_FALSE(copy.Loaded()); // attached copies load when the title is prepared
  EXPECT_EQ(copy.Font.Name, "DejaVu Sans");
  EXPECT_EQ(copy.code_page, 1251);
  EXPECT_EQ(copy.line_break, 30);
  EXPECT_EQ(copy.Relative_position, 50);
  EXPECT_FALSE(copy.Stream(0).Excluded);
  EXPECT_TRUE(copy.Stream(1).Excluded);
}

TEST(SttFrameList, SortedInsertLaterEqualStartFirst) {
  TSttFrameList l;
  auto add = [&](int64_t start, int64_t tag) {
    auto f = std::make_unique<TSttFrame>();
    f->Start = start;
    f->FilePos = tag;
    // FilePos serves only as a tag to see the order.
    l.Add(std::move(f));
  };
  add(500, 1);
  add(100, 2);
  add(500, 3);
  add(900, 4);
  add(100, 5);
  std::vector<int64_t> order;
  for (int i = 0; i < l.Count(); ++i)
    order.push_back(l.Item(i)->FilePos);
  // Frames are kept by start, and a frame added later goes before earlier ones with the same
  // start: the starts of 100 give 5 before 2, and the starts of 500 give 3 before 1.
  EXPECT_EQ(order, (std::vector<int64_t>{5, 2, 3, 1, 4}));
}

// Frames as (start, duration) in ms; the result after clean-up.
struct TimingCase {
  std::vector<std::pair<int64_t, int64_t>> in, out;
  // changes is the count CleanupTiming returns.
  int changes;
};

TEST(SttFile, TimingCleanUp) {
  // Worked from the cases: a frame ending at 3000 before one starting at 3020 is ended at 2970,
  // leaving 50 ms, and a 30 ms frame is removed while a 31 ms one is kept. Frames at 0-1000,
  // 500-1500 and 600-1600 become intervals cut at every start and end (0, 500, 600, 1000, 1500,
  // 1600), and the group counts as one change.
  const TimingCase cases[] = {
      {{{1000, 2000}, {3020, 1980}, {8000, 1000}}, {{1000, 1970}, {3020, 1980}, {8000, 1000}}, 1},
      {{{1000, 2000}, {3020, 1980}}, {{1000, 2000}, {3020, 1980}}, 0},
      {{{0, 1000}, {2000, 30}, {4000, 1000}}, {{0, 1000}, {4000, 1000}}, 1},
      {{{0, 1000}, {2000, 31}, {4000, 1000}}, {{0, 1000}, {2000, 31}, {4000, 1000}}, 0},
      // First and last are never removed; the last gap is not checked.
      {{{0, 10}, {100, 10}, {200, 10}}, {{0, 10}, {200, 10}}, 1},
      // Overlapping frames are shown together in intervals that follow each other without
      // a gap; equal starts make one frame.
      {{{0, 1000}, {500, 1000}, {600, 1000}},
       {{0, 500}, {500, 100}, {600, 400}, {1000, 500}, {1500, 100}},
       1},
      {{{0, 1000}, {0, 1000}, {5000, 1000}}, {{0, 1000}, {5000, 1000}}, 1},
      // The gap is still left after a group, before a frame that touches it.
      {{{0, 1000}, {500, 1000}, {1500, 1000}, {9000, 1000}},
       {{0, 500}, {500, 500}, {1000, 450}, {1500, 1000}, {9000, 1000}},
       2},
  };
  for (const auto &c : cases) {
    // A fresh directory and Fixture for each case.
    auto dir = tempDir("timing");
    std::string s;
    int i = 1;
    for (auto [start, dur] : c.in) {
      s += std::to_string(i) + "\n" + FormatSubtitleTime(start) + " --> " + FormatSubtitleTime(start + dur) +
           "\ntext " + std::to_string(i) + "\n\n";
      ++i;
    }
    writeFile(dir / "t.srt", s);
    Fixture f;
    f.load(dir / "t.srt");
    // Cleaning runs on the frames just loaded and reports how many changes it made.
    EXPECT_EQ(f.file.CleanupTiming(), c.changes);
    std::vector<std::pair<int64_t, int64_t>> got;
    for (int k = 0; k < f.frames.Count(); ++k)
      got.push_back({f.frames.Item(k)->Start, f.frames.Item(k)->Duration});
    EXPECT_EQ(got, c.out);
  }
  auto dir = tempDir("timing-msg");
  writeFile(dir / "t.srt", "1\n00:00:00,000 --> 00:00:01,000\na\n\n2\n00:00:02,000 --> 00:00:02,030\nb\n\n"
                           "3\n00:00:02,500 --> 00:00:04,000\nc\n\n4\n00:00:05,000 --> 00:00:06,000\nd\n");
  Fixture f;
  f.load(dir / "t.srt");
  f.file.CleanupTiming();
  // The 30 ms frame is the second one read, which the message numbers as #2.
  EXPECT_TRUE(f.logged("Subtitle frame #2 (stream 0) deleted as its duration is inferior to 30 ms"));
}

TEST(SttFileIdx, ReadsKeywords) {
  auto dir = tempDir("idx");
  writeFile(dir / "m.sub", std::string(4096, '\0'));
  writeFile(
      dir / "m.idx",
      "# VobSub index file, v7 (do not modify this line!)\n"
      "size: 720x576\n"
      "org: 0, 0\n"
      "scale: 90%, 110%\n"
      "palette: 000000, ffffff, ff0000, 00ff00, 0000ff, 808080, 101010, 202020, 303030, 404040, 505050, "
      "606060, 707070, 909090, a0a0a0, 123456\n"
      "id: en, index: 0\n"
      "timestamp: 00:01:02:500, filepos: 00000A800\n"
      "timestamp: 00:00:01:000, filepos: 000000000\n"
      "  id: de, index: 3  \n"
      "timestamp: 00:00:02:000, filepos: 000000800\n"
      "timestamp: 00:00:03:000, filepos: zz\n"
      "timestamp: 00:00:0x:000, filepos: 000001000\n"
      "unknown: line\n");
  Fixture f;
  f.file.Open((dir / "m.idx").string());
  // Of five timestamp lines, the one with filepos "zz" and the one with the bad time are rejected
  // and logged by their line, leaving three frames. The unknown keyword at the end adds no frame.
  EXPECT_EQ(f.file.LoadIdx(), 3);
  EXPECT_EQ(f.file.IdxWidth(), 720);
  EXPECT_EQ(f.file.IdxHeight(), 576);
  // Scale values are percentages with the '%' dropped.
  EXPECT_EQ(f.file.ScaleX(), 90);
  EXPECT_EQ(f.file.ScaleY(), 110);
  ASSERT_TRUE(f.file.HasCustomPalette());
  // Palette entries are stored with red in the low byte: "ff0000" gives 0x0000FF and "123456"
  // gives 0x563412.
  EXPECT_EQ(f.file.CustomPalette()[2], 0x0000FFu); // red in the low byte
  EXPECT_EQ(f.file.CustomPalette()[4], 0xFF0000u);
  EXPECT_EQ(f.file.CustomPalette()[15], 0x563412u);
  EXPECT_TRUE(f.file.Stream(0).Enabled);
  // Each id line enables the stream of its index, and surrounding spaces do not stop the line from
  // being read.
  EXPECT_TRUE(f.file.Stream(3).Enabled);
  EXPECT_FALSE(f.file.Stream(1).Enabled);
  EXPECT_EQ(f.file.Stream(3).Language, "de");
  EXPECT_EQ(f.file.EnabledStreamCount(), 2);
  ASSERT_EQ(f.frames.Count(), 3);
  // Frames are ordered by start, so the first timestamp in the file, 00:01:02:500 = 62500 ms,
  // comes last with its filepos 0xA800.
  EXPECT_EQ(f.frames.Item(2)->Start, 62500);
  EXPECT_EQ(f.frames.Item(2)->FilePos, 0xA800);
  // The middle frame belongs to index 3 and carries 0x23 as its stream id.
  EXPECT_EQ(f.frames.Item(1)->StreamId, char(0x23));
  // Index entries give no duration.
  EXPECT_EQ(f.frames.Item(1)->Duration, 0);
  EXPECT_TRUE(f.logged("line 11 not understood"));
  EXPECT_TRUE(f.logged("line 12 not understood"));
}

TEST(SttFileIdx, MissingHalfOfThePair) {
  auto dir = tempDir("idx-missing");
  writeFile(dir / "only.idx", "timestamp: 00:00:01:000, filepos: 000000000\n");
  Fixture f;
  f.file.Open((dir / "only.idx").string());
  EXPECT_EQ(f.file.LoadIdx(), 0);
  EXPECT_EQ(f.frames.Count(), 0);
  ASSERT_EQ(f.log.size(), 1u);
  EXPECT_EQ(f.log[0].severity, EVT_ERROR);
  // The error names the file without its extension.
  EXPECT_EQ(f.log[0].text, "subtitle file (" + (dir / "only").string() + ".sub or .idx) is missing");
  // A title with this file cannot be prepared.
  TSttList list;
  list.AddFile()->Open((dir / "only.idx").string());
  // Prepare fails for a list that holds this file.
  EXPECT_FALSE(list.Prepare());
}

TEST(SttFileIdx, SizeLineForms) {
  struct Case {
    const char *line;
    int w, h;
  } cases[] = {
      {"size: 720x480", 720, 480}, {"size: x576", 0, 0}, {"size: 720", 0, 0}, {"size: 720x5761", 720, 576}};
  // Both numbers are needed for a size, and a height with extra digits is read as 576.
  for (const auto &c : cases) {
    auto dir = tempDir("idx-size");
    writeFile(dir / "s.sub", "");
    writeFile(dir / "s.idx", std::string(c.line) + "\n");
    TSttFrameList frames;
    TSttFile file(&frames);
    file.Open((dir / "s.idx").string());
    file.LoadIdx();
    EXPECT_EQ(file.IdxWidth(), c.w) << c.line;
    EXPECT_EQ(file.IdxHeight(), c.h) << c.line;
  }
}

TEST(SttList, PrepareChecksHeightsAndStandard) {
  auto dir = tempDir("list");
  writeFile(dir / "a.sub", "");
  writeFile(dir / "a.idx", "size: 720x576\n");
  writeFile(dir / "b.sub", "");
  writeFile(dir / "b.idx", "size: 720x480\n");
  writeFile(dir / "c.srt", "1\n00:00:01,000 --> 00:00:02,000\nx\n");
  TSttList list;
  bool pal = true;
  list.AddFile()->Open((dir / "c.srt").string());
  // With only an SRT file, no standard is required.
  EXPECT_FALSE(list.PalStandardRequired(pal));
  list.AddFile()->Open((dir / "b.idx").string());
  EXPECT_TRUE(list.Prepare());
  // A 480-line index requires one and sets pal to false.
  EXPECT_TRUE(list.PalStandardRequired(pal));
  EXPECT_FALSE(pal);
  // Opening the .sub half works too, and its 576 lines clash with the 480 ones.
  list.AddFile()->Open((dir / "a.sub").string());
  EXPECT_FALSE(list.Prepare()); // heights differ
}

// A renderer that draws rows of alternating codes (each row at its 180-byte limit).
TSttTextRenderer noisyRows(int first, int count, int *calls = nullptr) {
  // Codes 1 and 2 alternate across all 720 columns of each row from first on. The renderer counts
  // calls when given a counter and adds red to the title palette.
  return [=](const TSttFile &, const TSttFrame &, bool isPal, TDVDPalette &palette, TSubPictureBitmap &b) {
    if (calls)
      ++*calls;
    b.X = 0;
    b.Y = 2;
    b.Width = b.Stride = 720;
    b.Height = isPal ? 572 : 476;
    b.Pixels.assign(size_t(b.Width * b.Height), 0);
    for (int y = first; y < first + count && y < b.Height; ++y)
      for (int x = 0; x < 720; ++x)
        b.Pixels[size_t(y * 720 + x)] = uint8_t(1 + (x & 1));
    b.Colours = {0xFF000000, 0x0000FF, 0xFFFFFF, 0};
    palette.Add(0x0000FF);
    return true;
  };
}

TEST(SttList, HandsOutTextFramesWithTimesAndStreamNumbers) {
  auto dir = tempDir("list-text");
  writeFile(dir / "a.srt",
            "1\n00:00:01,000 --> 00:00:03,000\none\n\n2\n00:00:04,000 --> 00:00:04,500\ntwo\n");
  TDVDPalette palette;
  // Entries 0 and 1 are taken first, so the renderer's colour goes in as entry 2.
  palette.Add(0);
  palette.Add(0xFFFFFF);
  TSttList list(&palette);
  int calls = 0;
  list.SetTextRenderer(noisyRows(100, 4, &calls));
  TSttFile *f = list.AddFile();
  f->Open((dir / "a.srt").string());
  f->Stream(0).TimeOffset = 900;
  f->Stream(0).StartOffset = 450;
  f->Stream(0).SubpictureNumber = 3;
  ASSERT_TRUE(list.Prepare());
  // Times are in 90 kHz ticks: 1000 ms gives 90000, and both offsets are added as ticks, 90000 +
  // 900 + 450 = 91350.
  EXPECT_EQ(list.NextTime(), 90000 + 900 + 450);
  TSttPacket p;
  int n = list.NextPacket(p, false);
  ASSERT_GT(n, 0);
  EXPECT_EQ(p.Pts, 90000 + 900 + 450);
  EXPECT_EQ(p.Dts, p.Pts);
  // 2000 ms lasts 2000 * 90 = 180000 ticks.
  EXPECT_EQ(p.Duration, 2000 * 90);
  EXPECT_EQ(p.StreamNumber, 3);
  // The packet is decoded back to check its control data.
  auto d = spu_test::decode(std::vector<uint8_t>(p.Data, p.Data + p.Size));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.stopDelay, TSPUH::StopDelay(2000, false));
  // With false as the second argument, the bitmap has 476 rows from Y = 2, so the area ends at 2 +
  // 476 - 1 = 477.
  EXPECT_EQ(d.y2, 2 + 476 - 1);
  EXPECT_EQ(d.colour[1], 2); // red was added to the title palette as entry 2
  EXPECT_EQ(d.colour[2], 1);
  f->Stream(0).StartOffset = -450; // a negative start offset is not applied
  // Only the time offset is applied: 4000 * 90 + 900 = 360900.
  EXPECT_EQ(list.NextTime(), 4000 * 90 + 900);
  ASSERT_GT(list.NextPacket(p, false), 0);
  EXPECT_EQ(p.Duration, 500 * 90);
  EXPECT_EQ(list.NextPacket(p, false), -1);
  EXPECT_EQ(list.NextTime(), INT64_MAX);
  // The renderer ran once per frame.
  EXPECT_EQ(calls, 2);
}

TEST(SttList, OversizedTextFramesAreCroppedOrDropped) {
  auto dir = tempDir("list-oversized");
  writeFile(dir / "a.srt", "1\n00:01:01,000 --> 00:01:03,000\nx\n");
  // 295 full rows: too large with the blank rows, small enough without them.
  {
    TSttList list;
    list.SetTextRenderer(noisyRows(100, 295));
    list.AddFile()->Open((dir / "a.srt").string());
    ASSERT_TRUE(list.Prepare());
    TSttPacket p;
    int n = list.NextPacket(p, true);
    ASSERT_GT(n, 0);
    EXPECT_LE(n, kMaxSpuSize);
    auto d = spu_test::decode(std::vector<uint8_t>(p.Data, p.Data + p.Size));
    ASSERT_TRUE(d.ok) << d.error;
    // Blank rows are cropped: the drawn rows 100 to 394 sit at 102 to 396 after Y = 2.
    EXPECT_EQ(d.y1, 2 + 100);
    EXPECT_EQ(d.y2, 2 + 100 + 294);
  }
  // 400 full rows: dropped with a warning naming the time.
  {
    TSttList list;
    std::vector<std::string> log;
    list.OnLog = [&](const void *, TSeverity s, const std::string &fmt, const TLogArgs &a) {
      if (s == EVT_INFO)
        return; // how the file was read
      EXPECT_EQ(s, EVT_WARNING);
      log.push_back(FormatLogText(fmt, a));
    };
    list.SetTextRenderer(noisyRows(100, 400));
    list.AddFile()->Open((dir / "a.srt").string());
    ASSERT_TRUE(list.Prepare());
    TSttPacket p;
    // A dropped frame gives 0, and the list is empty after it.
    EXPECT_EQ(list.NextPacket(p, true), 0);
    EXPECT_EQ(list.NextPacket(p, true), -1);
    ASSERT_EQ(log.size(), 1u);
    // The time in the warning is the frame's start, 00:01:01,000.
    EXPECT_EQ(log[0], "Subtitle frame at 00:01:01,000 dropped: its sub-picture would exceed 53220 bytes");
  }
}

TEST(SttList, TextFramesWithoutRendererOrStreamGiveNothing) {
  auto dir = tempDir("list-norenderer");
  writeFile(dir / "a.srt",
            "1\n00:00:01,000 --> 00:00:03,000\none\n\n2\n00:00:04,000 --> 00:00:05,000\ntwo\n");
  TSttList list;
  std::vector<std::string> log;
  list.OnLog = [&](const void *, TSeverity s, const std::string &fmt, const TLogArgs &a) {
    if (s != EVT_INFO)
      log.push_back(FormatLogText(fmt, a));
  };
  list.AddFile()->Open((dir / "a.srt").string());
  ASSERT_TRUE(list.Prepare());
  TSttPacket p;
  // Without a renderer each text frame gives 0, the warning is logged once, and -1 follows.
  EXPECT_EQ(list.NextPacket(p, true), 0);
  EXPECT_EQ(list.NextPacket(p, true), 0);
  EXPECT_EQ(list.NextPacket(p, true), -1);
  EXPECT_EQ(log.size(), 1u); // reported once

  TSttList excluded;
  excluded.SetTextRenderer(noisyRows(0, 1));
  TSttFile *f = excluded.AddFile();
  f->Open((dir / "a.srt").string());
  // "1" excludes stream 0, the only stream of an SRT file, so its frame gives nothing.
  f->SetDiscardStreams("1");
  ASSERT_TRUE(excluded.Prepare());
  EXPECT_EQ(excluded.NextPacket(p, true), 0);
}

} // namespace
