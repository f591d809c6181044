#include "subtitles/SrtTag.h"

namespace {
char32_t lowerAscii(char32_t c) {
  return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
}

int hexDigit(char32_t c) {
  if (c >= U'0' && c <= U'9')
    return int(c - U'0');
  if (c >= U'a' && c <= U'f')
    return int(c - U'a') + 10;
  if (c >= U'A' && c <= U'F')
    return int(c - U'A') + 10;
  return -1;
}

// Read the top, push, change the copy, write it back as the new top.
template <typename F> void pushAndSet(TSrtTagStateStack &stack, F change) {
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
}

void TSrtTagStateStack::SetTop(const TSrtTagState &state) {
  if (!m_items.empty())
    m_items.back() = state;
}

void TSrtTagStateStack::GetTop(TSrtTagState &state) const {
  if (!m_items.empty())
    state = m_items.back();
}

bool TSrtTag::Expect(std::u32string_view literal, std::u32string &text) {
  if (text.size() < literal.size() || std::u32string_view(text).substr(0, literal.size()) != literal)
    return false;
  text.erase(0, literal.size());
  return true;
}

bool TSrtTag::SkipSpaces(std::u32string &text) {
  size_t n = 0;
  while (n < text.size() && text[n] == U' ')
    ++n;
  text.erase(0, n);
  return true;
}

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
  m_text = U"<";
  if (closing)
    m_text += U'/';
  if (negated)
    m_text += U'!';
  m_text += letter;
  m_text += U'>';
}

std::u32string TSrtLetterTag::ToText() const {
  return m_text;
}

bool TSrtLetterTag::Matches(const std::u32string &text) {
  if (text.size() <= 2 || text.size() < m_text.size())
    return false;
  for (size_t i = 0; i < m_text.size(); ++i)
    if (lowerAscii(text[i]) != m_text[i])
      return false;
  return true;
}

void TSrtLetterTag::Consume(std::u32string &text) {
  text.erase(0, std::min(text.size(), m_text.size()));
}

void TSrtLetterTag::Apply(TSrtTagStateStack &stack) {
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
    if (!Expect(U"\"", t) || !ReadHex(t, colour) || !Expect(U"\"", t))
      return 0;
    SkipSpaces(t);
  }
  if (!Expect(U">", t))
    return 0;
  return text.size() - t.size();
}

bool TSrtTagColor::Matches(const std::u32string &text) {
  m_length = parse(text, m_pending);
  return m_length > 0;
}

void TSrtTagColor::Consume(std::u32string &text) {
  uint32_t colour = 0;
  size_t n = parse(text, colour);
  if (n == 0)
    return;
  m_colour = colour;
  text.erase(0, n);
}

uint32_t TSrtTagColor::StateColour() const {
  return SwapRedBlue(m_colour);
}

void TSrtTagColor::Apply(TSrtTagStateStack &stack) {
  uint32_t c = StateColour();
  pushAndSet(stack, [c](TSrtTagState &s) { s.Colour = c; });
}

std::u32string TSrtTagColor::ToText() const {
  static const char32_t digits[] = U"0123456789abcdef";
  std::u32string hex;
  uint32_t v = m_colour;
  do {
    hex.insert(hex.begin(), digits[v & 15]);
    v >>= 4;
  } while (v);
  return U"<font color=\"#" + hex + U"\">";
}

bool TSrtTagSColor::Matches(const std::u32string &text) {
  return text.compare(0, 7, U"</font>") == 0;
}

void TSrtTagSColor::Consume(std::u32string &text) {
  if (Matches(text))
    text.erase(0, 7);
}
