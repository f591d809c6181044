#include "burning/VolumeName.h"

#include <cstddef>
#include <vector>

namespace {
constexpr size_t kMaxVolumeName = 32;

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

// Cuts `text` to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cutUtf8(const std::string &text, size_t limit) {
  if (text.size() <= limit)
    return text;
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;
  return text.substr(0, end);
}
} // namespace

std::string DefaultVolumeName(const std::string &folder) {
  // Path components, from the first; both separators count, so that a folder typed in the
  // other system's form is named the same way. A drive ("D:") is not a name.
  std::vector<std::string> parts;
  std::string current;
  for (char c : folder + '/') {
    if (!isSeparator(c)) {
      current += c;
      continue;
    }
    if (!current.empty() && !(parts.empty() && current.size() == 2 && current[1] == ':'))
      parts.push_back(current);
    current.clear();
  }
  while (!parts.empty() && parts.back() == "VIDEO_TS")
    parts.pop_back();
  return parts.empty() ? std::string() : cutUtf8(parts.back(), kMaxVolumeName);
}

std::string IsoVolumeIdentifier(const std::string &name) {
  std::string id;
  for (size_t i = 0; i < name.size() && id.size() < kMaxVolumeName; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 'a' && c <= 'z')
      id += char(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
      id += char(c);
    else {
      id += '_';
      // One "_" for a whole UTF-8 sequence: skip its continuation bytes.
      while (c >= 0x80 && i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80)
        ++i;
    }
  }
  return id.empty() ? std::string("DVD_VIDEO") : id;
}
