/*
 * Builds the language choices by walking every QLocale language and keeping the first two-letter
 * code each one yields, then sorts the pairs by language name.
 */
#include "gui/LanguageList.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>

namespace gui {

QList<QPair<QString, QString>> streamLanguageList() {
  QList<QPair<QString, QString>> list;
  QStringList seen;
  for (int l = int(QLocale::Afrikaans); l <= int(QLocale::LastLanguage); ++l) {
    const QLocale locale(static_cast<QLocale::Language>(l));
    const QString code = locale.name().section(u'_', 0, 0);
    // For a locale named "de_DE" the code is "de". Longer codes and codes already taken are
    // skipped.
    if (code.size() != 2 || seen.contains(code))
      continue;
    seen << code;
    list.append({code, QLocale::languageToString(locale.language())});
  }
  std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
  return list;
}

} // namespace gui
