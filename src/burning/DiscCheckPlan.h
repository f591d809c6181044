#pragma once

// What the reading of the IFO files hands to the reading of the VOBs: for each VOB set (the
// title VOBs of a title set, or a menu VOB) its files, its cells, its VOBU starts and the
// streams its IFO declares.

#include "burning/DiscCheckSource.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// One cell of a cell address table (C_ADT).
struct TCellAddress {
  int VobId = 0;
  int CellId = 0;
  uint32_t First = 0, Last = 0; // sectors of the VOB set
};

// A stream the IFO declares.
struct TDeclaredAudio {
  int Coding = 0;    // audio coding mode: 0 AC-3, 2 MPEG-1, 3 MPEG-2 extended, 4 LPCM, 6 DTS
  int Channels = 0;  // 1..8
  int Frequency = 0; // 0 48 kHz, 1 96 kHz
  int Number = 0;    // the stream number in the packs (0..7), from the program chains
};

struct TDeclaredStreams {
  int VideoCoding = 0; // 0 MPEG-1, 1 MPEG-2
  bool Pal = true;
  int Aspect = 0;      // 0 4:3, 3 16:9
  int PictureSize = 0; // 0 720, 1 704, 2 352, 3 352 at half height
  std::vector<TDeclaredAudio> Audio;
  int SubPictures = 0;
  std::set<int> SubPictureNumbers; // stream numbers in the packs (0..31) the program chains name
};

// What the VOBs hold, as found.
struct TFoundAudio {
  int Coding = -1;  // as TDeclaredAudio
  int Channels = 0; // 0 when not read
  int Rate = 0;     // Hz, 0 when not read
  uint32_t FirstSector = 0;
};

struct TFoundStreams {
  bool Video = false;
  bool HaveSequence = false;
  int Width = 0, Height = 0, AspectCode = 0, FrameRateCode = 0; // of the first sequence header
  uint32_t SequenceSector = 0;
  std::map<int, TFoundAudio> Audio;    // by stream number 0..7
  std::map<int, uint32_t> SubPictures; // stream number 0..31 -> first sector
};

struct TVobSetPlan {
  std::string Label; // "title VOBs of title set 1", "menu VOB of the video manager"
  std::string IfoName;
  std::vector<const TDiscEntry *> Files; // in order; one VOB set read as one run of sectors
  uint64_t Sectors = 0;
  std::vector<TCellAddress> Cells; // by first sector
  std::vector<uint32_t> Vobus;     // VOBU address map
  bool HaveVobus = false;          // the IFO has a VOBU address map for the set
  TDeclaredStreams Declared;
};
