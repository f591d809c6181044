// Image subtitles: the IDX index and the sub-picture units of its SUB file.

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "subtitles/SubtitleFiles.h"

namespace fs = std::filesystem;

namespace {
// ReadSpu reads the SUB file in steps of this many bytes, and each step must begin with a pack
// header.
constexpr size_t kPackSize = 2048;
// The PES stream id that carries sub-pictures; the byte after its header is the substream, which
// must equal frame.StreamId.
constexpr uint8_t kPrivateStream1 = 0xBD;

// Strips bytes up to and including space from both ends; the uint8_t cast keeps bytes above 0x7F
// as text.
std::string trimmed(const std::string &s) {
  size_t b = 0, e = s.size();
  while (b < e && uint8_t(s[b]) <= ' ')
    ++b;
  while (e > b && uint8_t(s[e - 1]) <= ' ')
    --e;
  return s.substr(b, e - b);
}

// Leading decimal digits (at most maxDigits); false when there are none.
bool leadingNumber(const std::string &s, size_t from, int64_t &v, size_t maxDigits = 9) {
  // Reads at most maxDigits digits, so with the default of 9 the value stays far inside int64_t.
  v = 0;
  size_t n = 0;
  while (from + n < s.size() && n < maxDigits && std::isdigit(uint8_t(s[from + n])))
    v = v * 10 + (s[from + n++] - '0');
  return n > 0;
}

bool parseHex(const std::string &s, int64_t &v) {
  // At most 15 hex digits (60 bits), so the result cannot overflow int64_t.
  if (s.empty() || s.size() > 15)
    return false;
  v = 0;
  for (char c : s) {
    int d = std::isdigit(uint8_t(c)) ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0)
      return false;
    v = v * 16 + d;
  }
  return true;
}

// "hh:mm:ss:zzz"
bool parseIdxTime(const std::string &s, int64_t &ms) {
  int64_t p[4];
  size_t at = 0;
  // Each of the four fields may have one to three digits; longer runs are rejected rather than
  // truncated. For example, "00:01:02:500" gives 0 + 60000 + 2000 + 500 = 62500 ms. Text after the
  // fourth field is ignored.
  for (int k = 0; k < 4; ++k) {
    size_t start = at;
    if (!leadingNumber(s, at, p[k], 3))
      return false;
    while (at < s.size() && std::isdigit(uint8_t(s[at])))
      ++at;
    if (at - start > 3)
      return false;
    if (k < 3) {
      if (at >= s.size() || s[at] != ':')
        return false;
      ++at;
    }
  }
  if (p[1] >= 60 || p[2] >= 60)
    return false;
  ms = p[0] * 3600000 + p[1] * 60000 + p[2] * 1000 + p[3];
  return true;
}

// idxLine matches these keywords as line prefixes in this order, and the first match wins.
const char *const kKeywords[] = {"#",       "size",          "org",     "scale",       "alpha",
                                 "smooth",  "fadein/out",    "align",   "time offset", "forced subs",
                                 "palette", "custom colors", "langidx", "id",          "timestamp"};
} // namespace

// Loads once; later calls return the cached frame count. `current` carries the stream of the
// latest id line, so each timestamp line is attached to it.
int TSttFile::LoadIdx() {
  if (m_loaded)
    return m_found;
  m_loaded = true;
  m_found = 0;
  resetStreams();
  std::error_code ec;
  // Both files must exist; the message names them by their common path without an extension.
  if (m_idxName.empty() || m_fileName.empty() || !fs::exists(m_idxName, ec) || !fs::exists(m_fileName, ec)) {
    std::string common = fs::path(m_idxName.empty() ? m_fileName : m_idxName).replace_extension().string();
    m_loadError = common + ".sub or .idx is missing";
    LogFmt(EVT_ERROR, "subtitle file (%s.sub or .idx) is missing", common);
    return 0;
  }
  std::string bytes;
  if (!readFileBytes(m_idxName, bytes))
    return 0;
  if (bytes.find('\0') != std::string::npos) {
    m_loadError = m_idxName + ": not a text file";
    LogFmt(EVT_WARNING, "subtitle file loading error: [%s]", m_idxName + ": not a text file");
    return 0;
  }
  int current = 0;
  int lineNo = 0;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string::npos)
      end = bytes.size();
    idxLine(trimmed(bytes.substr(start, end - start)), ++lineNo, current);
    start = end + 1;
    // A CR LF pair counts as one line break, so line numbers stay right.
    if (end < bytes.size() && bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n')
      ++start;
  }
  return m_found;
}

// Skips id and timestamp lines, so no frames are added and no stream is enabled.
void TSttFile::ReadIdxHeader(const std::string &text) {
  int current = 0;
  int lineNo = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = trimmed(text.substr(start, end - start));
    // Only the header's settings: a frame comes from the track's packets, not from here.
    if (line.rfind("timestamp", 0) != 0 && line.rfind("id", 0) != 0)
      idxLine(line, ++lineNo, current);
    start = end + 1;
  }
}

void TSttFile::idxLine(const std::string &line, int lineNo, int &current) {
  const char *keyword = nullptr;
  for (const char *k : kKeywords)
    if (line.compare(0, std::strlen(k), k) == 0) {
      keyword = k;
      break;
    }
  if (!keyword || std::strcmp(keyword, "#") == 0)
    return;
  // With no colon the value is empty, and most keywords then complain or read zeros.
  size_t colon = line.find(':');
  const std::string value = colon == std::string::npos ? std::string() : trimmed(line.substr(colon + 1));
  const std::string key = keyword;
  auto complain = [&] { LogFmt(EVT_WARNING, "subtitle file %s: line %d not understood", m_idxName, lineNo); };

  if (key == "size") {
    // "720x576" gives width 720 and height 576 (at most three digits). Without an 'x' after the
    // first character, both become 0.
    size_t x = value.find('x');
    int64_t w = 0, h = 0;
    if (x != std::string::npos && x > 0) {
      leadingNumber(value, 0, w);
      leadingNumber(value, x + 1, h, 3);
    }
    m_idxWidth = int(w);
    m_idxHeight = int(h);
  } else if (key == "scale") {
    // Both numbers are required; otherwise the scale is left unchanged and a warning is logged.
    int64_t sx = 100, sy = 100;
    size_t comma = value.find(',');
    if (!leadingNumber(value, 0, sx) || comma == std::string::npos ||
        !leadingNumber(trimmed(value.substr(comma + 1)), 0, sy))
      return complain();
    m_scaleX = int(sx);
    m_scaleY = int(sy);
  } else if (key == "palette") {
    std::array<uint32_t, 16> colours{};
    // Sixteen entries of six hex digits, eight characters apart (the digits plus ", "). "ff8000"
    // is repacked with red in the low byte, giving 0x0080FF. One bad entry leaves the whole
    // palette unchanged.
    for (size_t i = 0; i < 16; ++i) {
      int64_t rgb = 0;
      if (value.size() < i * 8 + 6 || !parseHex(value.substr(i * 8, 6), rgb))
        return complain();
      uint32_t r = uint32_t(rgb >> 16) & 0xFF, g = uint32_t(rgb >> 8) & 0xFF, b = uint32_t(rgb) & 0xFF;
      colours[i] = r + g * 256 + b * 65536;
    }
    m_customPalette = colours;
    m_customPalettePresent = true;
  } else if (key == "id") {
    int64_t n = 0;
    // For "en, index: 0" the digit at offset 11 gives 0; otherwise the number after "index:" is
    // used. The first two characters are the language, and the index is masked into the 32 stream
    // slots.
    bool ok = value.size() >= 12 && leadingNumber(value, 11, n, 2);
    if (!ok) {
      size_t at = value.find("index:");
      ok = at != std::string::npos && leadingNumber(trimmed(value.substr(at + 6)), 0, n);
    }
    if (!ok || value.size() < 2)
      return complain();
    current = int(n & 31);
    m_streams[size_t(current)].Language = value.substr(0, 2);
    m_streams[size_t(current)].Enabled = true;
  } else if (key == "timestamp") {
    int64_t ms = 0, pos = 0;
    // In "00:00:01:000, filepos: 000000000" the hex position begins at offset 23. The frame's
    // StreamId 0x20 + stream is the substream that ReadSpu matches; the duration is left at 0.
    if (!parseIdxTime(value, ms) || value.size() < 24 || !parseHex(trimmed(value.substr(23, 20)), pos))
      return complain();
    auto frame = std::make_unique<TSttFrame>();
    frame->Start = ms;
    frame->Duration = 0;
    frame->StreamId = char(0x20 + current);
    frame->FilePos = pos;
    addFrame(std::move(frame));
    ++m_found;
  }
  // Every other keyword is accepted and ignored.
}

bool TSttFile::OpenSub() {
  // The stream stays open for later ReadSpu calls until CloseSub.
  if (m_sub && m_sub->is_open())
    return true;
  auto in = std::make_unique<std::ifstream>(m_fileName, std::ios::binary);
  if (!in->is_open()) {
    LogFmt(EVT_ERROR, "subtitle file %s cannot be opened: %s", m_fileName, std::strerror(errno));
    return false;
  }
  m_sub = std::move(in);
  return true;
}

void TSttFile::CloseSub() {
  m_sub.reset();
}

// Gathers the frame's sub-picture from consecutive packs starting at FilePos. Returns its size, or
// 0 after logging; a failure clears the stream state so the next call can seek.
int TSttFile::ReadSpu(const TSttFrame &frame, uint8_t *buffer, int capacity) {
  if (!m_sub && !OpenSub())
    return 0;
  auto fail = [&](const char *why) {
    LogFmt(EVT_WARNING, "subtitle file %s: sub-picture at %s (position %x) skipped: %s", m_fileName,
           FormatSubtitleTime(frame.Start), frame.FilePos, why);
    m_sub->clear();
    return 0;
  };
  // Clears an earlier end-of-file state, which would otherwise make the seek fail.
  m_sub->clear();
  m_sub->seekg(frame.FilePos);
  if (!*m_sub)
    return fail("position outside the file");
  int total = -1; // SPU size, known from the first two bytes
  int have = 0;
  uint8_t pack[kPackSize];
  while (total < 0 || have < total) {
    if (!m_sub->read(reinterpret_cast<char *>(pack), kPackSize))
      return fail("the file ends inside the sub-picture");
    // Pack header, then the private-stream PES packet of the sub-picture.
    if (pack[0] != 0 || pack[1] != 0 || pack[2] != 1 || pack[3] != 0xBA)
      return fail("no pack header");
    // The pack header is 14 bytes plus the stuffing count in the low three bits of byte 13; for
    // example, 0xF8 puts the PES packet at 14.
    size_t pes = 14 + (pack[13] & 7);
    if (pes + 9 > kPackSize || pack[pes] != 0 || pack[pes + 1] != 0 || pack[pes + 2] != 1 ||
        pack[pes + 3] != kPrivateStream1)
      return fail("no sub-picture packet");
    // The PES length counts the bytes after its first six; header data length is at offset 8, and
    // the substream byte follows that header.
    size_t pesLength = size_t(pack[pes + 4]) << 8 | pack[pes + 5];
    size_t headerData = pack[pes + 8];
    size_t subStream = pes + 9 + headerData;
    // The substream byte must lie inside the pack, and the packet must be long enough to hold it
    // without running past the pack's end.
    if (subStream >= kPackSize || pesLength + 6 < 9 + headerData + 1 || pes + 6 + pesLength > kPackSize)
      return fail("damaged packet");
    if (pack[subStream] != uint8_t(frame.StreamId))
      return fail("packet of another stream");
    // For example, PES length 2028 with 5 header bytes gives 2034 − 15 = 2019 payload bytes.
    size_t payload = pesLength + 6 - (9 + headerData + 1);
    const uint8_t *data = pack + subStream + 1;
    if (total < 0) {
      if (payload < 2)
        return fail("damaged packet");
      // The big-endian size in the first two bytes covers the whole sub-picture and must fit in
      // the caller's buffer.
      total = data[0] << 8 | data[1];
      if (total < 4 || total > capacity)
        return fail("invalid sub-picture size");
    }
    // The last pack may hold more than is still needed; only the remainder is copied.
    size_t take = std::min<size_t>(payload, size_t(total - have));
    std::memcpy(buffer + have, data, take);
    have += int(take);
  }
  return total;
}
