#pragma once

#include <QString>
#include <cstdint>
#include <span>

// Windows language identifiers (low 10 bits the primary language, the rest the sub-language)
// with their English names. Language files are named and ordered by this table.
struct TLanguageName {
  uint16_t id;
  const char *name;
};

class TLanguageIds {
public:
  // The table, in its published order (0x0000 "Language Neutral" ... 0x042A "Vietnamese").
  static std::span<const TLanguageName> Table();
  // The English name of an identifier: exact, else the first entry of the same primary
  // language; empty when neither is in the table.
  static QString Name(uint16_t id);
  // "%d (0x%.4xh) - %s": the identifier twice and its English name.
  static QString Description(uint16_t id);
  // The identifier of the user's default language, from the system locale (0x0409 for the
  // neutral "C" locale).
  static uint16_t UserDefaultLanguageId();
  static uint16_t PrimaryLanguage(uint32_t id) { return uint16_t(id & 0x3FF); }
};
