// VOBU assembly of the DVD multiplexer: opening VOBUs and cells, the clock and the modelled
// video buffer, search entries and NAV packs, and writing VOBUs out.

#include <algorithm>
#include <cmath>

#include "base/Assert.h"
#include "mux/VobuAssembler.h"

TGopBuffer::TGopBuffer(TStream &output, TVobuCollection &collection,
                       const std::vector<TMuxStreamInfo> &streams, int64_t frameDuration, int timeCodeRate,
                       uint32_t startSector)
    : m_output(output), m_collection(collection), m_streams(streams), m_state(streams.size()),
      m_sectorCount(startSector), m_frameDuration(frameDuration), m_timeCodeRate(timeCodeRate) {
}

TGopBuffer::~TGopBuffer() = default;

int64_t TGopBuffer::cellBase() const {
  VID_ASSERT(m_current);
  return m_collection.Cells[m_current->CellIndex].BaseTime;
}

// ---- clock and buffer model

double TGopBuffer::roundToPack(double ticks27) const {
  return std::round(ticks27 / kPackTime) * kPackTime;
}

void TGopBuffer::drainDecodeList(int64_t t) {
  while (!m_decodeList.empty() && m_decodeList.front().DecodeTime <= t) {
    m_fullness -= m_decodeList.front().Size;
    m_decodeList.pop_front();
    if (m_fullness < 0) {
      ++m_collection.UnderflowCount;
      m_collection.UnderflowPeak = std::max(m_collection.UnderflowPeak, -m_fullness);
      m_fullness = 0;
    }
  }
}

double TGopBuffer::scrStep(int64_t timeStamp) {
  // The clock counts from the VOB's start, as the time stamps written into it do.
  timeStamp -= m_vobBaseTime;
  if (double(timeStamp) > m_scr / 300.0 + 90000.0)
    m_scr = roundToPack(double(timeStamp + m_frameDuration - 90000) * 300.0);
  m_packScr = m_scr;
  drainDecodeList(int64_t(m_scr / 300.0));
  m_scr += kPackTime;
  return m_packScr;
}

void TGopBuffer::videoBufferAccount(int64_t payload) {
  int64_t arrival = int64_t(m_packScr / 300.0) + payload * 72 / 1008;
  drainDecodeList(arrival);
  m_fullness += payload;
  if (m_fullness > kVideoBufferSize) {
    ++m_collection.OverflowCount;
    m_collection.OverflowPeak = std::max(m_collection.OverflowPeak, m_fullness - kVideoBufferSize);
  }
  bufferCheck(kVideoBufferLimit);
}

void TGopBuffer::bufferCheck(int64_t limit) {
  int64_t sum = 0;
  for (const TPict_Lookup &p : m_decodeList) {
    if (!(m_fullness - limit > sum))
      break;
    sum += p.Size;
    if (sum <= m_fullness && double(p.DecodeTime) * 300.0 >= m_scr + kPackTime)
      m_scr = roundToPack(double(p.DecodeTime) * 300.0);
  }
}

// ---- opening VOBUs and cells

void TGopBuffer::computeStreamDelay(const std::vector<TAvPacketContainerPtr> &batch) {
  int64_t delay = 6 * m_frameDuration;
  int64_t sum = 0;
  size_t n = batch.size();
  for (size_t i = 0; i < n; ++i) {
    if (batch[i]->Kind != pk_audio) {
      sum += batch[i]->Size;
      continue;
    }
    // Skip the run of audio packets (not beyond the second-last container), then count the
    // next packet.
    while (i + 1 < n && batch[i]->Kind == pk_audio)
      ++i;
    if (batch[i]->Kind != pk_audio)
      sum += batch[i]->Size;
    break;
  }
  delay = std::min(delay, (sum * 147 + 147) / 2021);
  delay = std::max(delay, m_frameDuration / 2);
  m_streamDelay = delay;
}

void TGopBuffer::openVobu(std::vector<TAvPacketContainerPtr> &batch) {
  TAvPacketContainer *start = nullptr;
  for (auto &c : batch)
    if (c->GopDuration > 0) {
      start = c.get();
      break;
    }
  VID_ASSERT(start);

  auto vobu = std::make_unique<TGopStorage>();
  const bool newVob = !(m_haveVob && start->VobNumber == m_currentVob);
  const bool newCell = newVob || start->CellNumber != m_currentCell;
  if (m_current) {
    flushVideo(*m_current);
    // The bytes of audio frames still buffered belong to the cell that ends, so that a player
    // that jumps to the next cell (a menu page, a chapter) finds a frame header first, with a
    // time stamp on its VOB's own time base. Within a VOB, AC-3 and DTS packs point to their
    // first frame and may go on with the frame of the cell before; MPEG audio packs can't.
    if (newCell)
      flushAudio(*m_current, !newVob);
    m_sectorCount += uint32_t(m_current->PackCount());
    m_current->Next = uint32_t(m_current->PackCount()) | 0x80000000u;
    vobu->Prev = m_current->Next;
    vobu->Highlight = m_current->Highlight;
    vobu->HighlightPts = m_current->HighlightPts;
    completeVobu(m_window.size() - 1);
    writeBody(*m_current);
  }
  vobu->StartSector = m_sectorCount;
  vobu->Packs.assign(vob::kSectorSize, 0); // NAV pack, filled when written out

  // Sub-picture sync: distance back to the VOBU of each stream's latest sub-picture.
  for (size_t n = 0; n < 32; ++n)
    if (m_spState[n].Seen)
      vobu->SubpictureSync[n] = (vobu->StartSector - m_spState[n].LatestVobuSector) | 0x80000000u;

  // Cell.
  auto &cells = m_collection.Cells;
  if (newCell) {
    if (!cells.empty())
      cells.back().LastSector = m_sectorCount - 1;
    TCell cell;
    cell.CellNumber = start->CellNumber;
    cell.VobNumber = start->VobNumber;
    cell.FirstSector = m_sectorCount;
    cell.StartTime = start->Dts + m_frameDuration;
    if (newVob) {
      m_vobBaseTime = start->Dts;
      m_scr = 0;
      m_decodeList.clear();
      m_fullness = 0;
      if (!m_streamDelay)
        computeStreamDelay(batch);
      for (auto &s : m_state)
        if (s)
          s->FirstPackWritten = false;
      m_firstVideoWritten = false;
      m_firstVideoPts = 0;
    }
    cell.BaseTime = m_vobBaseTime;
    cells.push_back(cell);
    m_haveVob = true;
    m_currentVob = start->VobNumber;
    m_currentCell = start->CellNumber;
  }

  TCell &cell = cells.back();
  vobu->CellIndex = cells.size() - 1;
  vobu->StartTime = m_frameDuration + start->Dts;
  vobu->GopDuration = start->GopDuration;
  bufferCheck(kVobuOpenLimit);
  vobu->NavScr = scrStep(start->Dts);
  vobu->UopMask = start->UopMask;
  vobu->IndexInCell = cell.VobuCount++;
  cell.LastVobuSector = m_sectorCount;
  cell.Duration += start->GopDuration;

  m_current = vobu.get();
  m_window.push_back(std::move(vobu));
  writeOutWindow(false);
}

void TGopBuffer::PackBatch(std::vector<TAvPacketContainerPtr> &batch) {
  openVobu(batch);
  for (auto &c : batch) {
    TMuxStreamState &s = streamState(*c);
    switch (s.Codec) {
    case mc_mpeg2video:
      packVideo(*c, s);
      break;
    case mc_subpicture:
      packSubpicture(*c, s);
      break;
    case mc_dts:
      packDts(*c, s);
      break;
    case mc_lpcm:
      throw EMuxError("PCM muxing not yet supported");
    default:
      packAudio(*c, s);
      break;
    }
    c.reset();
  }
}

void TGopBuffer::Finish() {
  if (m_current) {
    flushVideo(*m_current);
    flushAudio(*m_current);
    m_sectorCount += uint32_t(m_current->PackCount());
    completeVobu(m_window.size() - 1);
    writeBody(*m_current);
    if (!m_collection.Cells.empty())
      m_collection.Cells.back().LastSector = m_sectorCount - 1;
  }
  while (!m_window.empty())
    writeOut(true);
  m_current = nullptr;
}

// ---- search entries

bool TGopBuffer::isLastOfCell(size_t i, bool finishing) const {
  if (i + 1 < m_window.size())
    return m_window[i + 1]->CellIndex != m_window[i]->CellIndex;
  return finishing;
}

void TGopBuffer::completeVobu(size_t pos) {
  TGopStorage &self = *m_window[pos];
  size_t lastFound = pos;
  bool exhausted = false;
  ptrdiff_t j = ptrdiff_t(pos) - 1;
  for (int k = 0; k < TMPEG2_Nav_Pack::kSearchCount; ++k) {
    if (exhausted) {
      self.Backward[size_t(k)] = 0x3FFFFFFF;
      continue;
    }
    int64_t target = self.StartTime - TMPEG2_Nav_Pack::kSearchDistances[size_t(k)];
    while (j >= 0 && m_window[size_t(j)]->CellIndex == self.CellIndex &&
           m_window[size_t(j)]->StartTime > target)
      --j;
    if (j < 0 || m_window[size_t(j)]->CellIndex != self.CellIndex) {
      uint32_t v = 0x3FFFFFFF;
      if (m_window[lastFound]->IndexInCell != 0)
        v |= 0x40000000;
      self.Backward[size_t(k)] = v;
      exhausted = true;
      continue;
    }
    uint32_t v = ((self.StartSector - m_window[size_t(j)]->StartSector) & 0x3FFFFFFF) | 0x80000000u;
    if (lastFound - size_t(j) > 1)
      v |= 0x40000000;
    self.Backward[size_t(k)] = v;
    lastFound = size_t(j);
  }
}

void TGopBuffer::computeForward(size_t pos, bool finishing) {
  TGopStorage &self = *m_window[pos];
  size_t lastFound = pos;
  size_t j = pos;
  bool exhausted = false;
  for (int k = 0; k < TMPEG2_Nav_Pack::kSearchCount; ++k) {
    if (exhausted) {
      self.Forward[size_t(k)] = 0x3FFFFFFF;
      continue;
    }
    int64_t target = self.StartTime + TMPEG2_Nav_Pack::kSearchDistances[size_t(k)];
    while (j < m_window.size() && m_window[j]->CellIndex == self.CellIndex && m_window[j]->StartTime < target)
      ++j;
    if (j >= m_window.size() || m_window[j]->CellIndex != self.CellIndex) {
      uint32_t v = 0x3FFFFFFF;
      if (!isLastOfCell(lastFound, finishing))
        v |= 0x40000000;
      self.Forward[size_t(k)] = v;
      exhausted = true;
      continue;
    }
    uint32_t v = ((m_window[j]->StartSector - self.StartSector) & 0x3FFFFFFF) | 0x80000000u;
    if (j - lastFound > 1)
      v |= 0x40000000;
    self.Forward[size_t(k)] = v;
    lastFound = j;
  }
}

// ---- writing VOBUs out

void TGopBuffer::writeOutWindow(bool finishing) {
  while (m_window.size() >= 2) {
    const TGopStorage &oldest = *m_window.front();
    const TGopStorage &newest = *m_window.back();
    if (newest.StartTime - oldest.StartTime > kWindowSpan || newest.CellIndex != oldest.CellIndex)
      writeOut(finishing);
    else
      break;
  }
}

// A completed VOBU's packs go to the output at once, with its NAV pack sector left blank:
// the NAV pack names VOBUs up to two minutes later and is written in place when the VOBU
// leaves the window. Only the VOBU's figures stay in memory, so memory does not grow with
// the window.
void TGopBuffer::writeBody(TGopStorage &v) {
  VID_ASSERT(v.WrittenPacks < 0);
  VID_ASSERT(m_output.Position() == int64_t(v.StartSector) * int64_t(vob::kSectorSize));
  const int packs = v.PackCount();
  m_output.WriteBuffer(v.Packs.data(), int64_t(v.Packs.size()));
  v.WrittenPacks = packs;
  std::vector<uint8_t>().swap(v.Packs);
}

void TGopBuffer::writeOut(bool finishing) {
  TGopStorage &v = *m_window.front();
  computeForward(0, finishing);
  bool last = isLastOfCell(0, finishing);
  const TCell &cell = m_collection.Cells[v.CellIndex];
  int64_t delay = m_streamDelay.value_or(0);

  int64_t duration = v.GopDuration;
  int64_t shownDuration = duration;
  if (last && v.PictureCount == 1)
    shownDuration = (45000 / m_frameDuration) * m_frameDuration; // a still: 12 or 14 frames

  TMPEG2_Nav_Pack nav;
  nav.Scr = v.NavScr;
  nav.AudioCount = m_collection.AudioCount();
  nav.LBN = v.StartSector;
  nav.UopCtl = v.UopMask;
  int64_t start = delay + v.StartTime - cell.BaseTime;
  nav.VobuSPtm = uint32_t(start);
  nav.VobuEPtm = uint32_t(start + shownDuration);
  nav.VobuSeEPtm = last ? uint32_t(start + duration) : 0;
  nav.ElapsedTime =
      TMPEG2_Nav_Pack::PlaybackTime((v.StartTime - cell.StartTime) / m_frameDuration, m_timeCodeRate);
  if (v.Highlight) {
    nav.Highlight = v.Highlight;
    nav.HighlightStartPtm = uint32_t(delay + v.HighlightPts - cell.BaseTime);
  }
  nav.VobuEa = uint32_t(v.PackCount() - 1);
  // Reference picture end addresses: the sector of the picture following the n-th I or P.
  int refs = 0;
  for (size_t i = 0; i < v.Pictures.size() && refs < 3; ++i) {
    if (v.Pictures[i].Type == pt_I || v.Pictures[i].Type == pt_P) {
      if (i + 1 < v.Pictures.size() && v.Pictures[i + 1].Sector >= 0)
        nav.RefEa[size_t(refs)] = uint32_t(v.Pictures[i + 1].Sector);
      ++refs;
    }
  }
  nav.VobIdn = cell.VobNumber;
  nav.CellIdn = cell.CellNumber;
  // First and last video presentation time of the VOB, on the same scale as the VOBU times
  // (stream delay added, VOB base time removed). The first video pack's PTS is already on
  // that scale; the end is where the cell's summed GOPs end.
  nav.VobVSSPtm = uint32_t(m_firstVideoPts);
  nav.VobVEEPtm =
      uint32_t(delay + (cell.StartTime - m_frameDuration - cell.BaseTime) + cell.Duration + m_frameDuration);
  nav.NextVobu = last ? 0x3FFFFFFF : v.Next;
  nav.PrevVobu = v.IndexInCell == 0 ? 0x3FFFFFFF : v.Prev;
  nav.Forward = v.Forward;
  nav.Backward = v.Backward;
  for (size_t n = 0; n < 8; ++n)
    nav.AudioSync[n] = v.AudioPresent[n] ? v.AudioFirstSector[n] : 0;
  for (size_t n = 0; n < 32; ++n)
    nav.SubpictureSync[n] = v.SubpictureSync[n] ? v.SubpictureSync[n] : m_spState[n].Seen ? 0x7FFFFFFF : 0;
  VID_ASSERT(v.WrittenPacks >= 0);
  std::array<uint8_t, vob::kSectorSize> navPack{};
  nav.Serialize(navPack.data());
  const int64_t end = m_output.Position();
  m_output.Seek(int64_t(v.StartSector) * vob::kSectorSize, soBeginning);
  m_output.WriteBuffer(navPack.data(), vob::kSectorSize);
  m_output.Seek(end, soBeginning);

  TVobuData data;
  data.CellNumber = cell.CellNumber;
  data.StartSector = v.StartSector;
  data.VobNumber = cell.VobNumber;
  data.StartTime = v.StartTime;
  data.EndTime = v.StartTime + shownDuration;
  m_collection.Vobus.push_back(data);
  m_collection.LastSector = std::max(m_collection.LastSector, v.StartSector + uint32_t(v.PackCount()) - 1);
  m_collection.BytesWritten += int64_t(v.PackCount()) * vob::kSectorSize;
  if (m_current == &v)
    m_current = nullptr;
  m_window.pop_front();
}
