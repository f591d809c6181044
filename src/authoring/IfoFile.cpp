/*
 * TIfo keeps a whole navigation file in one buffer of its own, and each table member is only a
 * view into that buffer. When building, build lays out sector 0 and gives every present table a
 * sector pointer, then grows the buffer and copies the tables in. When loading, the whole stream
 * is copied into the buffer and each view is attached at the sector its pointer field names. Views
 * point into the buffer, so detachParts must run before any release or reallocation.
 */
#include "authoring/IfoFile.h"

#include "io/FilePaths.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {
constexpr const char *kVmgIdentifier = "DVDVIDEO-VMG";
constexpr const char *kVtsIdentifier = "DVDVIDEO-VTS";
constexpr uint32_t kIdentifierLength = 12, kProviderLength = 32;
constexpr uint32_t kVmgMatEnd = 1275, kVtsMatEnd = 2047, kFirstPlayArea = 1024;
constexpr uint8_t kVersion11 = 0x11, kVmgCategoryByte = 0x40;
} // namespace

TIfo::TIfo() : TIfoPart(nullptr) {
}

// The parts view this object's buffer; they are detached before it goes.
TIfo::~TIfo() {
  detachParts();
}

// Every view is cleared here, so none is left pointing into a buffer that is about to be freed or
// moved.
void TIfo::detachParts() {
  for (TIfoPart *p : std::initializer_list<TIfoPart *>{
           &m_firstPlay, &m_ttSrpt, &m_vmgmPgciUt, &m_ptlMait, &m_vtsAtrt, &m_txtdtMg, &m_vmgmCadt,
           &m_vmgmVobuAdmap, &m_menuAttributes, &m_vtsPttSrpt, &m_vtsPgcit, &m_vtsmPgciUt, &m_vtsTmapti,
           &m_vtsmCadt, &m_vtsmVobuAdmap, &m_vtsCadt, &m_vtsVobuAdmap, &m_titleAttributes})
    p->SetData(nullptr, 0);
}

// The base call throws EIfoError for any rate other than 25 or 30 before any part changes, so the
// parts never hold different rates.
void TIfo::SetFrameRate(int rate) {
  TIfoPart::SetFrameRate(rate);
  for (TIfoPart *p : std::initializer_list<TIfoPart *>{
           &m_firstPlay, &m_ttSrpt, &m_vmgmPgciUt, &m_ptlMait, &m_vtsAtrt, &m_txtdtMg, &m_vmgmCadt,
           &m_vmgmVobuAdmap, &m_menuAttributes, &m_vtsPttSrpt, &m_vtsPgcit, &m_vtsmPgciUt, &m_vtsTmapti,
           &m_vtsmCadt, &m_vtsmVobuAdmap, &m_vtsCadt, &m_vtsVobuAdmap, &m_titleAttributes})
    p->SetFrameRate(rate);
}

// The file must hold at least a whole sector before the 12 identifier bytes are compared.
bool TIfo::isVmg() const {
  return m_data && m_size >= kSectorSize && std::memcmp(m_data, kVmgIdentifier, kIdentifierLength) == 0;
}
bool TIfo::isVts() const {
  return m_data && m_size >= kSectorSize && std::memcmp(m_data, kVtsIdentifier, kIdentifierLength) == 0;
}

void TIfo::build(const char *identifier, std::initializer_list<Placement> tables) {
  // Views are detached before release; otherwise they would keep pointing into the freed buffer.
  detachParts();
  release();
  // Sector 0 is allocated first so that the pass below can write the pointer fields into it.
  VID_ASSERT(Allocate(kSectorSize));
  setBytes(kIdentifier, identifier, kIdentifierLength);
  // Example: tables of 100 and 3000 bytes get sectors 1 and 2, and position ends at 8192, so the
  // last IFO sector is 3.
  uint32_t position = kSectorSize;
  for (const Placement &p : tables) {
    // A skipped table's pointer field stays zero, and the copy loop below tests for exactly that.
    if (!p.table || p.table->isEmpty() || p.table->GetSize() == 0)
      continue;
    setBe32(p.pointerField, position / kSectorSize);
    position += roundUpTo(p.table->GetSize(), kSectorSize);
  }
  // Growing keeps sector 0 with its pointers and zero-fills the rest.
  VID_ASSERT(Allocate(position));
  setBe32(kLastIfoSector, position / kSectorSize - 1);
  setByte(kVersion, kVersion11);
  for (const Placement &p : tables) {
    const uint32_t sector = be32At(p.pointerField);
    // The pointer is read back, so a table skipped in the first pass is skipped here as well.
    if (!p.table || sector == 0 || uint64_t(sector) * kSectorSize >= position)
      continue;
    // The rest of the table's last sector is already zero.
    setBytes(sector * kSectorSize, p.table->GetData(), p.table->GetSize());
  }
  // Allocate moved the buffer, so the menu attributes view is attached again.
  m_menuAttributes.SetData(m_data + kMenuAttributes, m_size - kMenuAttributes);
}

void TIfo::BuildVts(TIfoPart *pttSrpt, TIfoPart *pgcit, TIfoPart *vtsVobuAdmap, TIfoPart *vtsCadt,
                    TIfoPart *vtsmVobuAdmap, TIfoPart *vtsmCadt, TIfoPart *tmapti, TIfoPart *vtsmPgciUt) {
  build(kVtsIdentifier, {{pttSrpt, kVtsPttSrpt},
                         {pgcit, kVtsPgcit},
                         {vtsmPgciUt, kVtsmPgciUt},
                         {tmapti, kVtsTmapti},
                         {vtsmCadt, kVtsmCadt},
                         {vtsmVobuAdmap, kVtsmVobuAdmap},
                         {vtsCadt, kVtsCadt},
                         {vtsVobuAdmap, kVtsVobuAdmap}});
  setBe32(kMatEndAddress, kVtsMatEnd);
  m_titleAttributes.SetData(m_data + kTitleAttributes, m_size - kTitleAttributes);
}

void TIfo::BuildVmg(TIfoPart *ttSrpt, TIfoPart *vtsAtrt, TIfoPart *vmgmPgciUt, TIfoPart *vmgmVobuAdmap,
                    TIfoPart *vmgmCadt) {
  build(kVmgIdentifier, {{ttSrpt, kVmgTtSrpt},
                         {vmgmPgciUt, kVmgmPgciUt},
                         {vtsAtrt, kVmgVtsAtrt},
                         {vmgmCadt, kVmgmCadt},
                         {vmgmVobuAdmap, kVmgmVobuAdmap}});
  setByte(kVmgCategory, kVmgCategoryByte);
  setBe16(kVolumes, 1);
  setBe16(kVolumeNumber, 1);
  setByte(kSide, 1);
  setTitleSetCount(1);
  setProvider(kProviderId);
  setBe32(kMatEndAddress, kVmgMatEnd);
  setBe32(kFirstPlayAddress, kFirstPlayPgc);
  // The first-play view is a separate part, so it is given this file's rate before it is attached.
  m_firstPlay.SetFrameRate(m_frameRate);
  // The view is limited to 1024 bytes, so the first-play PGC ends together with sector 0.
  m_firstPlay.SetData(m_data + kFirstPlayPgc, kFirstPlayArea);
}

void TIfo::setProvider(std::string_view provider) {
  // Longer text is cut off at 32 bytes and shorter text is padded with zeros.
  uint8_t field[kProviderLength] = {};
  std::memcpy(field, provider.data(), std::min<size_t>(provider.size(), kProviderLength));
  setBytes(kProvider, field, kProviderLength);
}

void TIfo::SaveToFile(const std::filesystem::path &name) {
  SaveToFiles({name});
}

void TIfo::SaveToFiles(const std::vector<std::filesystem::path> &names) {
  // The file is serialized into memory first, so every copy receives identical bytes.
  std::ostringstream bytes;
  SaveToStream(bytes);
  const std::string data = bytes.str();
  std::vector<std::string> files;
  for (const auto &n : names)
    files.push_back(n.string());
  widepath::writeFileCopies(files, data.data(), data.size());
  // m_fileName changes only after writeFileCopies returns.
  if (!names.empty())
    m_fileName = names.front();
}

void TIfo::attachTable(TIfoPart &part, uint32_t pointerField) {
  // The pointer is a sector number; the 64-bit product keeps a large value from wrapping into a
  // valid offset.
  const uint64_t at = uint64_t(be32At(pointerField)) * kSectorSize;
  // A zero pointer or one past the end leaves the part empty; otherwise the view runs to the end
  // of the file and the table computes its own size.
  if (at == 0 || at >= m_size)
    part.SetData(nullptr, 0);
  else
    part.SetData(m_data + at, m_size - uint32_t(at));
}

bool TIfo::loadFromStream(std::istream &stream) {
  detachParts();
  std::vector<char> bytes{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
  release();
  // The size limit keeps the length within uint32_t.
  if (bytes.size() < kSectorSize || bytes.size() > 0x7FFFFFFF || !Allocate(uint32_t(bytes.size())))
    return false;
  std::memcpy(m_data, bytes.data(), bytes.size());
  // Byte 0x20 must be zero and the identifier must match, or the buffer is released and the load
  // fails.
  if (byteAt(0x20) != 0 || (!isVmg() && !isVts())) {
    release();
    return false;
  }
  m_menuAttributes.SetData(m_data + kMenuAttributes, m_size - kMenuAttributes);
  if (isVts()) {
    m_titleAttributes.SetData(m_data + kTitleAttributes, m_size - kTitleAttributes);
    // A title set takes its rate from the title attributes and the video manager takes it from the
    // menu attributes; standard 1 gives 25, any other value gives 30.
    SetFrameRate(m_titleAttributes.standard() == 1 ? 25 : 30);
    attachTable(m_vtsPttSrpt, kVtsPttSrpt);
    attachTable(m_vtsPgcit, kVtsPgcit);
    attachTable(m_vtsmPgciUt, kVtsmPgciUt);
    attachTable(m_vtsTmapti, kVtsTmapti);
    attachTable(m_vtsmCadt, kVtsmCadt);
    attachTable(m_vtsmVobuAdmap, kVtsmVobuAdmap);
    attachTable(m_vtsCadt, kVtsCadt);
    attachTable(m_vtsVobuAdmap, kVtsVobuAdmap);
  } else {
    SetFrameRate(m_menuAttributes.standard() == 1 ? 25 : 30);
    attachTable(m_ttSrpt, kVmgTtSrpt);
    // This field is a byte offset, not a sector number.
    const uint32_t firstPlay = be32At(kFirstPlayAddress);
    if (firstPlay && firstPlay < m_size)
      m_firstPlay.SetData(m_data + firstPlay,
                          firstPlay < kSectorSize ? kSectorSize - firstPlay : m_size - firstPlay);
    attachTable(m_vmgmPgciUt, kVmgmPgciUt);
    attachTable(m_ptlMait, kVmgPtlMait);
    attachTable(m_vtsAtrt, kVmgVtsAtrt);
    attachTable(m_txtdtMg, kVmgTxtdtMg);
    attachTable(m_vmgmCadt, kVmgmCadt);
    attachTable(m_vmgmVobuAdmap, kVmgmVobuAdmap);
  }
  return true;
}
