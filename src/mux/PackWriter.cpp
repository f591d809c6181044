// Packing of released packets into 2048-byte packs: video, AC-3 / MPEG audio, DTS and
// sub-pictures, with the buffering that fills every pack.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/Assert.h"
#include "mux/VobuAssembler.h"

namespace {
constexpr size_t kVideoCapacity = 2025;       // payload of a video pack without time stamps
constexpr size_t kVideoCapacityPts = 2020;    // with PTS
constexpr size_t kVideoCapacityPtsDts = 2015; // with PTS and DTS
constexpr size_t kPstdSize = 3;
constexpr size_t kVideoTsThreshold = 2005; // buffered bytes below which an I-picture opens a pack
constexpr size_t kVideoSplitThreshold = 2011;
constexpr size_t kAc3Capacity = 2016;
constexpr size_t kMpegAudioCapacity = 2020;
constexpr size_t kDtsSmallFrame = 1006;
constexpr size_t kDtsLargeFrame = 2013;

// Copies n bytes; an empty source may be a null pointer.
void copyBytes(uint8_t *dst, const uint8_t *src, size_t n) {
  if (n > 0)
    std::memcpy(dst, src, n);
}

// Returns the first two characters with ASCII capitals lowered ("ENG" gives "en"), or an empty
// string for tags shorter than two.
std::string languageLetters(const std::string &tag) {
  if (tag.size() < 2)
    return std::string();
  std::string r = tag.substr(0, 2);
  for (char &ch : r)
    if (ch >= 'A' && ch <= 'Z')
      ch = char(ch - 'A' + 'a');
  return r;
}
} // namespace

// Builds a stream's state lazily on its first packet and reuses it afterwards, so the collection's
// stream attributes are set once per stream index. A packet of sub-picture kind forces the
// sub-picture codec whatever the stream info says. The stream number is masked to its range: 35 &
// 31 gives sub-picture 3, 9 & 7 gives audio 1.
TMuxStreamState &TGopBuffer::streamState(const TAvPacketContainer &c) {
  VID_ASSERT(c.StreamIndex >= 0 && size_t(c.StreamIndex) < m_state.size());
  auto &slot = m_state[size_t(c.StreamIndex)];
  if (slot)
    return *slot;
  const TMuxStreamInfo &info = m_streams[size_t(c.StreamIndex)];
  slot = std::make_unique<TMuxStreamState>();
  TMuxStreamState &s = *slot;
  s.Codec = info.Codec;
  if (c.Kind == pk_subpicture)
    s.Codec = mc_subpicture;
  switch (s.Codec) {
  case mc_mpeg2video:
    s.StreamId = vob::kVideoStream;
    break;
  case mc_subpicture: {
    s.Number = c.StreamNumber & 31;
    s.StreamId = vob::kPrivateStream1;
    s.SubStreamId = uint8_t(vob::kSubpictureSubStream + s.Number);
    TSubpictureStreamAttr attr;
    attr.StreamNumber = uint8_t(s.Number);
    attr.Language = languageLetters(info.Language);
    m_collection.SetSubpictureAt(s.Number, attr); // slot n describes sub-picture stream 20+n
    break;
  }
  default: {
    s.Number = c.StreamNumber & 7;
    TAudioStreamAttr attr;
    attr.CodingMode = s.Codec == mc_lpcm  ? acm_lpcm
                      : s.Codec == mc_ac3 ? acm_ac3
                      : s.Codec == mc_dts ? acm_dts
                                          : acm_mpeg;
    attr.Channels = uint8_t(info.Channels);
    attr.Language = languageLetters(info.Language);
    m_collection.SetAudioAt(s.Number, attr); // slot n describes audio stream n
    if (s.Codec == mc_ac3) {
      s.StreamId = vob::kPrivateStream1;
      s.SubStreamId = uint8_t(vob::kAc3SubStream + s.Number);
    } else if (s.Codec == mc_dts) {
      s.StreamId = vob::kPrivateStream1;
      s.SubStreamId = uint8_t(vob::kDtsSubStream + s.Number);
    } else if (s.Codec == mc_lpcm) {
      s.StreamId = vob::kPrivateStream1;
      s.SubStreamId = uint8_t(vob::kLpcmSubStream + s.Number);
    } else {
      // MPEG audio gets its own stream id per number instead of a private stream 1 sub-stream.
      s.StreamId = uint8_t(vob::kMpegAudioStream + s.Number);
    }
    break;
  }
  }
  return s;
}

// Appends a zeroed sector to the current GOP storage and returns its byte offset; with 4096 bytes
// stored the pack starts at 4096 and storage grows to 6144. An SCR below zero or at or above 2^33
// after dividing by 300 is counted as an overflow but still written.
size_t TGopBuffer::beginPack(double scr) {
  TGopStorage &v = *m_current;
  size_t off = v.Packs.size();
  if (off % vob::kSectorSize != 0)
    throw EMuxError("Sector boundary problem.");
  v.Packs.resize(off + vob::kSectorSize, 0);
  if (scr < 0 || scr / 300.0 >= double(int64_t(1) << 33))
    ++m_collection.TimeStampOverflows;
  TMPEG2_program_pack::WritePackHeader(v.Packs.data() + off, scr);
  return off;
}

size_t TGopBuffer::serializePes(const TMPEG2_video_pack &pes, uint8_t *dst) {
  const size_t size = pes.Serialize(dst, vob::kFullPesLength);
  if (pes.Overflowed())
    ++m_collection.TimeStampOverflows;
  return size;
}

// ---- video

size_t TGopBuffer::writeVideoPack(TGopStorage &v, TMuxStreamState &s, const uint8_t *payload, size_t len,
                                  int tsMode, int64_t pts, int64_t dts, bool pstd) {
  // Every listed picture still at sector -1 gets this pack's index, since this is the first pack
  // to carry its data.
  int packIndex = v.PackCount();
  for (auto &p : v.Pictures)
    if (p.Sector < 0)
      p.Sector = packIndex;
  size_t off = beginPack(scrStep(s.TimeStamp));
  TMPEG2_video_pack pes;
  pes.Reset(vob::kVideoStream);
  if (tsMode == 3)
    pes.SetPtsDts(pts, dts);
  else if (tsMode == 2)
    pes.SetPts(pts);
  if (pstd)
    pes.SetPstd(vob::kPstdVideo);
  uint8_t *pack = v.Packs.data() + off;
  size_t used = vob::kPackHeaderSize + serializePes(pes, pack + vob::kPackHeaderSize);
  // The held buffer goes first and must fit, then as much new payload as the remaining room
  // allows; the returned count tells the caller how far to advance.
  size_t room = vob::kSectorSize - used;
  VID_ASSERT(s.Buffer.size() <= room);
  size_t buffered = s.Buffer.size();
  copyBytes(pack + used, s.Buffer.data(), buffered);
  used += buffered;
  size_t take = std::min(len, room - buffered);
  if (take > 0)
    copyBytes(pack + used, payload, take);
  used += take;
  ClosePack(pack, used);
  s.Buffer.clear();
  // The first pack carrying P-STD marks video as started, so later packs omit P-STD and use the
  // larger capacities.
  if (pstd) {
    m_firstVideoWritten = true;
    if (tsMode != 0)
      m_firstVideoPts = pts;
  }
  videoBufferAccount(int64_t(buffered + take));
  return take;
}

void TGopBuffer::packVideo(TAvPacketContainer &c, TMuxStreamState &s) {
  TGopStorage &v = *m_current;
  int64_t delay = m_streamDelay.value_or(0);
  bool isI = c.PictureType == pt_I;
  size_t size = c.Data.size();
  // Data of 4 bytes or less is not counted as a picture; at most 16 pictures per VOBU get a sector
  // entry.
  if (size > 4) {
    if (v.Pictures.size() < 16)
      v.Pictures.push_back({c.PictureType, -1});
    ++v.PictureCount;
    m_decodeList.push_back({c.Dts - m_vobBaseTime + delay, int64_t(size)});
  }
  bool vobuFirstPicture = v.PictureCount == 1;
  s.TimeStamp = c.Dts;
  const uint8_t *p = c.Data.data();
  size_t rem = size;
  bool firstPack = true;
  while (rem > 0) {
    size_t cap = kVideoCapacity;
    // An I-picture's first pack reserves room for time stamps only while fewer than 2005 bytes are
    // buffered: 2015 bytes for the VOBU's first picture (PTS and DTS), 2020 otherwise, and 3 less
    // before any video pack, giving 2012 for the very first picture.
    if (firstPack && isI && s.Buffer.size() < kVideoTsThreshold) {
      cap = vobuFirstPicture ? kVideoCapacityPtsDts : kVideoCapacityPts;
      if (!m_firstVideoWritten)
        cap -= kPstdSize;
    }
    // Once buffered plus remaining bytes reach the capacity a full pack is written; a smaller rest
    // waits in the buffer for the next picture or the flush.
    if (s.Buffer.size() + rem >= cap) {
      // Time stamps go out only when the pack begins with this I-picture's data, that is, when
      // nothing older is buffered.
      bool withTs = s.Buffer.empty() && firstPack && isI;
      int tsMode = withTs ? (vobuFirstPicture ? 3 : 2) : 0;
      int64_t base = cellBase();
      size_t take = writeVideoPack(v, s, p, rem, tsMode, delay + c.Pts - base, delay + c.Dts - base,
                                   !m_firstVideoWritten);
      p += take;
      rem -= take;
      firstPack = false;
    } else {
      s.Buffer.insert(s.Buffer.end(), p, p + rem);
      rem = 0;
    }
  }
}

void TGopBuffer::flushVideo(TGopStorage &v) {
  for (auto &sp : m_state) {
    if (!sp || sp->Codec != mc_mpeg2video || sp->Buffer.empty())
      continue;
    TMuxStreamState &s = *sp;
    std::vector<uint8_t> data;
    data.swap(s.Buffer);
    // A buffer above 2011 bytes is written as two halves in two packs (3000 bytes gives 1500 and
    // 1500); a smaller one goes into a single pack.
    size_t first = data.size() > kVideoSplitThreshold ? data.size() / 2 : data.size();
    writeVideoPack(v, s, data.data(), first, 0, 0, 0, !m_firstVideoWritten);
    if (first < data.size())
      writeVideoPack(v, s, data.data() + first, data.size() - first, 0, 0, 0, !m_firstVideoWritten);
  }
}

// ---- AC-3 and MPEG audio

void TGopBuffer::writeAudioPack(TMuxStreamState &s, const uint8_t *more, size_t moreLen, bool moreStartsFrame,
                                bool /*final*/) {
  TGopStorage &v = *m_current;
  int64_t delay = m_streamDelay.value_or(0);
  int packIndex = v.PackCount();
  size_t off = beginPack(scrStep(s.TimeStamp));
  TMPEG2_video_pack pes;
  pes.Reset(s.StreamId);
  // A time stamp belongs to the first frame that starts in the packet; a pack holding only
  // the middle or the end of a frame carries none.
  bool anyStart = s.Frames > 0 || moreStartsFrame;
  if (anyStart)
    pes.SetPts(delay + s.TimeStamp - cellBase());
  if (!s.FirstPackWritten)
    pes.SetPstd(s.StreamId == vob::kPrivateStream1 ? vob::kPstdPrivate1 : vob::kPstdMpegAudio);
  uint8_t *pack = v.Packs.data() + off;
  size_t used = vob::kPackHeaderSize + serializePes(pes, pack + vob::kPackHeaderSize);
  if (s.StreamId == vob::kPrivateStream1) {
    // The private stream 1 header holds the sub-stream id, the number of frames starting in the
    // pack, and a 16-bit pointer equal to the first frame start's offset plus one, or 0 when no
    // frame starts. A 300-byte tail followed by a new frame gives pointer 301.
    int frames = s.Frames + (moreStartsFrame ? 1 : 0);
    int pointer = anyStart ? s.FirstFrameOffset + 1 : 0;
    pack[used++] = s.SubStreamId;
    pack[used++] = uint8_t(frames);
    pack[used++] = uint8_t(pointer >> 8);
    pack[used++] = uint8_t(pointer);
  }
  VID_ASSERT(used + s.Buffer.size() + moreLen <= vob::kSectorSize);
  copyBytes(pack + used, s.Buffer.data(), s.Buffer.size());
  used += s.Buffer.size();
  if (moreLen > 0)
    copyBytes(pack + used, more, moreLen);
  used += moreLen;
  ClosePack(pack, used);
  audioPackWritten(v, s, packIndex);
}

// After an audio pack: the VOBU's first pack of the stream is recorded, the buffer emptied.
void TGopBuffer::audioPackWritten(TGopStorage &v, TMuxStreamState &s, int packIndex) {
  // AudioFirstSector records, per audio number, the index of that stream's first pack in this
  // VOBU.
  if (!v.AudioPresent[size_t(s.Number)]) {
    v.AudioPresent[size_t(s.Number)] = true;
    v.AudioFirstSector[size_t(s.Number)] = uint16_t(packIndex);
  }
  s.FirstPackWritten = true;
  s.Buffer.clear();
  s.Frames = 0;
  s.FirstFrameOffset = 0;
}

void TGopBuffer::packAudio(TAvPacketContainer &c, TMuxStreamState &s) {
  const uint8_t *p = c.Data.data();
  size_t rem = c.Data.size();
  bool whole = true;
  while (rem > 0) {
    // AC-3 packs have 2016 bytes of payload because the 4-byte private header also sits in the
    // pack, MPEG audio 2020; until the stream's first pack is written, 3 bytes are kept back for
    // P-STD.
    size_t cap =
        (s.Codec == mc_ac3 ? kAc3Capacity : kMpegAudioCapacity) - (s.FirstPackWritten ? 0 : kPstdSize);
    // Data that fits stays buffered. A whole packet counts as one more frame start, and the first
    // one sets the time stamp. A split frame's tail resets the frame count and records its length
    // as the offset where the next frame will start.
    if (s.Buffer.size() + rem < cap) {
      if (whole) {
        if (s.Frames == 0)
          s.TimeStamp = c.Pts;
        ++s.Frames;
      } else {
        s.Frames = 0;
        s.FirstFrameOffset = int(rem);
        s.TimeStamp = c.Pts;
      }
      s.Buffer.insert(s.Buffer.end(), p, p + rem);
      rem = 0;
    } else {
      // The pack's time stamp is that of the first frame starting in it: this packet's when
      // the buffer holds no frame start (nothing, or only the end of an earlier frame).
      if (s.Buffer.empty() || (whole && s.Frames == 0))
        s.TimeStamp = c.Pts;
      // The pack is filled exactly to capacity. For example, AC-3 with 1500 buffered bytes and a
      // 1000-byte packet writes 516 bytes, and the remaining 484 are buffered as a tail with
      // offset 484.
      size_t take = cap - s.Buffer.size();
      writeAudioPack(s, p, take, whole, false);
      p += take;
      rem -= take;
      whole = false;
    }
  }
}

// ---- DTS

void TGopBuffer::packDts(TAvPacketContainer &c, TMuxStreamState &s) {
  size_t size = c.Data.size();
  // Only the two frame sizes are accepted: two small frames fill one pack (2012 bytes), and a
  // large frame fills one alone.
  if (size != kDtsSmallFrame && size != kDtsLargeFrame)
    throw EMuxError("Wrong DTS frame size");
  if (size == kDtsSmallFrame && s.Buffer.empty()) {
    s.Buffer = c.Data; // held until its pair arrives
    s.TimeStamp = c.Pts;
    s.Frames = 1;
    return;
  }
  if (size == kDtsLargeFrame && !s.Buffer.empty()) {
    // A held small frame before a large one goes out alone.
    writeAudioPack(s, nullptr, 0, false, true);
  }
  // The pack's time stamp is the held small frame's when one is paired, otherwise this frame's.
  if (s.Buffer.empty())
    s.TimeStamp = c.Pts;
  TGopStorage &v = *m_current;
  int64_t delay = m_streamDelay.value_or(0);
  int packIndex = v.PackCount();
  size_t off = beginPack(scrStep(s.TimeStamp));
  TMPEG2_video_pack pes;
  pes.Reset(vob::kPrivateStream1);
  pes.SetPts(delay + s.TimeStamp - cellBase());
  if (!s.FirstPackWritten)
    pes.SetPstd(vob::kPstdPrivate1);
  else
    pes.SetDtsStuffing();
  uint8_t *pack = v.Packs.data() + off;
  size_t used = vob::kPackHeaderSize + serializePes(pes, pack + vob::kPackHeaderSize);
  pack[used++] = s.SubStreamId;
  // The frame count is 2 when a held small frame leads, and the first-access pointer is fixed at 1
  // because a frame begins right after the header.
  pack[used++] = uint8_t(s.Buffer.empty() ? 1 : 2);
  pack[used++] = 0x00;
  pack[used++] = 0x01;
  copyBytes(pack + used, s.Buffer.data(), s.Buffer.size());
  used += s.Buffer.size();
  VID_ASSERT(used + size <= vob::kSectorSize);
  copyBytes(pack + used, c.Data.data(), size);
  // The rest of the pack stays zero inside the PES payload (length 2028).
  audioPackWritten(v, s, packIndex);
}

// Writes out every non-empty held audio buffer as a pack of its own. MPEG audio is always written,
// AC-3 and DTS only when mpegAudioOnly is false, and LPCM buffers are left alone.
void TGopBuffer::flushAudio(TGopStorage &, bool mpegAudioOnly) {
  for (auto &sp : m_state) {
    if (!sp || sp->Buffer.empty())
      continue;
    if (sp->Codec == mc_mp2 || (!mpegAudioOnly && (sp->Codec == mc_ac3 || sp->Codec == mc_dts)))
      writeAudioPack(*sp, nullptr, 0, false, true);
  }
}

// ---- sub-pictures

void TGopBuffer::packSubpicture(TAvPacketContainer &c, TMuxStreamState &s) {
  TGopStorage &v = *m_current;
  int64_t delay = m_streamDelay.value_or(0);
  // A highlight on the packet becomes the VOBU's highlight, stamped with the packet's PTS.
  if (c.Highlight) {
    v.Highlight = c.Highlight;
    v.HighlightPts = c.Pts;
  }
  // Per sub-picture number: the start sector of the latest VOBU holding it and the end of its
  // display time (PTS plus duration).
  auto &sp = m_spState[size_t(s.Number)];
  sp.Seen = true;
  sp.LatestVobuSector = v.StartSector;
  sp.LatestEndTime = c.Pts + c.Duration;
  int64_t pts = delay + c.Pts - cellBase();
  const uint8_t *p = c.Data.data();
  size_t rem = c.Data.size();
  bool first = true;
  while (rem > 0) {
    TMPEG2_video_pack pes;
    pes.Reset(vob::kPrivateStream1);
    if (first)
      pes.SetPts(pts);
    if (!s.FirstPackWritten)
      pes.SetPstd(vob::kPstdPrivate1);
    // The header counts the pack header, the PES header and the one sub-stream id byte.
    size_t header = vob::kPackHeaderSize + pes.HeaderSize() + 1;
    size_t room = vob::kSectorSize - header;
    size_t take = std::min(room, rem);
    // For example, with room 2000 and 1990 bytes left, the 10 spare bytes lie within 1 to 13, so
    // only 995 bytes are taken and the rest goes into the next pack.
    if (rem <= room && room - rem >= 1 && room - rem <= 13 && rem >= 2)
      take = rem / 2; // keep the end of the pack for a padding packet
    // Every pack of the packet uses the packet's PTS for its SCR, but only the first carries a
    // PTS.
    size_t off = beginPack(scrStep(c.Pts));
    uint8_t *pack = v.Packs.data() + off;
    size_t used = vob::kPackHeaderSize + serializePes(pes, pack + vob::kPackHeaderSize);
    pack[used++] = s.SubStreamId;
    copyBytes(pack + used, p, take);
    used += take;
    ClosePack(pack, used);
    p += take;
    rem -= take;
    s.FirstPackWritten = true;
    first = false;
  }
}
