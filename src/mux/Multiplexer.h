#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mux/MuxTypes.h"
#include "io/Stream.h"
#include "mux/VobuCollection.h"

class TAvPacketInterleaver;
class TGopBuffer;
struct TMuxStreamState;

// The DVD multiplexer: turns the encoded packets of one title set (or of the menu) into
// 2048-byte program-stream packs grouped into VOBUs with NAV packs, VOBUs grouped into
// cells, and fills the title's TVobuCollection. Use it in four steps:
//   TDVDMux mux(output, outputFileName, streams);
//   mux.SetParameters({"pal", &collection});
//   mux.WriteHeader();
//   for each packet: mux.WritePacket(packet);
//   mux.WriteTrailer();
// Sector numbers are relative to the start of the output stream, which may already hold
// data (the header step takes its size as the first sector). Internal faults raise
// EAssertionFailure ("Assertion failure"), or EMuxError with the texts "PCM muxing not yet
// supported", "Wrong DTS frame size" and "Sector boundary problem.".
class EMuxError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TDVDMux {
public:
  // Format record of the multiplexer.
  static constexpr const char *kName = "dvd_mux";
  static constexpr const char *kLongName = "DVD player compliant PS format (VOB)";
  static constexpr const char *kMimeType = "video/vob";
  static constexpr const char *kExtension = "vob";

  // output: where the packs go (normally the title set's TFileClusterRWStream);
  // outputFileName: a file name in the output folder (the spill file "Muxer.Tmp" goes into
  // that folder); streams: the output streams, indexed by TMuxPacket::StreamIndex.
  TDVDMux(TStream &output, std::string outputFileName, std::vector<TMuxStreamInfo> streams);
  ~TDVDMux();
  TDVDMux(const TDVDMux &) = delete;
  TDVDMux &operator=(const TDVDMux &) = delete;

  // "ntsc" selects 29.97 fps (time codes at 30, GOP size 15), anything else 25 fps (GOP 12).
  // A non-null collection is the record to fill.
  void SetParameters(const TMuxParameters &params);
  void WriteHeader();
  void WritePacket(const TMuxPacket &packet);
  void WriteTrailer();

  TVobuCollection *Collection() const { return m_collection; }
  int FrameRateNum() const { return m_frameRateNum; }
  int FrameRateDen() const { return m_frameRateDen; }
  int TimeCodeRate() const { return m_timeCodeRate; }
  int GopSize() const { return m_gopSize; }

private:
  void packBatch();

  TStream &m_output;
  std::string m_outputFileName;
  std::vector<TMuxStreamInfo> m_streams;
  TVobuCollection *m_collection = nullptr;
  std::unique_ptr<TVobuCollection> m_ownCollection;
  int m_frameRateNum = 25;
  int m_frameRateDen = 1;
  int m_timeCodeRate = 25;
  int m_gopSize = 12;
  std::unique_ptr<TAvPacketInterleaver> m_interleaver;
  std::unique_ptr<TGopBuffer> m_gop;
  bool m_headerWritten = false;
};
