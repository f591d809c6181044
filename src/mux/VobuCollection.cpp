#include "mux/VobuCollection.h"

#include <cmath>

int TVobuCollection::AddAudio(const TAudioStreamAttr &attr) {
  if (AudioCount() >= kMaxAudio)
    return -1;
  AudioStreams.push_back(attr);
  return AudioCount() - 1;
}

int TVobuCollection::FindSubpicture(uint8_t streamNumber) const {
  for (int i = 0; i < SubpictureCount(); ++i)
    if (SubpictureStreams[size_t(i)].StreamNumber == streamNumber)
      return i;
  return -1;
}

int TVobuCollection::AddSubpicture(const TSubpictureStreamAttr &attr) {
  int found = FindSubpicture(attr.StreamNumber);
  if (found >= 0)
    return found;
  if (SubpictureCount() >= kMaxSubpictures)
    return -1;
  SubpictureStreams.push_back(attr);
  return SubpictureCount() - 1;
}

int TVobuCollection::SetAudioAt(int n, const TAudioStreamAttr &attr) {
  if (n < 0 || n >= kMaxAudio)
    return -1;
  if (n >= AudioCount())
    AudioStreams.resize(size_t(n) + 1);
  AudioStreams[size_t(n)] = attr;
  return n;
}

int TVobuCollection::SetSubpictureAt(int n, const TSubpictureStreamAttr &attr) {
  if (n < 0 || n >= kMaxSubpictures)
    return -1;
  while (SubpictureCount() <= n) {
    TSubpictureStreamAttr empty;
    empty.StreamNumber = uint8_t(SubpictureCount());
    SubpictureStreams.push_back(empty);
  }
  SubpictureStreams[size_t(n)] = attr;
  SubpictureStreams[size_t(n)].StreamNumber = uint8_t(n);
  return n;
}

void TVobuCollection::SetPalette(const uint32_t *colours, int count) {
  Palette.fill(0);
  PaletteCount = count < 0 ? 0 : count > 16 ? 16 : count;
  for (int i = 0; i < PaletteCount; ++i)
    Palette[size_t(i)] = colours[i];
}

std::array<uint8_t, 8> TVobuCollection::AudioAttributes(int n) const {
  std::array<uint8_t, 8> r{};
  if (n < 0 || n >= AudioCount())
    return r;
  const TAudioStreamAttr &a = AudioStreams[size_t(n)];
  bool lang = a.Language.size() >= 2;
  r[0] = uint8_t(a.CodingMode * 32 + (lang ? 4 : 0));
  // Second byte: quantisation/DRC (bits 7-6), sample rate (bits 5-4, 0 = 48 kHz), channels - 1.
  // AC-3 has no quantisation of its own: players and readers expect the value 3 there.
  const uint8_t quantisation = a.CodingMode == acm_ac3 ? 3 : 0;
  r[1] = uint8_t(quantisation << 6 | (a.Channels > 0 ? a.Channels - 1 : 0));
  if (lang) {
    r[2] = uint8_t(a.Language[0]);
    r[3] = uint8_t(a.Language[1]);
  }
  r[5] = a.CodeExtension;
  return r;
}

std::array<uint8_t, 6> TVobuCollection::SubpictureAttributes(int n) const {
  std::array<uint8_t, 6> r{};
  if (n < 0 || n >= SubpictureCount())
    return r;
  const TSubpictureStreamAttr &s = SubpictureStreams[size_t(n)];
  bool lang = s.Language.size() >= 2;
  r[0] = lang ? 1 : 0;
  if (lang) {
    r[2] = uint8_t(s.Language[0]);
    r[3] = uint8_t(s.Language[1]);
  }
  r[5] = s.CodeExtension;
  return r;
}

uint16_t TVobuCollection::AudioControl(int n) const {
  if (n < 0 || n >= AudioCount())
    return 0;
  return uint16_t((0x80 | (n & 7)) << 8);
}

uint32_t TVobuCollection::SubpictureControl(int n) const {
  if (n < 0 || n >= SubpictureCount())
    return 0;
  const auto &f = SubpictureStreams[size_t(n)].DisplayFlags;
  uint32_t v = 0x80000000u;
  uint32_t un = uint32_t(n);
  if (f[0])
    v += un << 24;
  if (f[1])
    v += un << 16;
  if (f[2])
    v += un << 8;
  if (f[3])
    v += un;
  return v;
}

int64_t TVobuCollection::DurationFrames() const {
  int64_t sum = 0;
  for (const auto &v : Vobus)
    sum += v.EndTime - v.StartTime;
  return sum * FrameRate / 90000;
}

std::vector<uint32_t> TVobuCollection::TimeMap(int unitSeconds) const {
  std::vector<uint32_t> map;
  if (Vobus.empty() || unitSeconds <= 0)
    return map;
  double durationMs = double(Vobus.back().EndTime) / 90.0;
  // Rounded to the nearest count, ties to even.
  auto count = int64_t(std::nearbyint(durationMs / (unitSeconds * 1000.0)));
  if (count <= 0)
    return map;
  map.assign(size_t(count), 0);
  size_t i = 1;
  uint8_t cell = 1;
  for (int64_t j = 1; j <= count; ++j) {
    int64_t t = j * unitSeconds * 90000;
    while (i < Vobus.size() && Vobus[i].StartTime < t)
      ++i;
    // The entry is the VOBU before the first one that starts at or after the entry's time.
    // When no VOBU starts that late (the map's last times, which the rounded count can put
    // past the last VOBU's start), it is the last VOBU: a search for the title's final
    // seconds lands there, never at the start of the title.
    const uint8_t nextCell = i < Vobus.size() ? Vobus[i].CellNumber : Vobus.back().CellNumber;
    uint32_t entry = Vobus[i - 1].StartSector;
    if (nextCell != cell) {
      entry |= 0x80000000u;
      cell = nextCell;
    }
    map[size_t(j - 1)] = entry;
  }
  return map;
}
