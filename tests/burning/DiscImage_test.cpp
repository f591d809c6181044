#include "DiscImageReaders.h"

#include "authoring/IfoAssembly.h"
#include "authoring/IfoTestDisc.h"
#include "burning/DiscImage.h"
#include "burning/FolderCheck.h"
#include "burning/VolumeName.h"

#include <dvdread/ifo_read.h>
#include <dvdread/ifo_types.h>

#include <fcntl.h>
#include <unistd.h>

using namespace ifotest;
using namespace imagetest;

namespace {

// Writes the image to `out`, `chunk` bytes per Read. With `sparse`, chunks of zeros are left
// as holes, so that an image of several GB takes little disk. False when a Read fails.
bool streamImage(TDvdImage &image, const fs::path &out, size_t chunk, bool sparse = false) {
  const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return false;
  std::vector<uint8_t> buffer(chunk);
  const std::vector<uint8_t> zeros(chunk, 0);
  uint64_t at = 0;
  bool ok = true;
  for (;;) {
    const int64_t n = image.Read(buffer.data(), chunk);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!sparse || std::memcmp(buffer.data(), zeros.data(), size_t(n)) != 0)
      ok = ok && ::pwrite(fd, buffer.data(), size_t(n), off_t(at)) == n;
    at += uint64_t(n);
  }
  ok = ok && ::ftruncate(fd, off_t(at)) == 0;
  ::close(fd);
  return ok && at == image.Size();
}

// Splits a file into parts of the given sizes (in sectors) named by `names`; the last part
// takes the rest.
void splitFile(const fs::path &file, const std::vector<std::pair<std::string, uint32_t>> &parts) {
  const std::vector<uint8_t> bytes = readFile(file);
  fs::remove(file);
  size_t at = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const size_t n = i + 1 < parts.size() ? size_t(parts[i].second) * 2048 : bytes.size() - at;
    std::ofstream(file.parent_path() / parts[i].first, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data() + at), std::streamsize(n));
    at += n;
  }
}

class DiscImage : public DiscFolderTest {
protected:
  // A disc with a menu in VIDEO_TS.VOB and two title sets, the second with its title video
  // in two files.
  void makeDisc() {
    m_titles = {makeTitle(25, {2, 1}), makeTitle(25, {3}, kHalfSecond, 7)};
    writeNavVob(m_folder / titleVobName(1), m_titles[0]);
    writeNavVob(m_folder / titleVobName(2), m_titles[1]);
    splitFile(m_folder / titleVobName(2), {{"VTS_02_1.VOB", 9}, {"VTS_02_2.VOB", 0}});
    m_menu = makeTitle(25, {1, 1}, 90000, 5);
    m_menu.AddAudio({acm_mpeg, 2, "", 0});
    writeNavVob(m_folder / "VIDEO_TS.VOB", m_menu);
    TIfoParametersContext context;
    context.AutoPlay = false;
    context.MenuPageButtons = {1, 1};
    ASSERT_TRUE(BuildIfoFiles(m_folder, {&m_titles[0], &m_titles[1]}, {&m_menu}, &context));
  }

  std::unique_ptr<TDvdImage> open(const fs::path &folder, const std::string &name = "Holiday") {
    std::string error;
    std::unique_ptr<TDvdImage> image = TDvdImage::Open(folder, name, error);
    EXPECT_TRUE(image) << error;
    return image;
  }

  std::vector<TVobuCollection> m_titles;
  TVobuCollection m_menu;
};

std::vector<uint8_t> concat(const std::vector<fs::path> &files) {
  std::vector<uint8_t> out;
  for (const fs::path &f : files) {
    const std::vector<uint8_t> b = readFile(f);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

} // namespace

TEST_F(DiscImage, FilesLieContiguousInPlayerOrderAsTheIfoFilesSay) {
  makeDisc();
  writeZeros(m_folder / "desktop.ini", 10);
  fs::create_directories(m_folder / "extra");
  fs::create_directories(m_root / "ORIGINAL");
  fs::create_directories(m_root / "AUDIO_TS");
  ASSERT_TRUE(CheckDiscFolder(m_root)) << CheckDiscFolder(m_root).Detail;
  std::unique_ptr<TDvdImage> image = open(m_root);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->LeftOut(),
            (std::vector<std::string>{"ORIGINAL", "VIDEO_TS/desktop.ini", "VIDEO_TS/extra"}));

  const std::vector<std::string> order = {"VIDEO_TS.IFO", "VIDEO_TS.VOB", "VIDEO_TS.BUP", "VTS_01_0.IFO",
                                          "VTS_01_1.VOB", "VTS_01_0.BUP", "VTS_02_0.IFO", "VTS_02_1.VOB",
                                          "VTS_02_2.VOB", "VTS_02_0.BUP"};
  const auto &files = image->Files();
  ASSERT_EQ(files.size(), order.size());
  std::map<std::string, uint32_t> sector;
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(files[i].File.Name, order[i]);
    sector[files[i].File.Name] = files[i].Sector;
    if (i > 0) {
      EXPECT_EQ(files[i].Sector, files[i - 1].Sector + files[i - 1].File.Sectors()) << files[i].File.Name;
    }
  }

  const fs::path iso = m_root / "disc.iso";
  // Odd chunks cross every boundary between tables, files and padding.
  ASSERT_TRUE(streamImage(*image, iso, 4999)) << image->Error();
  EXPECT_EQ(image->Read(nullptr, 10), 0);

  // ISO 9660: the volume, both directories, every file at the sector the image placed it.
  const auto description = isoDescription(iso);
  EXPECT_EQ(description.at("Volume id"), "HOLIDAY");
  EXPECT_EQ(description.at("Volume size is"), std::to_string(image->Size() / 2048));
  std::map<std::string, IsoEntry> listed;
  for (const IsoEntry &e : isoListing(iso))
    listed[e.Directory + e.Name] = e;
  ASSERT_EQ(listed.size(), 2 + order.size()) << runCommand("isoinfo -l -i " + iso.string());
  EXPECT_TRUE(listed["/AUDIO_TS"].IsDirectory);
  EXPECT_TRUE(listed["/VIDEO_TS"].IsDirectory);
  for (const auto &f : files) {
    const IsoEntry &e = listed["/VIDEO_TS/" + f.File.Name + ";1"];
    EXPECT_EQ(e.Size, f.File.Size) << f.File.Name;
    EXPECT_EQ(e.Extent, f.Sector) << f.File.Name;
  }

  // UDF.
  const auto udf = udfInfo(iso);
  EXPECT_EQ(udf.at("label"), "Holiday");
  EXPECT_EQ(udf.at("udfrev"), "1.02");
  EXPECT_EQ(udf.at("integrity"), "closed");
  EXPECT_EQ(udf.at("numfiles"), std::to_string(order.size()));
  EXPECT_EQ(udf.at("numdirs"), "3");
  EXPECT_EQ(udf.at("blocks"), std::to_string(image->Size() / 2048));

  // 7-Zip finds the same files with their sizes through UDF.
  const std::map<std::string, uint64_t> udfFiles = udfFiles7z(iso);
  EXPECT_EQ(udfFiles.size(), order.size());
  for (const auto &f : files)
    EXPECT_EQ(udfFiles.count("VIDEO_TS/" + f.File.Name) ? udfFiles.at("VIDEO_TS/" + f.File.Name) : 0,
              f.File.Size)
        << f.File.Name;

  // libdvdread reads the image through UDF: every file as the folder has it, and the title
  // set starts of the video manager are the title sets' real places.
  Dvd dvd(DVDOpen(iso.c_str()));
  ASSERT_TRUE(dvd);
  char volume[33] = {};
  ASSERT_EQ(DVDUDFVolumeInfo(dvd.get(), volume, sizeof volume, nullptr, 0), 0);
  EXPECT_STREQ(volume, "Holiday");
  const struct {
    int set;
    const char *ifo, *bup, *menu;
    std::vector<const char *> titleVobs;
  } sets[] = {{0, "VIDEO_TS.IFO", "VIDEO_TS.BUP", "VIDEO_TS.VOB", {}},
              {1, "VTS_01_0.IFO", "VTS_01_0.BUP", nullptr, {"VTS_01_1.VOB"}},
              {2, "VTS_02_0.IFO", "VTS_02_0.BUP", nullptr, {"VTS_02_1.VOB", "VTS_02_2.VOB"}}};
  for (const auto &s : sets) {
    EXPECT_EQ(dvdInfoFile(dvd.get(), s.set, DVD_READ_INFO_FILE), readFile(m_folder / s.ifo)) << s.ifo;
    EXPECT_EQ(dvdInfoFile(dvd.get(), s.set, DVD_READ_INFO_BACKUP_FILE), readFile(m_folder / s.bup)) << s.bup;
    if (s.menu) {
      const std::vector<uint8_t> menu = readFile(m_folder / s.menu);
      EXPECT_EQ(dvdBlocks(dvd.get(), s.set, DVD_READ_MENU_VOBS, 0, uint32_t(menu.size() / 2048)), menu)
          << s.menu;
    }
    if (!s.titleVobs.empty()) {
      std::vector<fs::path> paths;
      for (const char *v : s.titleVobs)
        paths.push_back(m_folder / v);
      const std::vector<uint8_t> title = concat(paths);
      EXPECT_EQ(dvdBlocks(dvd.get(), s.set, DVD_READ_TITLE_VOBS, 0, uint32_t(title.size() / 2048)), title);
    }
  }
  ifo_handle_t *vmg = ifoOpen(dvd.get(), 0);
  ASSERT_TRUE(vmg);
  ASSERT_EQ(vmg->tt_srpt->nr_of_srpts, 2);
  EXPECT_EQ(sector["VIDEO_TS.IFO"] + vmg->tt_srpt->title[0].title_set_sector, sector["VTS_01_0.IFO"]);
  EXPECT_EQ(sector["VIDEO_TS.IFO"] + vmg->tt_srpt->title[1].title_set_sector, sector["VTS_02_0.IFO"]);
  ifoClose(vmg);

  // The same folder gives the same image, whatever the chunks it is read in.
  std::unique_ptr<TDvdImage> again = open(m_folder);
  ASSERT_TRUE(again);
  // Named by its VIDEO_TS, the disc folder's other entries are not looked at.
  EXPECT_EQ(again->LeftOut(), (std::vector<std::string>{"VIDEO_TS/desktop.ini", "VIDEO_TS/extra"}));
  ASSERT_TRUE(streamImage(*again, m_root / "again.iso", 1 << 20));
  EXPECT_EQ(readFile(iso), readFile(m_root / "again.iso"));
}

TEST_F(DiscImage, VolumeNames) {
  makeDisc();
  const struct {
    std::string asked, udf, iso;
  } cases[] = {
      {"Summer 2026 - Caf\xC3\xA9", "Summer 2026 - Caf\xC3\xA9", "SUMMER_2026___CAF_"},
      // Beyond Latin-1: the UDF name is 16-bit and holds 15 characters.
      {"\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE", "____"},
      // No name: the disc folder's.
      {"", m_root.filename().string(), ""},
  };
  for (const auto &c : cases) {
    std::unique_ptr<TDvdImage> image = open(m_folder, c.asked);
    ASSERT_TRUE(image);
    const fs::path iso = m_root / "names.iso";
    ASSERT_TRUE(streamImage(*image, iso, 1 << 20));
    const std::string isoName = c.iso.empty() ? IsoVolumeIdentifier(c.udf) : c.iso;
    EXPECT_EQ(isoDescription(iso).at("Volume id"), isoName) << c.asked;
    EXPECT_EQ(udfInfo(iso).at("label"), c.udf) << c.asked;
  }
}

TEST_F(DiscImage, FileThatShrinksWhileReadIsAFailure) {
  makeDisc();
  std::unique_ptr<TDvdImage> image = open(m_root);
  ASSERT_TRUE(image);
  fs::resize_file(m_folder / "VTS_01_1.VOB", 2048);
  std::vector<uint8_t> buffer(1 << 20);
  int64_t n = 0;
  while ((n = image->Read(buffer.data(), buffer.size())) > 0) {
  }
  EXPECT_EQ(n, -1);
  EXPECT_NE(image->Error().find("VTS_01_1.VOB"), std::string::npos) << image->Error();
  EXPECT_LT(image->Position(), image->Size());
}

TEST_F(DiscImage, FolderWithoutDiscFilesIsRefused) {
  std::string error;
  EXPECT_FALSE(TDvdImage::Open(m_root, "X", error));
  EXPECT_NE(error.find("VIDEO_TS"), std::string::npos) << error;
  EXPECT_FALSE(TDvdImage::Open(m_root / "missing", "X", error));
  EXPECT_FALSE(error.empty());
}

// A disc just past 4 GiB (4.3 GB) from sparse VOB files: three title VOBs of the largest
// size one UDF extent holds, one of exactly 1 GiB (two UDF extents) and a short last one.
// Marker sectors at each file's start, at the last sector one extent holds, and at its end
// are read back through both file systems.
TEST_F(DiscImage, DiscPastFourGigabytes) {
  constexpr uint32_t kExtent = 524287, kGiB = 524288;              // sectors
  const uint32_t sizes[] = {kExtent, kExtent, kExtent, kGiB, 107}; // 4 VOBUs of 524314 sectors
  uint32_t total = 0;
  for (uint32_t s : sizes)
    total += s;
  TVobuCollection title = makeTitle(25, {4}, kHalfSecond, total / 4);
  ASSERT_EQ(title.LastSector + 1, total);

  auto marker = [](int vob, uint32_t sector) {
    std::vector<uint8_t> m(2048);
    for (size_t i = 0; i < m.size(); ++i)
      m[i] = uint8_t(vob * 31 + sector * 7 + i);
    return m;
  };
  auto markedSectors = [&](uint32_t size) {
    return std::vector<uint32_t>{0, std::min(size, kExtent) - 1, size - 1};
  };
  for (int k = 0; k < 5; ++k) {
    const fs::path vob = m_folder / ("VTS_01_" + std::to_string(k + 1) + ".VOB");
    std::ofstream(vob, std::ios::binary).close();
    fs::resize_file(vob, uint64_t(sizes[k]) * 2048);
    std::fstream out(vob, std::ios::binary | std::ios::in | std::ios::out);
    for (uint32_t s : markedSectors(sizes[k])) {
      const std::vector<uint8_t> m = marker(k, s);
      out.seekp(std::streamoff(s) * 2048);
      out.write(reinterpret_cast<const char *>(m.data()), 2048);
    }
  }
  ASSERT_TRUE(BuildIfoFiles(m_folder, {&title}));
  ASSERT_TRUE(CheckDiscFolder(m_root)) << CheckDiscFolder(m_root).Detail;

  std::unique_ptr<TDvdImage> image = open(m_root, "Big");
  ASSERT_TRUE(image);
  EXPECT_GT(image->Size(), 4ull << 30);
  const fs::path iso = m_root / "big.iso";
  ASSERT_TRUE(streamImage(*image, iso, 4 << 20, true)) << image->Error();
  ASSERT_EQ(fs::file_size(iso), image->Size());

  EXPECT_EQ(isoDescription(iso).at("Volume size is"), std::to_string(image->Size() / 2048));
  EXPECT_EQ(udfInfo(iso).at("blocks"), std::to_string(image->Size() / 2048));
  std::map<std::string, IsoEntry> listed;
  for (const IsoEntry &e : isoListing(iso))
    listed[e.Name] = e;

  Dvd dvd(DVDOpen(iso.c_str()));
  ASSERT_TRUE(dvd);
  dvd_stat_t stat{};
  ASSERT_EQ(DVDFileStat(dvd.get(), 1, DVD_READ_TITLE_VOBS, &stat), 0);
  EXPECT_EQ(stat.nr_parts, 5);
  // 7-Zip reads each file's size from its UDF entry, and the 1 GiB file to its end through
  // both of its extents.
  const std::map<std::string, uint64_t> udfFiles = udfFiles7z(iso);
  for (int k = 0; k < 5; ++k) {
    const std::string name = "VIDEO_TS/VTS_01_" + std::to_string(k + 1) + ".VOB";
    EXPECT_EQ(udfFiles.count(name) ? udfFiles.at(name) : 0, uint64_t(sizes[k]) * 2048) << name;
  }
  const std::vector<uint8_t> lastOfGiB = marker(3, kGiB - 1);
  EXPECT_TRUE(udfFileTail7z(iso, "VIDEO_TS/VTS_01_4.VOB", 2048) ==
              std::string(lastOfGiB.begin(), lastOfGiB.end()))
      << "7-Zip reads another last sector of the 1 GiB file";

  std::ifstream raw(iso, std::ios::binary);
  uint32_t before = 0;
  for (int k = 0; k < 5; ++k) {
    const std::string name = "VTS_01_" + std::to_string(k + 1) + ".VOB";
    // libdvdread takes a file's size from its first extent only: the 1 GiB file's second
    // extent is seen through its data below.
    if (sizes[k] != kGiB) {
      EXPECT_EQ(uint64_t(stat.parts_size[k]), uint64_t(sizes[k]) * 2048) << name;
    }
    const IsoEntry &e = listed[name + ";1"];
    EXPECT_EQ(e.Size, uint64_t(sizes[k]) * 2048) << name;
    for (uint32_t s : markedSectors(sizes[k])) {
      const std::vector<uint8_t> expected = marker(k, s);
      EXPECT_EQ(dvdBlocks(dvd.get(), 1, DVD_READ_TITLE_VOBS, before + s, 1), expected)
          << name << " sector " << s;
      std::vector<uint8_t> viaIso(2048);
      raw.seekg(std::streamoff(e.Extent + s) * 2048);
      raw.read(reinterpret_cast<char *>(viaIso.data()), 2048);
      EXPECT_EQ(viaIso, expected) << name << " sector " << s << " through ISO 9660";
    }
    before += sizes[k];
  }
}

// 99 title sets of every file a set may have: 1191 files, so that both directories of
// VIDEO_TS pass one sector (ISO records never cross a sector's end; UDF entries do).
TEST_F(DiscImage, NinetyNineTitleSetsFillDirectoriesOfManySectors) {
  std::mt19937 random(7);
  auto writeRandom = [&](const std::string &name, size_t bytes) {
    std::vector<char> b(bytes);
    for (char &c : b)
      c = char(random());
    std::ofstream(m_folder / name, std::ios::binary).write(b.data(), std::streamsize(b.size()));
  };
  for (const char *ext : {"IFO", "VOB", "BUP"})
    writeRandom(std::string("VIDEO_TS.") + ext, 2048);
  char name[16];
  for (int set = 1; set <= 99; ++set) {
    for (const char *ext : {"IFO", "BUP"}) {
      std::snprintf(name, sizeof name, "VTS_%02d_0.%s", set, ext);
      writeRandom(name, 4096);
    }
    for (int vob = 0; vob <= 9; ++vob) {
      std::snprintf(name, sizeof name, "VTS_%02d_%d.VOB", set, vob);
      writeRandom(name, 2048 * size_t(1 + vob % 3));
    }
  }
  std::unique_ptr<TDvdImage> image = open(m_root);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->Files().size(), 1191u);
  const fs::path iso = m_root / "many.iso";
  ASSERT_TRUE(streamImage(*image, iso, 1 << 16));

  std::map<std::string, uint32_t> extents;
  for (const IsoEntry &e : isoListing(iso))
    extents[e.Name] = e.Extent;
  for (const auto &f : image->Files())
    EXPECT_EQ(extents[f.File.Name + ";1"], f.Sector) << f.File.Name;
  EXPECT_EQ(udfInfo(iso).at("numfiles"), "1191");

  Dvd dvd(DVDOpen(iso.c_str()));
  ASSERT_TRUE(dvd);
  for (int set : {1, 50, 99}) {
    SCOPED_TRACE(set);
    std::snprintf(name, sizeof name, "VTS_%02d_0.", set);
    EXPECT_EQ(dvdInfoFile(dvd.get(), set, DVD_READ_INFO_FILE),
              readFile(m_folder / (name + std::string("IFO"))));
    EXPECT_EQ(dvdInfoFile(dvd.get(), set, DVD_READ_INFO_BACKUP_FILE),
              readFile(m_folder / (name + std::string("BUP"))));
    EXPECT_EQ(dvdBlocks(dvd.get(), set, DVD_READ_MENU_VOBS, 0, 1),
              readFile(m_folder / (name + std::string("VOB"))));
    std::vector<fs::path> vobs;
    for (int vob = 1; vob <= 9; ++vob) {
      std::snprintf(name, sizeof name, "VTS_%02d_%d.VOB", set, vob);
      vobs.push_back(m_folder / name);
    }
    const std::vector<uint8_t> title = concat(vobs);
    EXPECT_EQ(dvdBlocks(dvd.get(), set, DVD_READ_TITLE_VOBS, 0, uint32_t(title.size() / 2048)), title);
  }
}

// A file past the 32-bit size of an ISO 9660 record is listed as several records (all but
// the last marked as continued), each up to 4 GiB - 2048 bytes, one after the other on the
// disc. Only the tables are written: the files' sectors stay a hole.
TEST_F(DiscImage, FilePastFourGigabytesIsSeveralIsoRecords) {
  const struct {
    const char *name;
    uint64_t size;
  } files[] = {
      {"VIDEO_TS.IFO", 2048}, {"VTS_01_1.VOB", 0xFFFFF800ull}, {"VTS_01_2.VOB", (4ull << 30) + 4096}};
  for (const auto &f : files) {
    std::ofstream(m_folder / f.name).close();
    fs::resize_file(m_folder / f.name, f.size);
  }
  std::unique_ptr<TDvdImage> image = open(m_root);
  ASSERT_TRUE(image);
  const fs::path iso = m_root / "tables.iso";
  {
    std::vector<uint8_t> head(size_t(image->Files().front().Sector) * 2048);
    ASSERT_EQ(image->Read(head.data(), head.size()), int64_t(head.size()));
    std::ofstream(iso, std::ios::binary)
        .write(reinterpret_cast<const char *>(head.data()), std::streamsize(head.size()));
  }
  fs::resize_file(iso, image->Size());

  std::vector<IsoEntry> records;
  for (const IsoEntry &e : isoListing(iso))
    if (e.Name.rfind("VTS_01_", 0) == 0)
      records.push_back(e);
  ASSERT_EQ(records.size(), 3u) << runCommand("isoinfo -l -i " + iso.string());
  const uint32_t first = image->Files()[1].Sector, second = image->Files()[2].Sector;
  EXPECT_EQ(records[0].Name, "VTS_01_1.VOB;1");
  EXPECT_EQ(records[0].Size, 0xFFFFF800ull);
  EXPECT_EQ(records[0].Extent, first);
  EXPECT_EQ(second, first + 0xFFFFF800ull / 2048);
  EXPECT_EQ(records[1].Name, "VTS_01_2.VOB;1");
  EXPECT_EQ(records[1].Size, 0xFFFFF800ull);
  EXPECT_EQ(records[1].Extent, second);
  EXPECT_EQ(records[2].Name, "VTS_01_2.VOB;1");
  EXPECT_EQ(records[2].Size, (4ull << 30) + 4096 - 0xFFFFF800ull);
  EXPECT_EQ(records[2].Extent, second + 0xFFFFF800ull / 2048);
  EXPECT_EQ(image->Size() / 2048, second + ((4ull << 30) + 4096) / 2048 + 1);
}
