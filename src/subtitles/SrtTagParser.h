#pragma once

// Recognising tags in subtitle text, and the two text services used before rendering:
// removing all tags and counting the distinct colours a subtitle uses.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "subtitles/SrtTag.h"

class TSrtTagFactory {
public:
  TSrtTagFactory();
  // Tries every opening tag, then every closing tag, in list order; the first that matches
  // consumes its characters and is returned. None: null, text unchanged. The returned tag
  // belongs to the factory and stays valid with it.
  TSrtTag *Take(std::u32string &text);
  TSrtTagStateStack &Stack() { return m_stack; }

private:
  std::vector<std::unique_ptr<TSrtTag>> m_opening; // I, U, B, Color, UI, UU, UB
  std::vector<std::unique_ptr<TSrtTag>> m_closing; // SI, SU, SB, SColor, SUI, SUU, SUB
  TSrtTagStateStack m_stack;
};

// Text with every recognised tag removed; unrecognised markup stays as text.
std::u32string StripTags(std::u32string text);
std::vector<std::u32string> StripTags(const std::vector<std::u32string> &lines);

// Distinct colours of a subtitle (palette convention). The caller presets first, second and
// third to the default text colour. Returns 1..3.
int CountColours(std::u32string text, uint32_t &first, uint32_t &second, uint32_t &third);
