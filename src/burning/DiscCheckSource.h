#pragma once

// The files of a disc that is checked, where they lie and their bytes: a disc folder (the
// files placed as an image of it would place them) or an ISO image (the files as its UDF
// side, read by libdvdread, names them).

#include "burning/DvdFolder.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

struct dvd_reader_s;

struct TDiscEntry {
  std::string Name; // upper case, "VTS_01_1.VOB"
  uint64_t Size = 0;
  uint32_t Sector = 0; // where the file starts, in sectors from the start of VIDEO_TS.IFO
  int TitleSet = 0;    // 0 for VIDEO_TS.*
  TDvdFile::Kind Type = TDvdFile::Ifo;
  int VobNumber = 0; // 1..9 for title VOBs
};

class TDiscSource {
public:
  // Opens `disc`: an ISO image file, or a disc folder (holding VIDEO_TS, or VIDEO_TS
  // itself). Null with `error` set when it cannot be read as either.
  static std::unique_ptr<TDiscSource> Open(const std::filesystem::path &disc, std::string &error);
  ~TDiscSource();

  bool IsImage() const { return m_image; }
  // The DVD-Video files, in disc order.
  const std::vector<TDiscEntry> &Files() const { return m_files; }
  const TDiscEntry *Find(const std::string &name) const;

  // `bytes` bytes of the file from `offset`; false when they cannot be read (a short file).
  bool Read(const TDiscEntry &file, uint64_t offset, uint8_t *buffer, size_t bytes);
  // The whole file (only for the small ones: IFO and BUP); empty when it cannot be read.
  std::vector<uint8_t> ReadAll(const TDiscEntry &file);

  // libdvdread opened on the same disc, for its reading of the IFO files; its error
  // messages are collected in DvdMessages.
  dvd_reader_s *Dvd() const { return m_dvd; }
  const std::vector<std::string> &DvdMessages() const { return m_dvdMessages; }
  // The path libdvdread was given.
  const std::filesystem::path &Path() const { return m_path; }

private:
  TDiscSource() = default;
  bool openDvd(std::string &error);
  bool listImage(std::string &error);
  bool listFolder(std::string &error);
  int descriptor(const TDiscEntry &file);

  bool m_image = false;
  std::filesystem::path m_path;
  std::vector<TDiscEntry> m_files;
  std::vector<std::filesystem::path> m_paths; // of each file, for a folder
  dvd_reader_s *m_dvd = nullptr;
  std::vector<std::string> m_dvdMessages;
  int m_fd = -1;
  size_t m_fdFile = SIZE_MAX; // the folder's file open on m_fd
  uint64_t m_imageBase = 0;   // byte offset of VIDEO_TS.IFO in the image
};
