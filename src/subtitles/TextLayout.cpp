#include "subtitles/TextLayout.h"

#include <algorithm>
#include <cstddef>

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

// Walks a tagged line: tags change the stack, characters go to onChar.
template <typename F> void walkLine(const std::u32string &line, TSrtTagFactory &factory, F onChar) {
  size_t pos = 0;
  std::u32string rest;
  while (pos < line.size()) {
    if (line[pos] == U'<') {
      rest.assign(line, pos, std::u32string::npos);
      const size_t before = rest.size();
      if (TSrtTag *tag = factory.Take(rest)) {
        tag->Apply(factory.Stack());
        pos += before - rest.size();
        continue;
      }
    }
    onChar(line[pos++]);
  }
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

std::vector<TLinePiece> WrapLinePieces(const std::u32string &line, int maxChars, int pieces,
                                       const std::function<bool(const TLinePiece &)> &fits) {
  const size_t length = line.size();
  auto fitting = [&](const TLinePiece &p) { return !fits || fits(p); };
  if ((maxChars <= 0 || length <= size_t(maxChars)) && pieces <= 1 && fitting({0, length, false}))
    return {{0, length, false}};
  // Target length T for L / M + 1 pieces (or more when asked): L div that + 1.
  const int64_t M = maxChars > 0 ? maxChars : int64_t(length);
  const int64_t count = std::max<int64_t>({int64_t(length) / std::max<int64_t>(M, 1) + 1, pieces, 2});
  const int64_t T = int64_t(length) / count + 1;
  auto skipBlanks = [&](size_t at) {
    while (at < length && isBlank(line[at]))
      ++at;
    return at;
  };
  std::vector<TLinePiece> out;
  size_t rest = 0;
  while (rest < length) {
    const int64_t remaining = int64_t(length - rest);
    if (T >= remaining && fitting({rest, length, false})) {
      out.push_back({rest, length, false});
      break;
    }
    // Look around the target: T, T+1, T-1, T+2, T-2, ...; forward only inside the rest and
    // not beyond the maximum. A break gives the piece up to and with it, trimmed.
    TLinePiece piece;
    size_t cut = 0;
    bool found = false;
    auto tryBreak = [&](int64_t at) {
      if (!isBreak(line[rest + size_t(at)]))
        return;
      TLinePiece p{rest, rest + size_t(at) + 1, false};
      const size_t after = p.End;
      while (p.Begin < p.End && isBlank(line[p.Begin]))
        ++p.Begin;
      while (p.End > p.Begin && isBlank(line[p.End - 1]))
        --p.End;
      if (p.Begin == p.End || fitting(p))
        piece = p, cut = after, found = true;
    };
    const int64_t target = std::min(T, remaining - 1);
    int64_t back = target, fwd = target + 1;
    while (!found && (back >= 0 || (fwd < remaining && fwd <= M))) {
      if (back >= 0)
        tryBreak(back--);
      if (!found && fwd < remaining && fwd <= M)
        tryBreak(fwd++);
    }
    if (found) {
      if (piece.Begin < piece.End)
        out.push_back(piece);
      rest = skipBlanks(cut);
      continue;
    }
    // No break: the front part of the word with a hyphen, as long as it fits.
    if (remaining == 1) {
      out.push_back({rest, length, false});
      break;
    }
    int64_t n = std::min(T, remaining - 1);
    while (n > 1 && !fitting({rest, rest + size_t(n), true}))
      --n;
    out.push_back({rest, rest + size_t(n), true});
    rest = skipBlanks(rest + size_t(n));
  }
  if (out.empty())
    out.push_back({0, 0, false});
  return out;
}

std::vector<std::u32string> WrapLine(const std::u32string &line, int maxChars) {
  std::vector<std::u32string> out;
  for (const TLinePiece &p : WrapLinePieces(line, maxChars, 1, {}))
    out.push_back(line.substr(p.Begin, p.End - p.Begin) + (p.Hyphen ? U"-" : U""));
  return out;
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
    // Text of one or two colours is outlined in the outline colour that was set.
    m_colours[3] = m_outline;
    addToPalette(third);
  }
}

void TSubtitleMap::Wrap() {
  const int maxChars = EffectiveMaxChars();
  // The given lines tag-free, each character with the style its tags give it (the tag stack
  // runs on from line to line).
  TSrtTagFactory factory;
  const TSrtTagState base{m_font.Style, MainColour(), 0};
  factory.Stack().Clear();
  factory.Stack().Push();
  factory.Stack().SetTop(base);
  m_sources.clear();
  for (size_t i = 0; i < m_given.size(); ++i) {
    TStyledLine source;
    source.Source = i;
    walkLine(m_given[i], factory, [&](char32_t c) {
      source.Text += c;
      source.States.push_back(factory.Stack().Top());
    });
    m_sources.push_back(std::move(source));
  }

  std::vector<std::u32string> tagged = m_given;
  std::vector<std::u32string> wrapped;
  std::vector<bool> lastPiece; // whether wrapped line i ends its source line
  m_styled.clear();
  for (const TStyledLine &source : m_sources) {
    auto styled = [&](const TLinePiece &p) {
      TStyledLine l;
      l.Source = source.Source;
      l.Text = source.Text.substr(p.Begin, p.End - p.Begin);
      l.States.assign(source.States.begin() + std::ptrdiff_t(p.Begin),
                      source.States.begin() + std::ptrdiff_t(p.End));
      if (p.Hyphen) {
        l.Text += U'-';
        l.States.push_back(p.End > p.Begin ? source.States[p.End - 1] : base);
      }
      return l;
    };
    // With a width limit: at least as many pieces as the line's width needs.
    int pieces = 1;
    std::function<bool(const TLinePiece &)> fits;
    if (m_maxWidth > 0) {
      pieces = std::max(1, (MeasureLine(source) + m_maxWidth - 1) / m_maxWidth);
      fits = [&](const TLinePiece &p) { return MeasureLine(styled(p)) <= m_maxWidth; };
    }
    const std::vector<TLinePiece> cut = WrapLinePieces(source.Text, maxChars, pieces, fits);
    for (size_t p = 0; p < cut.size(); ++p) {
      m_styled.push_back(styled(cut[p]));
      wrapped.push_back(m_styled.back().Text);
      lastPiece.push_back(p + 1 == cut.size());
    }
  }

  // Re-cut the tagged lines so that tagged line i holds wrapped line i with its tags.
  TSrtTagFactory recut;
  for (size_t i = 0; i < wrapped.size() && i < tagged.size(); ++i) {
    std::u32string source = tagged[i];
    std::u32string out;
    auto takeTags = [&] {
      while (TSrtTag *tag = recut.Take(source))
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
