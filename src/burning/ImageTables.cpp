/*
 * Builds the file-system sectors of a DVD-Video image that carries both an ISO 9660 view and a UDF
 * 1.02 view of the same AUDIO_TS and VIDEO_TS folders. PlanLayout must run first. It places every
 * file's data after the UDF file entries, counting padding, and sizes the ISO VIDEO_TS directory
 * and the UDF descriptor sequences so they fit before the anchor. HeadSectors then fills every
 * sector from 0 up to the first file's data through writeIso and writeUdf, and TailSectors builds
 * the closing anchor that follows the files. Both views point at the same data sectors taken from
 * the layout; file data itself is not written here.
 */
#include "burning/ImageTables.h"

#include <algorithm>
#include <cstring>
#include <ctime>

namespace imagetables {

namespace {

constexpr uint32_t kSector = 2048;

// ---- Byte order helpers (ISO 9660 stores many numbers in both orders; UDF is little-endian).

void le16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void le32(uint8_t *p, uint32_t v) {
  le16(p, v);
  le16(p + 2, v >> 16);
}
void le64(uint8_t *p, uint64_t v) {
  le32(p, uint32_t(v));
  le32(p + 4, uint32_t(v >> 32));
}
void be16(uint8_t *p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
void be32(uint8_t *p, uint32_t v) {
  be16(p, v >> 16);
  be16(p + 2, v);
}
void both16(uint8_t *p, uint32_t v) {
  le16(p, v);
  be16(p + 2, v);
}
void both32(uint8_t *p, uint32_t v) {
  le32(p, v);
  be32(p + 4, v);
}
// Writes a fixed-width text field: filled with `pad`, cut at `field` bytes and never
// null-terminated.
void text(uint8_t *p, const std::string &s, size_t field, char pad = ' ') {
  std::memset(p, pad, field);
  std::memcpy(p, s.data(), std::min(s.size(), field));
}

// Splits seconds since 1970 into UTC calendar fields with POSIX gmtime_r.
std::tm utc(int64_t seconds) {
  const std::time_t t = std::time_t(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

// Rounds up, so 0 bytes give 0 sectors and 2049 bytes give 2.
uint32_t sectorsOf(uint64_t bytes) {
  return uint32_t((bytes + kSector - 1) / kSector);
}

// The parts of a file of `size` bytes, each at most `limit` bytes (a single empty part for
// an empty file).
std::vector<uint64_t> parts(uint64_t size, uint64_t limit) {
  // The do/while makes an empty file yield one part of 0. For example, size 10 with limit 4 gives
  // parts 4, 4, 2.
  std::vector<uint64_t> out;
  do {
    out.push_back(std::min(size, limit));
    size -= out.back();
  } while (size > 0);
  return out;
}

// ---- ISO 9660 -------------------------------------------------------------------------

// Volume descriptor types and the standard identifier.
constexpr uint8_t kIsoPrimary = 1, kIsoTerminator = 255;
constexpr char kIsoStandard[] = "CD001";
// Directory record fields.
constexpr size_t kDrLength = 0, kDrExtent = 2, kDrSize = 10, kDrDate = 18, kDrFlags = 25, kDrVolumeSeq = 28,
                 kDrIdLength = 32, kDrId = 33;
// kDrDirectory marks a record as a directory; kDrMultiExtent marks a record that continues in the
// next record.
constexpr uint8_t kDrDirectory = 0x02, kDrMultiExtent = 0x80;
// Primary volume descriptor fields.
constexpr size_t kPvdSystemId = 8, kPvdVolumeId = 40, kPvdSpaceSize = 80, kPvdSetSize = 120,
                 kPvdSeqNumber = 124, kPvdBlockSize = 128, kPvdPathTableSize = 132, kPvdPathTableL = 140,
                 kPvdPathTableM = 148, kPvdRoot = 156, kPvdVolumeSetId = 190, kPvdPublisherId = 318,
                 kPvdPreparerId = 446, kPvdApplicationId = 574, kPvdCopyrightId = 702, kPvdAbstractId = 739,
                 kPvdBiblioId = 776, kPvdCreated = 813, kPvdModified = 830, kPvdExpires = 847,
                 kPvdEffective = 864, kPvdStructureVersion = 881;

struct TIsoRecord {
  std::string Id; // "\0" for ".", "\1" for "..", "VTS_01_1.VOB;1"
  uint32_t Extent = 0;
  uint32_t Size = 0;
  uint8_t Flags = 0;
  int64_t Time = 0;
};

// The record is the 33 fixed bytes plus the identifier, rounded up to an even length. For example,
// "VTS_01_1.VOB;1" (14 bytes) gives 47, rounded to 48; the one-byte "\0" gives 34.
size_t recordLength(const TIsoRecord &r) {
  return (kDrId + r.Id.size() + 1) & ~size_t(1);
}

void writeRecord(uint8_t *p, const TIsoRecord &r) {
  p[kDrLength] = uint8_t(recordLength(r));
  both32(p + kDrExtent, r.Extent);
  both32(p + kDrSize, r.Size);
  const std::tm tm = utc(r.Time);
  // tm_year already counts from 1900, as this field does. The seventh byte, the offset from GMT,
  // is 0.
  const uint8_t date[7] = {uint8_t(tm.tm_year),
                           uint8_t(tm.tm_mon + 1),
                           uint8_t(tm.tm_mday),
                           uint8_t(tm.tm_hour),
                           uint8_t(tm.tm_min),
                           uint8_t(tm.tm_sec),
                           0};
  std::memcpy(p + kDrDate, date, 7);
  p[kDrFlags] = r.Flags;
  both16(p + kDrVolumeSeq, 1);
  p[kDrIdLength] = uint8_t(r.Id.size());
  std::memcpy(p + kDrId, r.Id.data(), r.Id.size());
}

// Directory records packed into sectors; a record never crosses a sector's end.
std::vector<uint8_t> packRecords(const std::vector<TIsoRecord> &records) {
  // Always at least one sector, even with no records. Every new sector starts zero-filled, and the
  // zeros after a sector's last record tell readers to continue in the next sector.
  std::vector<uint8_t> out(kSector, 0);
  size_t at = 0;
  for (const TIsoRecord &r : records) {
    const size_t length = recordLength(r);
    // Works on the offset within the current sector. A record that would cross the sector end
    // moves to the start of a new sector.
    if (at % kSector + length > kSector) {
      at = out.size();
      out.resize(out.size() + kSector, 0);
    }
    writeRecord(&out[at], r);
    at += length;
  }
  return out;
}

// The records of a directory: ".", "..", then the entries sorted by name.
std::vector<TIsoRecord> directoryRecords(uint32_t self, uint32_t selfSize, uint32_t parent,
                                         uint32_t parentSize, int64_t time, std::vector<TIsoRecord> entries) {
  // The entries are sorted by identifier. stable_sort keeps the parts of a multi-extent file,
  // which share one Id, in their original order. "." and ".." are put first separately.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TIsoRecord &a, const TIsoRecord &b) { return a.Id < b.Id; });
  std::vector<TIsoRecord> records = {{std::string(1, '\0'), self, selfSize, kDrDirectory, time},
                                     {std::string(1, '\1'), parent, parentSize, kDrDirectory, time}};
  records.insert(records.end(), entries.begin(), entries.end());
  return records;
}

// The records of VIDEO_TS's files; a file past the 32-bit size is several records, all but
// the last marked as continued.
std::vector<TIsoRecord> videoTsEntries(const std::vector<TDvdFile> &files, const TLayout &layout) {
  std::vector<TIsoRecord> entries;
  for (size_t i = 0; i < files.size(); ++i) {
    // FileSectors[i] is where PlanLayout put file i. Each further part starts at the sector after
    // the previous part's data.
    uint32_t sector = layout.FileSectors[i];
    const std::vector<uint64_t> pieces = parts(files[i].Size, kIsoExtentMax);
    for (size_t k = 0; k < pieces.size(); ++k) {
      entries.push_back({files[i].Name + ";1", sector, uint32_t(pieces[k]),
                         uint8_t(k + 1 < pieces.size() ? kDrMultiExtent : 0), files[i].ModifiedTime});
      sector += sectorsOf(pieces[k]);
    }
  }
  return entries;
}

std::vector<uint8_t> videoTsDirectory(const std::vector<TDvdFile> &files, const TLayout &layout) {
  // The "." size uses the sector count PlanLayout measured; ".." names the one-sector root. During
  // PlanLayout's own measuring call IsoVideoTsSectors is still 0. That changes only field values,
  // not record lengths, so the measured count still holds.
  const uint32_t size = layout.IsoVideoTsSectors * kSector;
  return packRecords(directoryRecords(TLayout::kIsoVideoTs, size, TLayout::kIsoRoot, kSector,
                                      layout.RecordingTime, videoTsEntries(files, layout)));
}

// Path table: root, AUDIO_TS, VIDEO_TS (all children of the root, directory number 1).
std::vector<uint8_t> pathTable(bool bigEndian) {
  // Each entry is: id length, extended-attribute length 0, extent, parent directory number 1, then
  // the id padded to an even length. Root is 10 bytes and the others 16 each, 42 in all.
  const struct {
    const char *id;
    uint32_t extent;
  } dirs[] = {
      {"\0", TLayout::kIsoRoot}, {"AUDIO_TS", TLayout::kIsoAudioTs}, {"VIDEO_TS", TLayout::kIsoVideoTs}};
  std::vector<uint8_t> out;
  for (const auto &d : dirs) {
    // The root's id is a single zero byte, which strlen counts as 0, so its length is forced to 1.
    const size_t idLength = std::max<size_t>(1, std::strlen(d.id));
    std::vector<uint8_t> entry(8 + ((idLength + 1) & ~size_t(1)), 0);
    entry[0] = uint8_t(idLength);
    if (bigEndian) {
      be32(&entry[2], d.extent);
      be16(&entry[6], 1);
    } else {
      le32(&entry[2], d.extent);
      le16(&entry[6], 1);
    }
    std::memcpy(&entry[8], d.id, idLength);
    out.insert(out.end(), entry.begin(), entry.end());
  }
  return out;
}

void isoDate17(uint8_t *p, int64_t time) {
  const std::tm tm = utc(time);
  char digits[64];
  // The 16 digits are YYYYMMDDhhmmss plus hundredths 00. Only 16 are copied, because the 17th byte
  // holds the offset from GMT.
  std::snprintf(digits, sizeof digits, "%04d%02d%02d%02d%02d%02d00", (tm.tm_year + 1900) % 10000,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::memcpy(p, digits, 16);
  p[16] = 0; // UTC
}

void writeIso(std::vector<uint8_t> &head, const TLayout &layout, const std::vector<TDvdFile> &files,
              const std::string &isoVolumeName) {
  // The primary descriptor goes in sector 16 and the terminator in sector 17. The head must
  // already span these sectors and every other location written below.
  uint8_t *pvd = &head[16 * kSector];
  pvd[0] = kIsoPrimary;
  std::memcpy(pvd + 1, kIsoStandard, 5);
  pvd[6] = 1;
  text(pvd + kPvdSystemId, "", 32);
  text(pvd + kPvdVolumeId, isoVolumeName, 32);
  // The volume space counts the whole image, including the tail sector after the files.
  both32(pvd + kPvdSpaceSize, layout.TotalSectors);
  both16(pvd + kPvdSetSize, 1);
  both16(pvd + kPvdSeqNumber, 1);
  both16(pvd + kPvdBlockSize, kSector);
  const std::vector<uint8_t> pathL = pathTable(false), pathM = pathTable(true);
  // Both tables are the same size. Each location field is written only in its own table's byte
  // order.
  both32(pvd + kPvdPathTableSize, uint32_t(pathL.size()));
  le32(pvd + kPvdPathTableL, TLayout::kPathTableL);
  be32(pvd + kPvdPathTableM, TLayout::kPathTableM);
  // The root record gives one sector, the size of the root directory written below, which holds
  // its four records.
  writeRecord(pvd + kPvdRoot,
              {std::string(1, '\0'), TLayout::kIsoRoot, kSector, kDrDirectory, layout.RecordingTime});
  text(pvd + kPvdVolumeSetId, isoVolumeName, 128);
  text(pvd + kPvdPublisherId, "", 128);
  text(pvd + kPvdPreparerId, "", 128);
  text(pvd + kPvdApplicationId, "VIDORRA", 128);
  text(pvd + kPvdCopyrightId, "", 37);
  text(pvd + kPvdAbstractId, "", 37);
  text(pvd + kPvdBiblioId, "", 37);
  isoDate17(pvd + kPvdCreated, layout.RecordingTime);
  isoDate17(pvd + kPvdModified, layout.RecordingTime);
  // The expiration and effective dates are left unset, written as digit zeros.
  text(pvd + kPvdExpires, "0000000000000000", 16);
  text(pvd + kPvdEffective, "0000000000000000", 16);
  pvd[kPvdStructureVersion] = 1;

  uint8_t *terminator = &head[17 * kSector];
  terminator[0] = kIsoTerminator;
  std::memcpy(terminator + 1, kIsoStandard, 5);
  terminator[6] = 1;

  std::copy(pathL.begin(), pathL.end(), head.begin() + TLayout::kPathTableL * kSector);
  std::copy(pathM.begin(), pathM.end(), head.begin() + TLayout::kPathTableM * kSector);

  const int64_t t = layout.RecordingTime;
  const uint32_t videoSize = layout.IsoVideoTsSectors * kSector;
  // The root lists AUDIO_TS and VIDEO_TS. AUDIO_TS holds only "." and "..", so its directory fits
  // in one sector.
  const std::vector<uint8_t> root =
      packRecords(directoryRecords(TLayout::kIsoRoot, kSector, TLayout::kIsoRoot, kSector, t,
                                   {{"AUDIO_TS", TLayout::kIsoAudioTs, kSector, kDrDirectory, t},
                                    {"VIDEO_TS", TLayout::kIsoVideoTs, videoSize, kDrDirectory, t}}));
  const std::vector<uint8_t> audio =
      packRecords(directoryRecords(TLayout::kIsoAudioTs, kSector, TLayout::kIsoRoot, kSector, t, {}));
  const std::vector<uint8_t> video = videoTsDirectory(files, layout);
  std::copy(root.begin(), root.end(), head.begin() + TLayout::kIsoRoot * kSector);
  std::copy(audio.begin(), audio.end(), head.begin() + TLayout::kIsoAudioTs * kSector);
  // Each directory's packed sectors are copied to its fixed place in the head.
  std::copy(video.begin(), video.end(), head.begin() + TLayout::kIsoVideoTs * kSector);
}

// ---- UDF 1.02 (ECMA-167) ----------------------------------------------------------------

// Descriptor tag identifiers.
constexpr uint16_t kTagPrimaryVolume = 1, kTagAnchor = 2, kTagImplementationUse = 4, kTagPartition = 5,
                   kTagLogicalVolume = 6, kTagUnallocatedSpace = 7, kTagTerminating = 8, kTagIntegrity = 9,
                   kTagFileSet = 256, kTagFileIdentifier = 257, kTagFileEntry = 261;
constexpr uint16_t kDescriptorVersion = 2; // NSR02
constexpr uint16_t kUdfRevision = 0x0102;
constexpr size_t kTagSize = 16;
// Sizes of the descriptors that are not a whole sector.
constexpr size_t kVolumeDescriptorSize = 512, kLogicalVolumeSize = 446, kUnallocatedSize = 24,
                 kIntegritySize = 134, kFileEntryFixed = 176, kFidFixed = 38;
// File Entry: ICB file types, permissions (other, group, owner: read 4, execute 1).
constexpr uint8_t kIcbDirectory = 4, kIcbFile = 5;
constexpr uint32_t kReadOnlyDirectory = 0x14A5, kReadOnlyFile = 0x1084;
// File Identifier Descriptor characteristics.
constexpr uint8_t kFidDirectory = 0x02, kFidParent = 0x08;
// Unique ids 1-15 are reserved; the root has 0.
constexpr uint64_t kFirstUniqueId = 16;

// Processes MSB first: each byte is xored into the high byte, then shifted eight times, xoring
// 0x1021 whenever the top bit falls out.
uint16_t crc16(const uint8_t *p, size_t n) {
  // CRC-ITU-T (x^16 + x^12 + x^5 + 1), initial value 0, as ECMA-167 7.2.6 asks.
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= uint16_t(p[i] << 8);
    for (int b = 0; b < 8; ++b)
      crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
  }
  return crc;
}

// The descriptor tag of a descriptor of `length` bytes at `d` (its body already written),
// recorded at `location` (a sector, or a partition block for what lies in the partition).
void tag(uint8_t *d, uint16_t id, uint32_t location, size_t length) {
  // Must run after the body is complete, since the CRC covers bytes 16 to length. The descriptor
  // CRC length is likewise length - 16.
  le16(d, id);
  le16(d + 2, kDescriptorVersion);
  le16(d + 6, 1); // tag serial number
  le16(d + 8, crc16(d + kTagSize, length - kTagSize));
  le16(d + 10, uint32_t(length - kTagSize));
  le32(d + 12, location);
  // The checksum is the byte sum of the 16 tag bytes except byte 4, which holds the sum itself.
  uint8_t sum = 0;
  for (size_t i = 0; i < kTagSize; ++i)
    if (i != 4)
      sum = uint8_t(sum + d[i]);
  d[4] = sum;
}

void charspec(uint8_t *p) {
  p[0] = 0; // CS0
  std::memcpy(p + 1, "OSTA Compressed Unicode", 23);
}

// Writes only the identifier, after the flags byte at 0. The rest of the field keeps whatever the
// buffer held, which is zeros for the head and FID buffers here.
void regid(uint8_t *p, const char *id) {
  std::memcpy(p + 1, id, std::strlen(id));
}
// An identifier whose suffix is the UDF revision (the domain, the UDF implementation ids).
void udfRegid(uint8_t *p, const char *id) {
  regid(p, id);
  le16(p + 24, kUdfRevision);
}
void implementationRegid(uint8_t *p) {
  regid(p, "*Vidorra");
}

void timestamp(uint8_t *p, int64_t time) {
  const std::tm tm = utc(time);
  le16(p, 0x1000); // local time, offset 0: UTC
  le16(p + 2, uint32_t(tm.tm_year + 1900));
  p[4] = uint8_t(tm.tm_mon + 1);
  p[5] = uint8_t(tm.tm_mday);
  p[6] = uint8_t(tm.tm_hour);
  p[7] = uint8_t(tm.tm_min);
  p[8] = uint8_t(tm.tm_sec);
}

// Code points of UTF-8 text; a byte that starts no valid sequence stands for itself.
std::vector<uint32_t> codePoints(const std::string &s) {
  std::vector<uint32_t> out;
  // Lead bytes 0xF0 and up, 0xE0 and up, and 0xC0 and up take 3, 2 and 1 continuation bytes. A
  // sequence that runs past the end, or has a byte not of the form 10xxxxxx, falls back to its
  // lead byte alone. For example, C3 A9 gives 0xE9, while a lone C3 at the end gives 0xC3.
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    // For extra > 0 this requires every continuation byte to lie inside the string. For extra 0
    // the added 1 makes it always true.
    bool valid = i + size_t(extra) < s.size() + (extra == 0);
    for (int k = 1; valid && k <= extra; ++k) {
      const auto n = static_cast<unsigned char>(s[i + size_t(k)]);
      valid = (n & 0xC0) == 0x80;
      cp = (cp << 6) | (n & 0x3F);
    }
    if (!valid) {
      cp = c;
      extra = 0;
    }
    out.push_back(cp);
    i += size_t(extra) + 1;
  }
  return out;
}

// OSTA compressed unicode: 8-bit when every character fits, else 16-bit big-endian.
std::vector<uint8_t> dchars(const std::string &s, size_t maxBytes) {
  const std::vector<uint32_t> cps = codePoints(s);
  // A single character above 0xFF switches the whole name to 16-bit units. Characters above 0xFFFF
  // then become '_'.
  const bool wide = std::any_of(cps.begin(), cps.end(), [](uint32_t c) { return c > 0xFF; });
  std::vector<uint8_t> out{uint8_t(wide ? 16 : 8)};
  for (uint32_t c : cps) {
    // The compression byte counts toward maxBytes. With 31, that allows 30 8-bit characters or 15
    // 16-bit ones.
    if (out.size() + (wide ? 2 : 1) > maxBytes)
      break;
    if (wide) {
      const uint32_t unit = c > 0xFFFF ? '_' : c;
      out.push_back(uint8_t(unit >> 8));
      out.push_back(uint8_t(unit));
    } else
      out.push_back(uint8_t(c));
  }
  return out;
}

// A dstring field of `field` bytes: the characters and, in the last byte, their length.
void dstring(uint8_t *p, const std::string &s, size_t field) {
  // An empty string leaves the whole field zero, including the length byte. Otherwise the last
  // byte holds the length, which counts the compression byte.
  std::memset(p, 0, field);
  if (s.empty())
    return;
  const std::vector<uint8_t> chars = dchars(s, field - 1);
  std::memcpy(p, chars.data(), chars.size());
  p[field - 1] = uint8_t(chars.size());
}

void shortAd(uint8_t *p, uint32_t length, uint32_t block) {
  le32(p, length);
  le32(p + 4, block);
}
void longAd(uint8_t *p, uint32_t length, uint32_t block) {
  le32(p, length);
  le32(p + 4, block); // partition reference 0 follows
}

// A File Identifier Descriptor: `name` empty for the parent entry.
std::vector<uint8_t> fileIdentifier(const std::string &name, uint8_t characteristics, uint32_t entryBlock) {
  // The parent entry has no identifier (length 0). The size is 38 plus the id, rounded up to a
  // multiple of 4. For example, "VIDEO_TS.IFO" encodes to 13 bytes, giving 51, rounded to 52.
  const std::vector<uint8_t> id = name.empty() ? std::vector<uint8_t>() : dchars(name, 255);
  std::vector<uint8_t> fid((kFidFixed + id.size() + 3) & ~size_t(3), 0);
  le16(&fid[16], 1); // file version number
  fid[18] = characteristics;
  fid[19] = uint8_t(id.size());
  // The ICB points at the one-sector File Entry of the named item, at partition block entryBlock.
  longAd(&fid[20], kSector, entryBlock);
  std::copy(id.begin(), id.end(), fid.begin() + kFidFixed);
  return fid;
}

// Directory data starting at partition block `block`: the tag of each entry names the block
// where that entry starts.
std::vector<uint8_t> directoryData(std::vector<std::vector<uint8_t>> fids, uint32_t block) {
  std::vector<uint8_t> out;
  for (std::vector<uint8_t> &fid : fids) {
    // FIDs are packed with no regard for sector ends. Each tag records the block holding its first
    // byte: a FID at byte 2100 of a directory starting at block 5 gets location 6.
    tag(fid.data(), kTagFileIdentifier, block + uint32_t(out.size() / kSector), fid.size());
    out.insert(out.end(), fid.begin(), fid.end());
  }
  return out;
}

// Entries follow ListDvdFiles order, with file i's File Entry at firstEntry+i. PlanLayout passes 0
// only to measure the size, which does not depend on the blocks.
std::vector<uint8_t> videoTsFids(const std::vector<TDvdFile> &files, uint32_t firstEntry) {
  std::vector<std::vector<uint8_t>> fids = {
      fileIdentifier("", kFidDirectory | kFidParent, TLayout::kRootEntry)};
  for (size_t i = 0; i < files.size(); ++i)
    fids.push_back(fileIdentifier(files[i].Name, 0, firstEntry + uint32_t(i)));
  return directoryData(fids, TLayout::kVideoTsDir);
}

struct TEntry {
  uint8_t FileType;
  uint16_t Links;
  uint64_t Size;
  uint32_t FirstBlock; // partition block of the data
  int64_t Time;
  uint64_t UniqueId;
};

// A File Entry at partition block `block`, its data in one or more short allocation
// descriptors of contiguous blocks.
void fileEntry(uint8_t *d, uint32_t block, const TEntry &e) {
  // ICB tag: strategy 4, one entry, short allocation descriptors.
  le16(d + 16 + 4, 4);
  le16(d + 16 + 8, 1);
  d[16 + 11] = e.FileType;
  le32(d + 36, 0xFFFFFFFF); // uid: none
  le32(d + 40, 0xFFFFFFFF); // gid: none
  // The permission set depends only on whether the entry is a directory.
  le32(d + 44, e.FileType == kIcbDirectory ? kReadOnlyDirectory : kReadOnlyFile);
  le16(d + 48, e.Links);
  le64(d + 56, e.Size);
  // The logical blocks recorded are the data size rounded up to whole sectors.
  le64(d + 64, sectorsOf(e.Size));
  timestamp(d + 72, e.Time); // access
  timestamp(d + 84, e.Time); // modification
  timestamp(d + 96, e.Time); // attribute
  le32(d + 108, 1);          // checkpoint
  implementationRegid(d + 128);
  le64(d + 160, e.UniqueId);
  size_t at = kFileEntryFixed;
  // Empty data gets no allocation descriptor. Larger data is split into parts of at most
  // kUdfExtentMax bytes, each starting right after the previous part's sectors.
  if (e.Size > 0) {
    uint32_t next = e.FirstBlock;
    for (uint64_t piece : parts(e.Size, kUdfExtentMax)) {
      shortAd(d + at, uint32_t(piece), next);
      next += sectorsOf(piece);
      at += 8;
    }
  }
  // The allocation descriptors end at `at`, and the tag's CRC runs up to there.
  le32(d + 172, uint32_t(at - kFileEntryFixed));
  tag(d, kTagFileEntry, block, at);
}

void writeUdf(std::vector<uint8_t> &head, const TLayout &layout, const std::vector<TDvdFile> &files,
              const std::string &volumeName) {
  // sector() addresses the image by sector, and block() addresses partition blocks, which start at
  // TLayout::kPartition.
  auto sector = [&](uint32_t n) { return &head[size_t(n) * kSector]; };
  auto block = [&](uint32_t n) { return sector(TLayout::kPartition + n); };
  const int64_t t = layout.RecordingTime;
  // The partition runs from kPartition to the end of the last file and leaves out the tail anchor.
  const uint32_t partitionLength = layout.FilesEnd - TLayout::kPartition;

  // Volume recognition sequence.
  const char *recognition[] = {"BEA01", "NSR02", "TEA01"};
  // The recognition sequence fills sectors 18 to 20, right after the ISO terminator in sector 17.
  for (int i = 0; i < 3; ++i) {
    uint8_t *p = sector(18 + uint32_t(i));
    std::memcpy(p + 1, recognition[i], 5);
    p[6] = 1;
  }

  // Main and reserve volume descriptor sequences, the same descriptors.
  char volumeSet[17];
  // The volume set identifier begins with 16 hex digits made from the recording time and the image
  // size, followed by the volume name.
  std::snprintf(volumeSet, sizeof volumeSet, "%08X%08X", uint32_t(t), uint32_t(layout.TotalSectors));
  // Both sequences get identical descriptors; only the tag locations differ, since each tag
  // records its own sector n. The six descriptors fit in the 16 sectors PlanLayout leaves for each
  // sequence.
  for (uint32_t start : {layout.MainVds, layout.ReserveVds}) {
    uint32_t n = start, sequence = 0;
    uint8_t *p = sector(n);
    // The descriptor sequence numbers run 0 to 4 within each sequence.
    le32(p + 16, sequence++);
    dstring(p + 24, volumeName, 32);
    le16(p + 56, 1); // volume sequence number
    le16(p + 58, 1);
    le16(p + 60, 2); // interchange level
    le16(p + 62, 2);
    le32(p + 64, 1); // character set list: CS0
    le32(p + 68, 1);
    dstring(p + 72, std::string(volumeSet) + volumeName, 128);
    charspec(p + 200);
    charspec(p + 264);
    implementationRegid(p + 344); // application
    timestamp(p + 376, t);
    implementationRegid(p + 388);
    tag(p, kTagPrimaryVolume, n, kVolumeDescriptorSize);

    p = sector(++n);
    le32(p + 16, sequence++);
    udfRegid(p + 20, "*UDF LV Info");
    charspec(p + 52);
    dstring(p + 116, volumeName, 128);
    implementationRegid(p + 352);
    tag(p, kTagImplementationUse, n, kVolumeDescriptorSize);

    p = sector(++n);
    le32(p + 16, sequence++);
    le16(p + 20, 1); // allocated
    le16(p + 22, 0); // partition number
    regid(p + 24, "+NSR02");
    le32(p + 184, 1); // read-only access
    le32(p + 188, TLayout::kPartition);
    le32(p + 192, partitionLength);
    implementationRegid(p + 196);
    tag(p, kTagPartition, n, kVolumeDescriptorSize);

    p = sector(++n);
    le32(p + 16, sequence++);
    charspec(p + 20);
    dstring(p + 84, volumeName, 128);
    le32(p + 212, kSector);
    udfRegid(p + 216, "*OSTA UDF Compliant");
    // The file set extent is two blocks: the file set descriptor and its terminator at kFileSet+1.
    longAd(p + 248, 2 * kSector, TLayout::kFileSet);
    le32(p + 264, 6); // map table length
    le32(p + 268, 1); // one partition map
    implementationRegid(p + 272);
    // The integrity extent is two sectors, the descriptor and its terminator. PlanLayout keeps
    // both below the anchor.
    shortAd(p + 432, 2 * kSector, layout.Integrity); // integrity sequence extent
    p[440] = 1;                                      // type 1 partition map
    p[441] = 6;
    le16(p + 442, 1); // volume sequence number
    le16(p + 444, 0); // partition number
    tag(p, kTagLogicalVolume, n, kLogicalVolumeSize);

    p = sector(++n);
    le32(p + 16, sequence++);
    tag(p, kTagUnallocatedSpace, n, kUnallocatedSize);

    p = sector(++n);
    tag(p, kTagTerminating, n, kVolumeDescriptorSize);
  }

  // Logical volume integrity: closed, the files and directories counted.
  uint8_t *p = sector(layout.Integrity);
  timestamp(p + 16, t);
  le32(p + 28, 1);                             // close
  // Unique ids from 16 go to the files in order, so after n files the next id is 16+n.
  le64(p + 40, kFirstUniqueId + files.size()); // next unique id
  le32(p + 72, 1);                             // partitions
  le32(p + 76, 46);                            // implementation use length
  le32(p + 80, 0);                             // free space
  le32(p + 84, partitionLength);               // size
  implementationRegid(p + 88);
  // Counts the files plus three directories; all directory entries use the same recording time.
  le32(p + 120, uint32_t(files.size()));
  le32(p + 124, 3); // root, AUDIO_TS, VIDEO_TS
  le16(p + 128, kUdfRevision);
  le16(p + 130, kUdfRevision);
  le16(p + 132, kUdfRevision);
  tag(p, kTagIntegrity, layout.Integrity, kIntegritySize);
  tag(sector(layout.Integrity + 1), kTagTerminating, layout.Integrity + 1, kVolumeDescriptorSize);

  // Anchor at 256 (the closing one is the tail).
  p = sector(TLayout::kAnchor);
  // Both sequence extents are 16 sectors, matching the spacing PlanLayout leaves between MainVds,
  // ReserveVds and Integrity.
  shortAd(p + 16, 16 * kSector, layout.MainVds);
  shortAd(p + 24, 16 * kSector, layout.ReserveVds);
  tag(p, kTagAnchor, TLayout::kAnchor, kVolumeDescriptorSize);

  // File set.
  p = block(TLayout::kFileSet);
  timestamp(p + 16, t);
  le16(p + 28, 3); // interchange level
  le16(p + 30, 3);
  le32(p + 32, 1);
  le32(p + 36, 1);
  charspec(p + 48);
  dstring(p + 112, volumeName, 128);
  charspec(p + 240);
  dstring(p + 304, volumeName, 32);
  // The root's File Entry is one block at kRootEntry, the same block every ".." FID names.
  longAd(p + 400, kSector, TLayout::kRootEntry);
  udfRegid(p + 416, "*OSTA UDF Compliant");
  tag(p, kTagFileSet, TLayout::kFileSet, kVolumeDescriptorSize);
  tag(block(TLayout::kFileSet + 1), kTagTerminating, TLayout::kFileSet + 1, kVolumeDescriptorSize);

  // Root with AUDIO_TS and VIDEO_TS; AUDIO_TS empty.
  const std::vector<uint8_t> rootDir =
      directoryData({fileIdentifier("", kFidDirectory | kFidParent, TLayout::kRootEntry),
                     fileIdentifier("AUDIO_TS", kFidDirectory, TLayout::kAudioTsEntry),
                     fileIdentifier("VIDEO_TS", kFidDirectory, TLayout::kVideoTsEntry)},
                    TLayout::kRootDir);
  const std::vector<uint8_t> audioDir = directoryData(
      {fileIdentifier("", kFidDirectory | kFidParent, TLayout::kRootEntry)}, TLayout::kAudioTsDir);
  const std::vector<uint8_t> videoDir = videoTsFids(files, layout.FirstFileEntry);
  // A directory's link count: its parent's entry and each subdirectory's parent entry.
  fileEntry(block(TLayout::kRootEntry), TLayout::kRootEntry,
            {kIcbDirectory, 3, rootDir.size(), TLayout::kRootDir, t, 0});
  // The directories take unique ids 0 (root), 14 and 15, so the files can start at 16.
  fileEntry(block(TLayout::kAudioTsEntry), TLayout::kAudioTsEntry,
            {kIcbDirectory, 1, audioDir.size(), TLayout::kAudioTsDir, t, kFirstUniqueId - 2});
  fileEntry(block(TLayout::kVideoTsEntry), TLayout::kVideoTsEntry,
            {kIcbDirectory, 1, videoDir.size(), TLayout::kVideoTsDir, t, kFirstUniqueId - 1});
  std::copy(rootDir.begin(), rootDir.end(), block(TLayout::kRootDir));
  std::copy(audioDir.begin(), audioDir.end(), block(TLayout::kAudioTsDir));
  std::copy(videoDir.begin(), videoDir.end(), block(TLayout::kVideoTsDir));
  for (size_t i = 0; i < files.size(); ++i) {
    const uint32_t entry = layout.FirstFileEntry + uint32_t(i);
    fileEntry(block(entry), entry,
              {kIcbFile, 1, files[i].Size, layout.FileSectors[i] - TLayout::kPartition, files[i].ModifiedTime,
               kFirstUniqueId + i});
  }
}

} // namespace

bool PlanLayout(const std::vector<TDvdFile> &files, TLayout &layout, std::string &error) {
  // RecordingTime becomes the newest file modification time. It stamps every directory and
  // descriptor.
  layout = TLayout();
  for (const TDvdFile &f : files)
    layout.RecordingTime = std::max(layout.RecordingTime, f.ModifiedTime);
  // The VIDEO_TS directory starts at block kVideoTsDir. The File Entries follow its sectors, one
  // block per file, in file order.
  layout.VideoTsDirBytes = uint32_t(videoTsFids(files, 0).size());
  layout.FirstFileEntry = TLayout::kVideoTsDir + sectorsOf(layout.VideoTsDirBytes);
  // Data starts after the file entries, at the image sector of partition block FirstFileEntry +
  // files.size(). For example, FirstFileEntry 10 with 5 files puts data at kPartition+15, plus the
  // first file's Padding.
  uint64_t sector = TLayout::kPartition + uint64_t(layout.FirstFileEntry) + files.size();
  for (const TDvdFile &f : files) {
    sector += f.Padding;
    layout.FileSectors.push_back(uint32_t(sector));
    sector += f.Sectors();
    // Checked after each file so that the sector numbers, plus the tail sector, stay within 32
    // bits.
    if (sector + 1 > 0xFFFFFFFFull) {
      error = "the image would pass 2^32 sectors of 2048 bytes";
      return false;
    }
  }
  layout.FilesEnd = uint32_t(sector);
  // One tail sector follows the files for the closing anchor.
  layout.TotalSectors = layout.FilesEnd + 1;
  // The ISO directory of VIDEO_TS and, after it, the UDF sequences, all before the anchor.
  layout.IsoVideoTsSectors = uint32_t(videoTsDirectory(files, layout).size() / kSector);
  // The main sequence starts at a multiple of 16, no lower than 32, after the ISO VIDEO_TS
  // directory. For example, if kIsoVideoTs plus IsoVideoTsSectors is 41, MainVds is 48, ReserveVds
  // 64 and Integrity 80.
  layout.MainVds = std::max<uint32_t>(32, (TLayout::kIsoVideoTs + layout.IsoVideoTsSectors + 15) / 16 * 16);
  layout.ReserveVds = layout.MainVds + 16;
  layout.Integrity = layout.ReserveVds + 16;
  // The integrity descriptor and its terminator must both lie below the anchor at kAnchor.
  if (layout.Integrity + 2 > TLayout::kAnchor) {
    error = "too many files for the directory of VIDEO_TS";
    return false;
  }
  return true;
}

std::vector<uint8_t> HeadSectors(const TLayout &layout, const std::vector<TDvdFile> &files,
                                 const std::string &volumeName, const std::string &isoVolumeName) {
  // The head ends where the first file's data begins, after its Padding, or at FilesEnd when there
  // are no files. Every structure PlanLayout placed must lie below that point.
  const uint32_t firstData = files.empty() ? layout.FilesEnd : layout.FileSectors.front();
  std::vector<uint8_t> head(size_t(firstData) * kSector, 0);
  writeIso(head, layout, files, isoVolumeName);
  writeUdf(head, layout, files, volumeName);
  return head;
}

std::vector<uint8_t> TailSectors(const TLayout &layout) {
  // The closing anchor is meant for sector FilesEnd, the image's last sector. Its tag records that
  // location and points at both descriptor sequences.
  std::vector<uint8_t> tail(kSector, 0);
  shortAd(&tail[16], 16 * kSector, layout.MainVds);
  shortAd(&tail[24], 16 * kSector, layout.ReserveVds);
  tag(tail.data(), kTagAnchor, layout.FilesEnd, kVolumeDescriptorSize);
  return tail;
}

} // namespace imagetables
