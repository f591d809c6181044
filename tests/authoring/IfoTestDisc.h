#pragma once

// Synthetic title records and VOB files for the tests of the navigation files.

#include "mux/VobuCollection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace ifotest {

namespace fs = std::filesystem;
constexpr int64_t kHalfSecond = 45000;

// A title record as the multiplexer leaves it: cells of VOBUs of VOB 1, `sectors` sectors
// per VOBU, VOBUs of `vobuTicks` each; palette black, white, red.
inline TVobuCollection makeTitle(int rate, const std::vector<int> &vobusPerCell,
                                 int64_t vobuTicks = kHalfSecond, uint32_t sectors = 10) {
  TVobuCollection r;
  r.FrameRate = rate;
  uint32_t sector = 0;
  int64_t time = 0;
  for (size_t k = 0; k < vobusPerCell.size(); ++k) {
    TCell cell;
    cell.CellNumber = uint8_t(k + 1);
    cell.VobNumber = 1;
    cell.FirstSector = sector;
    cell.StartTime = time;
    for (int v = 0; v < vobusPerCell[k]; ++v) {
      r.Vobus.push_back({uint8_t(k + 1), sector, 1, time, time + vobuTicks});
      cell.LastVobuSector = sector;
      sector += sectors;
      time += vobuTicks;
      cell.Duration += vobuTicks;
      ++cell.VobuCount;
    }
    cell.LastSector = sector - 1;
    r.Cells.push_back(cell);
  }
  r.LastSector = sector - 1;
  const uint32_t palette[3] = {0x000000, 0xFFFFFF, 0x0000FF};
  r.SetPalette(palette, 3);
  return r;
}

inline std::vector<uint8_t> readFile(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeZeros(const fs::path &p, uint64_t bytes) {
  std::ofstream out(p, std::ios::binary);
  const std::vector<char> sector(2048, 0);
  for (uint64_t done = 0; done < bytes; done += 2048)
    out.write(sector.data(), std::streamsize(std::min<uint64_t>(2048, bytes - done)));
}

inline void put32(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// MPEG-2 pack header (SCR 0, 10.08 Mbit/s, no stuffing).
inline void packHeader(uint8_t *p) {
  const uint8_t header[14] = {0, 0, 1, 0xBA, 0x44, 0, 0x04, 0, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
  std::copy(header, header + 14, p);
}

// A VOB file of NAV packs and padding packs for a record: a NAV pack at each VOBU start
// whose DSI gives the VOBU's own sector, its end and the next VOBU of the cell.
inline void writeNavVob(const fs::path &p, const TVobuCollection &r) {
  std::vector<uint8_t> vob(size_t(r.LastSector + 1) * 2048, 0);
  for (uint32_t s = 0; s <= r.LastSector; ++s) {
    uint8_t *pack = &vob[size_t(s) * 2048];
    packHeader(pack);
    // Padding stream over the rest of the sector.
    const uint8_t padding[6] = {0, 0, 1, 0xBE, 0x07, 0xEC};
    std::copy(padding, padding + 6, pack + 14);
    std::fill(pack + 20, pack + 2048, 0xFF);
  }
  for (size_t i = 0; i < r.Vobus.size(); ++i) {
    const TVobuData &v = r.Vobus[i];
    const bool lastOfCell = i + 1 == r.Vobus.size() || r.Vobus[i + 1].CellNumber != v.CellNumber;
    const uint32_t end = i + 1 < r.Vobus.size() ? r.Vobus[i + 1].StartSector : r.LastSector + 1;
    uint8_t *pack = &vob[size_t(v.StartSector) * 2048];
    std::fill(pack, pack + 2048, 0);
    packHeader(pack);
    const uint8_t system[24] = {0,    0,    1,    0xBB, 0,    0x12, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0xFF,
                                0xB9, 0xE0, 0xE8, 0xB8, 0xC0, 0x20, 0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};
    std::copy(system, system + 24, pack + 14);
    const uint8_t pci[7] = {0, 0, 1, 0xBF, 0x03, 0xD4, 0x00};
    std::copy(pci, pci + 7, pack + 0x26);
    put32(pack + 0x2D, v.StartSector); // PCI nv_pck_lbn
    const uint8_t dsi[7] = {0, 0, 1, 0xBF, 0x03, 0xFA, 0x01};
    std::copy(dsi, dsi + 7, pack + 0x400);
    uint8_t *d = pack + 0x407;
    put32(d + 4, v.StartSector);           // nv_pck_lbn
    put32(d + 8, end - v.StartSector - 1); // vobu_ea
    d[24] = uint8_t(v.VobNumber >> 8);     // vobu_vob_idn
    d[25] = uint8_t(v.VobNumber);
    d[27] = v.CellNumber;                                                           // vobu_c_idn
    put32(d + 314, lastOfCell ? 0x3FFFFFFFu : 0x80000000u | (end - v.StartSector)); // next_vobu
  }
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char *>(vob.data()), std::streamsize(vob.size()));
}

inline std::string titleVobName(int title) {
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%02d_1.VOB", title);
  return name;
}

// A fresh disc folder (<temp>/vidorra-ifo-N/VIDEO_TS), removed after the test.
class DiscFolderTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::random_device rd;
    m_root = fs::temp_directory_path() / ("vidorra-ifo-" + std::to_string(rd()));
    m_folder = m_root / "VIDEO_TS";
    fs::create_directories(m_folder);
  }
  void TearDown() override { fs::remove_all(m_root); }
  fs::path m_root, m_folder;
};

} // namespace ifotest
