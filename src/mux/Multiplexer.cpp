/*
 * Drives one VOB output through four calls in order. SetParameters picks the frame and time-code
 * rates from the standard. WriteHeader creates the packet interleaver and the GOP buffer, taking
 * the output's current end as the first sector. WritePacket passes packets through the interleaver
 * and packs each released batch. WriteTrailer drains the interleaver, finishes the GOP buffer and
 * drops both, so WriteHeader must run again before further packets.
 */
#include "mux/Multiplexer.h"

#include "base/Assert.h"
#include "mux/VobuAssembler.h"
#include "mux/PacketInterleaver.h"
#include "io/FilePaths.h"

TDVDMux::TDVDMux(TStream &output, std::string outputFileName, std::vector<TMuxStreamInfo> streams)
    : m_output(output), m_outputFileName(std::move(outputFileName)), m_streams(std::move(streams)) {
}

TDVDMux::~TDVDMux() = default;

void TDVDMux::SetParameters(const TMuxParameters &params) {
  if (params.Standard == "ntsc") {
    m_frameRateNum = 2997;
    m_frameRateDen = 100;
    m_timeCodeRate = 30;
    m_gopSize = 15;
  } else {
    m_frameRateNum = 25;
    m_frameRateDen = 1;
    m_timeCodeRate = 25;
    m_gopSize = 12;
  }
  if (params.Collection)
    m_collection = params.Collection;
}

void TDVDMux::WriteHeader() {
  // Without a collection from SetParameters, the multiplexer fills one it owns, which stays
  // reachable through Collection().
  if (!m_collection) {
    m_ownCollection = std::make_unique<TVobuCollection>();
    m_collection = m_ownCollection.get();
  }
  m_interleaver =
      std::make_unique<TAvPacketInterleaver>(widepath::extractFilePath(m_outputFileName), m_streams);
  int64_t size = m_output.Seek(0, soEnd);
  // Integer division: PAL gives 90000 * 1 / 25 = 3600 ticks, NTSC 90000 * 100 / 2997 = 3003.
  auto frameDuration = int64_t(90000) * m_frameRateDen / m_frameRateNum;
  m_gop = std::make_unique<TGopBuffer>(m_output, *m_collection, m_streams, frameDuration, m_timeCodeRate,
                                       uint32_t(size / int64_t(vob::kSectorSize)));
  m_headerWritten = true;
}

void TDVDMux::packBatch() {
  auto &batch = m_interleaver->Released();
  m_gop->PackBatch(batch);
  // The batch is the interleaver's own container, so clearing it keeps its packets from being
  // packed again.
  batch.clear();
}

void TDVDMux::WritePacket(const TMuxPacket &packet) {
  VID_ASSERT(m_headerWritten);
  m_interleaver->Add(packet);
  if (m_interleaver->Release())
    packBatch();
}

void TDVDMux::WriteTrailer() {
  VID_ASSERT(m_headerWritten);
  // Flush keeps returning true while it still releases packets, so every held packet is packed
  // before Finish.
  while (m_interleaver->Flush())
    packBatch();
  m_gop->Finish();
  m_gop.reset();
  m_interleaver.reset();
  m_headerWritten = false;
}
