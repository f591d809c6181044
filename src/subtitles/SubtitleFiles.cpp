#include "subtitles/SubtitleFiles.h"

#include "base/TextEncoding.h"
#include "subtitles/BitmapSubtitle.h"
#include "subtitles/SrtTagParser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

namespace fs = std::filesystem;

namespace {
// Subtitle files larger than this are not subtitles.
constexpr uintmax_t kMaxTextFileSize = 64u << 20;
// Longest piece of one SRT text line.
constexpr size_t kMaxPieceLength = 1024;
// Malformed lines reported per file before the rest are only counted.
constexpr int kMaxLineWarnings = 10;

std::string lowerExtension(const std::string &name) {
  std::string ext = fs::path(name).extension().string();
  for (char &c : ext)
    c = char(std::tolower(uint8_t(c)));
  return ext;
}

// The sibling with another extension: lower case, upper case, else lower case.
std::string sibling(const std::string &name, const std::string &lowerExt) {
  fs::path p(name);
  std::string upper = lowerExt;
  for (char &c : upper)
    c = char(std::toupper(uint8_t(c)));
  fs::path a = fs::path(p).replace_extension(lowerExt), b = fs::path(p).replace_extension(upper);
  std::error_code ec;
  if (!fs::exists(a, ec) && fs::exists(b, ec))
    return b.string();
  return a.string();
}

// Two letters of the user's language, "en" when the locale names none.
std::string localeLanguage() {
  for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *v = std::getenv(var);
    if (v && std::strlen(v) >= 2 && std::islower(uint8_t(v[0])) && std::islower(uint8_t(v[1])))
      return std::string(v, 2);
  }
  return "en";
}

bool isBlankLine(const std::u32string &s) {
  return std::all_of(s.begin(), s.end(), [](char32_t c) { return c <= U' '; });
}

std::u32string trimmedText(const std::u32string &s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] <= U' ')
    ++b;
  while (e > b && s[e - 1] <= U' ')
    --e;
  return s.substr(b, e - b);
}

// The line's number: true for a line that holds only digits (and blanks around them).
bool numberLine(const std::u32string &line, int64_t &value) {
  std::u32string t = trimmedText(line);
  if (t.empty() || t.size() > 9)
    return false;
  int64_t v = 0;
  for (char32_t c : t) {
    if (c < U'0' || c > U'9')
      return false;
    v = v * 10 + int64_t(c - U'0');
  }
  value = v;
  return true;
}

// A side of a time line that is meant as a time: digits and separators only.
bool timeLike(const std::u32string &side) {
  return !side.empty() && std::all_of(side.begin(), side.end(), [](char32_t c) {
    return (c >= U'0' && c <= U'9') || c == U':' || c == U',' || c == U'.' || c == U' ';
  });
}

enum class TimeLine { none, good, broken };

// A time line "hh:mm:ss,zzz --> hh:mm:ss,zzz": the two sides of the arrow, each a time;
// what follows the end time after a blank (a position some files give) is ignored. Broken:
// a line with the arrow and a time-like side that does not read as a time.
TimeLine parseTimeLine(const std::u32string &line, int64_t &start, int64_t &end) {
  size_t arrow = line.find(U"-->");
  if (arrow == std::u32string::npos)
    return TimeLine::none;
  std::u32string left = trimmedText(line.substr(0, arrow));
  std::u32string right = trimmedText(line.substr(arrow + 3));
  size_t blank = right.find_first_of(U" \t");
  if (blank != std::u32string::npos)
    right.resize(blank);
  if (ParseSrtTime(left, start) && ParseSrtTime(right, end))
    return TimeLine::good;
  return timeLike(left) || timeLike(right) ? TimeLine::broken : TimeLine::none;
}

// The tags that close what a subtitle's lines leave open, innermost first: without them a
// subtitle shown below would take the style on.
std::u32string closingTags(const std::vector<std::u32string> &lines) {
  TSrtTagFactory factory;
  std::vector<std::u32string> open;
  for (const auto &line : lines) {
    std::u32string rest = line;
    while (!rest.empty()) {
      if (rest[0] != U'<') {
        rest.erase(0, 1);
        continue;
      }
      TSrtTag *tag = factory.Take(rest);
      if (!tag) {
        rest.erase(0, 1);
        continue;
      }
      const std::u32string text = tag->ToText();
      if (tag->IsColourOpen())
        open.push_back(U"</font>");
      else if (tag->IsColourClose() || text.rfind(U"</", 0) == 0) {
        if (!open.empty())
          open.pop_back();
      } else
        open.push_back(U"</" + text.substr(1));
    }
  }
  std::u32string out;
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    out += *it;
  return out;
}

// One group of cues that overlap one another (each begins before the group's end so far),
// given by their positions in start order; appends its display intervals to out.
void stackGroup(const std::vector<const TTextCue *> &group, std::vector<TTextCue> &out) {
  std::vector<int64_t> times;
  for (const TTextCue *c : group) {
    times.push_back(c->Start);
    times.push_back(c->End);
  }
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());

  // Every stretch between two neighbouring starts or ends shows the cues running then.
  std::vector<TTextCue> pieces;
  for (size_t k = 0; k + 1 < times.size(); ++k) {
    TTextCue piece;
    piece.Start = times[k];
    piece.End = times[k + 1];
    std::vector<const TTextCue *> shown;
    for (const TTextCue *c : group) {
      if (c->Start > piece.Start || c->End <= piece.Start || c->Lines.empty())
        continue;
      if (std::none_of(shown.begin(), shown.end(), [c](const TTextCue *s) { return s->Lines == c->Lines; }))
        shown.push_back(c);
    }
    for (size_t i = 0; i < shown.size(); ++i) {
      const size_t first = piece.Lines.size();
      piece.Lines.insert(piece.Lines.end(), shown[i]->Lines.begin(), shown[i]->Lines.end());
      if (i + 1 < shown.size())
        piece.Lines.back() += closingTags({piece.Lines.begin() + ptrdiff_t(first), piece.Lines.end()});
    }
    pieces.push_back(std::move(piece));
  }

  // A stretch under one picture long is not shown on its own: the stretch before it goes on
  // (the first gives its time to the next); stretches with the same text become one.
  std::vector<TTextCue> kept;
  int64_t carried = -1;
  for (size_t k = 0; k < pieces.size(); ++k) {
    TTextCue &p = pieces[k];
    if (carried >= 0)
      p.Start = carried;
    carried = -1;
    const bool last = k + 1 == pieces.size();
    if (p.End - p.Start <= kShortestFrameMs && !(kept.empty() && last)) {
      if (!kept.empty())
        kept.back().End = p.End;
      else
        carried = p.Start;
      continue;
    }
    if (!kept.empty() && kept.back().Lines == p.Lines)
      kept.back().End = p.End;
    else
      kept.push_back(std::move(p));
  }
  // Each cue counts in the stretch where it begins.
  for (auto &p : kept) {
    p.Cues = 0;
    p.JoinsNext = &p != &kept.back();
  }
  for (const TTextCue *c : group) {
    auto at = std::find_if(kept.begin(), kept.end(), [c](const TTextCue &p) { return c->Start < p.End; });
    (at == kept.end() ? kept.back() : *at).Cues++;
  }
  out.insert(out.end(), std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end()));
}
} // namespace

std::vector<TTextCue> StackOverlappingCues(const std::vector<TTextCue> &cues) {
  std::vector<const TTextCue *> sorted;
  for (const auto &c : cues)
    sorted.push_back(&c);
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TTextCue *a, const TTextCue *b) { return a->Start < b->Start; });
  std::vector<TTextCue> out;
  for (size_t i = 0; i < sorted.size();) {
    std::vector<const TTextCue *> group = {sorted[i]};
    int64_t end = sorted[i]->End;
    size_t j = i + 1;
    for (; j < sorted.size() && sorted[j]->Start < end; ++j) {
      group.push_back(sorted[j]);
      end = std::max(end, sorted[j]->End);
    }
    if (group.size() == 1) {
      out.push_back(*sorted[i]);
      out.back().JoinsNext = false;
      out.back().Cues = 1;
    } else {
      stackGroup(group, out);
    }
    i = j;
  }
  return out;
}

// ---- TSttFrameList -------------------------------------------------------------------

TSttFrame *TSttFrameList::Add(std::unique_ptr<TSttFrame> frame) {
  auto at =
      std::lower_bound(m_frames.begin(), m_frames.end(), frame->Start,
                       [](const std::unique_ptr<TSttFrame> &f, int64_t start) { return f->Start < start; });
  TSttFrame *raw = frame.get();
  m_frames.insert(at, std::move(frame));
  return raw;
}

void TSttFrameList::Remove(const TSttFrame *frame) {
  auto it =
      std::find_if(m_frames.begin(), m_frames.end(), [frame](const auto &f) { return f.get() == frame; });
  if (it == m_frames.end())
    return;
  int index = int(it - m_frames.begin());
  m_frames.erase(it);
  if (index < m_current)
    --m_current;
}

void TSttFrameList::Clear() {
  m_frames.clear();
  m_current = 0;
}

void TSttFrameList::First() {
  m_current = 0;
}

TSttFrame *TSttFrameList::Current() const {
  return m_current >= 0 && m_current < Count() ? m_frames[size_t(m_current)].get() : nullptr;
}

void TSttFrameList::Next() {
  if (m_current < Count())
    ++m_current;
}

// ---- TSttFile ------------------------------------------------------------------------

TSttFile::TSttFile(TSttFrameList *frames) : m_frames(frames) {
  const std::string lang = localeLanguage();
  for (auto &s : m_streams)
    s.Language = lang;
}

TSttFile::~TSttFile() = default;

void TSttFile::Open(const std::string &fileName) {
  CloseSub();
  // Frames of a previous opening leave the shared list; the new file is loaded afresh.
  for (TSttFrame *f : OwnFrames())
    m_frames->Remove(f);
  const std::string ext = lowerExtension(fileName);
  m_fileName = fileName;
  m_idxName.clear();
  if (ext == ".sub") {
    m_kind = sk_subidx;
    m_idxName = sibling(fileName, ".idx");
  } else if (ext == ".idx") {
    m_kind = sk_subidx;
    m_idxName = fileName;
    m_fileName = sibling(fileName, ".sub");
  } else if (ext == ".srt") {
    m_kind = sk_srt;
  } else {
    m_kind = sk_none;
  }
  m_loaded = false;
  m_found = 0;
  m_loadError.clear();
  if (!m_frames && m_kind != sk_none) {
    int n = m_kind == sk_srt ? LoadSrt() : LoadIdx();
    if (n == 0)
      m_kind = sk_none;
  }
}

void TSttFile::CopySettings(const TSttFile &other) {
  Open(other.m_kind == sk_subidx && !other.m_idxName.empty() ? other.m_idxName : other.m_fileName);
  for (size_t i = 0; i < m_streams.size(); ++i) {
    m_streams[i].Language = other.m_streams[i].Language;
    m_streams[i].Excluded = other.m_streams[i].Excluded;
  }
  Font = other.Font;
  outline_color = other.outline_color;
  line_break = other.line_break;
  code_page = other.code_page;
  m_customPalette = other.m_customPalette;
  m_customPalettePresent = other.m_customPalettePresent;
  Relative_position = other.Relative_position;
}

std::vector<TSttFrame *> TSttFile::OwnFrames() const {
  std::vector<TSttFrame *> out;
  if (!m_frames)
    return out;
  for (int i = 0; i < m_frames->Count(); ++i)
    if (m_frames->Item(i)->Owner == this)
      out.push_back(m_frames->Item(i));
  return out;
}

int TSttFile::EnabledStreamCount() const {
  return int(
      std::count_if(m_streams.begin(), m_streams.end(), [](const TSttStream &s) { return s.Enabled; }));
}

void TSttFile::SetDiscardStreams(const std::string &flags) {
  for (size_t i = 0; i < m_streams.size(); ++i)
    m_streams[i].Excluded = i < flags.size() && flags[flags.size() - 1 - i] == '1';
}

void TSttFile::resetStreams() {
  for (auto &s : m_streams)
    s.Enabled = false;
}

void TSttFile::OpenEmbedded(const std::string &name, TKind kind) {
  Open(std::string());
  m_kind = kind;
  m_fileName = name;
  m_loaded = true;
  resetStreams();
  m_streams[0].Enabled = true;
}

void TSttFile::AddFrame(std::unique_ptr<TSttFrame> frame) {
  if (!m_frames)
    return;
  addFrame(std::move(frame));
  ++m_found;
}

void TSttFile::addFrame(std::unique_ptr<TSttFrame> frame) {
  if (!m_frames)
    return;
  frame->Owner = this;
  frame->Start += StartShiftMs;
  m_frames->Add(std::move(frame));
}

bool TSttFile::readFileBytes(const std::string &name, std::string &bytes) {
  std::error_code ec;
  std::string reason;
  if (!fs::exists(name, ec))
    reason = name + ": file not found";
  else if (!fs::is_regular_file(name, ec))
    reason = name + ": not a regular file";
  else if (fs::file_size(name, ec) > kMaxTextFileSize)
    reason = name + ": file too large for a subtitle file";
  if (reason.empty()) {
    std::ifstream in(name, std::ios::binary);
    if (!in)
      reason = name + ": " + std::strerror(errno);
    else {
      bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad())
        reason = name + ": read error";
    }
  }
  if (!reason.empty()) {
    m_loadError = reason;
    LogFmt(EVT_WARNING, "subtitle file loading error: [%s]", reason);
    return false;
  }
  return true;
}

int TSttFile::LoadSrt() {
  if (m_loaded)
    return m_found;
  m_loaded = true;
  m_found = 0;
  resetStreams();
  m_streams[0].Enabled = true;

  std::string bytes;
  if (!readFileBytes(m_fileName, bytes))
    return 0;
  std::u32string text;
  std::string problem, used;
  if (!DecodeSubtitleText(bytes, code_page, text, problem, &used)) {
    m_loadError = m_fileName + ": " + problem;
    LogFmt(EVT_WARNING, "subtitle file loading error: [%s]", m_fileName + ": " + problem);
    return 0;
  }
  if (!problem.empty())
    LogFmt(EVT_WARNING, "subtitle file %s: %s; read as Latin-1", m_fileName, problem);
  else
    LogFmt(EVT_INFO, "subtitle file %s read as %s", m_fileName, used);
  m_textCodePage = 0;
  if (code_page != kAutomaticCodePage && used.find("(code page setting)") != std::string::npos)
    m_textCodePage = code_page;
  else if (used.find("(detected)") != std::string::npos || used.find("(not detected") != std::string::npos)
    m_textCodePage = CodePageOfCharset(used.substr(0, used.find(' ')));
  bytes.clear();

  // A cue is known by its time line; the number line before it is optional and any number
  // is taken. Numbers that skip or go back are reported, never followed.
  int64_t start = 0, end = 0;
  bool inCue = false;   // text lines belong to the cue of the last time line
  bool skipping = false; // after a time line that could not be read, up to the next one
  int cues = 0;
  std::vector<std::u32string> pending;
  size_t pendingBeforeLine = 0; // pending's size before the previous line was added
  bool haveNumber = false;
  int64_t lastNumber = 0;
  int badLines = 0, numberingBreaks = 0;
  auto warnLine = [&](int &counter, const std::string &fmt, const TLogArgs &args) {
    if (++counter <= kMaxLineWarnings)
      if (OnLog)
        OnLog(this, EVT_WARNING, fmt, args);
  };
  auto flush = [&] {
    while (!pending.empty() && isBlankLine(pending.back()))
      pending.pop_back();
    // A cue without text shows nothing and is not counted.
    if (inCue && !pending.empty()) {
      auto frame = std::make_unique<TSttFrame>();
      frame->Lines = std::move(pending);
      frame->Start = start;
      frame->Duration = std::max<int64_t>(0, end - start);
      frame->StreamId = ' ';
      addFrame(std::move(frame));
      ++cues;
    }
    pending.clear();
    inCue = false;
  };

  const std::vector<std::u32string> lines = SplitTextLines(text);
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::u32string &line = lines[n];
    const int64_t lineNo = int64_t(n + 1);
    int64_t s = 0, e = 0;
    const TimeLine kind = parseTimeLine(line, s, e);
    if (kind != TimeLine::none) {
      // The number line just before belongs to this cue, not to the text of the last one.
      int64_t number = 0;
      const bool numbered = n > 0 && numberLine(lines[n - 1], number);
      if (numbered && inCue)
        pending.resize(std::min(pending.size(), pendingBeforeLine));
      flush();
      if (numbered) {
        if (haveNumber && number != lastNumber + 1)
          warnLine(numberingBreaks,
                   number > lastNumber ? "subtitle file %s: cue numbers jump from %d to %d at line %d"
                                       : "subtitle file %s: cue numbers go back from %d to %d at line %d",
                   MakeLogArgs(m_fileName, lastNumber, number, lineNo - 1));
        haveNumber = true;
        lastNumber = number;
      }
      if (kind == TimeLine::broken) {
        warnLine(badLines, "subtitle file %s: line %d is not a valid time line; its cue is left out",
                 MakeLogArgs(m_fileName, lineNo));
        skipping = true;
        continue;
      }
      start = s;
      end = e;
      inCue = true;
      skipping = false;
      pendingBeforeLine = 0;
      continue;
    }
    if (inCue) {
      pendingBeforeLine = pending.size();
      // Subtitle text: "/n" separates lines; an empty piece ends the line.
      size_t from = 0;
      while (from <= line.size()) {
        size_t at = line.find(U"/n", from);
        std::u32string piece =
            line.substr(from, at == std::u32string::npos ? std::u32string::npos : at - from);
        if (piece.empty())
          break;
        if (piece.size() > kMaxPieceLength)
          piece.resize(kMaxPieceLength);
        pending.push_back(piece);
        if (at == std::u32string::npos)
          break;
        from = at + 2;
      }
      continue;
    }
    int64_t number = 0;
    if (!skipping && !isBlankLine(line) && !numberLine(line, number))
      warnLine(badLines, "subtitle file %s: line %d is not a valid time line", MakeLogArgs(m_fileName, lineNo));
  }
  flush();
  if (badLines > kMaxLineWarnings)
    LogFmt(EVT_WARNING, "subtitle file %s: %d lines were not valid time lines", m_fileName, badLines);
  if (numberingBreaks > kMaxLineWarnings)
    LogFmt(EVT_WARNING, "subtitle file %s: cue numbers skip or start again %d times; every cue is kept",
           m_fileName, numberingBreaks);
  if (cues == 0) {
    m_loadError = "no subtitles found in " + m_fileName;
    LogFmt(EVT_ERROR, "no subtitles found in %s", m_fileName);
  }
  m_found = cues;
  return m_found;
}

int TSttFile::stackOverlaps() {
  std::vector<TSttFrame *> all = OwnFrames();
  // The list puts a frame before those that begin at the same time: the frames of one start
  // are turned back into the order of the file.
  for (size_t i = 0; i < all.size();) {
    size_t j = i + 1;
    while (j < all.size() && all[j]->Start == all[i]->Start)
      ++j;
    std::reverse(all.begin() + ptrdiff_t(i), all.begin() + ptrdiff_t(j));
    i = j;
  }
  // Each stream on its own (frames are replaced stream by stream).
  std::array<std::vector<TSttFrame *>, kMaxSubtitleStreams> streams;
  for (TSttFrame *f : all)
    streams[size_t(f->StreamIndex())].push_back(f);
  int groups = 0, stacked = 0;
  for (const std::vector<TSttFrame *> &frames : streams) {
    bool overlap = false;
    int64_t end = std::numeric_limits<int64_t>::min();
    for (const TSttFrame *f : frames) {
      overlap = overlap || f->Start < end;
      end = std::max(end, f->Start + f->Duration);
    }
    if (!overlap)
      continue;
    std::vector<TTextCue> cues;
    for (const TSttFrame *f : frames) {
      TTextCue c;
      c.Start = f->Start;
      c.End = f->Start + f->Duration;
      c.Lines = f->Lines;
      cues.push_back(std::move(c));
    }
    const std::vector<TTextCue> shown = StackOverlappingCues(cues);
    // The frames are made anew from the intervals; StartShiftMs is already in the times.
    const TSttFrame model = *frames.front();
    for (TSttFrame *f : frames)
      m_frames->Remove(f);
    for (const TTextCue &c : shown) {
      auto frame = std::make_unique<TSttFrame>(model);
      frame->Lines = c.Lines;
      frame->Start = c.Start;
      frame->Duration = c.End - c.Start;
      frame->JoinsNext = c.JoinsNext;
      frame->Cues = c.Cues;
      m_frames->Add(std::move(frame));
    }
    // A group: intervals that join, or one interval that several subtitles begin in.
    for (size_t i = 0; i < shown.size(); ++i) {
      size_t j = i;
      int cues = shown[i].Cues;
      while (shown[j].JoinsNext && j + 1 < shown.size())
        cues += shown[++j].Cues;
      if (j > i || cues > 1) {
        ++groups;
        stacked += cues;
      }
      i = j;
    }
  }
  if (stacked > 0)
    LogFmt(EVT_INFO, "subtitle file %s: %d overlapping subtitles are shown together, one above the other",
           m_fileName, stacked);
  return groups;
}

int TSttFile::CleanupTiming() {
  // Frames of image subtitles carry their own display time; only text frames are timed here.
  if (!HoldsText())
    return 0;
  int changes = stackOverlaps();
  std::vector<TSttFrame *> frames = OwnFrames();
  if (frames.size() < 3)
    return changes;
  TSttFrame *prev = frames.front();
  int prevIndex = 1;
  for (size_t i = 1; i + 1 < frames.size(); ++i) {
    TSttFrame *f = frames[i];
    if (f->Duration <= kShortestFrameMs) {
      LogFmt(EVT_WARNING, "Subtitle frame #%d (stream %d) deleted as its duration is inferior to 30 ms",
             int64_t(i + 1), f->StreamIndex());
      m_frames->Remove(f);
      ++changes;
      continue;
    }
    // Frames of one group of overlapping subtitles follow each other without a gap.
    if (!prev->JoinsNext && f->Start - (prev->Start + prev->Duration) < 50) {
      prev->Duration = std::max<int64_t>(0, f->Start - prev->Start - 50);
      LogFmt(EVT_WARNING,
             "Subtitle frame #%d (stream %d) duration adjusted to %d ms to avoir overlap with next subtitle",
             prevIndex, prev->StreamIndex(), prev->Duration);
      ++changes;
    }
    prev = f;
    prevIndex = int(i + 1);
  }
  return changes;
}

// ---- TSttList ------------------------------------------------------------------------

TSttList::TSttList(TDVDPalette *palette)
    : m_palette(palette), m_imageRenderer(&RenderBitmapSubtitleFrame), m_buffer(65536) {
}

TSttList::~TSttList() {
  CloseStreams();
  // Frames refer to their files: drop them first.
  m_frames.Clear();
}

TSttFile *TSttList::AddFile(const void *inputFile) {
  auto file = std::make_unique<TSttFile>(&m_frames);
  file->InputFile = inputFile;
  file->OnLog = OnLog;
  m_files.push_back(std::move(file));
  return m_files.back().get();
}

bool TSttList::Prepare() {
  bool ok = true;
  bool haveHeight = false;
  int height = 0;
  for (auto &file : m_files) {
    if (file->Kind() == TSttFile::sk_srt) {
      file->LoadSrt();
      file->CleanupTiming();
    } else if (file->Kind() == TSttFile::sk_embedded_text) {
      file->CleanupTiming();
    } else if (file->Kind() == TSttFile::sk_subidx ||
               (file->Kind() == TSttFile::sk_embedded_spu && file->IdxHeight() > 0)) {
      if (file->Kind() == TSttFile::sk_subidx) {
        file->LoadIdx();
        file->CleanupTiming();
      }
      if (!haveHeight) {
        height = file->IdxHeight();
        haveHeight = true;
      } else if (file->IdxHeight() != height) {
        LogFmt(EVT_ERROR, "subtitle file %s: picture height %d differs from the title's other subtitles (%d)",
               file->FileName(), file->IdxHeight(), height);
        ok = false;
      }
      if (file->Kind() == TSttFile::sk_subidx && !file->OpenSub())
        ok = false;
    }
  }
  m_frames.First();
  return ok;
}

bool TSttList::PalStandardRequired(bool &isPal) const {
  for (const auto &file : m_files)
    if (file->Kind() == TSttFile::sk_embedded_spu && file->IdxHeight() > 0) {
      // A DVD subtitle track of the source names its picture size in its codec setup.
      isPal = file->IdxHeight() > 520;
      return true;
    } else if (file->Kind() == TSttFile::sk_subidx) {
      int height = file->IdxHeight();
      if (!file->Loaded()) {
        // Not loaded yet: the IDX file's own header names the picture height. A pair that
        // cannot be read gives no track and forces nothing.
        TSttFile header;
        header.Open(file->IdxFileName());
        if (header.Kind() != TSttFile::sk_subidx)
          continue;
        height = header.IdxHeight();
      }
      isPal = height > 520;
      return true;
    }
  return false;
}

int64_t TSttList::PresentationTime(const TSttFrame &frame) {
  int64_t t = frame.Start * 90;
  if (frame.Owner) {
    const TSttStream &s = frame.Owner->Stream(frame.StreamIndex());
    t += s.TimeOffset;
    if (s.StartOffset > 0)
      t += s.StartOffset;
  }
  return t;
}

int64_t TSttList::NextTime() const {
  const TSttFrame *f = m_frames.Current();
  return f ? PresentationTime(*f) : std::numeric_limits<int64_t>::max();
}

int TSttList::NextPacket(TSttPacket &packet, bool isPal) {
  const TSttFrame *f = m_frames.Current();
  if (!f)
    return -1;
  m_frames.Next();
  TSttFile *file = f->Owner;
  if (!file || file->Kind() == TSttFile::sk_none)
    return 0;
  const TSttStream &stream = file->Stream(f->StreamIndex());
  if (!stream.Enabled || stream.Excluded)
    return 0;
  int size = 0;
  switch (file->Kind()) {
  case TSttFile::sk_srt:
  case TSttFile::sk_embedded_text:
    size = encodeText(*f, isPal);
    break;
  case TSttFile::sk_subidx:
    size = file->ReadSpu(*f, m_buffer.data(), int(m_buffer.size()));
    break;
  case TSttFile::sk_embedded_spu:
    size = copySpu(*f);
    break;
  case TSttFile::sk_embedded_image:
    if (!m_imageRenderer) {
      if (!m_warnedNoImageRenderer)
        LogFmt(EVT_WARNING, "Subtitle track %s: its pictures cannot be drawn in four colours; left out",
               file->FileName());
      m_warnedNoImageRenderer = true;
      break;
    }
    size = encodeRendered(*f, isPal, m_imageRenderer);
    break;
  default:
    break;
  }
  if (size <= 0)
    return 0;
  packet.Pts = packet.Dts = PresentationTime(*f);
  packet.Data = m_buffer.data();
  packet.Size = size;
  packet.StreamNumber = stream.SubpictureNumber >= 0 ? stream.SubpictureNumber : f->StreamIndex();
  // A copied unit carries its own display stop.
  packet.Duration =
      file->Kind() == TSttFile::sk_subidx || file->Kind() == TSttFile::sk_embedded_spu ? 0 : f->Duration * 90;
  return size;
}

int TSttList::encodeText(const TSttFrame &frame, bool isPal) {
  if (!m_renderer) {
    if (!m_warnedNoRenderer)
      Log(EVT_ERROR, "text subtitles cannot be rendered: no renderer");
    m_warnedNoRenderer = true;
    return 0;
  }
  return encodeRendered(frame, isPal, m_renderer);
}

int TSttList::copySpu(const TSttFrame &frame) {
  if (frame.Spu.size() < 4 || frame.Spu.size() > size_t(kMaxSpuSize)) {
    LogFmt(EVT_WARNING, "Subtitle frame at %s dropped: its sub-picture unit has %d bytes",
           FormatSubtitleTime(frame.Start), int64_t(frame.Spu.size()));
    return 0;
  }
  std::memcpy(m_buffer.data(), frame.Spu.data(), frame.Spu.size());
  return int(frame.Spu.size());
}

int TSttList::encodeRendered(const TSttFrame &frame, bool isPal, const TSttTextRenderer &renderer) {
  TDVDPalette &palette = m_palette ? *m_palette : m_ownPalette;
  TSubPictureBitmap bitmap;
  if (!renderer(*frame.Owner, frame, isPal, palette, bitmap))
    return 0;
  TSPUH spu;
  TSpuRequest request;
  request.Start = frame.Start;
  request.End = frame.Start + frame.Duration;
  request.Bitmaps = {&bitmap};
  request.Pal = isPal;
  request.Forced = frame.Forced;
  request.Palette = &palette;
  int size = spu.Encode(request);
  if (size == 0 && CropToContent(bitmap))
    size = spu.Encode(request); // only the rows that hold text
  if (size == 0) {
    LogFmt(EVT_WARNING, "Subtitle frame at %s dropped: its sub-picture would exceed %d bytes",
           FormatSubtitleTime(frame.Start), kMaxSpuSize);
    return 0;
  }
  std::memcpy(m_buffer.data(), spu.Data(), size_t(size));
  return size;
}

std::vector<std::pair<const TSttFile *, int>> TSttList::CuesLeft() const {
  std::vector<std::pair<const TSttFile *, int>> out;
  for (int i = std::max(0, m_frames.CurrentIndex()); i < m_frames.Count(); ++i) {
    const TSttFrame *f = m_frames.Item(i);
    const TSttFile *file = f->Owner;
    if (!file || file->Kind() == TSttFile::sk_none)
      continue;
    const TSttStream &stream = file->Stream(f->StreamIndex());
    if (!stream.Enabled || stream.Excluded || f->Cues <= 0)
      continue;
    auto at = std::find_if(out.begin(), out.end(), [file](const auto &e) { return e.first == file; });
    if (at == out.end())
      out.emplace_back(file, f->Cues);
    else
      at->second += f->Cues;
  }
  return out;
}

void TSttList::CloseStreams() {
  for (auto &file : m_files)
    file->CloseSub();
}
