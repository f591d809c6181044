/*
 * Parses subtitle markup at the front of a UTF-32 string and applies it to a stack of style
 * states. A caller asks a tag whether the text starts with it (Matches), removes its characters
 * (Consume), then lets it change the stack (Apply). Opening tags push a changed copy of the top
 * record, and closing tags pop one. Font colours are read as hexadecimal or as a name from a
 * sorted table, then stored in the state with red and blue swapped. Beside each record the stack
 * keeps a flag for whether a font tag opened it.
 */
#include "subtitles/SrtTag.h"

#include <algorithm>
#include <iterator>
#include <string_view>

// Only ASCII digits and letters a..f of either case count. ReadHex uses it both to test each digit
// and to read it.
int hexDigit(char32_t c) {
  if (c >= U'0' && c <= U'9')
    return int(c - U'0');
  if (c >= U'a' && c <= U'f')
    return int(c - U'a') + 10;
  if (c >= U'A' && c <= U'F')
    return int(c - U'A') + 10;
  return -1;
}

namespace {
// Only A..Z are lowered; every other character, including non-ASCII letters, passes through
// unchanged.
char32_t lowerAscii(char32_t c) {
  return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
}

// The table below must stay sorted by name in plain byte order, because HtmlColourByName finds
// names by binary search.
struct NamedColour {
  std::string_view name; // lower case
  uint32_t rgb;          // 0xRRGGBB
};

// The colour names of web pages, sorted by name.
constexpr NamedColour kNamedColours[] = {
    {"aliceblue", 0xF0F8FF},
    {"antiquewhite", 0xFAEBD7},
    {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4},
    {"azure", 0xF0FFFF},
    {"beige", 0xF5F5DC},
    {"bisque", 0xFFE4C4},
    {"black", 0x000000},
    {"blanchedalmond", 0xFFEBCD},
    {"blue", 0x0000FF},
    {"blueviolet", 0x8A2BE2},
    {"brown", 0xA52A2A},
    {"burlywood", 0xDEB887},
    {"cadetblue", 0x5F9EA0},
    {"chartreuse", 0x7FFF00},
    {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50},
    {"cornflowerblue", 0x6495ED},
    {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C},
    {"cyan", 0x00FFFF},
    {"darkblue", 0x00008B},
    {"darkcyan", 0x008B8B},
    {"darkgoldenrod", 0xB8860B},
    {"darkgray", 0xA9A9A9},
    {"darkgreen", 0x006400},
    {"darkgrey", 0xA9A9A9},
    {"darkkhaki", 0xBDB76B},
    {"darkmagenta", 0x8B008B},
    {"darkolivegreen", 0x556B2F},
    {"darkorange", 0xFF8C00},
    {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000},
    {"darksalmon", 0xE9967A},
    {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B},
    {"darkslategray", 0x2F4F4F},
    {"darkslategrey", 0x2F4F4F},
    {"darkturquoise", 0x00CED1},
    {"darkviolet", 0x9400D3},
    {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF},
    {"dimgray", 0x696969},
    {"dimgrey", 0x696969},
    {"dodgerblue", 0x1E90FF},
    {"firebrick", 0xB22222},
    {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22},
    {"fuchsia", 0xFF00FF},
    {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF},
    {"gold", 0xFFD700},
    {"goldenrod", 0xDAA520},
    {"gray", 0x808080},
    {"green", 0x008000},
    {"greenyellow", 0xADFF2F},
    {"grey", 0x808080},
    {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4},
    {"indianred", 0xCD5C5C},
    {"indigo", 0x4B0082},
    {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C},
    {"lavender", 0xE6E6FA},
    {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00},
    {"lemonchiffon", 0xFFFACD},
    {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080},
    {"lightcyan", 0xE0FFFF},
    {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightgray", 0xD3D3D3},
    {"lightgreen", 0x90EE90},
    {"lightgrey", 0xD3D3D3},
    {"lightpink", 0xFFB6C1},
    {"lightsalmon", 0xFFA07A},
    {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA},
    {"lightslategray", 0x778899},
    {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xB0C4DE},
    {"lightyellow", 0xFFFFE0},
    {"lime", 0x00FF00},
    {"limegreen", 0x32CD32},
    {"linen", 0xFAF0E6},
    {"magenta", 0xFF00FF},
    {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA},
    {"mediumblue", 0x0000CD},
    {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB},
    {"mediumseagreen", 0x3CB371},
    {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A},
    {"mediumturquoise", 0x48D1CC},
    {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970},
    {"mintcream", 0xF5FFFA},
    {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5},
    {"navajowhite", 0xFFDEAD},
    {"navy", 0x000080},
    {"oldlace", 0xFDF5E6},
    {"olive", 0x808000},
    {"olivedrab", 0x6B8E23},
    {"orange", 0xFFA500},
    {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6},
    {"palegoldenrod", 0xEEE8AA},
    {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE},
    {"palevioletred", 0xDB7093},
    {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9},
    {"peru", 0xCD853F},
    {"pink", 0xFFC0CB},
    {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6},
    {"purple", 0x800080},
    {"rebeccapurple", 0x663399},
    {"red", 0xFF0000},
    {"rosybrown", 0xBC8F8F},
    {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513},
    {"salmon", 0xFA8072},
    {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57},
    {"seashell", 0xFFF5EE},
    {"sienna", 0xA0522D},
    {"silver", 0xC0C0C0},
    {"skyblue", 0x87CEEB},
    {"slateblue", 0x6A5ACD},
    {"slategray", 0x708090},
    {"slategrey", 0x708090},
    {"snow", 0xFFFAFA},
    {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4},
    {"tan", 0xD2B48C},
    {"teal", 0x008080},
    {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347},
    {"turquoise", 0x40E0D0},
    {"violet", 0xEE82EE},
    {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF},
    {"whitesmoke", 0xF5F5F5},
    {"yellow", 0xFFFF00},
    {"yellowgreen", 0x9ACD32},
};

// Read the top, push, change the copy, write it back as the new top.
template <typename F> void pushAndSet(TSrtTagStateStack &stack, F change) {
  // On an empty stack, GetTop leaves s zeroed and Push creates one zeroed record, so the change
  // lands on a fresh single level. Otherwise the new level starts as a copy of the old top.
  TSrtTagState s;
  stack.GetTop(s);
  stack.Push();
  change(s);
  stack.SetTop(s);
}
} // namespace

void TSrtTagStateStack::Push() {
  if (m_items.size() == m_items.capacity())
    m_items.reserve(m_items.capacity() * 2);
  m_items.push_back(m_items.empty() ? TSrtTagState{} : m_items.back());
  // Flags grow in step with the records. A new level starts unflagged even when it copies a
  // coloured record, so only the level a font tag pushed carries the mark.
  m_colour.push_back(false);
}

void TSrtTagStateStack::SetTop(const TSrtTagState &state) {
  if (!m_items.empty())
    m_items.back() = state;
}

void TSrtTagStateStack::GetTop(TSrtTagState &state) const {
  if (!m_items.empty())
    state = m_items.back();
}

// Code points are compared exactly, so letter case matters; on failure the text is left untouched.
bool TSrtTag::Expect(std::u32string_view literal, std::u32string &text) {
  if (text.size() < literal.size() || std::u32string_view(text).substr(0, literal.size()) != literal)
    return false;
  text.erase(0, literal.size());
  return true;
}

// Only U+0020 is removed; tabs and other blanks stay.
bool TSrtTag::SkipSpaces(std::u32string &text) {
  size_t n = 0;
  while (n < text.size() && text[n] == U' ')
    ++n;
  text.erase(0, n);
  return true;
}

// Reads at most eight digits after '#' and leaves the first non-digit in the text: "#ff8000>"
// gives 0xFF8000 and leaves ">". With fewer than two digits, nothing is removed.
bool TSrtTag::ReadHex(std::u32string &text, uint32_t &value) {
  if (text.empty() || text[0] != U'#')
    return false;
  uint32_t v = 0;
  size_t n = 1;
  while (n < text.size() && n <= 8 && hexDigit(text[n]) >= 0)
    v = v << 4 | uint32_t(hexDigit(text[n++]));
  if (n - 1 < 2)
    return false;
  value = v;
  text.erase(0, n);
  return true;
}

TSrtLetterTag::TSrtLetterTag(char32_t letter, bool negated, bool closing, uint8_t styleBit, TAction action)
    : m_bit(styleBit), m_action(action) {
  // Zero code points mark the absent '/' and '!' and are skipped below. For example, letter 'b',
  // negated and closing, gives "</!b>".
  const char32_t text[] = {U'<', closing ? U'/' : U'\0', negated ? U'!' : U'\0', letter, U'>'};
  for (char32_t c : text)
    if (c != U'\0')
      m_text.push_back(c);
}

std::u32string TSrtLetterTag::ToText() const {
  return m_text;
}

bool TSrtLetterTag::Matches(const std::u32string &text) {
  // Each input character is lowered before comparing, so "<B>" and "</!I>" match the lower-case
  // canonical text.
  if (text.size() <= 2 || text.size() < m_text.size())
    return false;
  for (size_t i = 0; i < m_text.size(); ++i)
    if (lowerAscii(text[i]) != m_text[i])
      return false;
  return true;
}

void TSrtLetterTag::Consume(std::u32string &text) {
  // Erases the tag's length without checking the characters again, so a successful Matches must
  // come first.
  text.erase(0, std::min(text.size(), m_text.size()));
}

void TSrtLetterTag::Apply(TSrtTagStateStack &stack) {
  // Opening tags push a copy with the bit set or cleared, so nested tags stack. Every closing form
  // pops the top record, whatever tag pushed it, and does nothing on an empty stack.
  switch (m_action) {
  case ta_set:
    pushAndSet(stack, [this](TSrtTagState &s) { s.Style |= m_bit; });
    break;
  case ta_clear:
    pushAndSet(stack, [this](TSrtTagState &s) { s.Style &= uint8_t(~m_bit); });
    break;
  case ta_pop:
    stack.Pop();
    break;
  }
}

// Works on a copy and reports how many characters it would take. "<font >" with no attribute is
// accepted with colour 0, while "<font>" fails because a space must follow the tag name.
size_t TSrtTagColor::parse(const std::u32string &text, uint32_t &colour) {
  std::u32string t = text;
  colour = 0;
  if (!Expect(U"<font ", t))
    return 0;
  SkipSpaces(t);
  if (t.empty() || t[0] != U'>') {
    if (!Expect(U"color", t))
      return 0;
    SkipSpaces(t);
    if (!Expect(U"=", t))
      return 0;
    SkipSpaces(t);
    // The value in double or single quotes, or bare up to a blank or the closing bracket.
    std::u32string value;
    // The closing quote must match the opening one; without it the whole tag is rejected.
    if (!t.empty() && (t[0] == U'"' || t[0] == U'\'')) {
      size_t close = t.find(t[0], 1);
      if (close == std::u32string::npos)
        return 0;
      value = t.substr(1, close - 1);
      t.erase(0, close + 1);
    } else {
      size_t n = 0;
      while (n < t.size() && t[n] != U' ' && t[n] != U'>')
        ++n;
      value = t.substr(0, n);
      t.erase(0, n);
    }
    // "#rrggbb", six hexadecimal digits without '#', or a colour name.
    std::u32string hex = value;
    // Six characters without '#' are tried as bare hex, so "ff8000" reads like "#ff8000". The
    // value counts as hex only when ReadHex takes all of it; otherwise it falls back to a name, so
    // "red" gives 0xFF0000. A short "#abc" is read as the number 0xABC.
    if (hex.size() == 6 && hex[0] != U'#')
      hex.insert(hex.begin(), U'#');
    if ((!ReadHex(hex, colour) || !hex.empty()) && !HtmlColourByName(value, colour))
      return 0;
    SkipSpaces(t);
  }
  if (!Expect(U">", t))
    return 0;
  // For <font color="#FF8000"> this is 22, the tag's full length.
  return text.size() - t.size();
}

bool TSrtTagColor::Matches(const std::u32string &text) {
  m_length = parse(text, m_pending);
  return m_length > 0;
}

void TSrtTagColor::Consume(std::u32string &text) {
  uint32_t colour = 0;
  size_t n = parse(text, colour);
  // A failed parse leaves both the text and the last consumed colour unchanged.
  if (n == 0)
    return;
  m_colour = colour;
  text.erase(0, n);
}

uint32_t TSrtTagColor::StateColour() const {
  // For example, 0xFF8000 as written becomes 0x0080FF, with red in the low byte.
  return SwapRedBlue(m_colour);
}

void TSrtTagColor::Apply(TSrtTagStateStack &stack) {
  uint32_t c = StateColour();
  // Pushes a level with the new colour and flags it, so a later </font> finds a colour level to
  // pop.
  pushAndSet(stack, [c](TSrtTagState &s) { s.Colour = c; });
  stack.MarkTopColour();
}

std::u32string TSrtTagColor::ToText() const {
  static const char32_t digits[] = U"0123456789abcdef";
  std::u32string hex;
  uint32_t v = m_colour;
  // Digits come out in lower case and leading zeros are dropped: 0x0000FF gives "#ff", and 0 gives
  // "#0".
  do {
    hex.insert(hex.begin(), digits[v & 15]);
    v >>= 4;
  } while (v);
  return U"<font color=\"#" + hex + U"\">";
}

bool TSrtTagSColor::Matches(const std::u32string &text) {
  // A shorter text offers fewer characters to compare, so it never reports equal. Case matters:
  // "</FONT>" does not match.
  return text.compare(0, 7, U"</font>") == 0;
}

void TSrtTagSColor::Consume(std::u32string &text) {
  if (Matches(text))
    text.erase(0, 7);
}

bool HtmlColourByName(std::u32string_view name, uint32_t &rgb) {
  std::string lower;
  // Any character outside a..z after lowering, such as '-' or a digit, rejects the name at once.
  for (char32_t c : name) {
    c = lowerAscii(c);
    if (c < U'a' || c > U'z')
      return false;
    lower += char(c);
  }
  // lower_bound yields the first entry not less than the name, so an exact match is checked next.
  // For example, "dark" lands on "darkblue" and is rejected.
  auto it = std::lower_bound(std::begin(kNamedColours), std::end(kNamedColours), lower,
                             [](const NamedColour &c, const std::string &n) { return c.name < n; });
  if (it == std::end(kNamedColours) || it->name != lower)
    return false;
  rgb = it->rgb;
  return true;
}
