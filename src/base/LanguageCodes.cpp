/*
 * Maps language tags and subtitle file names to two-letter codes through one table sorted by the
 * three-letter code. Three-letter tags are found by binary search over that order, and two-letter
 * tags by a linear scan of the second column. File names are cut into candidate parts that go
 * through the same tag lookup.
 */
#include "base/LanguageCodes.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace {

// Three letters -> two, sorted by the three letters: every language that has a two-letter
// code, under its terminologic and its bibliographic code.
constexpr std::pair<std::string_view, std::string_view> kThreeToTwo[] = {
    {"aar", "aa"}, {"abk", "ab"}, {"afr", "af"}, {"aka", "ak"}, {"alb", "sq"}, {"amh", "am"}, {"ara", "ar"},
    {"arg", "an"}, {"arm", "hy"}, {"asm", "as"}, {"ava", "av"}, {"ave", "ae"}, {"aym", "ay"}, {"aze", "az"},
    {"bak", "ba"}, {"bam", "bm"}, {"baq", "eu"}, {"bel", "be"}, {"ben", "bn"}, {"bih", "bh"}, {"bis", "bi"},
    {"bod", "bo"}, {"bos", "bs"}, {"bre", "br"}, {"bul", "bg"}, {"bur", "my"}, {"cat", "ca"}, {"ces", "cs"},
    {"cha", "ch"}, {"che", "ce"}, {"chi", "zh"}, {"chu", "cu"}, {"chv", "cv"}, {"cor", "kw"}, {"cos", "co"},
    {"cre", "cr"}, {"cym", "cy"}, {"cze", "cs"}, {"dan", "da"}, {"deu", "de"}, {"div", "dv"}, {"dut", "nl"},
    {"dzo", "dz"}, {"ell", "el"}, {"eng", "en"}, {"epo", "eo"}, {"est", "et"}, {"eus", "eu"}, {"ewe", "ee"},
    {"fao", "fo"}, {"fas", "fa"}, {"fij", "fj"}, {"fin", "fi"}, {"fra", "fr"}, {"fre", "fr"}, {"fry", "fy"},
    {"ful", "ff"}, {"geo", "ka"}, {"ger", "de"}, {"gla", "gd"}, {"gle", "ga"}, {"glg", "gl"}, {"glv", "gv"},
    {"gre", "el"}, {"grn", "gn"}, {"guj", "gu"}, {"hat", "ht"}, {"hau", "ha"}, {"heb", "he"}, {"her", "hz"},
    {"hin", "hi"}, {"hmo", "ho"}, {"hrv", "hr"}, {"hun", "hu"}, {"hye", "hy"}, {"ibo", "ig"}, {"ice", "is"},
    {"ido", "io"}, {"iii", "ii"}, {"iku", "iu"}, {"ile", "ie"}, {"ina", "ia"}, {"ind", "id"}, {"ipk", "ik"},
    {"isl", "is"}, {"ita", "it"}, {"jav", "jv"}, {"jpn", "ja"}, {"kal", "kl"}, {"kan", "kn"}, {"kas", "ks"},
    {"kat", "ka"}, {"kau", "kr"}, {"kaz", "kk"}, {"khm", "km"}, {"kik", "ki"}, {"kin", "rw"}, {"kir", "ky"},
    {"kom", "kv"}, {"kon", "kg"}, {"kor", "ko"}, {"kua", "kj"}, {"kur", "ku"}, {"lao", "lo"}, {"lat", "la"},
    {"lav", "lv"}, {"lim", "li"}, {"lin", "ln"}, {"lit", "lt"}, {"ltz", "lb"}, {"lub", "lu"}, {"lug", "lg"},
    {"mac", "mk"}, {"mah", "mh"}, {"mal", "ml"}, {"mao", "mi"}, {"mar", "mr"}, {"may", "ms"}, {"mkd", "mk"},
    {"mlg", "mg"}, {"mlt", "mt"}, {"mon", "mn"}, {"mri", "mi"}, {"msa", "ms"}, {"mya", "my"}, {"nau", "na"},
    {"nav", "nv"}, {"nbl", "nr"}, {"nde", "nd"}, {"ndo", "ng"}, {"nep", "ne"}, {"nld", "nl"}, {"nno", "nn"},
    {"nob", "nb"}, {"nor", "no"}, {"nya", "ny"}, {"oci", "oc"}, {"oji", "oj"}, {"ori", "or"}, {"orm", "om"},
    {"oss", "os"}, {"pan", "pa"}, {"per", "fa"}, {"pli", "pi"}, {"pol", "pl"}, {"por", "pt"}, {"pus", "ps"},
    {"que", "qu"}, {"roh", "rm"}, {"ron", "ro"}, {"rum", "ro"}, {"run", "rn"}, {"rus", "ru"}, {"sag", "sg"},
    {"san", "sa"}, {"sin", "si"}, {"slk", "sk"}, {"slo", "sk"}, {"slv", "sl"}, {"sme", "se"}, {"smo", "sm"},
    {"sna", "sn"}, {"snd", "sd"}, {"som", "so"}, {"sot", "st"}, {"spa", "es"}, {"sqi", "sq"}, {"srd", "sc"},
    {"srp", "sr"}, {"ssw", "ss"}, {"sun", "su"}, {"swa", "sw"}, {"swe", "sv"}, {"tah", "ty"}, {"tam", "ta"},
    {"tat", "tt"}, {"tel", "te"}, {"tgk", "tg"}, {"tgl", "tl"}, {"tha", "th"}, {"tib", "bo"}, {"tir", "ti"},
    {"ton", "to"}, {"tsn", "tn"}, {"tso", "ts"}, {"tuk", "tk"}, {"tur", "tr"}, {"twi", "tw"}, {"uig", "ug"},
    {"ukr", "uk"}, {"urd", "ur"}, {"uzb", "uz"}, {"ven", "ve"}, {"vie", "vi"}, {"vol", "vo"}, {"wel", "cy"},
    {"wln", "wa"}, {"wol", "wo"}, {"xho", "xh"}, {"yid", "yi"}, {"yor", "yo"}, {"zha", "za"}, {"zho", "zh"},
    {"zul", "zu"},
};

bool isTwoLetterCode(std::string_view code) {
  // A two-letter code counts only if some entry maps to it. The scan is linear because the table
  // is not sorted by its second column.
  return std::any_of(std::begin(kThreeToTwo), std::end(kThreeToTwo),
                     [&](const auto &entry) { return entry.second == code; });
}

} // namespace

std::string TwoLetterLanguage(std::string_view tag) {
  // The length is checked before the letters, so the empty tag returns at once.
  if (tag.size() != 2 && tag.size() != 3)
    return {};
  std::string lower(tag);
  for (char &ch : lower) {
    // Any non-letter, such as a digit or hyphen, rejects the whole tag rather than being skipped.
    if (!std::isalpha(static_cast<unsigned char>(ch)))
      return {};
    ch = char(std::tolower(static_cast<unsigned char>(ch)));
  }
  if (lower.size() == 2)
    return isTwoLetterCode(lower) ? lower : std::string();
  // Binary search that relies on the table being sorted by its first column; an entry added out of
  // order would make lookups miss.
  const auto it =
      std::lower_bound(std::begin(kThreeToTwo), std::end(kThreeToTwo), lower,
                       [](const auto &entry, const std::string &key) { return entry.first < key; });
  // lower_bound yields the first entry not below the key, so equality must still be checked: "abc"
  // lands on "abk" and returns empty.
  return it != std::end(kThreeToTwo) && it->first == lower ? std::string(it->second) : std::string();
}

std::string LanguageOfFileName(std::string_view fileName) {
  // Only the last path component is looked at; both '/' and '\' count as separators.
  if (const auto slash = fileName.find_last_of("/\\"); slash != std::string_view::npos)
    fileName.remove_prefix(slash + 1);
  // The name without its extension; a name of a single part names no language.
  const auto extension = fileName.rfind('.');
  // No dot at all, or only a leading one (".srt"), gives no language.
  if (extension == std::string_view::npos || extension == 0)
    return {};
  const std::string_view stem = fileName.substr(0, extension);
  // A stem without a dot, such as "it" from "it.srt", skips the dotted rules.
  const auto dot = stem.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view part = stem.substr(dot + 1);
    // "holiday.pt-BR.srt" gives part "pt-BR"; its length fails here, and the piece "pt" before '-'
    // succeeds below.
    if (std::string code = TwoLetterLanguage(part); !code.empty())
      return code;
    // With no '-' or '_' the substring is the whole part again, which fails again and gives empty.
    return TwoLetterLanguage(part.substr(0, part.find_first_of("-_")));
  }
  const auto underscore = stem.rfind('_');
  // The underscore rule is tried only when the stem has no dot: "holiday_de" gives "de", while
  // "my_movie" gives "movie", which fails on length.
  return underscore == std::string_view::npos ? std::string()
                                              : TwoLetterLanguage(stem.substr(underscore + 1));
}
