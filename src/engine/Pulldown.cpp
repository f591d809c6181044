#include "engine/Pulldown.h"

#include "base/LoggingObject.h"

#include <cmath>

namespace {

// MPEG-2 start codes (the byte after 00 00 01).
constexpr uint8_t kPictureStart = 0x00;
constexpr uint8_t kSequenceHeader = 0xB3;
constexpr uint8_t kExtensionStart = 0xB5;
constexpr uint8_t kGroupStart = 0xB8;
// extension_start_code_identifier values (high nibble of the first extension byte).
constexpr uint8_t kSequenceExtensionId = 0x1;
constexpr uint8_t kPictureCodingExtensionId = 0x8;

// picture_coding_extension, byte 3: top_field_first and repeat_first_field; byte 4:
// progressive_frame.
constexpr uint8_t kTopFieldFirstBit = 0x80;
constexpr uint8_t kRepeatFirstFieldBit = 0x02;
constexpr uint8_t kProgressiveFrameBit = 0x80;
// sequence_extension, byte 1: progressive_sequence.
constexpr uint8_t kProgressiveSequenceBit = 0x08;
// group_of_pictures_header time code: marker bit between minutes and seconds.
constexpr uint8_t kTimeCodeMarker = 0x08;

// Largest term of the fraction that stands for the source rate.
constexpr int64_t kMaxFractionTerm = 60'001;

// Drop-frame counting: frames per ten minutes at 29.97 and per dropped-minute block.
constexpr int64_t kFramesPer10Min = 17'982;
constexpr int64_t kFramesPerMin = 1'798;

struct LegalRate {
  double rate;
  double tolerance;
  uint8_t code;
  uint8_t timeCodeBase;
  uint8_t dropFrame;
  uint32_t num, den;
};

constexpr LegalRate kLegalRates[] = {
    {23.976, 0.01, 1, 24, 0x80, 24000, 1001}, {24.0, 0.001, 2, 24, 0, 24, 1}, {25.0, 0.001, 3, 25, 0, 25, 1},
    {29.97, 0.001, 4, 30, 0x80, 30000, 1001}, {30.0, 0.001, 5, 30, 0, 30, 1}, {50.0, 0.001, 6, 50, 0, 50, 1},
    {59.94, 0.001, 7, 60, 0, 60000, 1001},    {60.0, 0.001, 8, 60, 0, 60, 1},
};

// Nearest fraction to x whose terms do not exceed maxTerm (continued fractions, with the best
// semiconvergent at the limit).
void nearestFraction(double x, int64_t maxTerm, int64_t &num, int64_t &den) {
  if (!(x > 0) || !std::isfinite(x)) {
    num = 0;
    den = 1;
    return;
  }
  int64_t h0 = 0, h1 = 1, k0 = 1, k1 = 0;
  double rest = x;
  for (int i = 0; i < 64; ++i) {
    const double a = std::floor(rest);
    if (a > double(maxTerm))
      break;
    const int64_t ai = int64_t(a);
    const int64_t h2 = ai * h1 + h0, k2 = ai * k1 + k0;
    if (h2 > maxTerm || k2 > maxTerm) {
      // Largest t with t*h1 + h0 and t*k1 + k0 within the limit.
      int64_t t = ai;
      if (h1 > 0)
        t = std::min(t, (maxTerm - h0) / h1);
      if (k1 > 0)
        t = std::min(t, (maxTerm - k0) / k1);
      if (t > 0) {
        const int64_t hs = t * h1 + h0, ks = t * k1 + k0;
        if (k1 == 0 || std::fabs(double(hs) / double(ks) - x) < std::fabs(double(h1) / double(k1) - x)) {
          h1 = hs;
          k1 = ks;
        }
      }
      break;
    }
    h0 = h1;
    h1 = h2;
    k0 = k1;
    k1 = k2;
    const double frac = rest - a;
    if (frac < 1e-12)
      break;
    rest = 1.0 / frac;
  }
  if (k1 == 0) { // x above the limit
    num = maxTerm;
    den = 1;
    return;
  }
  num = h1;
  den = k1;
}

} // namespace

TPulldown::TPulldown(double targetRate, double sourceRate)
    : m_targetRate(targetRate), m_sourceRate(sourceRate) {
  int64_t sNum = 0, sDen = 1;
  nearestFraction(sourceRate, kMaxFractionTerm, sNum, sDen);

  const LegalRate *legal = nullptr;
  for (const auto &r : kLegalRates)
    if (std::fabs(targetRate - r.rate) <= r.tolerance) {
      legal = &r;
      break;
    }
  if (!legal)
    throw EPulldown(
        FormatLogText("Target rate (%.3f fps) is not a legal MPEG2 rate.", MakeLogArgs(targetRate)));
  m_rateCode = legal->code;
  m_timeCodeBase = legal->timeCodeBase;
  m_dropFrame = legal->dropFrame;

  // Both rates over one denominator.
  int64_t tNum = legal->num, tDen = legal->den;
  int64_t den;
  if (sDen == tDen) {
    den = tDen;
  } else if (sDen == 1) {
    den = tDen;
    sNum *= tDen;
  } else if (tDen == 1) {
    den = sDen;
    tNum *= sDen;
  } else {
    const int64_t s = sNum * tDen, t = tNum * sDen;
    sNum = s;
    tNum = t;
    den = sDen * tDen;
  }
  // The pattern works on halves: both numerators even.
  if ((tNum & 1) || (sNum & 1)) {
    tNum *= 2;
    sNum *= 2;
    den *= 2;
  }
  m_targetNum = uint32_t(tNum);
  m_sourceNum = uint32_t(sNum);
  m_den = uint32_t(den);

  // A third field for at most every picture: the target may not exceed three times the
  // source, and may not be below it (the unsigned difference then wraps to a huge value).
  const uint32_t half = uint32_t(m_targetNum - m_sourceNum) / 2;
  if (sNum <= 0 || half > m_sourceNum)
    throw EPulldown(FormatLogText("Target/Source rate (%.3f / %.3f ) must not be > 1.5.",
                                  MakeLogArgs(targetRate, sourceRate)));
  m_frameDuration = uint32_t(90'000ull * m_den / m_targetNum);
}

void TPulldown::MakePattern(bool firstFieldTop) {
  m_pattern.assign(kPatternSize, 0);
  m_firstFieldTop = firstFieldTop;
  const uint64_t s = m_sourceNum;
  const uint64_t step = 2ull * (m_targetNum - m_sourceNum);
  uint64_t acc = s / 2;
  bool top = firstFieldTop;
  for (size_t i = 0; i < kPatternSize; ++i) {
    acc += step;
    uint8_t entry = top ? kTopFieldFirst : 0;
    if (acc >= s) {
      entry |= kRepeatFirstField;
      acc -= s;
      top = !top;
    }
    m_pattern[i] = entry;
  }
  m_picturesBeforeGop = m_picturesInGop = m_temporalReference = 0;
  m_fieldsInGop = m_totalFields = m_fieldsBeforePicture = m_fieldsOfPicture = 0;
  for (auto &v : m_timeCode)
    v = 0;
  m_patternReady = true;
}

void TPulldown::rewriteGopHeader(uint8_t *tc) {
  int64_t n = m_totalFields / 2;
  if (m_dropFrame)
    n = n + 18 * (n / kFramesPer10Min) + 2 * ((n % kFramesPer10Min - 2) / kFramesPerMin);
  const int64_t base = m_timeCodeBase;
  const uint32_t frames = uint32_t(n % base);
  const uint32_t seconds = uint32_t((n / base) % 60);
  const uint32_t minutes = uint32_t((n / base / 60) % 60);
  const uint32_t hours = uint32_t((n / base / 3600) % 24);
  m_timeCode[0] = hours;
  m_timeCode[1] = minutes;
  m_timeCode[2] = seconds;
  m_timeCode[3] = frames;
  // time_code: drop_frame_flag(1) hours(5) minutes(6) marker(1) seconds(6) pictures(6), then
  // closed_gop and broken_link, which are kept.
  tc[0] = uint8_t(m_dropFrame | (hours << 2) | ((minutes >> 4) & 0x03));
  tc[1] = uint8_t((minutes << 4) | kTimeCodeMarker | ((seconds >> 3) & 0x07));
  tc[2] = uint8_t((seconds << 5) | ((frames >> 1) & 0x1F));
  tc[3] = uint8_t(((frames & 1) << 7) | (tc[3] & 0x7F));
}

bool TPulldown::Rewrite(uint8_t *data, size_t size) {
  if (!m_patternReady)
    MakePattern(true); // progressive pictures are coded top field first
  uint32_t patternIndex = m_picturesBeforeGop;
  size_t i = 0;
  while (i + 3 < size) {
    // Start code: two or more zero bytes, then 01, then the code.
    if (!(data[i] == 0 && data[i + 1] == 0)) {
      ++i;
      continue;
    }
    size_t j = i + 2;
    while (j < size && data[j] == 0)
      ++j;
    if (j + 1 >= size)
      break;
    if (data[j] != 0x01) {
      i = j;
      continue;
    }
    const uint8_t code = data[j + 1];
    uint8_t *p = data + j + 2; // first byte after the code
    const size_t left = size - (j + 2);
    i = j + 2;
    switch (code) {
    case kPictureStart:
      if (left < 2)
        return false;
      m_temporalReference = (uint32_t(p[0]) << 2) | (p[1] >> 6);
      ++m_picturesInGop;
      patternIndex = m_picturesBeforeGop + m_temporalReference;
      break;
    case kSequenceHeader:
      // horizontal and vertical size (3 bytes), then aspect ratio and frame_rate_code.
      if (left < 4)
        return false;
      p[3] = uint8_t((p[3] & 0xF0) | m_rateCode);
      break;
    case kExtensionStart: {
      if (left < 1)
        return false;
      const uint8_t id = p[0] >> 4;
      if (id == kPictureCodingExtensionId) {
        if (left < 5)
          return false;
        const uint8_t entry = m_pattern[patternIndex % kPatternSize];
        const bool repeat = entry & kRepeatFirstField;
        p[3] =
            uint8_t((p[3] & ~(kTopFieldFirstBit | kRepeatFirstFieldBit)) |
                    ((entry & kTopFieldFirst) ? kTopFieldFirstBit : 0) | (repeat ? kRepeatFirstFieldBit : 0));
        m_fieldsOfPicture = repeat ? 3 : 2;
        m_fieldsInGop += m_fieldsOfPicture;
        m_totalFields += m_fieldsOfPicture;
        m_fieldsBeforePicture = 0;
        for (uint32_t k = 1; k <= m_temporalReference && k <= patternIndex; ++k)
          m_fieldsBeforePicture += (m_pattern[(patternIndex - k) % kPatternSize] & kRepeatFirstField) ? 3 : 2;
        p[4] |= kProgressiveFrameBit;
        return true;
      }
      if (id == kSequenceExtensionId) {
        if (left < 2)
          return false;
        p[1] &= uint8_t(~kProgressiveSequenceBit);
      }
      break;
    }
    case kGroupStart:
      m_picturesBeforeGop += m_picturesInGop;
      m_picturesInGop = 0;
      m_fieldsInGop = 0;
      patternIndex = m_picturesBeforeGop;
      if (left < 4)
        return false;
      rewriteGopHeader(p);
      break;
    default:
      break;
    }
  }
  return false;
}
