#pragma once

// Base of the subtitle renderers: colour slots, colour census, word wrapping of tagged
// text. The rasterising itself is done by a derived class (TSubtitleMap8).

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "subtitles/DVDPalette.h"
#include "subtitles/SrtTag.h"

// Font of a subtitle file or a map: name, size in points, colour (palette convention) and
// style bits (kStyleBold, kStyleItalic, kStyleUnderline).
struct TSubtitleFont {
  std::string Name = "Arial";
  int Size = 24;
  uint32_t Color = 0xFFFFFF;
  uint8_t Style = 0;
  // Character height in pixels at 96 dots per inch (the absolute font height).
  int PixelHeight() const { return (Size * 96 + 36) / 72; }
  bool operator==(const TSubtitleFont &) const = default;
};

// Sub-picture bitmap descriptor: position, size, four colours in code order (the top byte
// gives the contrast: 0xFF transparent, 0 opaque), row stride and one byte per pixel
// holding codes 0..3, rows top to bottom.
struct TSubPictureBitmap {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
  std::array<uint32_t, 4> Colours{};
  int Stride = 0;
  std::vector<uint8_t> Pixels;
  uint8_t Pixel(int x, int y) const { return Pixels[size_t(y) * size_t(Stride) + size_t(x)]; }
};

// Code pages whose text runs right to left.
bool IsRightToLeftCodePage(int codePage);

// A tag-free line with the style (style bits and colour) of each of its characters, and the
// index of the given line it comes from.
struct TStyledLine {
  std::u32string Text;
  std::vector<TSrtTagState> States;
  size_t Source = 0;
};

class TSubtitleMap {
public:
  struct TSize {
    int Width = 0;
    int Height = 0;
  };

  explicit TSubtitleMap(TDVDPalette *palette = nullptr) : m_palette(palette) {}
  virtual ~TSubtitleMap() = default;
  TSubtitleMap(const TSubtitleMap &) = delete;
  TSubtitleMap &operator=(const TSubtitleMap &) = delete;

  // Pixel size of a string in the current font (base: nothing measurable).
  virtual TSize MeasureText(const std::u32string &text) { return (void)text, TSize{}; }
  // Pixel width a styled line takes when drawn, its outline included (base: nothing
  // measurable, 0).
  virtual int MeasureLine(const TStyledLine &line) { return (void)line, 0; }
  // Colour census: sets the slots from the colours the text uses and adds them to the palette.
  virtual void AssignColours();
  // Rasterises the wrapped lines (nothing in the base).
  virtual void Draw() {}

  // When dirty: slot colours into the palette, colour census, wrapping, drawing.
  void Render();

  void SetBackground(uint32_t c) { m_colours[0] = c, m_dirty = true; }
  void SetSecondColour(uint32_t c) { m_colours[1] = c, m_dirty = true; }
  void SetMainColour(uint32_t c) { m_colours[2] = c, m_dirty = true; }
  void SetOutline(uint32_t c) { m_outline = m_colours[3] = c, m_dirty = true; }
  void SetLines(const std::vector<std::u32string> &lines) { m_given = m_lines = lines, m_dirty = true; }
  void SetFont(const TSubtitleFont &f) { m_font = f, m_dirty = true; }
  void SetMaxCharsPerLine(int n) { m_maxChars = n < 0 ? 0 : n, m_dirty = true; }
  // Widest line in pixels as MeasureLine gives it (0: no limit); wider lines are wrapped.
  void SetMaxLineWidth(int pixels) { m_maxWidth = pixels < 0 ? 0 : pixels, m_dirty = true; }
  void SetRightToLeft(bool rtl) { m_rightToLeft = rtl, m_dirty = true; }
  void SetPosition(double percent) { m_position = percent, m_dirty = true; }

  uint32_t Background() const { return m_colours[0]; }
  uint32_t SecondColour() const { return m_colours[1]; }
  uint32_t MainColour() const { return m_colours[2]; }
  uint32_t Outline() const { return m_colours[3]; }
  const std::array<uint32_t, 4> &Colours() const { return m_colours; }
  const TSubtitleFont &Font() const { return m_font; }
  bool RightToLeft() const { return m_rightToLeft; }
  double Position() const { return m_position; }
  int ColourCount() const { return m_colourCount; }
  bool Dirty() const { return m_dirty; }
  // The text lines: as given, then (after Render) re-cut to match the wrapped lines.
  const std::vector<std::u32string> &Lines() const { return m_lines; }
  // Tag-free, wrapped copy of the lines (after Render).
  const std::vector<std::u32string> &WrappedLines() const { return m_wrapped; }
  // The wrapped lines with the style of each character (after Render), and the given lines
  // they were cut from, tag-free and styled.
  const std::vector<TStyledLine> &StyledLines() const { return m_styled; }
  const std::vector<TStyledLine> &SourceLines() const { return m_sources; }
  int MaxLineWidth() const { return m_maxWidth; }
  // The maximum line length in use: the setting, or derived from the font when unset.
  int EffectiveMaxChars();

  // Wraps the given lines (part of Render; public for callers that only need the layout):
  // each is cut into pieces of at most the maximum number of characters that MeasureLine
  // finds no wider than the maximum line width.
  void Wrap();

protected:
  TDVDPalette *m_palette;
  std::array<uint32_t, 4> m_colours{}; // background, second, main, outline
  uint32_t m_outline = 0;              // the outline colour set; the slot may hold a third text colour
  TSubtitleFont m_font;
  int m_maxChars = 0;
  int m_maxWidth = 0;
  bool m_rightToLeft = false;
  int m_colourCount = 1;
  std::vector<std::u32string> m_given;
  std::vector<std::u32string> m_lines;
  std::vector<std::u32string> m_wrapped;
  std::vector<TStyledLine> m_sources;
  std::vector<TStyledLine> m_styled;
  double m_position = 90.0;
  bool m_dirty = true;

private:
  void addToPalette(uint32_t c) {
    if (m_palette)
      m_palette->Add(c);
  }
};

// Cuts one tag-free line into pieces of about equal length no longer than maxChars where
// possible, breaking after tabs, spaces, hyphens and full stops.
std::vector<std::u32string> WrapLine(const std::u32string &line, int maxChars);

// A piece of a line: the characters [Begin, End), followed by a hyphen added by wrapping.
struct TLinePiece {
  size_t Begin = 0;
  size_t End = 0;
  bool Hyphen = false;
};
// WrapLine with two more bounds: the line is cut into at least `pieces` pieces when it is cut
// at all, and every piece must satisfy `fits` (when given) as well as maxChars (when above 0):
// a break is looked for nearer the front when a piece does not fit, and a word without one
// is cut to the longest front part that fits with its hyphen.
std::vector<TLinePiece> WrapLinePieces(const std::u32string &line, int maxChars, int pieces,
                                       const std::function<bool(const TLinePiece &)> &fits);
