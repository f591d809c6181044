/*
 * Reads the sample rate and channel count from AC-3 sync frames, MPEG audio frame headers and LPCM
 * packet headers, and compares the streams found in a VOB set with those its IFO declares.
 * CompareStreams checks the video first (presence, PAL or NTSC, aspect, picture size). Next, each
 * audio stream found is matched by its pack stream number to a declared one, and declared audio
 * missing from the packs is noted. The sub-pictures are checked last. sectorName turns the sector
 * where a stream was first seen into the file and place that the report names.
 */
#include "burning/DiscCheckStreams.h"

#include <cstdio>

namespace {

std::string num(uint64_t v) {
  return std::to_string(v);
}

// Reads bits of a byte run, most significant first.
class BitReader {
public:
  BitReader(const uint8_t *p, size_t n) : m_p(p), m_n(n) {}
  bool has(size_t bits) const { return m_at + bits <= m_n * 8; }
  // Bits are taken from m_at onward, most significant first: reading 3 bits of 0xA0 gives 5.
  unsigned get(int bits) {
    unsigned v = 0;
    for (int i = 0; i < bits; ++i, ++m_at)
      v = v << 1 | ((m_p[m_at / 8] >> (7 - m_at % 8)) & 1);
    return v;
  }

private:
  const uint8_t *m_p;
  size_t m_n, m_at = 0;
};

const char *codingName(int coding) {
  switch (coding) {
  case kCodingAc3:
    return "AC-3";
  case kCodingMpeg1:
    return "MPEG-1 audio";
  case kCodingMpeg2:
    return "MPEG-2 audio";
  case kCodingLpcm:
    return "LPCM";
  case kCodingDts:
    return "DTS";
  }
  return "unknown audio";
}

bool sameKind(int declared, int found) {
  // MPEG audio in the packs (stream C0..C7) may be declared as MPEG-1 or MPEG-2 audio.
  if (found == kCodingMpeg1)
    return declared == kCodingMpeg1 || declared == kCodingMpeg2;
  return declared == found;
}

} // namespace

// After the 0x0B77 sync word, the top two bits of byte 4 give the rate code. Code 3 gives rate 0
// and false, though channels is still set. acmod begins at byte 6, and at most 8 header bits
// follow, so the n < 8 test keeps them in range.
bool ReadAc3Header(const uint8_t *p, size_t n, int &rate, int &channels) {
  if (n < 8 || p[0] != 0x0B || p[1] != 0x77)
    return false;
  static const int rates[] = {48000, 44100, 32000, 0};
  rate = rates[p[4] >> 6];
  BitReader bits(p + 6, n - 6);
  const unsigned acmod = bits.get(3);
  // cmixlev is present for acmod 3, 5 and 7, surmixlev for 4 to 7, and dsurmod only for 2/0.
  if ((acmod & 1) && acmod != 1)
    bits.get(2); // cmixlev
  if (acmod & 4)
    bits.get(2); // surmixlev
  if (acmod == 2)
    bits.get(2); // dsurmod
  const unsigned lfe = bits.get(1);
  // acmod 0 (dual mono) counts as 2 channels. acmod 7 with the LFE gives 5 + 1 = 6.
  static const int modeChannels[] = {2, 1, 2, 3, 3, 4, 4, 5};
  channels = modeChannels[acmod] + int(lfe);
  return rate != 0;
}

bool FindMpegAudioHeader(const uint8_t *p, size_t n, int &rate, int &channels) {
  for (size_t i = 0; i + 4 <= n; ++i) {
    if (p[i] != 0xFF || (p[i + 1] & 0xE0) != 0xE0)
      continue;
    const int version = (p[i + 1] >> 3) & 3; // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    const int layer = (p[i + 1] >> 1) & 3;
    const int bitrate = p[i + 2] >> 4, rateIndex = (p[i + 2] >> 2) & 3;
    // Reserved versions, layers and rate indices, and the free-format and invalid bitrates, are
    // skipped, so chance 0xFF bytes in the data are not taken as headers.
    if (version == 1 || layer == 0 || bitrate == 15 || bitrate == 0 || rateIndex == 3)
      continue;
    static const int rates[] = {44100, 48000, 32000};
    // MPEG-2 halves the MPEG-1 rate, and MPEG-2.5 quarters it: version 2 with rate index 1 gives
    // 48000 >> 1 = 24000.
    rate = rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    channels = (p[i + 3] >> 6) == 3 ? 1 : 2;
    return true;
  }
  return false;
}

bool ReadLpcmHeader(const uint8_t *p, size_t n, int &rate, int &channels) {
  if (n < 5)
    return false;
  const uint8_t b = p[4]; // quantisation (2), rate (2), 0, channels - 1 (3)
  // Rate code 1 means 96 kHz, and any other code is taken as 48 kHz. The byte 0x05 gives 48000 Hz
  // and 6 channels.
  rate = ((b >> 4) & 3) == 1 ? 96000 : 48000;
  channels = (b & 7) + 1;
  return true;
}

void CompareStreams(const TVobSetPlan &plan, const TFoundStreams &found, TDiscCheckReport &report,
                    const std::function<std::pair<std::string, std::string>(uint32_t)> &sectorName) {
  const TDeclaredStreams &d = plan.Declared;
  const std::string &ifo = plan.IfoName;
  const std::string domain = " of the " + plan.Label;

  // An empty VOB set is not reported for lacking video.
  if (plan.Sectors > 0 && !found.Video)
    report.Error("video-missing", ifo, "", "the " + plan.Label + " hold no video stream");
  if (found.HaveSequence) {
    const auto [file, where] = sectorName(found.SequenceSector);
    // PAL is frame rate code 3 (25 frames per second) or a PAL height; anything else counts as
    // NTSC.
    const bool pal = found.FrameRateCode == 3 || found.Height == 576 || found.Height == 288;
    if (pal != d.Pal)
      report.Error("video-attribute", file, where,
                   "the video is " + num(found.Width) + "x" + num(found.Height) + (pal ? " PAL" : " NTSC") +
                       ", " + ifo + " declares " + (d.Pal ? "PAL" : "NTSC") + domain);
    // Sequence header aspect code 2 is 4:3, 3 is 16:9; the IFO's display aspect 0 and 3.
    const int aspect = found.AspectCode == 3 ? 3 : found.AspectCode == 2 ? 0 : -1;
    // Sequence aspect codes other than 2 and 3 give -1 and are not compared.
    if (aspect >= 0 && aspect != d.Aspect)
      report.Error("video-attribute", file, where,
                   std::string("the video is ") + (aspect == 3 ? "16:9" : "4:3") + ", " + ifo + " declares " +
                       (d.Aspect == 3 ? "16:9" : "4:3") + domain);
    // Declared PAL picture size 2 expects 352x576, and size 3 expects 352x288. The size is checked
    // only when the standards agree, so a PAL/NTSC mismatch is not reported a second time as a
    // size error.
    static const int widths[] = {720, 704, 352, 352};
    const int fullHeight = d.Pal ? 576 : 480;
    const int height = d.PictureSize == 3 ? fullHeight / 2 : fullHeight;
    if (pal == d.Pal && (found.Width != widths[d.PictureSize & 3] || found.Height != height))
      report.Error("video-attribute", file, where,
                   "the pictures are " + num(found.Width) + "x" + num(found.Height) + ", " + ifo +
                       " declares " + num(widths[d.PictureSize & 3]) + "x" + num(height) + domain);
  }

  for (const auto &[number, a] : found.Audio) {
    const auto [file, where] = sectorName(a.FirstSector);
    const TDeclaredAudio *decl = nullptr;
    size_t index = 0;
    // The match is by pack stream number, not by position; index + 1 is the stream's place in the
    // IFO, as the messages give it.
    for (size_t i = 0; i < d.Audio.size(); ++i)
      if (d.Audio[i].Number == number) {
        decl = &d.Audio[i];
        index = i;
        break;
      }
    const std::string stream = std::string(codingName(a.Coding)) + " stream " + num(number);
    if (!decl) {
      report.Error("audio-undeclared", file, where,
                   stream + " is in the packs, but " + ifo + " declares " + num(d.Audio.size()) +
                       " audio stream(s)" + domain + " and none with that number");
      continue;
    }
    const std::string declaredAs = ifo + " declares audio stream " + num(index + 1) + " as ";
    // A stream of another coding skips the channel and rate tests. Those tests run only when the
    // header was read (values above 0).
    if (!sameKind(decl->Coding, a.Coding)) {
      report.Error("audio-attribute", file, where,
                   stream + " is in the packs, " + declaredAs + codingName(decl->Coding));
      continue;
    }
    if (a.Channels > 0 && a.Channels != decl->Channels)
      report.Error("audio-attribute", file, where,
                   stream + " has " + num(a.Channels) + " channel(s), " + declaredAs + "having " +
                       num(decl->Channels));
    const int declaredRate = decl->Frequency == 1 ? 96000 : 48000;
    if (a.Rate > 0 && a.Rate != declaredRate)
      report.Error("audio-attribute", file, where,
                   stream + " is sampled at " + num(a.Rate) + " Hz, " + declaredAs + num(declaredRate) +
                       " Hz");
  }
  // A declared stream absent from the packs is a warning, not an error.
  for (size_t i = 0; i < d.Audio.size(); ++i)
    if (!found.Audio.count(d.Audio[i].Number))
      report.Warning("audio-absent", ifo, "",
                     "audio stream " + num(i + 1) + domain + " is declared, but the packs hold none of it");

  for (const auto &[number, sector] : found.SubPictures)
    if (!d.SubPictureNumbers.count(number)) {
      const auto [file, where] = sectorName(sector);
      report.Error("subpicture-undeclared", file, where,
                   "sub-picture stream " + num(number) + " is in the packs, but " + ifo + " declares " +
                       num(d.SubPictures) + " sub-picture stream(s)" + domain + " and none that uses it");
    }
  // The test does not depend on i, so at most one warning comes, naming stream 1. It comes only
  // when sub-pictures are declared and no stream in the packs has a number the program chains
  // name.
  for (int i = 0; i < d.SubPictures; ++i) {
    bool any = false;
    for (const auto &[number, sector] : found.SubPictures)
      any = any || d.SubPictureNumbers.count(number);
    if (!any) {
      report.Warning("subpicture-absent", ifo, "",
                     "sub-picture stream " + num(i + 1) + domain + " is declared, but the packs hold none");
      break;
    }
  }
}
