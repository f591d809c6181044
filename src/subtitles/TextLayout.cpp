#include "subtitles/TextLayout.h"

#include <algorithm>

#include "subtitles/SrtTagParser.h"

namespace {
bool isBlank(char32_t c) {
  return c <= U' ';
}

std::u32string trimmed(const std::u32string &s) {
  size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b]))
    ++b;
  while (e > b && isBlank(s[e - 1]))
    --e;
  return s.substr(b, e - b);
}

std::u32string leftTrimmed(const std::u32string &s) {
  size_t b = 0;
  while (b < s.size() && isBlank(s[b]))
    ++b;
  return s.substr(b);
}

// Tab, space, hyphen and full stop, judged on the low 8 bits of the character code.
bool isBreak(char32_t c) {
  uint8_t low = uint8_t(c & 0xFF);
  return low == 9 || low == 32 || low == 45 || low == 46;
}
} // namespace

bool IsRightToLeftCodePage(int cp) {
  static constexpr int rtl[] = {708,   709,   710,   720,   862,   864,   1255, 1256,
                                10004, 10005, 20420, 20424, 28596, 28598, 38598};
  return std::find(std::begin(rtl), std::end(rtl), cp) != std::end(rtl);
}

std::vector<std::u32string> WrapLine(const std::u32string &line, int maxChars) {
  const int64_t length = int64_t(line.size());
  if (maxChars <= 0 || length <= maxChars)
    return {line};
  const int64_t M = maxChars;
  const int64_t T = length / (length / M + 1) + 1;
  std::vector<std::u32string> pieces;
  std::u32string rest = line;
  while (!rest.empty()) {
    std::u32string piece;
    const int64_t remaining = int64_t(rest.size());
    if (T >= remaining) {
      piece = rest;
      rest.clear();
    } else {
      // Look around the target: T, T+1, T-1, T+2, T-2, ...; forward only inside the rest
      // and not beyond the maximum.
      int64_t found = -1;
      int64_t back = T, fwd = T + 1;
      while (found < 0 && (back >= 0 || (fwd < remaining && fwd <= M))) {
        if (back >= 0) {
          if (isBreak(rest[size_t(back)]))
            found = back;
          --back;
        }
        if (found < 0 && fwd < remaining && fwd <= M) {
          if (isBreak(rest[size_t(fwd)]))
            found = fwd;
          ++fwd;
        }
      }
      if (found >= 0) {
        piece = trimmed(rest.substr(0, size_t(found + 1)));
        rest = leftTrimmed(rest.substr(size_t(found + 1)));
      } else {
        piece = rest.substr(0, size_t(T)) + U"-";
        rest = leftTrimmed(rest.substr(size_t(T)));
      }
    }
    if (!piece.empty())
      pieces.push_back(piece);
  }
  if (pieces.empty())
    pieces.push_back(std::u32string());
  return pieces;
}

int TSubtitleMap::EffectiveMaxChars() {
  if (m_maxChars > 0)
    return m_maxChars;
  int w = MeasureText(U"none").Width;
  return w < 1 ? 60 : 3300 / w;
}

void TSubtitleMap::AssignColours() {
  const uint32_t d = MainColour();
  std::u32string all;
  for (const auto &l : m_lines)
    all += l;
  uint32_t first = d, second = d, third = d;
  m_colourCount = CountColours(all, first, second, third);
  m_colours[2] = first;
  addToPalette(first);
  if (m_colourCount >= 2) {
    m_colours[1] = second;
    addToPalette(second);
  }
  if (m_colourCount == 3) {
    addToPalette(third);
    m_colours[3] = third;
  } else {
    m_colours[3] = 0; // black outline
    addToPalette(third);
  }
}

void TSubtitleMap::Wrap() {
  const int maxChars = EffectiveMaxChars();
  const std::vector<std::u32string> stripped = StripTags(m_lines);
  std::vector<std::u32string> tagged = m_lines;
  std::vector<std::u32string> wrapped;
  std::vector<bool> lastPiece; // whether wrapped line i ends its source line
  for (const auto &s : stripped) {
    auto pieces = WrapLine(s, maxChars);
    for (size_t p = 0; p < pieces.size(); ++p) {
      wrapped.push_back(pieces[p]);
      lastPiece.push_back(p + 1 == pieces.size());
    }
  }

  // Re-cut the tagged lines so that tagged line i holds wrapped line i with its tags.
  TSrtTagFactory factory;
  for (size_t i = 0; i < wrapped.size() && i < tagged.size(); ++i) {
    std::u32string source = tagged[i];
    std::u32string out;
    auto takeTags = [&] {
      while (TSrtTag *tag = factory.Take(source))
        out += tag->ToText();
    };
    for (char32_t c : wrapped[i]) {
      takeTags();
      if (!source.empty() && source[0] == c)
        source.erase(0, 1);
      out += c; // a different character is a hyphen added by wrapping: source kept
    }
    // Tags right after the piece still belong to it (a closing tag ends its style here).
    source = trimmed(source);
    size_t before;
    do {
      before = source.size();
      takeTags();
      source = trimmed(source);
    } while (source.size() != before);
    if (!source.empty() && !lastPiece[i]) {
      tagged.insert(tagged.begin() + std::ptrdiff_t(i), out);
      tagged[i + 1] = source;
    } else {
      tagged[i] = source.empty() ? out : out + source;
    }
  }
  m_lines = tagged;
  m_wrapped = wrapped;
}

void TSubtitleMap::Render() {
  if (!m_dirty)
    return;
  for (uint32_t c : m_colours)
    addToPalette(c);
  AssignColours();
  Wrap();
  Draw();
  m_dirty = false;
}
