#include "base/LanguageCodes.h"

#include <gtest/gtest.h>

// Containers tag languages with three letters in either ISO 639-2 form; a DVD names two.
TEST(LanguageCodes, ThreeLettersInEitherFormGiveTheTwoLetterCode) {
  const std::pair<const char *, const char *> cases[] = {
      {"eng", "en"}, {"fre", "fr"}, {"fra", "fr"}, {"ger", "de"},   {"deu", "de"}, {"dut", "nl"},
      {"nld", "nl"}, {"chi", "zh"}, {"zho", "zh"}, {"cze", "cs"},   {"ces", "cs"}, {"GER", "de"},
      {"spa", "es"}, {"jpn", "ja"}, {"fr", "fr"},  {"DE", "de"},    {"und", ""},   {"mul", ""},
      {"zxx", ""},   {"", ""},      {"e", ""},     {"english", ""}, {"qq", ""},    {"f1e", ""}};
  for (const auto &[tag, code] : cases)
    EXPECT_EQ(TwoLetterLanguage(tag), code) << tag;
}

// A subtitle file beside the video names its language after the video's name.
TEST(LanguageCodes, TheLanguageOfASubtitleFileName) {
  const std::pair<const char *, const char *> cases[] = {
      {"holiday.fr.srt", "fr"},    {"holiday.de.srt", "de"}, {"/videos/holiday.fre.srt", "fr"},
      {"holiday.pt-BR.srt", "pt"}, {"holiday_de.srt", "de"}, {"Holiday.EN.srt", "en"},
      {"holiday.srt", ""},         {"it.srt", ""},           {"the.it.crowd.srt", ""},
      {"holiday.forced.srt", ""},  {"holiday.und.srt", ""},  {"holiday", ""}};
  for (const auto &[name, code] : cases)
    EXPECT_EQ(LanguageOfFileName(name), code) << name;
}
