/*
 * Holds file-type groups and extension entries, tests file names against the entries and builds
 * the open dialog's "caption|pattern" filter string. Entries point to groups by key, not by
 * position, so groups and entries may be added in any order, and group() resolves a key by a
 * linear search. VideoFilter and SubtitleFilter fill two fixed tables this way.
 */
#include "shell/ExtensionFilter.h"

#include <algorithm>

void TExtensionFilter::AddGroup(const QString &caption, int key) {
  m_groups.push_back({caption, key});
}

void TExtensionFilter::AddEntry(const QString &extension, const QString &description, unsigned kindMask,
                                int groupKey) {
  m_entries.push_back({extension, description, kindMask, groupKey});
}

// Returns the first group with that key, or null when none has it, as for an entry whose group is
// -1.
const TExtensionFilter::TGroup *TExtensionFilter::group(int key) const {
  for (const TGroup &g : m_groups)
    if (g.key == key)
      return &g;
  return nullptr;
}

// Walks the pattern one character at a time: "*" accepts the rest, "?" any single character, and
// others compare case-insensitively. "m?v" matches "MKV"; "mp" rejects "mp4" because characters
// remain; "avi" rejects "av" because the extension runs out; an empty pattern matches only an
// empty extension.
bool TExtensionFilter::ExtensionMatches(const QString &pattern, const QString &extension) {
  int i = 0;
  for (; i < pattern.size(); ++i) {
    const QChar p = pattern[i];
    if (p == u'*')
      return true;
    if (i >= extension.size())
      return false;
    if (p != u'?' && p.toLower() != extension[i].toLower())
      return false;
  }
  return i == extension.size();
}

bool TExtensionFilter::Matches(const QString &fileName) const {
  // "a.b.mkv" is tested with "mkv"; a name ending in a dot tests an empty extension, which only an
  // empty pattern or one starting with "*" accepts.
  const int dot = fileName.lastIndexOf(u'.');
  if (dot < 0)
    return false;
  const QString ext = fileName.mid(dot + 1);
  return std::any_of(m_entries.begin(), m_entries.end(),
                     [&](const TEntry &e) { return ExtensionMatches(e.extension, ext); });
}

namespace {
bool lessNoCase(const QString &a, const QString &b) {
  return a.compare(b, Qt::CaseInsensitive) < 0;
}
QString pattern(const QString &extension) {
  return QStringLiteral("*.") + extension;
}
} // namespace

// For the grouped video filter the result begins "All supported files|*.3gp; *.avi; ...|Audio
// Video Interleave files (*.avi)|*.avi|..." and, like every result, ends with "Any file
// (*.*)|*.*".
QString TExtensionFilter::DialogFilter(bool grouped, const TTranslate &ts) const {
  auto tr = [&](const QString &english) { return ts ? ts(english) : english; };
  QStringList parts;
  QStringList all;
  for (const TEntry &e : m_entries)
    all << pattern(e.extension);
  std::sort(all.begin(), all.end(), lessNoCase);
  parts << tr(QStringLiteral("All supported files")) << all.join(QStringLiteral("; "));
  if (grouped) {
    // Copies are sorted, so the stored order of groups and entries is unchanged; captions are
    // sorted by their English text, before translation.
    std::vector<TGroup> groups = m_groups;
    std::sort(groups.begin(), groups.end(),
              [](const TGroup &a, const TGroup &b) { return lessNoCase(a.caption, b.caption); });
    for (const TGroup &g : groups) {
      QStringList patterns;
      for (const TEntry &e : m_entries)
        if (e.group == g.key)
          patterns << pattern(e.extension);
      std::sort(patterns.begin(), patterns.end(), lessNoCase);
      const QString joined = patterns.join(QStringLiteral("; "));
      parts << tr(g.caption) + QStringLiteral(" (") + joined + QLatin1Char(')') << joined;
    }
  } else {
    std::vector<TEntry> entries = m_entries;
    std::sort(entries.begin(), entries.end(),
              [](const TEntry &a, const TEntry &b) { return lessNoCase(a.extension, b.extension); });
    for (const TEntry &e : entries) {
      QString caption = tr(e.description);
      // The caption falls back from the description to the group's caption to "<ext> files", e.g.
      // "mkv files" for an entry with no description and no known group.
      if (caption.isEmpty()) {
        const TGroup *g = group(e.group);
        caption = g ? tr(g->caption) : e.extension + tr(QStringLiteral(" files"));
      }
      parts << caption + QStringLiteral(" (") + pattern(e.extension) + QLatin1Char(')')
            << pattern(e.extension);
    }
  }
  parts << tr(QStringLiteral("Any file")) + QStringLiteral(" (*.*)") << QStringLiteral("*.*");
  return parts.join(QLatin1Char('|'));
}

TExtensionFilter TExtensionFilter::VideoFilter() {
  TExtensionFilter f;
  struct Row {
    const char *group;
    std::initializer_list<std::pair<const char *, const char *>> entries;
  };
  const Row rows[] = {
      {"Audio Video Interleave files", {{"avi", "Windows AVI"}}},
      {"DVB (Sat) packetized MPEG", {{"ps", "DVB MPEG PS"}, {"ts", "DVB MPEG TS"}}},
      {"DVD Packetized MPEG", {{"vob", "DVD VOB"}}},
      {"Matroska", {{"mkv", "Matroska"}}},
      {"Raw MPEG", {{"mpeg", "MPEG"}, {"mpg", "MPEG"}}},
      {"Quicktime", {{"mov", "Quicktime"}, {"mp4", "Quicktime"}, {"m4a", "Quicktime"}, {"3gp", "Quicktime"}}},
      {"Windows Media", {{"wmv", "Windows Media Video"}}},
      {"Digital Video Recorder",
       {{"dvr-ms", "Microsoft Digital Video"}, {"tivo", "TiVo (experimental support)"}}},
      {"Xvid", {{"xvid", "Xvid"}, {"Divx", "Xvid"}}},
  };
  // Keys follow the row order from 0, so each entry points to the group of its own row.
  int key = 0;
  for (const Row &r : rows) {
    f.AddGroup(QString::fromLatin1(r.group), key);
    for (const auto &[ext, desc] : r.entries)
      f.AddEntry(QString::fromLatin1(ext), QString::fromLatin1(desc), ek_video, key);
    ++key;
  }
  return f;
}

TExtensionFilter TExtensionFilter::SubtitleFilter() {
  TExtensionFilter f;
  f.AddGroup(QStringLiteral("Text-based subtitles"), 0);
  f.AddGroup(QStringLiteral("Image-based subtitles"), 1);
  f.AddEntry(QStringLiteral("srt"), QStringLiteral("SubRip"), ek_subtitle, 0);
  f.AddEntry(QStringLiteral("sub"), QStringLiteral("DVD Subtitle"), ek_subtitle, 1);
  f.AddEntry(QStringLiteral("idx"), QStringLiteral("DVD Subtitle"), ek_subtitle, 1);
  return f;
}
