/*
 * Turns one ASS dialogue event into SRT-style tagged lines. AssEventLines walks the text one
 * character at a time. Each {…} block goes to applyBlock, which updates a running Style and the
 * drawing flag. Each visible character goes into a LineBuilder, which groups runs of equal style
 * into pieces. At every line break, take() emits those pieces as a tagged line. The style carries
 * over from one line to the next within the same event.
 */
#include "subtitles/AssText.h"
#include "subtitles/SrtTag.h"

#include <cstdint>

namespace {

// How a piece of text is drawn.
struct Style {
  bool italic = false;
  bool bold = false;
  bool underline = false;
  int64_t colour = -1; // 0xRRGGBB, -1: the track's own colour
  bool operator==(const Style &) const = default;
};

bool isDigit(char32_t c) {
  return c >= U'0' && c <= U'9';
}

// "name" followed by nothing but digits: true, with the number (1 when there are none).
bool numbered(const std::u32string &tag, const std::u32string &name, int64_t &value) {
  if (tag.compare(0, name.size(), name) != 0)
    return false;
  value = 1;
  if (tag.size() == name.size())
    return true;
  value = 0;
  for (size_t i = name.size(); i < tag.size(); ++i) {
    if (!isDigit(tag[i]) || i - name.size() > 6)
      return false;
    value = value * 10 + int64_t(tag[i] - U'0');
  }
  return true;
}

// \c&HBBGGRR& or \1c&HBBGGRR&: the colour as 0xRRGGBB, -1 for a plain \c (the style's).
bool colourTag(const std::u32string &tag, int64_t &colour) {
  // "1c" is tested before "c". Tags such as "3c" give at = 0 and are not treated as colours.
  size_t at = tag.compare(0, 2, U"1c") == 0 ? 2 : tag.compare(0, 1, U"c") == 0 ? 1 : 0;
  if (at == 0)
    return false;
  colour = -1;
  if (at == tag.size())
    return true;
  if (tag.compare(at, 2, U"&H") != 0 && tag.compare(at, 2, U"&h") != 0)
    return false;
  int64_t bgr = 0;
  int digits = 0;
  for (at += 2; at < tag.size() && tag[at] != U'&'; ++at) {
    const int d = hexDigit(tag[at]);
    if (d < 0 || ++digits > 8)
      return false;
    bgr = bgr << 4 | d;
  }
  // This swaps the BGR order into RGB. For example, &H0000FF& gives bgr 0xFF and colour 0xFF0000.
  colour = (bgr & 0xFF) << 16 | (bgr & 0xFF00) | (bgr >> 16 & 0xFF);
  return true;
}

// Applies the override tags of one block (the text between { and }).
void applyBlock(const std::u32string &block, Style &style, bool &drawing) {
  size_t i = 0;
  while (i < block.size()) {
    if (block[i] != U'\\') {
      ++i;
      continue;
    }
    // The tag name ends at the next backslash or opening bracket, so "\i1\b1" gives the tags "i1"
    // and "b1".
    size_t end = ++i;
    while (end < block.size() && block[end] != U'\\' && block[end] != U'(')
      ++end;
    const std::u32string tag = block.substr(i, end - i);
    if (end < block.size() && block[end] == U'(') {
      // Arguments in brackets (\pos, \move, \t...) may hold further backslashes.
      int depth = 0;
      for (; end < block.size(); ++end) {
        if (block[end] == U'(')
          ++depth;
        else if (block[end] == U')' && --depth == 0) {
          ++end;
          break;
        }
      }
    }
    i = end;
    int64_t v = 0;
    // A bare \p is ignored because of the size test. "pos" fails numbered because 'o' is not a
    // digit.
    if (numbered(tag, U"i", v))
      style.italic = v != 0;
    else if (numbered(tag, U"b", v))
      style.bold = v >= 100 ? v >= 600 : v != 0; // 1 or 0, or a font weight
    else if (numbered(tag, U"u", v))
      style.underline = v != 0;
    else if (numbered(tag, U"p", v) && tag.size() > 1)
      drawing = v != 0;
    else if (colourTag(tag, v))
      style.colour = v;
    else if (!tag.empty() && tag[0] == U'r')
      style = Style{};
  }
}

std::u32string hexColour(int64_t rgb) {
  static const char32_t digits[] = U"0123456789ABCDEF";
  std::u32string s;
  // This writes six hex digits, high nibble first. For example, 0xFF0000 gives "FF0000".
  for (int shift = 20; shift >= 0; shift -= 4)
    s += digits[rgb >> shift & 15];
  return s;
}

// One line being put together: pieces of text with their style.
class LineBuilder {
public:
  void add(char32_t c, const Style &style) {
    // A new piece starts only when the style differs from the previous character's style.
    if (m_pieces.empty() || !(m_pieces.back().style == style))
      m_pieces.push_back({style, {}});
    m_pieces.back().text += c;
  }
  // The line with its tags, every tag closed at its end.
  std::u32string take() {
    // Each piece opens its tags in the order b, i, u, font and closes them in reverse. Adjacent
    // pieces therefore repeat tags rather than nest them.
    std::u32string out;
    for (const auto &p : m_pieces) {
      const Style &s = p.style;
      if (s.bold)
        out += U"<b>";
      if (s.italic)
        out += U"<i>";
      if (s.underline)
        out += U"<u>";
      if (s.colour >= 0)
        out += U"<font color=\"#" + hexColour(s.colour) + U"\">";
      out += p.text;
      if (s.colour >= 0)
        out += U"</font>";
      if (s.underline)
        out += U"</u>";
      if (s.italic)
        out += U"</i>";
      if (s.bold)
        out += U"</b>";
    }
    m_pieces.clear();
    return out;
  }
  // Control characters, spaces and the \h no-break space all count as blank.
  bool blank() const {
    for (const auto &p : m_pieces)
      for (char32_t c : p.text)
        if (c > U' ' && c != U'\u00A0')
          return false;
    return true;
  }

private:
  struct Piece {
    Style style;
    std::u32string text;
  };
  std::vector<Piece> m_pieces;
};

} // namespace

std::vector<std::u32string> AssEventLines(const std::u32string &event, bool withFields) {
  size_t i = 0;
  // This skips past the eighth comma. An event with fewer than eight commas yields no lines.
  if (withFields)
    for (int commas = 0; commas < 8; ++i) {
      if (i >= event.size())
        return {};
      if (event[i] == U',')
        ++commas;
    }
  std::vector<std::u32string> lines;
  LineBuilder line;
  auto endLine = [&] {
    if (line.blank())
      line.take();
    else
      lines.push_back(line.take());
  };
  Style style;
  bool drawing = false;
  while (i < event.size()) {
    const char32_t c = event[i];
    if (c == U'{') {
      // A '{' with no closing '}' falls through and is kept as text.
      const size_t close = event.find(U'}', i + 1);
      if (close != std::u32string::npos) {
        applyBlock(event.substr(i + 1, close - i - 1), style, drawing);
        i = close + 1;
        continue;
      }
    } else if (c == U'\\' && i + 1 < event.size()) {
      const char32_t n = event[i + 1];
      if (n == U'N' || n == U'n') {
        endLine();
        i += 2;
        continue;
      }
      if (n == U'h') {
        if (!drawing)
          line.add(U'\u00A0', style);
        i += 2;
        continue;
      }
    } else if (c == U'\r' || c == U'\n') {
      endLine();
      ++i;
      continue;
    }
    // In drawing mode the text is dropped, but \N and newlines still end the current line.
    if (!drawing)
      line.add(c, style);
    ++i;
  }
  endLine();
  return lines;
}
