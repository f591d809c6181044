#pragma once

// Reading a disc image back with outside readers for the image tests: isoinfo (ISO 9660),
// udfinfo and 7-Zip (UDF), and libdvdread.

#include "support/RunCommand.h"

#include <dvdread/dvd_reader.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace imagetest {

namespace fs = std::filesystem;

// isoinfo -d: "Volume id: X" and the like, by the text before the colon.
inline std::map<std::string, std::string> isoDescription(const fs::path &iso) {
  std::map<std::string, std::string> fields;
  std::istringstream in(runCommand("isoinfo -d -i '" + iso.string() + "' 2>&1"));
  for (std::string line; std::getline(in, line);)
    if (const size_t colon = line.find(": "); colon != std::string::npos)
      fields[line.substr(0, colon)] = line.substr(colon + 2);
  return fields;
}

struct IsoEntry {
  std::string Directory; // "/VIDEO_TS/"
  std::string Name;      // "VTS_01_1.VOB;1"
  uint64_t Size = 0;
  uint32_t Extent = 0;
  bool IsDirectory = false;
};

// isoinfo -l: every record of every directory, "." and ".." left out.
inline std::vector<IsoEntry> isoListing(const fs::path &iso) {
  std::vector<IsoEntry> entries;
  std::istringstream in(runCommand("isoinfo -l -i '" + iso.string() + "' 2>&1"));
  // "[extent flags]"; isoinfo prints the continued-record flag 0x80 as a long hex number that
  // overruns the closing bracket.
  const std::regex record(
      R"(^([d-])\S+\s+\d+\s+\d+\s+\d+\s+(\d+) \w+ +\d+ \d+ \[\s*(\d+) [0-9A-Fa-f]+\]?\s+(\S+)\s*$)");
  std::string directory;
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (line.rfind("Directory listing of ", 0) == 0)
      directory = line.substr(21);
    else if (std::regex_match(line, m, record) && m[4] != "." && m[4] != "..")
      entries.push_back({directory, m[4], std::stoull(m[2]), uint32_t(std::stoul(m[3])), m[1] == "d"});
  }
  return entries;
}

// udfinfo's key=value lines.
inline std::map<std::string, std::string> udfInfo(const fs::path &image) {
  std::map<std::string, std::string> fields;
  std::istringstream in(runCommand("udfinfo '" + image.string() + "' 2>&1"));
  for (std::string line; std::getline(in, line);)
    if (const size_t eq = line.find('='); eq != std::string::npos)
      fields.emplace(line.substr(0, eq), line.substr(eq + 1));
  return fields;
}

// The files 7-Zip's UDF reader finds in an image, by path ("VIDEO_TS/VTS_01_1.VOB"), with
// their sizes.
inline std::map<std::string, uint64_t> udfFiles7z(const fs::path &image) {
  std::map<std::string, uint64_t> files;
  std::istringstream in(runCommand("7zz l -tUdf '" + image.string() + "' 2>&1"));
  const std::regex line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \.\.\.\.\.\s+(\d+)\s+\d+\s+(\S+)\s*$)");
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (std::regex_match(text, m, line))
      files[m[2]] = std::stoull(m[1]);
  }
  return files;
}

// The last `bytes` of a file as 7-Zip's UDF reader extracts it from the image.
inline std::string udfFileTail7z(const fs::path &image, const std::string &path, size_t bytes) {
  return runCommand("7zz e -tUdf -so '" + image.string() + "' '" + path + "' 2>/dev/null | tail -c " +
                    std::to_string(bytes));
}

struct DvdCloser {
  void operator()(dvd_reader_t *d) const { DVDClose(d); }
};
struct FileCloser {
  void operator()(dvd_file_t *f) const { DVDCloseFile(f); }
};
using Dvd = std::unique_ptr<dvd_reader_t, DvdCloser>;
using DvdFile = std::unique_ptr<dvd_file_t, FileCloser>;

// Blocks [first, first + count) of a domain's file as libdvdread reads them; empty when it
// cannot open the file or read the blocks.
inline std::vector<uint8_t> dvdBlocks(dvd_reader_t *dvd, int titleSet, dvd_read_domain_t domain,
                                      uint32_t first, uint32_t count) {
  DvdFile file(DVDOpenFile(dvd, titleSet, domain));
  std::vector<uint8_t> out(size_t(count) * 2048);
  if (!file || DVDReadBlocks(file.get(), int(first), count, out.data()) != ssize_t(count))
    return {};
  return out;
}

// A whole IFO or BUP as libdvdread reads it.
inline std::vector<uint8_t> dvdInfoFile(dvd_reader_t *dvd, int titleSet, dvd_read_domain_t domain) {
  DvdFile file(DVDOpenFile(dvd, titleSet, domain));
  if (!file)
    return {};
  std::vector<uint8_t> out(size_t(DVDFileSize(file.get())) * 2048);
  const ssize_t n = DVDReadBytes(file.get(), out.data(), out.size());
  out.resize(n < 0 ? 0 : size_t(n));
  return out;
}

} // namespace imagetest
