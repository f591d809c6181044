/*
 * Tests TFileCluster, which holds a list of files (pieces), each with a capacity and an offset in
 * the cluster. OpenWrite and OpenRead return one stream that spans all the pieces, writing into
 * the next piece when one is full and coming back short past the last. Input series, numbered
 * pieces or VOB sets, are found from a starting file, and size changes are detected. The widepath
 * helpers and the error messages of TWFileStream are checked too. Each ClusterTest works in a
 * fresh temporary folder that TearDown removes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "io/FileCluster.h"
#include "io/SpannedFileStream.h"
#include "io/FilePaths.h"

namespace fs = std::filesystem;

namespace {

class ClusterTest : public ::testing::Test {
protected:
  void SetUp() override {
    std::random_device rd;
    // A number from random_device gives each test its own folder.
    m_dir = fs::temp_directory_path() / ("vidorra_cluster_" + std::to_string(rd()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string path(const std::string &name) const { return (m_dir / name).string(); }
  std::string dir() const { return m_dir.string() + "/"; }
  void writeFile(const std::string &name, size_t size, char fill = 'x') {
    // The temporary ofstream writes and is closed at the end of the statement, before the test
    // reads the file.
    std::ofstream(path(name), std::ios::binary) << std::string(size, fill);
  }
  std::vector<uint8_t> readFile(const std::string &name) const {
    std::ifstream in(path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path m_dir;
};

TEST_F(ClusterTest, DvdFileNamesAndCapacities) {
  TFileCluster c;
  c.SetPath(m_dir.string());
  // Title 3 gets nine pieces, VTS_03_1 to VTS_03_9. Their offsets step by 1073709056 = 524272 ×
  // 2048 bytes, so every piece holds whole 2048-byte sectors.
  c.SetDvdFiles(3, false);
  ASSERT_EQ(c.Count(), 9);
  EXPECT_EQ(c.Item(0).FileName, dir() + "VTS_03_1.VOB");
  EXPECT_EQ(c.Item(8).FileName, dir() + "VTS_03_9.VOB");
  EXPECT_EQ(c.Item(1).Cluster_offset, 1073709056);
  EXPECT_EQ(c.Item(8).Cluster_offset, 8 * int64_t(1073709056));
  EXPECT_EQ(c.Item(0).Capacity() % 2048, 0);
  c.SetDvdFiles(1, true);
  ASSERT_EQ(c.Count(), 1);
  EXPECT_EQ(c.Item(0).FileName, dir() + "VIDEO_TS.VOB");
}

TEST_F(ClusterTest, WriteCrossesPieceBoundary) {
  TFileCluster c;
  // The path has no trailing slash; Path() comes back with one, since Path() + "VTS_01_1.VOB" is
  // found under sub/VIDEO_TS below.
  c.SetPath(m_dir.string() + "/sub/VIDEO_TS"); // missing folders are created
  c.AddFile(c.Path() + "VTS_01_1.VOB", 4096);
  c.AddFile(c.Path() + "VTS_01_2.VOB", 4096);
  auto &s = c.OpenWrite();
  EXPECT_EQ(s.Size(), 0);
  std::vector<uint8_t> a(3996, 1), b(300, 2);
  EXPECT_EQ(s.Write(a.data(), int64_t(a.size())), 3996);
  // Starts 100 bytes before the end of the first piece.
  EXPECT_EQ(s.Write(b.data(), int64_t(b.size())), 300);
  EXPECT_EQ(c.Item(0).FileSize(), 4096);
  EXPECT_EQ(c.Item(1).FileSize(), 200);
  EXPECT_EQ(s.Size(), 4296);
  // Beyond the last piece the write comes back short.
  std::vector<uint8_t> big(5000, 3);
  // The second piece has 4096 - 200 = 3896 bytes left, so only that much of the 5000 is taken.
  EXPECT_EQ(s.Write(big.data(), int64_t(big.size())), 4096 - 200);
  // Reading back across the boundary.
  s.SetPosition(3990);
  uint8_t buf[20];
  EXPECT_EQ(s.Read(buf, 20), 20);
  EXPECT_EQ(buf[5], 1);
  EXPECT_EQ(buf[6], 2);
  c.CloseStream();
  auto f1 = readFile("sub/VIDEO_TS/VTS_01_1.VOB");
  auto f2 = readFile("sub/VIDEO_TS/VTS_01_2.VOB");
  ASSERT_EQ(f1.size(), 4096u);
  ASSERT_EQ(f2.size(), 4096u);
  // On disk, b spans f1[3996..4095] and f2[0..199], and the short write fills f2 from 200 on.
  EXPECT_EQ(f1[3995], 1);
  EXPECT_EQ(f1[3996], 2);
  EXPECT_EQ(f2[199], 2);
  EXPECT_EQ(f2[200], 3);
}

TEST_F(ClusterTest, ReopenAppendsAndSetSizeShares) {
  TFileCluster c;
  c.AddFile(path("a.vob"), 2048);
  c.AddFile(path("b.vob"), 2048);
  {
    auto &s = c.OpenWrite();
    std::vector<uint8_t> d(3000, 7);
    // 3000 bytes across two 2048-byte pieces: 2048 in a.vob and 952 in b.vob.
    s.WriteBuffer(d.data(), 3000);
  }
  c.CloseStream();
  TFileCluster again;
  again.AddFile(path("a.vob"), 2048);
  again.AddFile(path("b.vob"), 2048);
  auto &s = again.OpenWrite();
  EXPECT_EQ(s.Position(), 3000); // positioned at the end, as the header step expects
  // SetSize(1000) cuts the total, so a.vob keeps 1000 bytes and b.vob none.
  s.SetSize(1000);
  EXPECT_EQ(again.Item(0).FileSize(), 1000);
  EXPECT_EQ(again.Item(1).FileSize(), 0);
  again.CloseStream();
  EXPECT_EQ(widepath::fileSize(path("a.vob")), 1000);
  EXPECT_EQ(widepath::fileSize(path("b.vob")), 0);
}

TEST_F(ClusterTest, InputSeriesOfNumberedPieces) {
  writeFile("movie.avi", 10, 'a');
  writeFile("movie.avi.001", 20, 'b');
  writeFile("movie.avi.002", 5, 'c');
  // .003 is missing, so the series ends at .002: 10 + 20 + 5 = 35 bytes.
  writeFile("movie.avi.004", 5, 'd'); // after the gap: not part of the series
  TFileCluster c;
  c.SetInputFile(path("movie.avi"));
  ASSERT_EQ(c.Count(), 3);
  EXPECT_EQ(c.TotalSize(), 35);
  auto &s = c.OpenRead();
  EXPECT_EQ(s.Size(), 35);
  std::string all(35, '\0');
  // Asks for 100 bytes and gets the 35 that exist.
  EXPECT_EQ(s.Read(all.data(), 100), 35);
  EXPECT_EQ(all, std::string(10, 'a') + std::string(20, 'b') + std::string(5, 'c'));
  // Offset 12 lies 2 bytes into movie.avi.001, hence 'b'.
  EXPECT_EQ(s.Seek(12, soBeginning), 12);
  char ch;
  EXPECT_EQ(s.Read(&ch, 1), 1);
  EXPECT_EQ(ch, 'b');
  EXPECT_EQ(s.Seek(-1, soEnd), 34);
  // Seeking past every piece leaves the position at 34, where the previous seek put it.
  EXPECT_EQ(s.Seek(1000, soBeginning), 34); // outside every piece: stays
  // A stream from OpenRead takes no writes and returns 0.
  EXPECT_EQ(s.Write("x", 1), 0);
}

TEST_F(ClusterTest, InputSeriesOfVobFiles) {
  for (const char *n : {"VTS_03_0.VOB", "VTS_03_1.VOB", "VTS_03_2.VOB", "VTS_03_3.VOB", "VTS_03_4.VOB"})
    writeFile(n, 2048);
  TFileCluster c;
  c.SetInputFile(path("VTS_03_0.VOB"));
  EXPECT_EQ(c.Count(), 1);
  c.SetInputFile(path("VTS_03_2.VOB"));
  // Starting from VTS_03_2 takes it and the files after it, so the third piece is VTS_03_4, while
  // VTS_03_0 alone gives one piece.
  ASSERT_EQ(c.Count(), 3);
  EXPECT_EQ(c.Item(2).FileName, path("VTS_03_4.VOB"));
  c.SetInputFile(path("vts_03_4.vob")); // extension case does not matter
  EXPECT_EQ(c.Count(), 1);
}

TEST_F(ClusterTest, FindFilesByMask) {
  for (const char *n : {"VTS_01_1.VOB", "vts_01_2.vob", "VTS_01_0.IFO", "VTS_02_1.VOB"})
    writeFile(n, 1);
  EXPECT_EQ(widepath::findFiles(m_dir.string(), "VTS_01_?.VOB"),
            (std::vector<std::string>{"VTS_01_1.VOB", "vts_01_2.vob"}));
  EXPECT_EQ(widepath::findFiles(m_dir.string(), "*.ifo"), (std::vector<std::string>{"VTS_01_0.IFO"}));
  EXPECT_EQ(widepath::findFiles(m_dir.string(), "*").size(), 4u);
  EXPECT_TRUE(widepath::findFiles(path("missing"), "*").empty());
  EXPECT_TRUE(widepath::folderHasEntries(m_dir.string()));
  EXPECT_TRUE(widepath::setReadOnly(path("VTS_01_0.IFO"), true));
  // setReadOnly(true) clears the owner's write bit; the next line sets it back.
  EXPECT_EQ(fs::status(path("VTS_01_0.IFO")).permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_TRUE(widepath::setReadOnly(path("VTS_01_0.IFO"), false));
}

TEST_F(ClusterTest, AFolderThatCannotBeMadeIsNamedWithItsReason) {
  writeFile("taken", 10); // a file stands where the folder of the pieces would go
  TFileCluster c;
  c.SetPath(path("taken") + "/VIDEO_TS");
  c.AddFile(c.Path() + "VTS_01_1.VOB", 4096);
  try {
    c.OpenWrite();
    FAIL() << "expected an error";
  } catch (const EStreamError &e) {
    // The message names the folder with its trailing slash and then gives the reason after ": ".
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create folder " + path("taken") + "/VIDEO_TS/: ", 0), 0u)
        << e.what();
  }
}

TEST_F(ClusterTest, ChangedPiecesAreDetected) {
  writeFile("clip.mpg", 100);
  writeFile("clip.mpg.001", 100);
  TFileCluster c;
  c.SetInputFile(path("clip.mpg"));
  std::string name;
  EXPECT_TRUE(c.CheckUnchanged(name));
  EXPECT_TRUE(name.empty());
  writeFile("clip.mpg.001", 50);
  // CheckUnchanged compares the pieces against the sizes taken at SetInputFile; clip.mpg.001
  // shrank from 100 to 50 bytes, so it is named.
  EXPECT_FALSE(c.CheckUnchanged(name));
  EXPECT_EQ(name, path("clip.mpg.001"));
  try {
    // OpenRead checks the pieces too and throws with the changed file's name.
    c.OpenRead();
    FAIL() << "expected an error";
  } catch (const EStreamError &e) {
    EXPECT_EQ(std::string(e.what()), "File \"" + path("clip.mpg.001") + "\" missing or modified");
  }
  EXPECT_TRUE(c.DeleteFiles());
  EXPECT_FALSE(widepath::fileExists(path("clip.mpg")));
  // DeleteFiles removes every piece, and the cluster then counts 0 bytes.
  EXPECT_EQ(c.TotalSize(), 0);
}

// Returns the EStreamError message, or "(no error)" if nothing was thrown, so a missing error
// fails the comparison with readable text.
template <typename F> std::string errorOf(F f) {
  try {
    f();
  } catch (const EStreamError &e) {
    return e.what();
  }
  return "(no error)";
}

TEST(WideFileStream, ErrorsAndModes) {
  EXPECT_EQ(errorOf([] { TWFileStream("/nonexistent-folder/x/y.bin", fmOpenRead); }),
            "Cannot open file /nonexistent-folder/x/y.bin");
  EXPECT_EQ(errorOf([] { TWFileStream("/nonexistent-folder/x/y.bin", fmCreate); }),
            "Cannot create file /nonexistent-folder/x/y.bin");
  // A rights value of 1 with fmCreate is rejected before any file is touched.
  EXPECT_EQ(errorOf([] { TWFileStream("whatever", fmCreate, 1); }), "Wrong rights");
  EXPECT_EQ(errorOf([] { TWFileStream("ab", fmCreate); }), "Cannot create file ab"); // too short a name
}

TEST(FilePaths, LongPathPrefixAndNameParts) {
  EXPECT_EQ(widepath::longPathName("C:\\Videos\\a.avi"), "\\\\?\\C:\\Videos\\a.avi");
  EXPECT_EQ(widepath::longPathName("\\\\server\\share\\a.avi"), "\\\\?\\UNC\\server\\share\\a.avi");
  EXPECT_EQ(widepath::longPathName("\\\\?\\C:\\x"), "\\\\?\\C:\\x");
  EXPECT_EQ(widepath::stripLongPathPrefix("\\\\?\\C:\\Muxer.Tmp"), "C:\\Muxer.Tmp");
  // Only the last name counts, so the dot in the folder b.c is not an extension, and a last name
  // without a dot gives "".
  EXPECT_EQ(widepath::extractFileExt("/a/b.c/VTS_01_1.VOB"), ".VOB");
  EXPECT_EQ(widepath::extractFileExt("/a/b.c/noext"), "");
  EXPECT_EQ(widepath::extractFilePath("/a/b/c.vob"), "/a/b/");
  EXPECT_EQ(widepath::extractFileName("/a/b/c.vob"), "c.vob");
  EXPECT_EQ(widepath::changeFileExt("/a/b/c.idx", ".sub"), "/a/b/c.sub");
  EXPECT_EQ(widepath::includeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(widepath::excludeTrailingPathDelimiter("/a/"), "/a");
}

} // namespace
