/*
 * Checks that ChapterThumbnail returns a picture of the scene starting at a given sector. The
 * fixture copies a generated stream of red, green and blue one-second scenes into a fresh
 * temporary folder as title set 3's first VOB. gopSectors scans that copy for the sector where
 * each scene's GOP begins. Each thumbnail must be 160x90 with its centre near its scene's colour.
 * A second test checks that sectors past the end, or a title set with no files, give a null image.
 */
#include "engine/ChapterThumbnail.h"

#include "support/GeneratedClips.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A DVD program stream of three one-second scenes, red, green and blue, a GOP each.
const testclips::Clip
    kScenes("scenes.vob",
            "-f lavfi -i 'color=c=red:s=720x576:r=25:d=1,format=yuv420p' -f lavfi -i "
            "'color=c=lime:s=720x576:r=25:d=1,format=yuv420p' -f lavfi -i "
            "'color=c=blue:s=720x576:r=25:d=1,format=yuv420p' -filter_complex '[0][1][2]concat=n=3' "
            "-target pal-dvd -g 25 -flags +cgop -sc_threshold 1000000000 -an -f dvd");

// Sectors of the stream whose pack holds a sequence header: where each scene's GOP begins.
std::vector<uint32_t> gopSectors(const fs::path &vob) {
  std::ifstream in(vob, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint32_t> sectors;
  // Looks for the 00 00 01 B3 start code; a match at byte 4100 lies in sector 4100 / 2048 = 2, and
  // a second match in that sector adds nothing.
  for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0xB3 &&
        (sectors.empty() || sectors.back() != i / 2048))
      sectors.push_back(uint32_t(i / 2048));
  return sectors;
}

class ChapterThumbnailTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The random seed and the process id keep parallel runs out of each other's folders.
    m_folder = fs::temp_directory_path() /
               ("vidorra-thumb-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(getpid()));
    fs::create_directories(m_folder);
    // This name makes the copy title set 3's first VOB, the set the tests ask for.
    fs::copy_file(kScenes.path(), m_folder / "VTS_03_1.VOB");
  }
  void TearDown() override { fs::remove_all(m_folder); }
  fs::path m_folder;
};

} // namespace

TEST_F(ChapterThumbnailTest, FirstPictureOfEachScene) {
  const std::vector<uint32_t> sectors = gopSectors(m_folder / "VTS_03_1.VOB");
  ASSERT_EQ(sectors.size(), 3u);
  const QRgb expected[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
  for (size_t i = 0; i < 3; ++i) {
    std::string error;
    const QImage thumb = ChapterThumbnail(m_folder, 3, sectors[i], 160, 90, error);
    ASSERT_FALSE(thumb.isNull()) << error;
    EXPECT_EQ(thumb.size(), QSize(160, 90));
    // The centre pixel is compared with a margin of 24 per channel.
    const QRgb c = thumb.pixel(80, 45);
    EXPECT_NEAR(qRed(c), qRed(expected[i]), 24) << "scene " << i;
    EXPECT_NEAR(qGreen(c), qGreen(expected[i]), 24) << "scene " << i;
    EXPECT_NEAR(qBlue(c), qBlue(expected[i]), 24) << "scene " << i;
  }
}

TEST_F(ChapterThumbnailTest, MissingSectorsAreSaid) {
  std::string error;
  EXPECT_TRUE(ChapterThumbnail(m_folder, 3, 1000000, 160, 90, error).isNull());
  EXPECT_NE(error.find("beyond the VOB files of title set 3"), std::string::npos) << error;
  // No title set 4 files are in the folder.
  EXPECT_TRUE(ChapterThumbnail(m_folder, 4, 0, 160, 90, error).isNull());
}
