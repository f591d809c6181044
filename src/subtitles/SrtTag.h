#pragma once

// The markup that subtitle text may carry: bold, italic, underline, their negations and
// font colours. Each tag class recognises its own text at the start of a string, removes
// it, and changes the style stack that the renderer draws with.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The value of a hexadecimal digit (0..15); -1 for any other character.
int hexDigit(char32_t c);

// Style bits of TSrtTagState::Style.
constexpr uint8_t kStyleBold = 0x01;
constexpr uint8_t kStyleItalic = 0x02;
constexpr uint8_t kStyleUnderline = 0x04;

// One nesting level of the style state. A zeroed record is the state of an empty stack.
struct TSrtTagState {
  uint8_t Style = 0;
  // Text colour in the palette convention (red in the low byte, then green, then blue; the
  // top byte is carried along).
  uint32_t Colour = 0;
  uint32_t Reserved = 0; // never changed by tags
  bool operator==(const TSrtTagState &) const = default;
};

class TSrtTagStateStack {
public:
  TSrtTagStateStack() { m_items.reserve(64); }
  // Copies the top record into a new top; an empty stack grows to one zeroed record.
  void Push();
  // Marks the top record as opened by a colour tag.
  void MarkTopColour() {
    if (!m_colour.empty())
      m_colour.back() = true;
  }
  // Whether a record opened by a colour tag is on the stack.
  bool ColourOpen() const { return std::find(m_colour.begin(), m_colour.end(), true) != m_colour.end(); }
  // Replaces the top record; no effect on an empty stack.
  void SetTop(const TSrtTagState &state);
  // Copies the top record into state; leaves state unchanged on an empty stack.
  void GetTop(TSrtTagState &state) const;
  TSrtTagState Top() const {
    TSrtTagState s;
    GetTop(s);
    return s;
  }
  void Pop() {
    if (!m_items.empty()) {
      m_items.pop_back();
      m_colour.pop_back();
    }
  }
  void Clear() {
    m_items.clear();
    m_colour.clear();
  }
  int Count() const { return int(m_items.size()); }

private:
  std::vector<TSrtTagState> m_items;
  std::vector<bool> m_colour; // per record: opened by a colour tag
};

// Base of all tags.
class TSrtTag {
public:
  virtual ~TSrtTag() = default;
  // Canonical text of the tag.
  virtual std::u32string ToText() const { return U"\"TAG ERROR!!!\""; }
  // True when text starts with this tag.
  virtual bool Matches(const std::u32string &text) { return (void)text, false; }
  // Removes the tag's characters from the front of text.
  virtual void Consume(std::u32string &text) = 0;
  // Changes the style stack.
  virtual void Apply(TSrtTagStateStack &stack) = 0;
  virtual bool IsColourOpen() const { return false; }
  virtual bool IsColourClose() const { return false; }

  // True and the literal removed when text starts with it (case-sensitive).
  static bool Expect(std::u32string_view literal, std::u32string &text);
  // Removes leading spaces; always true.
  static bool SkipSpaces(std::u32string &text);
  // "#" then up to 8 hexadecimal digits; succeeds (value stored, characters removed) only
  // when at least 2 digits were read.
  static bool ReadHex(std::u32string &text, uint32_t &value);
};

// Single-letter tags "<x>", "<!x>", "</x>", "</!x>" (letter case-insensitive).
class TSrtLetterTag : public TSrtTag {
public:
  enum TAction { ta_set, ta_clear, ta_pop };
  TSrtLetterTag(char32_t letter, bool negated, bool closing, uint8_t styleBit, TAction action);
  std::u32string ToText() const override;
  bool Matches(const std::u32string &text) override;
  void Consume(std::u32string &text) override;
  void Apply(TSrtTagStateStack &stack) override;

private:
  std::u32string m_text; // canonical, lower case
  uint8_t m_bit;
  TAction m_action;
};

class TSrtTagB : public TSrtLetterTag {
public:
  TSrtTagB() : TSrtLetterTag(U'b', false, false, kStyleBold, ta_set) {}
};
class TSrtTagI : public TSrtLetterTag {
public:
  TSrtTagI() : TSrtLetterTag(U'i', false, false, kStyleItalic, ta_set) {}
};
class TSrtTagU : public TSrtLetterTag {
public:
  TSrtTagU() : TSrtLetterTag(U'u', false, false, kStyleUnderline, ta_set) {}
};
class TSrtTagUB : public TSrtLetterTag {
public:
  TSrtTagUB() : TSrtLetterTag(U'b', true, false, kStyleBold, ta_clear) {}
};
class TSrtTagUI : public TSrtLetterTag {
public:
  TSrtTagUI() : TSrtLetterTag(U'i', true, false, kStyleItalic, ta_clear) {}
};
class TSrtTagUU : public TSrtLetterTag {
public:
  TSrtTagUU() : TSrtLetterTag(U'u', true, false, kStyleUnderline, ta_clear) {}
};
class TSrtTagSB : public TSrtLetterTag {
public:
  TSrtTagSB() : TSrtLetterTag(U'b', false, true, 0, ta_pop) {}
};
class TSrtTagSI : public TSrtLetterTag {
public:
  TSrtTagSI() : TSrtLetterTag(U'i', false, true, 0, ta_pop) {}
};
class TSrtTagSU : public TSrtLetterTag {
public:
  TSrtTagSU() : TSrtLetterTag(U'u', false, true, 0, ta_pop) {}
};
class TSrtTagSUB : public TSrtLetterTag {
public:
  TSrtTagSUB() : TSrtLetterTag(U'b', true, true, 0, ta_pop) {}
};
class TSrtTagSUI : public TSrtLetterTag {
public:
  TSrtTagSUI() : TSrtLetterTag(U'i', true, true, 0, ta_pop) {}
};
class TSrtTagSUU : public TSrtLetterTag {
public:
  TSrtTagSUU() : TSrtLetterTag(U'u', true, true, 0, ta_pop) {}
};

// <font color="#rrggbb"> (case-sensitive). The value may also be in single quotes or bare
// (<font color=red>), and may be a colour name of web pages ("red", "DarkSlateGray"). The
// value is kept as written (0xRRGGBB); the state colour it applies is the same colour in the
// palette convention (red low).
class TSrtTagColor : public TSrtTag {
public:
  std::u32string ToText() const override;
  bool Matches(const std::u32string &text) override;
  void Consume(std::u32string &text) override;
  void Apply(TSrtTagStateStack &stack) override;
  bool IsColourOpen() const override { return true; }
  // The last colour consumed, as written in the tag.
  uint32_t Colour() const { return m_colour; }
  // The last colour consumed, in the palette convention.
  uint32_t StateColour() const;

private:
  // Parses the tag at the front of text; on success returns the number of characters.
  static size_t parse(const std::u32string &text, uint32_t &colour);
  uint32_t m_colour = 0;
  uint32_t m_pending = 0;
  size_t m_length = 0;
};

// </font> (case-sensitive). Without an open colour tag it changes nothing, so that a stray
// one does not take the style of the rest of the line away.
class TSrtTagSColor : public TSrtTag {
public:
  std::u32string ToText() const override { return U"</font>"; }
  bool Matches(const std::u32string &text) override;
  void Consume(std::u32string &text) override;
  void Apply(TSrtTagStateStack &stack) override {
    if (stack.ColourOpen())
      stack.Pop();
  }
  bool IsColourClose() const override { return true; }
};

// The colour (0xRRGGBB) of a colour name of web pages, letter case ignored; false for an
// unknown name.
bool HtmlColourByName(std::u32string_view name, uint32_t &rgb);

// Swaps the red and blue bytes of a colour (0xRRGGBB written form <-> palette convention),
// keeping the top byte.
constexpr uint32_t SwapRedBlue(uint32_t c) {
  return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}
