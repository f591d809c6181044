/*
 * Recognises subtitle tags at the front of UTF-32 text and uses that to strip tags and count
 * colours. Take tries each opening tag, then each closing tag, and the first match consumes its
 * characters. StripTags and CountColours copy the tail starting at each '<' into a buffer and hand
 * it to Take. They then advance by however much the buffer shrank. Each call builds its own
 * factory.
 */
#include "subtitles/SrtTagParser.h"

TSrtTagFactory::TSrtTagFactory() {
  m_opening.push_back(std::make_unique<TSrtTagI>());
  m_opening.push_back(std::make_unique<TSrtTagU>());
  m_opening.push_back(std::make_unique<TSrtTagB>());
  m_opening.push_back(std::make_unique<TSrtTagColor>());
  m_opening.push_back(std::make_unique<TSrtTagUI>());
  m_opening.push_back(std::make_unique<TSrtTagUU>());
  m_opening.push_back(std::make_unique<TSrtTagUB>());
  m_closing.push_back(std::make_unique<TSrtTagSI>());
  m_closing.push_back(std::make_unique<TSrtTagSU>());
  m_closing.push_back(std::make_unique<TSrtTagSB>());
  m_closing.push_back(std::make_unique<TSrtTagSColor>());
  m_closing.push_back(std::make_unique<TSrtTagSUI>());
  m_closing.push_back(std::make_unique<TSrtTagSUU>());
  m_closing.push_back(std::make_unique<TSrtTagSUB>());
}

TSrtTag *TSrtTagFactory::Take(std::u32string &text) {
  if (text.empty() || text[0] != U'<')
    return nullptr; // every tag starts with '<'
  for (auto *list : {&m_opening, &m_closing})
    for (auto &tag : *list)
      if (tag->Matches(text)) {
        tag->Consume(text);
        return tag.get();
      }
  return nullptr;
}

std::u32string StripTags(std::u32string text) {
  TSrtTagFactory factory;
  std::u32string out;
  size_t pos = 0;
  std::u32string rest;
  // Work on the remaining text without quadratic front erasure of plain characters.
  while (pos < text.size()) {
    if (text[pos] == U'<') {
      rest.assign(text, pos, std::u32string::npos);
      size_t before = rest.size();
      if (factory.Take(rest)) {
        // The shrink in length is the matched tag's size; for example, a tail of 10 characters
        // left at 7 moves pos on by 3.
        pos += before - rest.size();
        continue;
      }
    }
    out += text[pos++];
  }
  return out;
}

std::vector<std::u32string> StripTags(const std::vector<std::u32string> &lines) {
  std::vector<std::u32string> out;
  out.reserve(lines.size());
  for (const auto &l : lines)
    out.push_back(StripTags(l));
  return out;
}

int CountColours(std::u32string text, uint32_t &first, uint32_t &second, uint32_t &third) {
  TSrtTagFactory factory;
  // Keeps the caller's preset default colour, because the first colour tag overwrites first.
  const uint32_t c0 = first;
  int found = 0;
  bool haveSecond = false, haveThird = false;
  int depth = 0;
  bool plainSeen = false;
  size_t pos = 0;
  std::u32string rest;
  while (pos < text.size()) {
    TSrtTag *tag = nullptr;
    if (text[pos] == U'<') {
      rest.assign(text, pos, std::u32string::npos);
      size_t before = rest.size();
      tag = factory.Take(rest);
      if (tag)
        pos += before - rest.size();
    }
    if (tag && tag->IsColourOpen()) {
      ++depth;
      uint32_t c = static_cast<TSrtTagColor *>(tag)->StateColour();
      // Distinct colours are recorded in order of appearance, and repeats are skipped. A third
      // colour is taken only once a second exists.
      if (found == 0) {
        first = c;
        found = 1;
      } else if (!haveSecond && c != first) {
        second = c;
        haveSecond = true;
        ++found;
      } else if (haveSecond && !haveThird && c != first && c != second) {
        third = c;
        haveThird = true;
        ++found;
      }
    } else if (tag && tag->IsColourClose()) {
      --depth;
    } else if (!tag) {
      // A plain character: outside any colour tag it is drawn in the default colour.
      if (depth <= 0)
        plainSeen = true;
      // Only plain characters step pos here, because a matched tag already moved it.
      ++pos;
    }
    // Other style tags carry no colour and no text: consumed, nothing else.
  }
  // Plain text outside any colour adds the default colour at the front. For example, with c0 as
  // white and "a<red>b</red>", found=1 and first=red become first=white, second=red, found=2.
  if (plainSeen) {
    if (found == 1 && first != c0) {
      second = first;
      first = c0;
    } else if (found >= 2 && c0 != first && c0 != second) {
      third = second;
      second = first;
      first = c0;
    }
    if (found < 3)
      ++found;
  }
  // Text with no colour tags gives 0 here, which is reported as 1.
  return found < 1 ? 1 : found;
}
