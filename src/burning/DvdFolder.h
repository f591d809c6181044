#pragma once

// The files of a DVD-Video folder as a disc holds them: which files belong to the disc, and
// the order in which players expect them on the medium.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// One file of VIDEO_TS.
struct TDvdFile {
  enum Kind { Ifo, MenuVob, TitleVob, Bup };

  std::string Name;           // upper case, "VTS_01_1.VOB"
  std::filesystem::path Path; // as found on disk (its name may be lower case)
  uint64_t Size = 0;
  int64_t ModifiedTime = 0; // seconds since 1970, UTC
  int TitleSet = 0;         // 0 for the VIDEO_TS.* files of the video manager
  Kind Type = Ifo;
  int VobNumber = 0; // 1..9 for title VOBs
  // Empty sectors before this file on the disc: a set whose IFO gives it more sectors than
  // its files have (some authoring programs round the video manager up) keeps them before
  // its BUP, so that the BUP ends the set where the IFO says and the next set starts where
  // the video manager says.
  uint32_t Padding = 0;

  uint32_t Sectors() const { return uint32_t((Size + 2047) / 2048); }
};

// The VIDEO_TS folder of `dir`: `dir` itself when it is named VIDEO_TS or holds VIDEO_TS.IFO,
// otherwise its folder named VIDEO_TS in any case (dir/VIDEO_TS when there is none).
std::filesystem::path VideoTsFolder(const std::filesystem::path &dir);

// The DVD-Video files of a VIDEO_TS folder in disc order: VIDEO_TS.IFO, VIDEO_TS.VOB,
// VIDEO_TS.BUP, then for each title set its IFO, menu VOB, title VOBs 1 to 9 and BUP. Names
// are matched without regard to case. `others` receives the names of the entries that are
// not DVD-Video files (a disc does not carry them). The BUP of a set whose IFO gives the set
// up to kMaxSetPadding sectors more than its files have gets that Padding. False with
// `error` set when the folder cannot be read.
constexpr uint32_t kMaxSetPadding = 1024;

bool ListDvdFiles(const std::filesystem::path &videoTs, std::vector<TDvdFile> &files,
                  std::vector<std::string> &others, std::string &error);
