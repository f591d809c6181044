#include "authoring/IfoAssembly.h"
#include "authoring/IfoTestDisc.h"
#include "burning/DiscCheck.h"
#include "burning/DiscCheckStreams.h"
#include "burning/DiscImage.h"

#include <fcntl.h>
#include <unistd.h>

using namespace ifotest;

namespace {

bool writeImage(TDvdImage &image, const fs::path &out) {
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> buffer(1 << 20);
  for (;;) {
    const int64_t n = image.Read(buffer.data(), buffer.size());
    if (n < 0)
      return false;
    if (n == 0)
      return bool(file);
    file.write(reinterpret_cast<const char *>(buffer.data()), n);
  }
}

class DiscCheckImage : public DiscFolderTest {};

} // namespace

TEST(DiscCheckStreams, Ac3HeaderGivesRateAndChannels) {
  const struct {
    uint8_t rateByte, modeByte;
    int rate, channels;
  } cases[] = {
      {0x00, 0x40, 48000, 2}, // acmod 2 (L R), dsurmod, no LFE
      {0x00, 0x20, 48000, 1}, // acmod 1 (C)
      {0x40, 0x41, 44100, 2}, // acmod 2 at 44.1 kHz; the bits after the LFE bit do not count
      {0x00, 0xE1, 48000, 6}, // acmod 7 (L C R Ls Rs), cmixlev, surmixlev, LFE
      {0x00, 0xC4, 48000, 5}, // acmod 6 (L R Ls Rs), surmixlev, LFE
      {0x00, 0x10, 48000, 3}, // acmod 0 (1+1), LFE
  };
  for (const auto &c : cases) {
    const uint8_t frame[8] = {0x0B, 0x77, 0, 0, c.rateByte, 0x40, c.modeByte, 0};
    int rate = 0, channels = 0;
    ASSERT_TRUE(ReadAc3Header(frame, sizeof frame, rate, channels));
    EXPECT_EQ(rate, c.rate) << int(c.modeByte);
    EXPECT_EQ(channels, c.channels) << int(c.modeByte);
  }
  const uint8_t noSync[8] = {0x0B, 0x78, 0, 0, 0, 0x40, 0x40, 0};
  int rate = 0, channels = 0;
  EXPECT_FALSE(ReadAc3Header(noSync, sizeof noSync, rate, channels));
}

TEST(DiscCheckStreams, MpegAudioHeaderIsFoundAfterOtherBytes) {
  // Layer II, 384 kbit/s, 48 kHz; mono, then stereo.
  const uint8_t mono[] = {0x12, 0xFF, 0x00, 0xFF, 0xFD, 0xC4, 0xC0};
  const uint8_t stereo[] = {0xFF, 0xFD, 0xC4, 0x00};
  const uint8_t invalid[] = {0xFF, 0xFD, 0xFC, 0x00}; // bitrate index 15
  int rate = 0, channels = 0;
  ASSERT_TRUE(FindMpegAudioHeader(mono, sizeof mono, rate, channels));
  EXPECT_EQ(rate, 48000);
  EXPECT_EQ(channels, 1);
  ASSERT_TRUE(FindMpegAudioHeader(stereo, sizeof stereo, rate, channels));
  EXPECT_EQ(channels, 2);
  EXPECT_FALSE(FindMpegAudioHeader(invalid, sizeof invalid, rate, channels));
}

TEST(DiscCheckReport, RepeatedFindingsAreSummedUpAndCounted) {
  TDiscCheckReport report;
  for (int i = 0; i < TDiscCheckReport::kMaxPerKind + 5; ++i)
    report.Error("nav-lbn", "VTS_01_1.VOB", "sector " + std::to_string(i), "wrong");
  report.Error("nav-lbn", "VTS_01_2.VOB", "sector 0", "wrong");
  report.Warning("audio-absent", "VTS_01_0.IFO", "", "none");
  EXPECT_EQ(report.Errors(), TDiscCheckReport::kMaxPerKind + 6);
  EXPECT_EQ(report.Warnings(), 1);
  EXPECT_EQ(report.Findings().size(), size_t(TDiscCheckReport::kMaxPerKind + 2));
  const std::string text = report.Text();
  EXPECT_NE(text.find("error: VTS_01_1.VOB, sector 0: wrong\n"), std::string::npos) << text;
  EXPECT_NE(text.find("error: VTS_01_2.VOB, sector 0: wrong\n"), std::string::npos) << text;
  EXPECT_NE(text.find("warning: VTS_01_0.IFO: none\n"), std::string::npos) << text;
  EXPECT_NE(text.find("error: VTS_01_1.VOB: 5 more of the same kind (nav-lbn)\n"), std::string::npos) << text;
  EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "26 errors, 1 warning\n");
}

// The image is read through its UDF side: the same files at the same distances give the
// same findings as the folder, naming the same files and sectors.
TEST_F(DiscCheckImage, ImageGivesTheFindingsOfItsFolder) {
  std::vector<TVobuCollection> titles = {makeTitle(25, {2, 1}), makeTitle(25, {3})};
  writeNavVob(m_folder / titleVobName(1), titles[0]);
  writeNavVob(m_folder / titleVobName(2), titles[1]);
  ASSERT_TRUE(BuildIfoFiles(m_folder, {&titles[0], &titles[1]}));
  // A NAV pack of title set 2 turned into a padding pack: its VOBU address map entry names
  // a sector that is no NAV pack.
  {
    std::fstream vob(m_folder / "VTS_02_1.VOB", std::ios::binary | std::ios::in | std::ios::out);
    vob.seekp(10 * 2048 + 14);
    const uint8_t padding[6] = {0, 0, 1, 0xBE, 0x07, 0xEC};
    vob.write(reinterpret_cast<const char *>(padding), 6);
  }
  const TDiscCheckReport folder = CheckDisc(m_root);
  EXPECT_TRUE(folder.Mentions("the VOBU address map of VTS_02_0.IFO names this sector (entry 1)"))
      << folder.Text();
  bool named = false;
  for (const TCheckFinding &f : folder.Findings())
    named = named || (f.File == "VTS_02_1.VOB" && f.Where == "sector 10" &&
                      f.Text.find("no NAV pack") != std::string::npos);
  EXPECT_TRUE(named) << folder.Text();

  std::string error;
  std::unique_ptr<TDvdImage> image = TDvdImage::Open(m_root, "CHECK", error);
  ASSERT_TRUE(image) << error;
  const fs::path iso = m_root / "disc.iso";
  ASSERT_TRUE(writeImage(*image, iso));
  const TDiscCheckReport read = CheckDisc(iso);
  EXPECT_EQ(read.Text(), folder.Text());
}

TEST_F(DiscCheckImage, UnreadableDiscIsOneError) {
  const TDiscCheckReport missing = CheckDisc(m_root / "nothing-here");
  EXPECT_EQ(missing.Errors(), 1);
  EXPECT_TRUE(missing.Mentions("no such folder")) << missing.Text();
  writeZeros(m_root / "zeros.iso", 64 * 2048);
  const TDiscCheckReport zeros = CheckDisc(m_root / "zeros.iso");
  EXPECT_EQ(zeros.Errors(), 1) << zeros.Text();
}
