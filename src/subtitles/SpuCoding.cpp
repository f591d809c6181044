// Sub-picture units: run-length coding of 2-bit bitmaps and the display control sequences.

#include <algorithm>

#include "base/Assert.h"
#include "subtitles/SubtitleFiles.h"

namespace {
// Sub-picture display control commands.
constexpr uint8_t kCmdForcedStart = 0x00; // FSTA_DSP
constexpr uint8_t kCmdStart = 0x01;       // STA_DSP
constexpr uint8_t kCmdStop = 0x02;        // STP_DSP
constexpr uint8_t kCmdColour = 0x03;      // SET_COLOR
constexpr uint8_t kCmdContrast = 0x04;    // SET_CONTR
constexpr uint8_t kCmdArea = 0x05;        // SET_DAREA
constexpr uint8_t kCmdOffsets = 0x06;     // SET_DSPXA
constexpr uint8_t kCmdEnd = 0xFF;         // CMD_END

// Appends bits, most significant first.
class BitWriter {
public:
  explicit BitWriter(std::vector<uint8_t> &out) : m_out(out) {}
  void put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (m_bit == 0)
        m_out.push_back(0);
      if (value >> i & 1)
        m_out.back() |= uint8_t(0x80 >> m_bit);
      m_bit = (m_bit + 1) & 7;
    }
  }
  void align() { m_bit = 0; }

private:
  std::vector<uint8_t> &m_out;
  int m_bit = 0; // bit position inside the last byte
};

// The next run-length code of a line from x: its value and its length in bits. Returns the
// number of pixels it covers; a run of 64 or more pixels that reaches the end of the line is
// the end-of-line code (14 zero bits, then the code), which covers the rest of it.
int nextCode(const uint8_t *codes, int x, int width, uint32_t &value, int &bits) {
  const uint8_t c = codes[x] & 3;
  int run = 1;
  while (x + run < width && (codes[x + run] & 3) == c)
    ++run;
  if (x + run == width && run >= 64) {
    value = c;
    bits = 16;
    return run;
  }
  const int n = std::min(run, 255);
  bits = n < 4 ? 4 : n < 16 ? 8 : n < 64 ? 12 : 16;
  value = uint32_t(n) << 2 | c;
  return n;
}

void encodeLine(const uint8_t *codes, int width, BitWriter &bw) {
  // A line whose codes fit is written whole; a longer one is cut where the codes reach the
  // limit less the room for an end-of-line code, and ends in the background code.
  const bool whole = SpuLineBits(codes, width) <= kMaxSpuLineBits;
  int used = 0;
  auto put = [&](uint32_t v, int bits) {
    bw.put(v, bits);
    used += bits;
  };
  int x = 0;
  while (x < width) {
    uint32_t value = 0;
    int bits = 0;
    const int n = nextCode(codes, x, width, value, bits);
    const int limit = bits == 4 ? 1420 : bits == 8 ? 1416 : bits == 12 ? 1412 : 1408;
    const bool endOfLine = bits == 16 && value >> 2 == 0;
    if (!whole && !endOfLine && used + bits > limit) {
      put(0, 16); // end of line: the rest of it in the background code
      break;
    }
    put(value, bits);
    x += n;
  }
  bw.align();
  VID_ASSERT(used <= kMaxSpuLineBits);
}

bool usable(const TSubPictureBitmap &b) {
  if (b.Width < 1 || b.Height < 1 || b.Stride < 1 || b.X < 0 || b.Y < 0 || b.X + b.Width > 4096 ||
      b.Y + b.Height > 4096)
    return false;
  size_t need = size_t(b.Height - 1) * size_t(b.Stride) + size_t(b.Width);
  return b.Pixels.size() >= need;
}

uint8_t nibbles(int high, int low) {
  return uint8_t((high & 15) << 4 | (low & 15));
}
} // namespace

int SpuLineBits(const uint8_t *codes, int width) {
  int total = 0;
  for (int x = 0; x < width;) {
    uint32_t value = 0;
    int bits = 0;
    x += nextCode(codes, x, width, value, bits);
    total += bits;
  }
  return total;
}

std::vector<uint8_t> EncodeSpuLine(const uint8_t *codes, int width) {
  std::vector<uint8_t> out;
  BitWriter bw(out);
  encodeLine(codes, width, bw);
  return out;
}

bool CropToContent(TSubPictureBitmap &b) {
  if (!usable(b))
    return false;
  int first = -1, last = -1;
  for (int y = 0; y < b.Height; ++y) {
    const uint8_t *row = b.Pixels.data() + size_t(y) * size_t(b.Stride);
    if (std::any_of(row, row + b.Width, [](uint8_t p) { return (p & 3) != 0; })) {
      if (first < 0)
        first = y;
      last = y;
    }
  }
  if (first < 0)
    return false;
  std::vector<uint8_t> pixels(b.Pixels.begin() + std::ptrdiff_t(size_t(first) * size_t(b.Stride)),
                              b.Pixels.begin() +
                                  std::ptrdiff_t(size_t(last) * size_t(b.Stride) + size_t(b.Width)));
  b.Pixels = std::move(pixels);
  b.Y += first;
  b.Height = last - first + 1;
  return true;
}

void TSubPData::SetWord(int at, uint16_t w) {
  VID_ASSERT(at >= 0 && at + 2 <= Size());
  m_data[size_t(at)] = uint8_t(w >> 8);
  m_data[size_t(at) + 1] = uint8_t(w);
}

uint16_t TSubPData::Word(int at) const {
  VID_ASSERT(at >= 0 && at + 2 <= Size());
  return uint16_t(m_data[size_t(at)] << 8 | m_data[size_t(at) + 1]);
}

int TSPUH::StopDelay(int64_t ms, bool pal) {
  if (ms < 0)
    ms = 0;
  const int64_t t = (ms % 60000) / 10000, s = (ms % 10000) / 1000, r = ms % 1000;
  const int64_t f = pal ? (r / 40) * 3600 / 1024 : (r * 30 / 1001) * 3000 / 1024;
  const int64_t d = 5273 * (ms / 60000) + t * 900000 / 1024 + s * 90000 / 1024 + f;
  const int64_t delay = std::max<int64_t>(pal ? 3 : 2, d + 1);
  return int(std::min<int64_t>(delay, 0xFFFF));
}

int TSPUH::Encode(const TSpuRequest &request) {
  Clear();
  if (request.Bitmaps.empty())
    return 0;
  for (const TSubPictureBitmap *b : request.Bitmaps)
    if (!b || !usable(*b))
      return 0;

  AddWord(0); // SPU size
  AddWord(0); // offset of the first control sequence
  struct Fields {
    int top, bottom;
  };
  std::vector<Fields> fields;
  for (const TSubPictureBitmap *b : request.Bitmaps) {
    Fields f{};
    for (int parity = 0; parity < 2; ++parity) {
      (parity ? f.bottom : f.top) = Size();
      BitWriter bw(m_data);
      for (int y = parity; y < b->Height; y += 2)
        encodeLine(b->Pixels.data() + size_t(y) * size_t(b->Stride), b->Width, bw);
    }
    fields.push_back(f);
    if (Size() > kMaxSpuSize) {
      Clear();
      return 0;
    }
  }

  const int a = Size();
  const int bitmaps = int(request.Bitmaps.size());
  const bool hasStop = request.End > request.Start;
  const int b = a + 4 + 1 + 3 + 3 + 12 * bitmaps + 1;
  SetWord(2, uint16_t(a));
  AddWord(0); // delay
  AddWord(uint16_t(hasStop ? b : a));
  AddByte(request.Forced ? kCmdForcedStart : kCmdStart);

  // Colour and contrast come from the last bitmap's colours.
  const TSubPictureBitmap &last = *request.Bitmaps.back();
  int index[4], contrast[4];
  for (int k = 0; k < 4; ++k) {
    index[k] = request.Palette ? request.Palette->Nearest(last.Colours[size_t(k)]) : 0;
    contrast[k] = (255 - int(last.Colours[size_t(k)] >> 24)) >> 4;
  }
  AddByte(kCmdColour);
  AddByte(nibbles(index[3], index[2]));
  AddByte(nibbles(index[1], index[0]));
  AddByte(kCmdContrast);
  AddByte(nibbles(contrast[3], contrast[2]));
  AddByte(nibbles(contrast[1], contrast[0]));
  for (int i = 0; i < bitmaps; ++i) {
    const TSubPictureBitmap &bm = *request.Bitmaps[size_t(i)];
    const int x1 = bm.X, x2 = bm.X + bm.Width - 1, y1 = bm.Y, y2 = bm.Y + bm.Height - 1;
    AddByte(kCmdArea);
    AddByte(uint8_t(x1 >> 4));
    AddByte(uint8_t((x1 & 15) << 4 | x2 >> 8));
    AddByte(uint8_t(x2 & 255));
    AddByte(uint8_t(y1 >> 4));
    AddByte(uint8_t((y1 & 15) << 4 | y2 >> 8));
    AddByte(uint8_t(y2 & 255));
    AddByte(kCmdOffsets);
    AddWord(uint16_t(fields[size_t(i)].top));
    AddWord(uint16_t(fields[size_t(i)].bottom));
  }
  AddByte(kCmdEnd);
  if (hasStop) {
    VID_ASSERT(Size() == b);
    AddWord(uint16_t(StopDelay(request.End - request.Start, request.Pal)));
    AddWord(uint16_t(b));
    AddByte(kCmdStop);
    AddByte(kCmdEnd);
  }
  if (Size() & 1)
    AddByte(0xFF);
  if (Size() > kMaxSpuSize) {
    Clear();
    return 0;
  }
  SetWord(0, uint16_t(Size()));
  return Size();
}

bool MakeSpuForced(std::vector<uint8_t> &spu) {
  constexpr uint8_t kCmdColourChange = 0x07; // CHG_COLCON: its own 16-bit size follows
  auto word = [&](size_t at) { return size_t(spu[at]) << 8 | spu[at + 1]; };
  if (spu.size() < 4)
    return false;
  const size_t size = std::min(spu.size(), word(0));
  // Display control sequences (SP_DCSQ): delay, offset of the next sequence, commands up to
  // CMD_END; the last one names itself as the next. Start commands are changed only when the
  // whole list could be walked.
  std::vector<size_t> starts;
  size_t at = word(2);
  for (int sequences = 0; sequences < 64; ++sequences) {
    if (at + 4 > size)
      return false;
    const size_t next = word(at + 2);
    size_t c = at + 4;
    for (bool end = false; !end;) {
      if (c >= size)
        return false;
      switch (spu[c]) {
      case kCmdForcedStart:
      case kCmdStop:
        ++c;
        break;
      case kCmdStart:
        starts.push_back(c++);
        break;
      case kCmdColour:
      case kCmdContrast:
        c += 3;
        break;
      case kCmdArea:
        c += 7;
        break;
      case kCmdOffsets:
        c += 5;
        break;
      case kCmdColourChange:
        if (c + 3 > size)
          return false;
        c += 1 + word(c + 1);
        break;
      case kCmdEnd:
        end = true;
        break;
      default:
        return false;
      }
    }
    if (next == at) {
      for (size_t s : starts)
        spu[s] = kCmdForcedStart;
      return true;
    }
    if (next < at)
      return false;
    at = next;
  }
  return false;
}
