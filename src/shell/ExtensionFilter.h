#pragma once

// File-type filters: groups and extensions that classify file names and build the filter
// strings of the open dialogs ("caption|pattern|caption|pattern").

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TExtensionFilter {
public:
  enum TKind : unsigned { ek_video = 1, ek_subtitle = 2 };

  struct TGroup {
    QString caption;
    int key = 0;
  };
  struct TEntry {
    QString extension;   // without the dot; "?" matches any character, "*" the rest
    QString description; // may be empty
    unsigned kindMask = 0;
    int group = -1; // key of its group, -1 none
  };

  void AddGroup(const QString &caption, int key);
  void AddEntry(const QString &extension, const QString &description, unsigned kindMask, int groupKey);

  // Whether the text after the last "." of fileName matches an entry (no dot: no match).
  bool Matches(const QString &fileName) const;
  // Translation of a caption by its English wording (identity when empty).
  using TTranslate = std::function<QString(const QString &)>;

  // The dialog filter string, one pair per group (grouped) or per extension; the captions pass
  // through ts.
  QString DialogFilter(bool grouped, const TTranslate &ts = {}) const;

  const std::vector<TEntry> &Entries() const { return m_entries; }
  const std::vector<TGroup> &Groups() const { return m_groups; }

  // The two filters of the program: video files (grouped) and subtitle files.
  static TExtensionFilter VideoFilter();
  static TExtensionFilter SubtitleFilter();

  // Whether one extension entry matches an extension (case-insensitive, "?" and "*").
  static bool ExtensionMatches(const QString &pattern, const QString &extension);

private:
  const TGroup *group(int key) const;
  std::vector<TGroup> m_groups;
  std::vector<TEntry> m_entries;
};
