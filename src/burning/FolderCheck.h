#pragma once

// The check of a disc folder before anything is written from it (an image or a disc): the
// files are there, every IFO has its BUP, and the IFO files describe the files as they are.

#include <filesystem>
#include <string>

struct TFolderCheck {
  // The write completion code: 0 fine, 1 no files in the folder, 2 an IFO or BUP file is
  // missing, 3 an IFO file holds invalid data.
  int Code = 0;
  // The completion text of the code ("Write Failed - IFO / BUP missing"); empty for 0.
  std::string Text;
  // What was found, naming the file ("VTS_01_0.IFO: title VOBs start at sector 12, …").
  std::string Detail;

  explicit operator bool() const { return Code == 0; }
};

// Checks the disc folder `folder` (the folder holding VIDEO_TS, or VIDEO_TS itself):
//  1 when VIDEO_TS holds no DVD-Video file;
//  2 when VIDEO_TS.IFO, a title set's IFO named by the video manager, or the BUP of an IFO
//    (or the IFO of a BUP or VOB) is missing;
//  3 when an IFO is not one, its sector addresses disagree with the sizes of the files as
//    they lie on a disc (the IFO's own size, the menu VOB's start, the title VOBs' start,
//    the set's last sector, each title's title set start), a VOB is not whole sectors, a
//    title set has no title VOB or a gap in their numbers, a BUP's size differs from its
//    IFO's, or libdvdread cannot open the folder and its IFO files.
TFolderCheck CheckDiscFolder(const std::filesystem::path &folder);
