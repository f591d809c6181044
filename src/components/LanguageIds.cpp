/*
 * Maps language identifiers to English names through a fixed table and picks the user's default
 * identifier from the system locale. Name looks for an exact id, then for the first non-zero entry
 * of the same primary language; Description wraps that name with the id in decimal and hex.
 * UserDefaultLanguageId compares the locale's language name, brought to the table's spelling by
 * tableLanguageName, with the table names and prefers an entry that mentions the locale's
 * territory.
 */
#include "components/LanguageIds.h"

#include <QLocale>

namespace {

// Order matters: Name's fallback, UserDefaultLanguageId and TLangList::Scan all walk the table
// from the top, so within a language the first listed entry wins and Scan lists languages in this
// order.
constexpr TLanguageName kLanguages[] = {
    {0x0000, "Language Neutral"},
    {0x0400, "Process Default Language"},
    {0x0436, "Afrikaans"},
    {0x041C, "Albanian"},
    {0x0401, "Arabic (Saudi Arabia)"},
    {0x0801, "Arabic (Iraq)"},
    {0x0C01, "Arabic (Egypt)"},
    {0x1001, "Arabic (Libya)"},
    {0x1401, "Arabic (Algeria)"},
    {0x1801, "Arabic (Morocco)"},
    {0x1C01, "Arabic (Tunisia)"},
    {0x2001, "Arabic (Oman)"},
    {0x2401, "Arabic (Yemen)"},
    {0x2801, "Arabic (Syria)"},
    {0x2C01, "Arabic (Jordan)"},
    {0x3001, "Arabic (Lebanon)"},
    {0x3401, "Arabic (Kuwait)"},
    {0x3801, "Arabic (U.A.E.)"},
    {0x3C01, "Arabic (Bahrain)"},
    {0x4001, "Arabic (Qatar)"},
    {0x042B, "Armenian"},
    {0x044D, "Assamese"},
    {0x042C, "Azeri (Latin)"},
    {0x082C, "Azeri (Cyrillic)"},
    {0x042D, "Basque"},
    {0x0423, "Belarusian"},
    {0x0445, "Bengali (India)"},
    {0x0402, "Bulgarian"},
    {0x0455, "Burmese"},
    {0x0403, "Catalan"},
    {0x0404, "Chinese (Taiwan)"},
    {0x0804, "Chinese (PRC)"},
    {0x0C04, "Chinese (Hong Kong SAR, PRC)"},
    {0x1004, "Chinese (Singapore)"},
    {0x1404, "Chinese (Macau SAR)"},
    {0x041A, "Croatian"},
    {0x0405, "Czech"},
    {0x0406, "Danish"},
    {0x0465, "Divehi"},
    {0x0413, "Dutch (Netherlands)"},
    {0x0813, "Dutch (Belgium)"},
    {0x0409, "English (United States)"},
    {0x0809, "English (United Kingdom)"},
    {0x0C09, "English (Australian)"},
    {0x1009, "English (Canadian)"},
    {0x1409, "English (New Zealand)"},
    {0x1809, "English (Ireland)"},
    {0x1C09, "English (South Africa)"},
    {0x2009, "English (Jamaica)"},
    {0x2409, "English (Caribbean)"},
    {0x2809, "English (Belize)"},
    {0x2C09, "English (Trinidad)"},
    {0x3009, "English (Zimbabwe)"},
    {0x3409, "English (Philippines)"},
    {0x0425, "Estonian"},
    {0x0438, "Faeroese"},
    {0x0429, "Farsi"},
    {0x040B, "Finnish"},
    {0x040C, "French (Standard)"},
    {0x080C, "French (Belgian)"},
    {0x0C0C, "French (Canadian)"},
    {0x100C, "French (Switzerland)"},
    {0x140C, "French (Luxembourg)"},
    {0x180C, "French (Monaco)"},
    {0x0456, "Galician"},
    {0x0437, "Georgian"},
    {0x0407, "German (Standard)"},
    {0x0807, "German (Switzerland)"},
    {0x0C07, "German (Austria)"},
    {0x1007, "German (Luxembourg)"},
    {0x1407, "German (Liechtenstein)"},
    {0x0408, "Greek"},
    {0x0447, "Gujarati"},
    {0x040D, "Hebrew"},
    {0x0439, "Hindi"},
    {0x040E, "Hungarian"},
    {0x040F, "Icelandic"},
    {0x0421, "Indonesian"},
    {0x0410, "Italian (Standard)"},
    {0x0810, "Italian (Switzerland)"},
    {0x0411, "Japanese"},
    {0x044B, "Kannada"},
    {0x043F, "Kazakh"},
    {0x0457, "Konkani"},
    {0x0412, "Korean"},
    {0x0812, "Korean (Johab)"},
    {0x0440, "Kyrgyz"},
    {0x0426, "Latvian"},
    {0x0427, "Lithuanian"},
    {0x0827, "Lithuanian (Classic)"},
    {0x042F, "FYRO Macedonian"},
    {0x043E, "Malay (Malaysian)"},
    {0x083E, "Malay (Brunei Darussalam)"},
    {0x044C, "Malayalam (India)"},
    {0x044E, "Marathi"},
    {0x0450, "Mongolian"},
    {0x0414, "Norwegian (Bokmal)"},
    {0x0814, "Norwegian (Nynorsk)"},
    {0x0448, "Oriya (India)"},
    {0x0415, "Polish"},
    {0x0416, "Portuguese (Brazil)"},
    {0x0816, "Portuguese (Portugal)"},
    {0x0446, "Punjabi"},
    {0x0418, "Romanian"},
    {0x0419, "Russian"},
    {0x044F, "Sanskrit"},
    {0x0C1A, "Serbian (Cyrillic)"},
    {0x081A, "Serbian (Latin)"},
    {0x041B, "Slovak"},
    {0x0424, "Slovenian"},
    {0x040A, "Spanish (Spain, Traditional Sort)"},
    {0x080A, "Spanish (Mexican)"},
    {0x0C0A, "Spanish (Spain, Modern Sort)"},
    {0x100A, "Spanish (Guatemala)"},
    {0x140A, "Spanish (Costa Rica)"},
    {0x180A, "Spanish (Panama)"},
    {0x1C0A, "Spanish (Dominican Republic)"},
    {0x200A, "Spanish (Venezuela)"},
    {0x240A, "Spanish (Colombia)"},
    {0x280A, "Spanish (Peru)"},
    {0x2C0A, "Spanish (Argentina)"},
    {0x300A, "Spanish (Ecuador)"},
    {0x340A, "Spanish (Chile)"},
    {0x380A, "Spanish (Uruguay)"},
    {0x3C0A, "Spanish (Paraguay)"},
    {0x400A, "Spanish (Bolivia)"},
    {0x440A, "Spanish (El Salvador)"},
    {0x480A, "Spanish (Honduras)"},
    {0x4C0A, "Spanish (Nicaragua)"},
    {0x500A, "Spanish (Puerto Rico)"},
    {0x0430, "Sutu"},
    {0x0441, "Swahili (Kenya)"},
    {0x041D, "Swedish"},
    {0x081D, "Swedish (Finland)"},
    {0x045A, "Syriac"},
    {0x0449, "Tamil"},
    {0x0444, "Tatar (Tatarstan)"},
    {0x044A, "Telugu"},
    {0x041E, "Thai"},
    {0x041F, "Turkish"},
    {0x0422, "Ukrainian"},
    {0x0420, "Urdu (Pakistan)"},
    {0x0820, "Urdu (India)"},
    {0x0443, "Uzbek (Latin)"},
    {0x0843, "Uzbek (Cyrillic)"},
    {0x042A, "Vietnamese"},
};

// The English language name the locale uses, for the languages whose name differs in the table.
QString tableLanguageName(QLocale::Language lang) {
  // Locale languages the table spells differently are mapped to the table's spelling; every other
  // language uses the locale's own English name, which must then equal a table name or its part
  // before " (" to be found.
  switch (lang) {
  case QLocale::NorwegianBokmal:
    return QStringLiteral("Norwegian (Bokmal)");
  case QLocale::NorwegianNynorsk:
    return QStringLiteral("Norwegian (Nynorsk)");
  case QLocale::Persian:
    return QStringLiteral("Farsi");
  case QLocale::Faroese:
    return QStringLiteral("Faeroese");
  case QLocale::Azerbaijani:
    return QStringLiteral("Azeri");
  case QLocale::Macedonian:
    return QStringLiteral("FYRO Macedonian");
  case QLocale::Malay:
    return QStringLiteral("Malay");
  default:
    return QLocale::languageToString(lang);
  }
}

} // namespace

std::span<const TLanguageName> TLanguageIds::Table() {
  return kLanguages;
}

// The exact id is tried first; only then the first entry of the same primary language, skipping id
// 0 so the neutral entry never answers the fallback. An unknown primary language gives an empty
// name.
QString TLanguageIds::Name(uint16_t id) {
  for (const TLanguageName &l : kLanguages)
    if (l.id == id)
      return QString::fromLatin1(l.name);
  for (const TLanguageName &l : kLanguages)
    if (l.id != 0 && PrimaryLanguage(l.id) == PrimaryLanguage(id))
      return QString::fromLatin1(l.name);
  return QString();
}

QString TLanguageIds::Description(uint16_t id) {
  // Example: 0x0419 gives "1049 (0x0419h) - Russian"; the hex digits are lower-case and padded to
  // 4.
  return QStringLiteral("%1 (0x%2h) - %3").arg(id).arg(id, 4, 16, QLatin1Char('0')).arg(Name(id));
}

uint16_t TLanguageIds::UserDefaultLanguageId() {
  const QLocale loc = QLocale::system();
  // C and AnyLanguage locales fall back to 0x0409, the table's English (United States).
  if (loc.language() == QLocale::C || loc.language() == QLocale::AnyLanguage)
    return 0x0409;
  const QString lang = tableLanguageName(loc.language());
  const QString territory = QLocale::territoryToString(loc.territory());
  // "French (Canadian)" style names: the language, then the first entry naming the territory.
  uint16_t first = 0;
  for (const TLanguageName &l : kLanguages) {
    const QString name = QString::fromLatin1(l.name);
    // An entry matches when its name is the language name itself or starts with it followed by "
    // (", e.g. "French (Canadian)" for French.
    if (name != lang && !name.startsWith(lang + QLatin1String(" (")))
      continue;
    // The first matching entry is the answer when no entry names the territory.
    if (!first)
      first = l.id;
    // Only the first five characters of the territory name are searched for, so "Canada" matches
    // "French (Canadian)" through "Canad".
    if (!territory.isEmpty() && name.contains(territory.left(5)))
      return l.id;
  }
  // A language absent from the table gives 0x0409.
  return first ? first : uint16_t(0x0409);
}
