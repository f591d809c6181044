#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

extern "C" {
#include <dvdread/nav_read.h>
#include <dvdread/nav_types.h>
}

#include "mux/Multiplexer.h"
#include "io/FileCluster.h"
#include "io/SpannedFileStream.h"
#include "mux/VobPacks.h"
#include "support/GeneratedClips.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int64_t kFrame = 3600; // PAL frame duration, 90 kHz

std::vector<uint8_t> readAll(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string run(const std::string &cmd) {
  std::string out;
  FILE *f = popen((cmd + " 2>&1").c_str(), "r");
  if (!f)
    return "popen failed";
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  int rc = pclose(f);
  if (rc != 0)
    out += "\n(exit " + std::to_string(rc) + ")";
  return out;
}

// ---- elementary stream splitting

struct EsPicture {
  std::vector<uint8_t> data;
  uint8_t type = 0;
  int temporalRef = 0;
};

// Cuts an MPEG-2 video elementary stream into coded pictures; sequence and GOP headers go
// with the picture that follows them.
std::vector<EsPicture> splitMpeg2(const std::vector<uint8_t> &es) {
  std::vector<EsPicture> pics;
  size_t unitStart = 0;
  bool hasPicture = false;
  EsPicture cur;
  for (size_t i = 0; i + 5 < es.size(); ++i) {
    if (es[i] != 0 || es[i + 1] != 0 || es[i + 2] != 1)
      continue;
    uint8_t code = es[i + 3];
    bool opens = code == 0xB3 || code == 0xB8 || code == 0x00;
    if (opens && hasPicture) {
      cur.data.assign(es.begin() + long(unitStart), es.begin() + long(i));
      pics.push_back(cur);
      unitStart = i;
      hasPicture = false;
    }
    if (code == 0x00) {
      hasPicture = true;
      cur.temporalRef = es[i + 4] << 2 | es[i + 5] >> 6;
      cur.type = (es[i + 5] >> 3) & 7;
    }
    i += 3;
  }
  if (hasPicture) {
    cur.data.assign(es.begin() + long(unitStart), es.end());
    pics.push_back(cur);
  }
  return pics;
}

// Cuts an AC-3 stream (48 kHz) into sync frames.
std::vector<std::vector<uint8_t>> splitAc3(const std::vector<uint8_t> &es) {
  static const int kRates[] = {32,  40,  48,  56,  64,  80,  96,  112, 128, 160,
                               192, 224, 256, 320, 384, 448, 512, 576, 640};
  std::vector<std::vector<uint8_t>> frames;
  size_t i = 0;
  while (i + 5 < es.size() && es[i] == 0x0B && es[i + 1] == 0x77) {
    int fscod = es[i + 4] >> 6;
    int frmsizecod = es[i + 4] & 0x3F;
    if (fscod != 0 || frmsizecod / 2 >= 19)
      break;
    size_t size = size_t(kRates[frmsizecod / 2]) * 4;
    if (i + size > es.size())
      break;
    frames.emplace_back(es.begin() + long(i), es.begin() + long(i + size));
    i += size;
  }
  return frames;
}

// A small valid sub-picture unit (8x2 pixels), padded to `size` bytes.
std::vector<uint8_t> makeSpu(size_t size) {
  std::vector<uint8_t> spu(size, 0);
  size_t ctrl = size - 23;
  spu[0] = uint8_t(size >> 8);
  spu[1] = uint8_t(size);
  spu[2] = uint8_t(ctrl >> 8);
  spu[3] = uint8_t(ctrl);
  spu[4] = 0x21; // line 0: 8 pixels of colour 1
  spu[5] = 0x21; // line 1
  const uint8_t cmds[23] = {
      0x00,          0x00, uint8_t(ctrl >> 8),
      uint8_t(ctrl),             // delay, next = self
      0x01,                      // start display
      0x03,          0x32, 0x10, // colours
      0x04,          0xFF, 0xF0, // contrast
      0x05,          0x00, 0x00,
      0x07,          0x00, 0x00,
      0x01, // x 0..7, y 0..1
      0x06,          0x00, 0x04,
      0x00,          0x05, // field offsets
  };
  std::copy(std::begin(cmds), std::end(cmds), spu.begin() + long(ctrl));
  spu.push_back(0xFF); // end of the control sequence
  spu[0] = uint8_t(spu.size() >> 8);
  spu[1] = uint8_t(spu.size());
  return spu;
}

// ---- pack inspection

struct Pack {
  const uint8_t *p;
  int64_t scrBase() const {
    return int64_t(uint64_t(p[4] & 0x38) << 27 | uint64_t(p[4] & 0x03) << 28 | uint64_t(p[5]) << 20 |
                   uint64_t(p[6] & 0xF8) << 12 | uint64_t(p[6] & 0x03) << 13 | uint64_t(p[7]) << 5 |
                   p[8] >> 3);
  }
  int scrExt() const { return (p[8] & 0x03) << 7 | p[9] >> 1; }
  double scr() const { return double(scrBase()) * 300 + scrExt(); }
  bool isNav() const { return p[14] == 0 && p[15] == 0 && p[16] == 1 && p[17] == 0xBB; }
  uint8_t streamId() const { return p[17]; }
  size_t pesHeaderEnd() const { return 14 + 9 + p[22]; }
  uint8_t subStream() const { return p[pesHeaderEnd()]; }
};

class DVDMuxTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::random_device rd;
    m_dir = fs::temp_directory_path() / ("vidorra_mux_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  fs::path m_dir;
};

TMuxPacket videoPacket(const std::vector<uint8_t> &data, int64_t dts, int64_t pts, uint8_t type,
                       int64_t gopTime, uint8_t cell) {
  TMuxPacket p;
  p.Data = data.data();
  p.Size = data.size();
  p.StreamIndex = 0;
  p.Dts = dts;
  p.Pts = pts;
  p.Duration = int32_t(kFrame);
  p.Key = type == pt_I;
  TMuxSideData side;
  side.Kind = pk_video;
  side.PictureType = type;
  side.Duration = gopTime;
  side.CellNumber = cell;
  side.UopMask = 0;
  p.Side = side;
  return p;
}

TMuxPacket audioPacket(const std::vector<uint8_t> &data, int64_t pts, int streamIndex = 1) {
  TMuxPacket p;
  p.Data = data.data();
  p.Size = data.size();
  p.StreamIndex = streamIndex;
  p.Dts = p.Pts = pts;
  p.Duration = 2880;
  p.Key = true;
  TMuxSideData side;
  side.Kind = pk_audio;
  p.Side = side;
  return p;
}

// ---- a generated title, multiplexed once per test program

// Three seconds of PAL MPEG-2 video (GOPs of 12, two B-pictures) and of stereo AC-3.
const testclips::Clip kVideo("pal_3s.m2v", "-f lavfi -i testsrc=size=720x576:rate=25 -t 3 -c:v mpeg2video -g 12 "
                                           "-bf 2 -b:v 5M -maxrate 8M -bufsize 1835k -f mpeg2video");
const testclips::Clip kAudio("tone_3s.ac3", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 3 -ac 2 -c:a ac3 "
                                            "-b:a 192k -f ac3");

// The title the multiplexer writes from those streams, with a chapter mark at 1.44 s and
// one sub-picture, cut into VOB pieces of 64 sectors so that the series is cut several times.
struct GeneratedTitle {
  std::string error; // why the title could not be made; empty when it was
  fs::path dir;
  size_t audioFrames = 0;
  std::vector<size_t> gopStarts; // pictures that open a VOBU
  size_t cell2Start = 0;         // picture that opens cell 2
  bool spillFileWhileWriting = false;
  bool spillFileAfterTrailer = false;
  std::vector<std::vector<uint8_t>> pieces; // VTS_01_1.VOB, VTS_01_2.VOB, ...
  std::vector<uint8_t> vob;                 // the pieces one after the other
  TVobuCollection coll;

  GeneratedTitle() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("vidorra_mux_" + std::to_string(::getpid()) + "_" + std::to_string(rd()));
    fs::create_directories(dir);
    try {
      make();
    } catch (const std::exception &e) {
      error = e.what();
    }
  }
  ~GeneratedTitle() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  size_t sectors() const { return vob.size() / 2048; }

private:
  void make() {
    auto pictures = splitMpeg2(readAll(kVideo.path()));
    auto frames = splitAc3(readAll(kAudio.path()));
    audioFrames = frames.size();
    if (pictures.size() != 75 || frames.size() < 90) {
      error = "the generated streams hold " + std::to_string(pictures.size()) + " pictures and " +
              std::to_string(frames.size()) + " audio frames";
      return;
    }

    // GOP starts as the multiplexer cuts them: an I-picture opens a VOBU once more than 0.4 s
    // of video has passed since the last one.
    int64_t running = 0;
    for (size_t i = 0, lastI = 0; i < pictures.size(); ++i) {
      if (pictures[i].type != pt_I)
        continue;
      running += int64_t(i - lastI) * kFrame;
      lastI = i;
      if (gopStarts.empty() || running > 36000) {
        gopStarts.push_back(i);
        running = 0;
      }
    }
    cell2Start = *std::find_if(gopStarts.begin(), gopStarts.end(), [](size_t g) { return g >= 36; });

    fs::path videoTs = dir / "VIDEO_TS";
    TFileCluster cluster;
    cluster.SetPath(videoTs.string());
    for (int i = 1; i <= 9; ++i)
      cluster.AddFile(cluster.Path() + "VTS_01_" + std::to_string(i) + ".VOB", 64 * 2048);
    auto &out = cluster.OpenWrite();

    std::vector<TMuxStreamInfo> streams(3);
    streams[0].Codec = mc_mpeg2video;
    streams[1].Codec = mc_ac3;
    streams[1].Channels = 2;
    streams[1].SampleRate = 48000;
    streams[1].Language = "en";
    streams[2].Codec = mc_subpicture;
    streams[2].Language = "DEU";
    TDVDMux mux(out, cluster.Path() + "VTS_01_1.VOB", streams);
    mux.SetParameters({"pal", &coll});
    mux.WriteHeader();
    spillFileWhileWriting = fs::exists(videoTs / "Muxer.Tmp");

    // Hand the packets over in time order, as the encoders produce them.
    std::vector<uint8_t> spu = makeSpu(3000);
    size_t a = 0;
    int lastI = 0;
    int gopStart = 0;
    bool spuSent = false;
    for (size_t i = 0; i < pictures.size(); ++i) {
      const EsPicture &pic = pictures[i];
      int64_t gopTime = 0;
      if (pic.type == pt_I) {
        gopStart = int(i);
        gopTime = (int64_t(i) - lastI) * kFrame;
        lastI = int(i);
      }
      int64_t dts = int64_t(i) * kFrame;
      int64_t pts = (gopStart + pic.temporalRef + 1) * kFrame;
      uint8_t cell = i >= 36 ? 2 : 1; // a chapter mark at 1.44 s
      mux.WritePacket(videoPacket(pic.data, dts, pts, pic.type, gopTime, cell));
      while (a < frames.size() && int64_t(a) * 2880 <= dts) {
        mux.WritePacket(audioPacket(frames[a], int64_t(a) * 2880 + kFrame));
        ++a;
      }
      if (i == 30 && !spuSent) {
        TMuxPacket sp;
        sp.Data = spu.data();
        sp.Size = spu.size();
        sp.StreamIndex = 2;
        sp.Pts = sp.Dts = 30 * kFrame + kFrame;
        sp.Duration = 25 * int32_t(kFrame);
        TMuxSideData side;
        side.Kind = pk_subpicture;
        side.StreamNumber = 0;
        sp.Side = side;
        mux.WritePacket(sp);
        spuSent = true;
      }
    }
    for (; a < frames.size(); ++a)
      mux.WritePacket(audioPacket(frames[a], int64_t(a) * 2880 + kFrame));
    mux.WriteTrailer();
    cluster.CloseStream();
    spillFileAfterTrailer = fs::exists(videoTs / "Muxer.Tmp");

    for (int i = 1; i <= 9; ++i) {
      fs::path piece = videoTs / ("VTS_01_" + std::to_string(i) + ".VOB");
      if (!fs::exists(piece))
        break;
      auto bytes = readAll(piece);
      if (bytes.empty())
        break;
      vob.insert(vob.end(), bytes.begin(), bytes.end());
      pieces.push_back(std::move(bytes));
    }
  }
};

// Each check reads the same title, made on first use in this process.
class MuxedTitle : public ::testing::Test {
protected:
  void SetUp() override {
    static const GeneratedTitle title;
    ASSERT_EQ(title.error, "");
    t = &title;
  }
  const GeneratedTitle *t = nullptr;
};

// The spill file never shows in the folder, so that nothing can leave it behind.
TEST_F(MuxedTitle, SpillFileHasNoNameInTheFolder) {
  EXPECT_FALSE(t->spillFileWhileWriting);
  EXPECT_FALSE(t->spillFileAfterTrailer);
}

TEST_F(MuxedTitle, PiecesAreWholeSectorsStartingWithAPack) {
  EXPECT_GE(t->pieces.size(), 3u);
  for (size_t i = 0; i < t->pieces.size(); ++i) {
    const auto &bytes = t->pieces[i];
    EXPECT_EQ(bytes.size() % 2048, 0u) << "piece " << i + 1;
    EXPECT_TRUE(bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0xBA) << "piece " << i + 1;
  }
  ASSERT_EQ(t->vob.size() % 2048, 0u);
  EXPECT_EQ(int64_t(t->vob.size()), t->coll.BytesWritten);
  EXPECT_EQ(t->coll.LastSector, t->sectors() - 1);
}

TEST_F(MuxedTitle, RecordHoldsTheCellsVobusAndStreams) {
  const TVobuCollection &coll = t->coll;
  ASSERT_EQ(coll.Cells.size(), 2u);
  EXPECT_EQ(coll.Cells[0].CellNumber, 1);
  EXPECT_EQ(coll.Cells[1].CellNumber, 2);
  EXPECT_EQ(coll.Cells[0].FirstSector, 0u);
  EXPECT_EQ(coll.Cells[1].FirstSector, coll.Cells[0].LastSector + 1);
  EXPECT_EQ(coll.Cells[1].LastSector, t->sectors() - 1);
  EXPECT_EQ(coll.Cells[0].VobuCount + coll.Cells[1].VobuCount, int(coll.Vobus.size()));
  EXPECT_EQ(coll.Cells[0].Duration, int64_t(t->cell2Start) * kFrame);
  EXPECT_EQ(coll.Vobus.size(), t->gopStarts.size());
  for (size_t i = 1; i < coll.Vobus.size(); ++i)
    EXPECT_GT(coll.Vobus[i].StartSector, coll.Vobus[i - 1].StartSector);
  ASSERT_EQ(coll.AudioCount(), 1);
  EXPECT_EQ(coll.AudioAttributes(0), (std::array<uint8_t, 8>{0x04, 0xC1, 'e', 'n', 0, 0, 0, 0}));
  ASSERT_EQ(coll.SubpictureCount(), 1);
  EXPECT_EQ(coll.SubpictureStreams[0].Language, "de");
  // The last VOBU lasts until the end of the last packet (the audio runs a little longer).
  EXPECT_GE(coll.DurationFrames(), 75);
  EXPECT_LE(coll.DurationFrames(), 77);
}

// Every pack: header, mux rate, clock never faster than 10.08 Mbit/s, data before it is due,
// sectors filled exactly, the headers each kind of pack carries.
TEST_F(MuxedTitle, EveryPackHasItsHeaderRateAndClock) {
  const TVobuCollection &coll = t->coll;
  const std::vector<uint8_t> &vob = t->vob;
  std::set<uint32_t> vobuStarts;
  for (const auto &v : coll.Vobus)
    vobuStarts.insert(v.StartSector);
  double lastScr = -1e18;
  int ac3Packs = 0, videoPacks = 0, spPacks = 0;
  bool firstVideo = true;
  for (size_t s = 0; s < t->sectors(); ++s) {
    Pack pk{&vob[s * 2048]};
    ASSERT_TRUE(pk.p[0] == 0 && pk.p[1] == 0 && pk.p[2] == 1 && pk.p[3] == 0xBA) << s;
    ASSERT_EQ(pk.p[10], 0x01);
    ASSERT_EQ(pk.p[11], 0x89);
    ASSERT_EQ(pk.p[12], 0xC3);
    EXPECT_GE(pk.scr() - lastScr, 43885.0) << "sector " << s;
    lastScr = pk.scr();
    EXPECT_EQ(pk.isNav(), vobuStarts.count(uint32_t(s)) == 1) << "sector " << s;
    if (pk.isNav())
      continue;
    // Data arrives before it is due: the pack's clock is not later than its time stamp.
    if (pk.p[21] & 0x80) {
      int64_t due = vob::GetTimeStamp(pk.p + ((pk.p[21] & 0x40) ? 28 : 23));
      EXPECT_LE(pk.scrBase(), due) << "sector " << s;
    }
    // The PES packet and what closes it fill the sector exactly.
    size_t pesEnd = 14 + 6 + size_t(pk.p[18] << 8 | pk.p[19]);
    ASSERT_LE(pesEnd, 2048u);
    if (pesEnd + 13 < 2048) {
      EXPECT_EQ(pk.p[pesEnd + 3], 0xBE) << "sector " << s;
      EXPECT_EQ(pesEnd + 6 + size_t(pk.p[pesEnd + 4] << 8 | pk.p[pesEnd + 5]), 2048u);
    }
    if (pk.streamId() == 0xE0) {
      ++videoPacks;
      if (firstVideo) {
        EXPECT_EQ(pk.p[22], 13); // PTS, DTS and P-STD on the title's first video pack
        firstVideo = false;
      } else if (vobuStarts.count(uint32_t(s - 1))) {
        EXPECT_EQ(pk.p[22], 10) << "sector " << s; // PTS and DTS at each VOBU start
      }
    } else if (pk.streamId() == 0xBD && pk.subStream() == 0x80) {
      ++ac3Packs;
      const uint8_t *sub = pk.p + pk.pesHeaderEnd();
      int frameCount = sub[1];
      int pointer = sub[2] << 8 | sub[3];
      const uint8_t *payload = sub + 4;
      ASSERT_GE(frameCount, 1);
      ASSERT_GE(pointer, 1);
      EXPECT_EQ(payload[pointer - 1], 0x0B) << "sector " << s;
      EXPECT_EQ(payload[pointer], 0x77) << "sector " << s;
    } else if (pk.streamId() == 0xBD && pk.subStream() == 0x20) {
      ++spPacks;
    }
  }
  EXPECT_EQ(videoPacks + ac3Packs + spPacks + int(coll.Vobus.size()), int(t->sectors()));
  EXPECT_EQ(spPacks, 2);
  EXPECT_GT(ac3Packs, 30);
}

// The NAV packs read back by libdvdread: each names its own sector, its VOBU's end, cell,
// clock and presentation times.
TEST_F(MuxedTitle, NavPacksDescribeTheirVobu) {
  const TVobuCollection &coll = t->coll;
  ASSERT_EQ(coll.Vobus.size(), t->gopStarts.size());
  for (size_t i = 0; i < coll.Vobus.size(); ++i) {
    const TVobuData &v = coll.Vobus[i];
    SCOPED_TRACE("VOBU " + std::to_string(i));
    const uint8_t *p = &t->vob[size_t(v.StartSector) * 2048];
    pci_t pci;
    dsi_t dsi;
    navRead_PCI(&pci, const_cast<uint8_t *>(p) + 45);
    navRead_DSI(&dsi, const_cast<uint8_t *>(p) + 1031);
    uint32_t end = i + 1 < coll.Vobus.size() ? coll.Vobus[i + 1].StartSector : uint32_t(t->sectors());
    EXPECT_EQ(pci.pci_gi.nv_pck_lbn, v.StartSector);
    EXPECT_EQ(dsi.dsi_gi.nv_pck_lbn, v.StartSector);
    EXPECT_EQ(dsi.dsi_gi.vobu_ea, end - v.StartSector - 1);
    EXPECT_EQ(dsi.dsi_gi.vobu_c_idn, v.CellNumber);
    EXPECT_EQ(dsi.dsi_gi.vobu_vob_idn, 1);
    EXPECT_EQ(int64_t(dsi.dsi_gi.nv_pck_scr), Pack{p}.scrBase());
    EXPECT_EQ(int64_t(pci.pci_gi.vobu_e_ptm) - pci.pci_gi.vobu_s_ptm, v.EndTime - v.StartTime);
    // Reference picture ends lie inside the VOBU.
    EXPECT_GT(dsi.dsi_gi.vobu_1stref_ea, 0u);
    EXPECT_LE(dsi.dsi_gi.vobu_1stref_ea, dsi.dsi_gi.vobu_ea);
    EXPECT_EQ(pci.pci_gi.e_eltm.frame_u & 0xC0, 0x40);
    // The audio sync entry points at an AC-3 pack of this VOBU.
    if (dsi.synci.a_synca[0] != 0) {
      Pack ap{p + size_t(dsi.synci.a_synca[0]) * 2048};
      EXPECT_EQ(ap.streamId(), 0xBD);
      EXPECT_EQ(ap.subStream(), 0x80);
    }
  }
}

// The links between VOBUs stay inside their cell: next and previous VOBU, the end of a cell's
// presentation, continuous presentation times, the search entries and their 0.5 s steps.
TEST_F(MuxedTitle, NavPackLinksStayInsideTheCell) {
  const TVobuCollection &coll = t->coll;
  std::map<uint32_t, size_t> vobuIndex;
  for (size_t i = 0; i < coll.Vobus.size(); ++i)
    vobuIndex[coll.Vobus[i].StartSector] = i;
  for (size_t i = 0; i < coll.Vobus.size(); ++i) {
    const TVobuData &v = coll.Vobus[i];
    SCOPED_TRACE("VOBU " + std::to_string(i));
    const uint8_t *p = &t->vob[size_t(v.StartSector) * 2048];
    pci_t pci;
    dsi_t dsi;
    navRead_PCI(&pci, const_cast<uint8_t *>(p) + 45);
    navRead_DSI(&dsi, const_cast<uint8_t *>(p) + 1031);
    uint32_t end = i + 1 < coll.Vobus.size() ? coll.Vobus[i + 1].StartSector : uint32_t(t->sectors());
    bool firstOfCell = i == 0 || coll.Vobus[i - 1].CellNumber != v.CellNumber;
    bool lastOfCell = i + 1 == coll.Vobus.size() || coll.Vobus[i + 1].CellNumber != v.CellNumber;
    if (lastOfCell) {
      EXPECT_EQ(dsi.vobu_sri.next_vobu, 0x3FFFFFFFu);
      EXPECT_EQ(dsi.vobu_sri.next_video, 0xBFFFFFFFu);
      EXPECT_EQ(pci.pci_gi.vobu_se_e_ptm, pci.pci_gi.vobu_e_ptm);
    } else {
      EXPECT_EQ(dsi.vobu_sri.next_vobu, 0x80000000u | (end - v.StartSector));
      EXPECT_EQ(pci.pci_gi.vobu_se_e_ptm, 0u);
      // Presentation is continuous from one VOBU to the next.
      const uint8_t *q = &t->vob[size_t(end) * 2048];
      pci_t next;
      navRead_PCI(&next, const_cast<uint8_t *>(q) + 45);
      EXPECT_EQ(pci.pci_gi.vobu_e_ptm, next.pci_gi.vobu_s_ptm);
    }
    if (firstOfCell) {
      EXPECT_EQ(dsi.vobu_sri.prev_vobu, 0x3FFFFFFFu);
    } else {
      EXPECT_EQ(dsi.vobu_sri.prev_vobu, 0x80000000u | (v.StartSector - coll.Vobus[i - 1].StartSector));
    }
    // Search entries lead to VOBUs of the same cell.
    for (int k = 0; k < 19; ++k) {
      uint32_t f = dsi.vobu_sri.fwda[k];
      if (f & 0x80000000u) {
        uint32_t target = v.StartSector + (f & 0x3FFFFFFF);
        ASSERT_TRUE(vobuIndex.count(target)) << "forward " << k;
        EXPECT_EQ(coll.Vobus[vobuIndex[target]].CellNumber, v.CellNumber);
      }
      uint32_t b = dsi.vobu_sri.bwda[k];
      if (b & 0x80000000u) {
        uint32_t target = v.StartSector - (b & 0x3FFFFFFF);
        ASSERT_TRUE(vobuIndex.count(target)) << "backward " << k;
        EXPECT_EQ(coll.Vobus[vobuIndex[target]].CellNumber, v.CellNumber);
      }
    }
    // The 0.5 s entries: the first VOBU of the cell at least 0.5 s later / earlier.
    uint32_t fwd05 = 0x3FFFFFFF, bwd05 = 0x3FFFFFFF;
    for (size_t j = i + 1; j < coll.Vobus.size() && coll.Vobus[j].CellNumber == v.CellNumber; ++j)
      if (coll.Vobus[j].StartTime >= v.StartTime + 45000) {
        fwd05 = coll.Vobus[j].StartSector - v.StartSector;
        break;
      }
    for (size_t j = i; j-- > 0 && coll.Vobus[j].CellNumber == v.CellNumber;)
      if (coll.Vobus[j].StartTime <= v.StartTime - 45000) {
        bwd05 = v.StartSector - coll.Vobus[j].StartSector;
        break;
      }
    EXPECT_EQ(dsi.vobu_sri.fwda[18] & 0x3FFFFFFF, fwd05);
    EXPECT_EQ(dsi.vobu_sri.bwda[0] & 0x3FFFFFFF, bwd05);
  }
}

// ffprobe and ffmpeg read the whole series as one file: its streams, every picture and
// audio frame, its length, and a clean decode.
TEST_F(MuxedTitle, IndependentReadersSeeTheWholeSeries) {
  fs::path all = t->dir / ("all-" + std::to_string(::getpid()) + ".vob");
  std::ofstream(all, std::ios::binary).write(reinterpret_cast<const char *>(t->vob.data()), long(t->vob.size()));
  std::string streamsOut = run("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + all.string());
  EXPECT_NE(streamsOut.find("mpeg2video"), std::string::npos) << streamsOut;
  EXPECT_NE(streamsOut.find("ac3"), std::string::npos) << streamsOut;
  EXPECT_NE(streamsOut.find("dvd_subtitle"), std::string::npos) << streamsOut;
  std::string frameCount = run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                               "stream=nb_read_frames -of csv=p=0 " +
                               all.string());
  EXPECT_EQ(std::stoi(frameCount), 75) << frameCount;
  std::string audioFrames = run("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                                "stream=nb_read_packets -of csv=p=0 " +
                                all.string());
  EXPECT_EQ(size_t(std::stoi(audioFrames)), t->audioFrames) << audioFrames;
  std::string duration = run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + all.string());
  EXPECT_NEAR(std::stod(duration), 3.0, 0.25) << duration;
  EXPECT_EQ(run("ffmpeg -v error -i " + all.string() + " -map 0:v -map 0:a -f null -"), "");
}

// A batch that opens with audio followed by a 30 000-byte I-picture.
TEST_F(DVDMuxTest, StreamDelayFromTheFirstBatchAndLoneVobu) {
  std::vector<TMuxStreamInfo> streams(2);
  streams[0].Codec = mc_mpeg2video;
  streams[1].Codec = mc_mp2;
  streams[1].Channels = 2;
  TMemoryStream out;
  std::vector<uint8_t> head(4096, 0xAA); // the output already holds two sectors
  out.WriteBuffer(head.data(), int64_t(head.size()));
  TVobuCollection coll;
  TDVDMux mux(out, (m_dir / "x.vob").string(), streams);
  mux.SetParameters({"pal", &coll});
  mux.WriteHeader();
  std::vector<uint8_t> big(30000, 0x11), small(500, 0x22), mp2(576, 0x33);
  for (int i = 0; i < 12; ++i) {
    int64_t dts = 7200 + i * kFrame;
    mux.WritePacket(videoPacket(i == 0 ? big : small, dts, dts + kFrame, i == 0 ? pt_I : pt_P, 0, 1));
  }
  for (int i = 0; i < 20; ++i)
    mux.WritePacket(audioPacket(mp2, 3600 + i * 2880));
  mux.WriteTrailer();

  ASSERT_EQ(coll.Vobus.size(), 1u);
  EXPECT_EQ(coll.Vobus[0].StartSector, 2u);
  ASSERT_EQ(coll.Cells.size(), 1u);
  EXPECT_EQ(coll.Cells[0].FirstSector, 2u);
  EXPECT_EQ(coll.AudioAttributes(0)[0], 2 * 32); // MPEG audio, no language
  const auto &data = out.Data();
  // Truncation of (30000 x 147 + 147) / 2021 = 2182 ticks of delay; PTS relative to the VOB's
  // first GOP (DTS 7200).
  const uint8_t *nav = &data[2 * 2048];
  const uint8_t *first = &data[3 * 2048];
  ASSERT_EQ(first[17], 0xE0);
  ASSERT_EQ(first[22], 13);
  EXPECT_EQ(vob::GetTimeStamp(first + 23), 2182 + 3600);
  EXPECT_EQ(vob::GetTimeStamp(first + 28), 2182);
  pci_t pci;
  dsi_t dsi;
  navRead_PCI(&pci, const_cast<uint8_t *>(nav) + 45);
  navRead_DSI(&dsi, const_cast<uint8_t *>(nav) + 1031);
  EXPECT_EQ(pci.pci_gi.nv_pck_lbn, 2u);
  EXPECT_EQ(pci.pci_gi.vobu_s_ptm, 2182u + 3600);
  EXPECT_EQ(dsi.sml_pbi.vob_v_s_s_ptm, 2182u + 3600);
  // Alone in its cell: no neighbours, no search targets.
  EXPECT_EQ(dsi.vobu_sri.next_vobu, 0x3FFFFFFFu);
  EXPECT_EQ(dsi.vobu_sri.prev_vobu, 0x3FFFFFFFu);
  EXPECT_EQ(dsi.vobu_sri.next_video, 0xBFFFFFFFu);
  EXPECT_EQ(dsi.vobu_sri.prev_video, 0xBFFFFFFFu);
  for (int k = 0; k < 19; ++k) {
    EXPECT_EQ(dsi.vobu_sri.fwda[k], 0x3FFFFFFFu);
    EXPECT_EQ(dsi.vobu_sri.bwda[k], 0x3FFFFFFFu);
  }
  // MPEG audio packs: stream C0 with P-STD 40 20 on the first.
  bool sawAudio = false;
  for (size_t s = 3; s < data.size() / 2048; ++s) {
    const uint8_t *p = &data[s * 2048];
    if (p[17] != 0xC0)
      continue;
    if (!sawAudio) {
      EXPECT_EQ(p[21], 0x81);
      EXPECT_EQ(p[28], 0x1E);
      EXPECT_EQ(p[29], 0x40);
      EXPECT_EQ(p[30], 0x20);
    }
    sawAudio = true;
  }
  EXPECT_TRUE(sawAudio);
}

TEST_F(DVDMuxTest, UnsupportedAudioStopsTheTitle) {
  struct Case {
    TMuxCodec codec;
    size_t size;
    const char *message;
  } cases[] = {{mc_lpcm, 1920, "PCM muxing not yet supported"}, {mc_dts, 1000, "Wrong DTS frame size"}};
  for (const auto &c : cases) {
    std::vector<TMuxStreamInfo> streams(2);
    streams[0].Codec = mc_mpeg2video;
    streams[1].Codec = c.codec;
    streams[1].Discarded = true; // not waited for
    TMemoryStream out;
    TDVDMux mux(out, (m_dir / "x.vob").string(), streams);
    mux.SetParameters({"ntsc", nullptr});
    EXPECT_EQ(mux.TimeCodeRate(), 30);
    mux.WriteHeader();
    std::vector<uint8_t> pic(1000, 1), audio(c.size, 2);
    std::string error;
    try {
      for (int i = 0; i < 40; ++i) {
        mux.WritePacket(videoPacket(pic, i * 3003, i * 3003 + 3003, i % 15 == 0 ? pt_I : pt_P,
                                    i % 15 == 0 && i ? 15 * 3003 : 0, 1));
        mux.WritePacket(audioPacket(audio, i * 3003 + 3003));
      }
    } catch (const EMuxError &e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.message);
  }
}

// AC-3 frames of 1536 bytes straddle packs: the time stamp of every audio pack must be that
// of the first frame starting in it (the one its first-access-unit pointer names), and a
// pack in which no frame starts carries none.
TEST_F(DVDMuxTest, AudioPackTimeStampBelongsToTheFirstFrameStartingInIt) {
  for (size_t frameSize : {size_t(768), size_t(1536), size_t(2560)}) {
    SCOPED_TRACE("frame size " + std::to_string(frameSize));
    std::vector<TMuxStreamInfo> streams(2);
    streams[0].Codec = mc_mpeg2video;
    streams[1].Codec = mc_ac3;
    streams[1].Channels = 6;
    streams[1].SampleRate = 48000;
    TMemoryStream out;
    TDVDMux mux(out, (m_dir / "a.vob").string(), streams);
    mux.SetParameters({"pal", nullptr});
    mux.WriteHeader();
    std::vector<uint8_t> pic(3000, 1);
    std::vector<std::vector<uint8_t>> frames;
    const int64_t kAudioFrame = 2880;
    int frameNo = 0;
    for (int i = 0; i < 75; ++i) {
      mux.WritePacket(videoPacket(pic, i * kFrame, i * kFrame + kFrame, i % 12 == 0 ? pt_I : pt_P,
                                  i % 12 == 0 && i ? 12 * kFrame : 0, 1));
      // Audio up to the picture's time; each frame is marked with its number.
      while (frameNo * kAudioFrame <= (i + 1) * kFrame) {
        std::vector<uint8_t> f(frameSize, uint8_t(frameNo));
        f[0] = 0x0B;
        f[1] = 0x77;
        frames.push_back(f);
        mux.WritePacket(audioPacket(frames.back(), kFrame + frameNo * kAudioFrame));
        ++frameNo;
      }
    }
    mux.WriteTrailer();

    const auto &bytes = out.Data();
    int checked = 0, withoutStart = 0;
    std::optional<int64_t> offset;
    for (size_t at = 0; at + 2048 <= bytes.size(); at += 2048) {
      Pack pk{bytes.data() + at};
      if (pk.streamId() != 0xBD || pk.subStream() != 0x80)
        continue;
      const uint8_t *pes = pk.p + 14;
      bool hasPts = (pes[7] & 0x80) != 0;
      size_t sub = pk.pesHeaderEnd();
      int count = pk.p[sub + 1];
      int pointer = pk.p[sub + 2] << 8 | pk.p[sub + 3];
      if (count == 0) {
        EXPECT_FALSE(hasPts) << "pack " << at / 2048 << " holds no frame start";
        EXPECT_EQ(pointer, 0);
        ++withoutStart;
        continue;
      }
      ASSERT_TRUE(hasPts);
      const uint8_t *b = pes + 9;
      int64_t pts = int64_t(b[0] >> 1 & 7) << 30 | int64_t(b[1]) << 22 | int64_t(b[2] >> 1) << 15 |
                    int64_t(b[3]) << 7 | b[4] >> 1;
      const uint8_t *first = pk.p + sub + 3 + pointer; // pointer counts from its own last byte
      ASSERT_EQ(first[0], 0x0B);
      ASSERT_EQ(first[1], 0x77);
      int n = first[2];
      int64_t expected = kFrame + n * kAudioFrame;
      if (!offset)
        offset = pts - expected; // the stream delay
      EXPECT_EQ(pts - *offset, expected) << "pack " << at / 2048 << " starts frame " << n;
      ++checked;
    }
    EXPECT_GT(checked, 20);
    if (frameSize > 2016) {
      EXPECT_GT(withoutStart, 0);
    }
  }
}

// Closed groups of pictures and MPEG-1 layer II silence at 384 kbit/s: frames of 1152 bytes,
// which straddle packs.
const testclips::Clip
    kClosedVideo("pal_3s_closed.m2v",
                 "-f lavfi -i testsrc=size=720x576:rate=25 -t 3 -c:v mpeg2video -g 12 -bf 2 "
                 "-flags +cgop -sc_threshold 1000000000 -b:v 5M -maxrate 8M -bufsize 1835k -f mpeg2video");
const testclips::Clip kSilenceMp2("silence_3s.mp2",
                                  "-f lavfi -i anullsrc=r=48000:cl=stereo -t 3 -c:a mp2 -b:a 384k -f mp2");

// Two VOBs one after the other, as the pages of a menu are written. MPEG audio packs have no
// pointer to the first frame in them, so each VOB's audio must start with a whole frame of its
// own: every frame's bytes stay in its VOB, the VOB's first audio time stamp is on the VOB's
// own time base (that of its pictures), and its clock restarts with it, never ahead of the
// pictures it delivers. ffmpeg decodes the second VOB on its own without an error.
TEST_F(DVDMuxTest, EachVobStartsItsMpegAudioWithAWholeFrame) {
  const std::vector<EsPicture> pictures = splitMpeg2(readAll(kClosedVideo.path()));
  const std::vector<uint8_t> mp2 = readAll(kSilenceMp2.path());
  constexpr size_t kMp2Frame = 1152;
  constexpr int64_t kMp2Ticks = 2160;
  // Pictures of a VOB: whole groups, about 1.2 s (the second VOB starts with a key picture).
  int secondStart = 30;
  while (size_t(secondStart) < pictures.size() && pictures[size_t(secondStart)].type != pt_I)
    ++secondStart;
  const int kPage = secondStart;
  ASSERT_GE(pictures.size(), size_t(2 * kPage));
  const size_t framesOfPage = size_t((kPage - 1) * kFrame / kMp2Ticks);
  ASSERT_GE(mp2.size(), 2 * framesOfPage * kMp2Frame);
  ASSERT_EQ(mp2[0], 0xFF);

  std::vector<TMuxStreamInfo> streams(2);
  streams[0].Codec = mc_mpeg2video;
  streams[1].Codec = mc_mp2;
  streams[1].Channels = 2;
  streams[1].SampleRate = 48000;
  TMemoryStream out;
  TVobuCollection coll;
  TDVDMux mux(out, (m_dir / "menu.vob").string(), streams);
  mux.SetParameters({"pal", &coll});
  mux.WriteHeader();
  std::vector<uint8_t> sent[2]; // the audio bytes of each VOB
  size_t frame = 0;
  int lastI = 0;
  for (int page = 0; page < 2; ++page) {
    const int64_t base = int64_t(page) * kPage * kFrame;
    size_t a = 0;
    auto audioUntil = [&](int64_t until) {
      for (; a < framesOfPage && int64_t(a) * kMp2Ticks <= until; ++a, ++frame) {
        const std::vector<uint8_t> f(mp2.begin() + long(frame * kMp2Frame),
                                     mp2.begin() + long((frame + 1) * kMp2Frame));
        sent[page].insert(sent[page].end(), f.begin(), f.end());
        TMuxPacket p = audioPacket(f, base + kFrame + int64_t(a) * kMp2Ticks);
        p.Duration = int32_t(kMp2Ticks);
        p.Side->VobNumber = uint16_t(page + 1);
        mux.WritePacket(p);
      }
    };
    int gopStart = 0;
    for (int j = 0; j < kPage; ++j) {
      const int i = page * kPage + j;
      const EsPicture &pic = pictures[size_t(i)];
      int64_t gopTime = 0;
      if (pic.type == pt_I) {
        gopStart = j;
        gopTime = int64_t(i - lastI) * kFrame;
        lastI = i;
      }
      TMuxPacket v = videoPacket(pic.data, base + j * kFrame,
                                 base + (gopStart + pic.temporalRef + 1) * kFrame, pic.type, gopTime, 1);
      v.Side->VobNumber = uint16_t(page + 1);
      mux.WritePacket(v);
      audioUntil(j * kFrame);
    }
    audioUntil(kPage * kFrame);
  }
  mux.WriteTrailer();
  ASSERT_EQ(coll.Cells.size(), 2u);

  const auto &bytes = out.Data();
  std::vector<uint8_t> got[2];
  std::optional<int64_t> firstVideoPts[2], firstAudioPts[2];
  int vob = 0;
  auto timeStamp = [](const uint8_t *b) {
    return int64_t(b[0] >> 1 & 7) << 30 | int64_t(b[1]) << 22 | int64_t(b[2] >> 1) << 15 |
           int64_t(b[3]) << 7 | b[4] >> 1;
  };
  for (size_t at = 0; at + 2048 <= bytes.size(); at += 2048) {
    Pack pk{bytes.data() + at};
    if (pk.isNav()) {
      dsi_t dsi;
      navRead_DSI(&dsi, const_cast<uint8_t *>(pk.p) + 1031);
      vob = dsi.dsi_gi.vobu_vob_idn;
      continue;
    }
    ASSERT_TRUE(vob == 1 || vob == 2) << "sector " << at / 2048;
    const size_t k = size_t(vob - 1);
    const bool hasPts = (pk.p[21] & 0x80) != 0;
    const int64_t pts = hasPts ? timeStamp(pk.p + 23) : -1;
    if (pk.streamId() == 0xE0 && hasPts) {
      if (!firstVideoPts[k])
        firstVideoPts[k] = pts;
      EXPECT_LT(pk.scrBase(), pts) << "sector " << at / 2048 << ": the clock is past the picture";
    }
    if (pk.streamId() != 0xC0)
      continue;
    const size_t end = 20 + size_t(pk.p[18] << 8 | pk.p[19]);
    if (got[k].empty()) {
      ASSERT_TRUE(hasPts) << "VOB " << vob;
      firstAudioPts[k] = pts;
      EXPECT_EQ(pk.p[pk.pesHeaderEnd()], 0xFF) << "VOB " << vob << " starts its audio inside a frame";
    }
    got[k].insert(got[k].end(), pk.p + pk.pesHeaderEnd(), pk.p + end);
  }
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE("VOB " + std::to_string(k + 1));
    EXPECT_TRUE(got[k] == sent[k]) << got[k].size() << " bytes of audio for " << sent[k].size();
    ASSERT_TRUE(firstVideoPts[k] && firstAudioPts[k]);
    // The first frame and the first picture are shown at the same time.
    EXPECT_EQ(*firstAudioPts[k], *firstVideoPts[k]);
  }

  const fs::path second = m_dir / "second.vob";
  const size_t from = size_t(coll.Cells[1].FirstSector) * 2048;
  std::ofstream(second, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data() + from), long(bytes.size() - from));
  EXPECT_EQ(run("ffmpeg -v error -i " + second.string() + " -f null -"), "");
}

} // namespace

namespace {

// Search entries of VOBU i over the complete VOBU list, by the rules of the DSI search table
// (entries indexed by distance, smallest first).
std::array<uint32_t, 19> expectedSearch(const std::vector<TVobuData> &v, size_t i, bool forward) {
  static const int64_t kDist[19] = {45000,  90000,  135000,  180000,  225000,  270000, 315000,
                                    360000, 405000, 450000,  495000,  540000,  585000, 630000,
                                    675000, 900000, 2700000, 5400000, 10800000};
  auto sameCell = [&](size_t j) {
    return v[j].CellNumber == v[i].CellNumber && v[j].VobNumber == v[i].VobNumber;
  };
  std::array<uint32_t, 19> r{};
  ptrdiff_t last = ptrdiff_t(i);
  bool done = false;
  for (int k = 0; k < 19; ++k) {
    if (done) {
      r[size_t(k)] = 0x3FFFFFFF;
      continue;
    }
    ptrdiff_t found = -1;
    if (forward) {
      for (size_t j = size_t(last); j < v.size() && sameCell(j); ++j)
        if (v[j].StartTime >= v[i].StartTime + kDist[k]) {
          found = ptrdiff_t(j);
          break;
        }
    } else {
      for (ptrdiff_t j = last - 1; j >= 0 && sameCell(size_t(j)); --j)
        if (v[size_t(j)].StartTime <= v[i].StartTime - kDist[k]) {
          found = j;
          break;
        }
      if (found < 0 && last != ptrdiff_t(i) && v[size_t(last)].StartTime <= v[i].StartTime - kDist[k])
        found = last;
    }
    if (found < 0) {
      bool edge = forward ? (size_t(last) + 1 == v.size() || !sameCell(size_t(last) + 1))
                          : (last == 0 || !sameCell(size_t(last) - 1));
      r[size_t(k)] = 0x3FFFFFFFu | (edge ? 0 : 0x40000000u);
      done = true;
      continue;
    }
    uint32_t dist = forward ? v[size_t(found)].StartSector - v[i].StartSector
                            : v[i].StartSector - v[size_t(found)].StartSector;
    bool skipped = (forward ? found - last : last - found) > 1;
    r[size_t(k)] = (dist & 0x3FFFFFFF) | 0x80000000u | (skipped ? 0x40000000u : 0);
    last = found;
  }
  return r;
}

// 130 s of small pictures with a chapter mark at 60 s: search entries reach 120 s and never
// cross into the other cell; the VOBU window writes everything out in order.
TEST_F(DVDMuxTest, SearchTablesOfALongTitle) {
  std::vector<TMuxStreamInfo> streams(1);
  streams[0].Codec = mc_mpeg2video;
  TMemoryStream out;
  TVobuCollection coll;
  TDVDMux mux(out, (m_dir / "x.vob").string(), streams);
  mux.SetParameters({"pal", &coll});
  mux.WriteHeader();
  std::vector<uint8_t> iPic(6000, 0x10), pPic(1500, 0x20);
  const int count = 130 * 25;
  for (int i = 0; i < count; ++i) {
    bool key = i % 12 == 0;
    mux.WritePacket(videoPacket(key ? iPic : pPic, i * kFrame, i * kFrame + kFrame, key ? pt_I : pt_P,
                                key && i ? 12 * kFrame : 0, i >= 1500 ? 2 : 1));
  }
  mux.WriteTrailer();

  const auto &v = coll.Vobus;
  ASSERT_EQ(v.size(), size_t((count + 11) / 12));
  ASSERT_EQ(coll.Cells.size(), 2u);
  EXPECT_EQ(int64_t(out.Data().size()), coll.BytesWritten);
  for (size_t i = 0; i < v.size(); ++i) {
    SCOPED_TRACE("VOBU " + std::to_string(i));
    if (i > 0) {
      ASSERT_GT(v[i].StartSector, v[i - 1].StartSector);
    }
    dsi_t dsi;
    navRead_DSI(&dsi, const_cast<uint8_t *>(&out.Data()[size_t(v[i].StartSector) * 2048]) + 1031);
    ASSERT_EQ(dsi.dsi_gi.nv_pck_lbn, v[i].StartSector);
    auto fwd = expectedSearch(v, i, true);
    auto bwd = expectedSearch(v, i, false);
    for (int k = 0; k < 19; ++k) {
      ASSERT_EQ(dsi.vobu_sri.fwda[18 - k], fwd[size_t(k)]) << "forward distance " << k;
      ASSERT_EQ(dsi.vobu_sri.bwda[k], bwd[size_t(k)]) << "backward distance " << k;
    }
  }
  // Hand-checked: from the first VOBU (0.48 s apart), 0.5 s lands on VOBU 2 past VOBU 1, 1 s
  // on VOBU 3 right after it; 60 s lies in the next cell.
  dsi_t first;
  navRead_DSI(&first, const_cast<uint8_t *>(out.Data().data()) + 1031);
  EXPECT_EQ(first.vobu_sri.fwda[18], 0xC0000000u | v[2].StartSector);
  EXPECT_EQ(first.vobu_sri.fwda[17], 0x80000000u | v[3].StartSector);
  EXPECT_EQ(first.vobu_sri.fwda[1], 0x7FFFFFFFu);
  EXPECT_EQ(first.vobu_sri.fwda[0], 0x3FFFFFFFu);
  EXPECT_EQ(first.vobu_sri.bwda[0], 0x3FFFFFFFu);
  // From the last VOBU (129.6 s), 60 s back is still in cell 2 (from 60 s); 120 s is not.
  dsi_t last;
  navRead_DSI(&last, const_cast<uint8_t *>(&out.Data()[size_t(v.back().StartSector) * 2048]) + 1031);
  EXPECT_EQ(last.vobu_sri.bwda[17] & 0x80000000u, 0x80000000u);
  EXPECT_EQ(last.vobu_sri.bwda[18], 0x7FFFFFFFu);
}

} // namespace

// A title longer than the 33-bit MPEG clock (26.5 hours) wraps its time stamps: every
// wrapped one is counted in the record, so that the job can say so.
TEST_F(DVDMuxTest, TimeStampsBeyondThirtyThreeBitsAreCounted) {
  for (int64_t start : {int64_t(0), (int64_t(1) << 33) - 6 * kFrame}) {
    SCOPED_TRACE(start);
    std::vector<TMuxStreamInfo> streams(1);
    streams[0].Codec = mc_mpeg2video;
    TMemoryStream out;
    TVobuCollection coll;
    TDVDMux mux(out, (m_dir / "x.vob").string(), streams);
    mux.SetParameters({"pal", &coll});
    mux.WriteHeader();
    std::vector<uint8_t> pic(3000, 0x11);
    // The first GOP starts the title at 0; the second lies `start` later.
    for (int i = 0; i < 24; ++i) {
      const int64_t dts = (i < 12 ? 0 : start) + i * kFrame;
      mux.WritePacket(videoPacket(pic, dts, dts + kFrame, i % 12 == 0 ? pt_I : pt_P, i == 12 ? 12 * kFrame : 0, 1));
    }
    mux.WriteTrailer();
    if (start == 0)
      EXPECT_EQ(coll.TimeStampOverflows, 0);
    else
      EXPECT_GT(coll.TimeStampOverflows, 0);
  }
}
