/*
 * Provides what the subtitle tests share. decode walks a unit's control sequences, collecting
 * start, forced, stop, colours, contrast, area and field offsets. decodeField then unpacks each
 * field's run-length lines into the even or odd rows of one pixel array. processTempRoot and
 * tempDir give each process and each test its own folder, writeFile and run handle inputs and
 * external commands, and writeVobSub packs units into a .sub stream with a matching .idx. Only the
 * process's temporary root outlives a call: it is made on first use and removed at exit.
 */
#pragma once

// Test helpers for sub-picture units: a decoder written from the DVD sub-picture format
// (independent of the encoder under test), a VobSub .idx/.sub writer that other programs
// read, temporary folders and command runs.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace spu_test {

// Fields still at -1 were never set by any command. A unit with no area command keeps width 0 and
// fails with "no display area".
struct Decoded {
  bool ok = false;
  std::string error;
  int size = 0;
  bool started = false, forced = false, stopped = false;
  int stopDelay = -1;
  int colour[4] = {-1, -1, -1, -1};   // palette index per code
  int contrast[4] = {-1, -1, -1, -1}; // per code
  int x1 = 0, x2 = -1, y1 = 0, y2 = -1;
  // These are the byte offsets of the top and bottom fields' run-length data, taken from command
  // 0x06.
  int top = 0, bottom = 0;
  int width() const { return x2 - x1 + 1; }
  int height() const { return y2 - y1 + 1; }
  std::vector<uint8_t> pixels; // width x height codes
  // Pixels are row-major with width() per row, and x and y are relative to the area's corner.
  int at(int x, int y) const { return pixels[size_t(y) * size_t(width()) + size_t(x)]; }
};

// Reads 4-bit values high nibble first; m_pos counts nibbles, so the starting byte offset is
// doubled.
class NibbleReader {
public:
  NibbleReader(const std::vector<uint8_t> &d, size_t byte) : m_d(d), m_pos(byte * 2) {}
  int next() {
    size_t b = m_pos / 2;
    // Past the data, next() returns 0 and notes the overrun. Zeros build a run of 0, which
    // decodeField treats as "to the end of the line", so damaged data still ends each line.
    if (b >= m_d.size()) {
      m_overrun = true;
      return 0;
    }
    int v = (m_pos & 1) ? (m_d[b] & 15) : (m_d[b] >> 4);
    ++m_pos;
    return v;
  }
  // Rounds up to an even nibble count, the next byte boundary, because every line starts on a
  // byte.
  void align() { m_pos = (m_pos + 1) & ~size_t(1); }
  size_t byte() const { return m_pos / 2; }
  bool overrun() const { return m_overrun; }

private:
  const std::vector<uint8_t> &m_d;
  size_t m_pos;
  bool m_overrun = false;
};

// Decodes the lines of one field into the rows of the given parity; returns the byte
// offset after the field's data.
inline size_t decodeField(const std::vector<uint8_t> &d, size_t offset, int width, int height, int parity,
                          std::vector<uint8_t> &pixels, bool &bad) {
  NibbleReader r(d, offset);
  // Parity 0 writes rows 0, 2, 4… and parity 1 writes rows 1, 3, 5…, so two calls fill one array.
  for (int y = parity; y < height; y += 2) {
    int x = 0;
    while (x < width) {
      int v = r.next();
      // A small leading value means a longer code. A first nibble of 4 or more is a 4-bit code;
      // under 0x10 after two nibbles it is an 8-bit code, under 0x40 after three a 12-bit code,
      // and otherwise 16 bits. For example, nibbles 0, 1, 0, 1 give 0x101: run 64, code 1.
      if (v < 0x4) {
        v = v << 4 | r.next();
        if (v < 0x10) {
          v = v << 4 | r.next();
          if (v < 0x40) {
            v = v << 4 | r.next();
          }
        }
      }
      // The low two bits are the pixel code and the rest is the run length.
      int run = v >> 2, code = v & 3;
      if (run == 0)
        run = width - x; // to the end of the line
      // A run past the line end marks the data damaged but is clipped, so the next line still
      // starts in step.
      if (x + run > width) {
        bad = true;
        run = width - x;
      }
      for (int k = 0; k < run; ++k)
        pixels[size_t(y) * size_t(width) + size_t(x + k)] = uint8_t(code);
      x += run;
    }
    r.align();
  }
  if (r.overrun())
    bad = true;
  return r.byte();
}

inline Decoded decode(const std::vector<uint8_t> &d) {
  Decoded out;
  // Reads a big-endian 16-bit word at a byte offset, or gives -1 when that would read past the
  // end.
  auto be16 = [&](size_t at) { return at + 1 < d.size() ? int(d[at] << 8 | d[at + 1]) : -1; };
  if (d.size() < 4) {
    out.error = "short";
    return out;
  }
  out.size = be16(0);
  size_t seq = size_t(be16(2));
  // At most 16 sequences are walked, so sequences that link in a longer cycle still stop.
  for (int guard = 0; guard < 16 && seq + 4 <= d.size(); ++guard) {
    int delay = be16(seq);
    size_t next = size_t(be16(seq + 2));
    size_t i = seq + 4;
    while (i < d.size() && d[i] != 0xFF) {
      switch (d[i]) {
      case 0x00:
        // Command 0x00 is a start that also marks the unit forced.
        out.forced = out.started = true;
        ++i;
        break;
      case 0x01:
        out.started = true;
        ++i;
        break;
      case 0x02:
        out.stopped = true;
        // A stop takes the delay of the sequence it appears in.
        out.stopDelay = delay;
        ++i;
        break;
      case 0x03:
        // The high nibble of the first byte belongs to code 3, and the low nibble of the second
        // byte to code 0.
        out.colour[3] = d[i + 1] >> 4, out.colour[2] = d[i + 1] & 15;
        out.colour[1] = d[i + 2] >> 4, out.colour[0] = d[i + 2] & 15;
        i += 3;
        break;
      case 0x04:
        out.contrast[3] = d[i + 1] >> 4, out.contrast[2] = d[i + 1] & 15;
        out.contrast[1] = d[i + 2] >> 4, out.contrast[0] = d[i + 2] & 15;
        i += 3;
        break;
      case 0x05:
        // Two 12-bit values are packed into three bytes, all inclusive. A later area command
        // overwrites an earlier one.
        out.x1 = d[i + 1] << 4 | d[i + 2] >> 4;
        out.x2 = (d[i + 2] & 15) << 8 | d[i + 3];
        out.y1 = d[i + 4] << 4 | d[i + 5] >> 4;
        out.y2 = (d[i + 5] & 15) << 8 | d[i + 6];
        i += 7;
        break;
      case 0x06:
        out.top = be16(i + 1);
        out.bottom = be16(i + 3);
        i += 5;
        break;
      default:
        out.error = "unknown command";
        return out;
      }
    }
    // A sequence that links to itself is the last one.
    if (next == seq)
      break;
    seq = next;
  }
  if (out.width() <= 0 || out.height() <= 0) {
    out.error = "no display area";
    return out;
  }
  // 0xEE marks pixels that no field wrote, so they differ from every decoded code.
  out.pixels.assign(size_t(out.width()) * size_t(out.height()), 0xEE);
  bool bad = false;
  decodeField(d, size_t(out.top), out.width(), out.height(), 0, out.pixels, bad);
  decodeField(d, size_t(out.bottom), out.width(), out.height(), 1, out.pixels, bad);
  if (bad) {
    out.error = "run-length data damaged";
    return out;
  }
  out.ok = true;
  return out;
}

// This process's folder for test files (under the build tree), removed when the process ends:
// test programs running in parallel never share a file.
inline const std::filesystem::path &processTempRoot() {
  // This local static is made on the first call and destroyed at process exit, which removes the
  // folder.
  struct Root {
    std::filesystem::path path;
    Root() {
#ifdef VIDORRA_TEST_OUTPUT
      const std::filesystem::path base(VIDORRA_TEST_OUTPUT);
#else
      const std::filesystem::path base = std::filesystem::temp_directory_path();
#endif
      // The process id keeps test programs run in parallel apart. remove_all first clears anything
      // an earlier process with the same id left behind.
      path = base / ("vidorra-subs-" + std::to_string(::getpid()));
      std::filesystem::remove_all(path);
      std::filesystem::create_directories(path);
    }
    ~Root() {
      // The error_code overload keeps a failed removal from throwing out of a destructor at exit.
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const Root root;
  return root.path;
}

// A fresh folder for one test.
inline std::filesystem::path tempDir(const std::string &name) {
  // The folder is removed and made again, so a reused name still starts empty.
  std::filesystem::path p = processTempRoot() / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

inline void writeFile(const std::filesystem::path &p, const std::string &bytes) {
  // Binary mode writes the bytes unchanged, and the temporary stream flushes and closes at the end
  // of the statement.
  std::ofstream(p, std::ios::binary) << bytes;
}

// Runs a command; returns its exit status and its standard output.
inline int run(const std::string &cmd, std::string &out) {
  out.clear();
  FILE *f = popen(cmd.c_str(), "r");
  if (!f)
    return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  // pclose gives the command's wait status rather than a plain exit code; -1 is returned above
  // when popen fails.
  return pclose(f);
}

// One SPU of a VobSub pair: its time and bytes.
struct VobSubEntry {
  int64_t ms = 0;
  std::vector<uint8_t> spu;
};

// Writes name.sub (2048-byte program-stream packs, private stream 1, sub-stream 0x20 +
// stream) and name.idx; returns the file position of every entry.
inline std::vector<int64_t> writeVobSub(const std::filesystem::path &base,
                                        const std::vector<VobSubEntry> &entries,
                                        const std::array<uint32_t, 16> &rgb, int height = 576,
                                        int stream = 0) {
  std::string sub;
  std::vector<int64_t> positions;
  for (const auto &e : entries) {
    // An entry's position is the byte offset of its first pack in the .sub.
    positions.push_back(int64_t(sub.size()));
    size_t done = 0;
    bool first = true;
    while (done < e.spu.size()) {
      std::string pack;
      const unsigned char packHeader[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
      pack.append(reinterpret_cast<const char *>(packHeader), 14);
      const size_t headerData = first ? 5 : 0;
      // The payload room is 2048 minus the pack header (14), the PES header through its
      // header-length byte (9), the PTS if present, and the sub-stream id byte. That gives 2019
      // bytes on a first pack and 2024 on later ones.
      size_t room = 2048 - 14 - 9 - headerData - 1;
      size_t chunk = std::min(room, e.spu.size() - done);
      // A padding packet needs 6 header bytes. For a 2015-byte unit, 2019 - 2015 = 4 < 6, so 2013
      // bytes go in the first pack and the last 2 in a second pack.
      if (chunk < room && room - chunk < 6)
        chunk = room - 6; // leave room for a padding packet
      // The length counts what follows it: two flag bytes and the header-length byte, then the
      // PTS, the sub-stream id and the payload.
      size_t pesLength = 3 + headerData + 1 + chunk;
      pack += std::string{0,
                          0,
                          1,
                          char(0xBD),
                          char(pesLength >> 8),
                          char(pesLength & 255),
                          char(0x81),
                          char(first ? 0x80 : 0),
                          char(headerData)};
      if (first) {
        // The PTS is in 90 kHz ticks, so 1000 ms is 90000. The 33 bits are spread over five bytes,
        // with a marker bit set in the first, third and fifth.
        int64_t pts = e.ms * 90;
        pack += char(0x21 | ((pts >> 29) & 0x0E));
        pack += char((pts >> 22) & 0xFF);
        pack += char(((pts >> 14) & 0xFE) | 1);
        pack += char((pts >> 7) & 0xFF);
        pack += char(((pts << 1) & 0xFE) | 1);
      }
      // Sub-stream 0x20 + stream matches the "index:" written into the .idx.
      pack += char(0x20 + stream);
      pack.append(reinterpret_cast<const char *>(e.spu.data() + done), chunk);
      done += chunk;
      // A short pack is filled to 2048 by a padding-stream packet: 6 header bytes, then pad bytes
      // of 0xFF.
      if (pack.size() < 2048) {
        size_t pad = 2048 - pack.size() - 6;
        pack += std::string{0, 0, 1, char(0xBE), char(pad >> 8), char(pad & 255)};
        pack.append(pad, char(0xFF));
      }
      sub += pack;
      first = false;
    }
  }
  writeFile(base.string() + ".sub", sub);
  std::string idx = "# VobSub index file, v7 (do not modify this line!)\n";
  idx += "size: 720x" + std::to_string(height) + "\norg: 0, 0\nscale: 100%, 100%\nalpha: 100%\n";
  idx += "palette: ";
  char buf[64];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(buf, sizeof buf, "%06x%s", rgb[size_t(i)], i < 15 ? ", " : "\n");
    idx += buf;
  }
  idx += "langidx: 0\nid: en, index: " + std::to_string(stream) + "\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    int64_t ms = entries[i].ms;
    // For example, 3723004 ms gives 01:02:03:004, and the .sub offset follows in hex.
    std::snprintf(buf, sizeof buf, "timestamp: %02d:%02d:%02d:%03d, filepos: %09llx\n", int(ms / 3600000),
                  int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000),
                  (unsigned long long)positions[i]);
    idx += buf;
  }
  writeFile(base.string() + ".idx", idx);
  return positions;
}

} // namespace spu_test
