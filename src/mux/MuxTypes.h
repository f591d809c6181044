#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Kinds of elementary stream the DVD multiplexer accepts.
enum TMuxCodec : uint8_t {
  mc_mpeg2video = 0,
  mc_ac3 = 1,
  mc_mp2 = 2, // MPEG-1 layer II (menus); any MPEG audio
  mc_lpcm = 3,
  mc_dts = 4,
  mc_subpicture = 5,
};

// Kind field of the side record.
enum TMuxPacketKind : uint8_t {
  pk_video = 0,
  pk_subpicture = 1,
  pk_audio = 2,
};

// Picture types of the side record.
enum TMuxPictureType : uint8_t {
  pt_none = 0,
  pt_I = 1,
  pt_P = 2,
  pt_B = 3,
};

// One button of a menu highlight (written into the NAV pack's button table).
struct TButtonHighlight {
  uint8_t ColourNumber = 0;                            // 2 bits: selects one of the colour table's groups
  uint16_t XStart = 0, XEnd = 0, YStart = 0, YEnd = 0; // 10 bits each
  bool AutoAction = false;
  uint8_t Up = 0, Down = 0, Left = 0, Right = 0; // button numbers, 6 bits each
  std::array<uint8_t, 8> Command{};              // navigation command run on activation
};

// Display types of a button group (BTNGRn_DSPTY): the displays of the menu picture its
// rectangles are placed for. A 4:3 menu has one group for the normal display; a 16:9 menu
// one for wide TVs and one for the letterbox display on 4:3 TVs (whose sub-picture stream
// draws the picture squeezed between the bands).
enum TButtonDisplay : uint8_t {
  bd_normal = 0,
  bd_wide = 1,
  bd_letterbox = 2,
  bd_panscan = 4,
};

// The buttons of a page as one display shows them.
struct TButtonGroup {
  uint8_t DisplayType = bd_normal; // TButtonDisplay flags
  std::vector<TButtonHighlight> Buttons;
};

// Menu highlight and button description carried by a menu page's sub-picture packet.
struct THighlightInfo {
  static constexpr size_t kMaxButtonSlots = 36; // shared by the groups: 36, 18 or 12 each
  static constexpr size_t kMaxGroups = 3;
  std::array<uint8_t, 24> ColourTable{}; // button colour table (selection and action colours)
  // The first button group; players that know of one group only use it, so on a 16:9 menu
  // it is the wide display's.
  std::vector<TButtonHighlight> Buttons;
  uint8_t DisplayType = bd_normal; // of the first group
  // Further groups (at most two): the same buttons in the same order, with the same
  // neighbours and commands, placed for another display.
  std::vector<TButtonGroup> OtherGroups;

  size_t GroupCount() const { return 1 + std::min(OtherGroups.size(), kMaxGroups - 1); }
  // Buttons each group can hold.
  size_t ButtonsPerGroup() const { return kMaxButtonSlots / GroupCount(); }
};

// Side record the conversion engine attaches to every packet handed to the multiplexer.
struct TMuxSideData {
  uint8_t Kind = pk_video;       // TMuxPacketKind
  uint8_t StreamNumber = 0;      // audio 0-7, sub-picture 0-31
  uint8_t CellNumber = 1;        // cell (chapter) the packet belongs to
  uint16_t VobNumber = 1;        // VOB the packet belongs to
  uint8_t PictureType = pt_none; // video: TMuxPictureType
  // Video: time from the previous key picture to this one, 90 kHz (the GOP time); meaningful
  // on I-pictures.
  int64_t Duration = 0;
  uint32_t UopMask = 0;                            // video: user-operation mask copied into the NAV pack
  std::shared_ptr<const THighlightInfo> Highlight; // sub-picture: menu highlight, else null
};

// One encoded packet handed to the multiplexer. The data is copied by the multiplexer; the
// caller keeps ownership of its buffer.
struct TMuxPacket {
  const uint8_t *Data = nullptr;
  size_t Size = 0;
  int StreamIndex = 0;  // index into the stream list given to the multiplexer
  int64_t Pts = 0;      // 90 kHz
  int64_t Dts = 0;      // 90 kHz
  int32_t Duration = 0; // 90 kHz (audio: frame duration; sub-picture: display time)
  bool Key = false;
  // Required: a packet without side record is an internal error.
  std::optional<TMuxSideData> Side;
};

// One output stream of the multiplexer (the equivalent of a media-library output stream).
struct TMuxStreamInfo {
  TMuxCodec Codec = mc_mpeg2video;
  // Stream identifier: the DVD stream number (audio 0-7, sub-picture 0-31). The audio
  // hold-back of the interleaver expects audio on Id & 7.
  int Id = 0;
  int Channels = 0;
  int SampleRate = 0;
  int BitRate = 0;
  int BitsPerSample = 16; // LPCM quantization
  std::string Language;   // ISO 639 tag ("en", "eng", ...): the first two letters are used
  bool Discarded = false; // stream dropped entirely: not waited for
};

// Format parameters (the "set parameters" step).
struct TMuxParameters {
  std::string Standard;                        // "ntsc" selects 29.97 fps; anything else PAL
  class TVobuCollection *Collection = nullptr; // title record to fill (not owned)
};
