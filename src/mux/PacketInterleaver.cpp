#include "mux/PacketInterleaver.h"

#include <algorithm>

#include "base/Assert.h"
#include "io/FilePaths.h"

namespace {
// Sort key: VOB number, then the low 32 bits of the DTS.
bool keyLess(const TAvPacketContainer &a, uint16_t vob, uint32_t dts) {
  if (a.VobNumber != vob)
    return a.VobNumber < vob;
  // Only the low 32 bits take part, so a DTS of 2^32 + 5 sorts as 5.
  return uint32_t(a.Dts) < dts;
}
} // namespace

// ---- TAvPacketList

size_t TAvPacketList::Insert(TAvPacketContainerPtr c) {
  uint16_t vob = c->VobNumber;
  auto dts = uint32_t(c->Dts);
  // First element whose key is not less than the new key.
  auto it = std::partition_point(m_items.begin(), m_items.end(),
                                 [&](const TAvPacketContainerPtr &e) { return keyLess(*e, vob, dts); });
  // Taken before the insert, and it is also the item's index afterwards, because the new item goes
  // in front of equal keys. Keys (1,100),(1,200),(2,50) plus a new (1,200) give position 1.
  size_t pos = size_t(it - m_items.begin());
  m_items.insert(it, std::move(c));
  return pos;
}

TAvPacketContainerPtr TAvPacketList::TakeFirst() {
  // Needs a non-empty queue; releaseUntilSecondGop checks Empty first.
  TAvPacketContainerPtr c = std::move(m_items.front());
  m_items.pop_front();
  return c;
}

// ---- TAvPacketInterleaver

TAvPacketInterleaver::TAvPacketInterleaver(const std::string &outputFolder,
                                           const std::vector<TMuxStreamInfo> &streams) {
  // An empty folder falls back to the current directory.
  m_tempName =
      widepath::includeTrailingPathDelimiter(outputFolder.empty() ? "." : outputFolder) + "Muxer.Tmp";
  m_temp = std::make_unique<TWFileStream>(m_tempName, fmCreate);
  // The open file keeps its data without a name: whatever ends the program (a crash, a kill),
  // no spill file is left in the output folder.
  widepath::deleteFile(widepath::stripLongPathPrefix(m_tempName));
  for (const auto &s : streams) {
    // Non-discarded AC-3, MP2, LPCM and DTS streams are expected from the start, in slot Id & 7,
    // so Release waits for them even before their first packet arrives.
    bool audio = s.Codec == mc_ac3 || s.Codec == mc_mp2 || s.Codec == mc_lpcm || s.Codec == mc_dts;
    if (audio && !s.Discarded)
      m_audioExpected[s.Id & 7] = true;
  }
}

TAvPacketInterleaver::~TAvPacketInterleaver() {
  m_queue.Clear();
  m_released.clear();
  m_temp.reset();
}

size_t TAvPacketInterleaver::Add(const TMuxPacket &packet) {
  VID_ASSERT(packet.Side.has_value());
  const TMuxSideData &side = *packet.Side;
  auto c = std::make_unique<TAvPacketContainer>();
  c->Pts = packet.Pts;
  c->Dts = packet.Dts;
  c->Duration = packet.Duration;
  c->Size = int64_t(packet.Size);
  if (packet.Size > 0)
    c->Data.assign(packet.Data, packet.Data + packet.Size);
  c->StreamIndex = packet.StreamIndex;
  c->Kind = side.Kind;
  c->StreamNumber = side.StreamNumber;
  c->CellNumber = side.CellNumber;
  c->VobNumber = side.VobNumber;
  c->PictureType = side.PictureType;
  c->IsReferenceStart = side.Kind != pk_video || side.PictureType == pt_I;
  c->PictDuration = side.Duration;
  c->UopMask = side.UopMask;
  c->Highlight = side.Highlight;

  TAvPacketContainer *raw = c.get();
  size_t pos = m_queue.Insert(std::move(c));

  // The check comes before counting, so the packet that crosses the limit stays in memory. With
  // limit 100 and 90 held, a 30-byte packet makes 120 and the next one is parked, until releases
  // bring the count back below.
  if (m_bytesHeld < m_memoryLimit) {
    m_bytesHeld += raw->Size;
  } else {
    // Park the payload in the spill file.
    raw->FilePosition = m_temp->Seek(0, soEnd);
    m_temp->WriteBuffer(raw->Data.data(), raw->Size);
    std::vector<uint8_t>().swap(raw->Data);
    raw->Parked = true;
  }

  if (raw->Kind == pk_video && raw->PictureType == pt_I) {
    m_runningGopDuration += raw->PictDuration;
    if (!m_haveVob || raw->VobNumber != m_currentVob || m_runningGopDuration > kMinGopDuration) {
      m_gopStarts.push_back(raw);
      m_haveVob = true;
      m_currentVob = raw->VobNumber;
      if (m_gopStarts.size() > 1) {
        TAvPacketContainer *prev = m_gopStarts[m_gopStarts.size() - 2];
        // When nothing was summed, the duration falls back to the DTS span from prev to the packet
        // just ahead of the new start. At queue position 0 that packet is prev itself, which gives
        // 0.
        if (m_runningGopDuration != 0) {
          prev->GopDuration = m_runningGopDuration;
        } else {
          // The packet queued just before the new GOP start.
          const TAvPacketContainer *before = pos > 0 ? &m_queue.Item(pos - 1) : prev;
          prev->GopDuration = before->Dts - prev->Dts;
        }
      }
      m_runningGopDuration = 0;
    }
  }
  if (raw->Kind == pk_audio) {
    // Audio arriving in a slot marks it expected too, even if the constructor's list did not.
    m_audioExpected[raw->StreamNumber & 7] = true;
    m_audioQueued[raw->StreamNumber & 7] += raw->Duration;
  }
  return pos;
}

void TAvPacketInterleaver::unpark(TAvPacketContainer &c) {
  // The stream position is restored after the read.
  int64_t keep = m_temp->Position();
  m_temp->SetPosition(c.FilePosition);
  c.Data.resize(size_t(c.Size));
  int64_t n = m_temp->Read(c.Data.data(), c.Size);
  m_temp->SetPosition(keep);
  // A payload that cannot be read back completely would put damaged data on the disc: stop
  // the title instead.
  VID_ASSERT(n == c.Size);
  c.Parked = false;
}

void TAvPacketInterleaver::releaseUntilSecondGop() {
  // With fewer than two starts, or a null second start from Flush, the whole queue is released.
  // Packets sorted ahead of the first start go out with it.
  TAvPacketContainer *second = m_gopStarts.size() > 1 ? m_gopStarts[1] : nullptr;
  while (!m_queue.Empty() && &m_queue.First() != second) {
    TAvPacketContainerPtr c = m_queue.TakeFirst();
    if (c->Kind == pk_audio)
      m_audioQueued[c->StreamNumber & 7] -= c->Duration;
    // A read-back payload was never added to m_bytesHeld, so only in-memory payloads are
    // subtracted.
    if (c->Parked)
      unpark(*c);
    else
      m_bytesHeld -= c->Size;
    m_released.push_back(std::move(c));
  }
  // Needs at least one start; Release and Flush make sure of that.
  m_gopStarts.erase(m_gopStarts.begin());
}

bool TAvPacketInterleaver::Release() {
  // With three starts queued, the oldest one's GopDuration has already been set.
  if (m_gopStarts.size() <= 2)
    return false;
  int64_t gopDuration = m_gopStarts.front()->GopDuration;
  for (int n = 0; n < 8; ++n)
    if (m_audioExpected[n] && m_audioQueued[n] < gopDuration)
      return false;
  // The batch is cleared only on success, so a refused release leaves the previous batch in
  // Released().
  m_released.clear();
  releaseUntilSecondGop();
  return true;
}

bool TAvPacketInterleaver::Flush() {
  m_released.clear();
  if (m_gopStarts.empty())
    return false;
  if (m_gopStarts.size() == 1) {
    TAvPacketContainer *start = m_gopStarts.front();
    const TAvPacketContainer &last = m_queue.Last();
    // A lone start has no successor to set its duration, so it runs to the end of the last queued
    // packet. Start DTS 1000 and a last DTS of 40000 with duration 3600 give 42600.
    start->GopDuration = last.Dts + last.Duration - start->Dts;
    // A null second start makes releaseUntilSecondGop empty the queue; the clear then drops the
    // null entry.
    m_gopStarts.push_back(nullptr); // release everything
    releaseUntilSecondGop();
    m_gopStarts.clear();
    return true;
  }
  // With several starts left, one GOP goes out per call, so the caller repeats until false.
  releaseUntilSecondGop();
  return true;
}
