#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

// A font as the settings and the project keep it (family, size, style, colour, character set),
// independent of any painting library; the renderers turn it into their own font.

// Colour as 0x00BBGGRR (red in the low byte). Stored by name when it has one ("clWhite").
enum class TColor : int32_t {};
constexpr TColor clBlack = TColor(0x000000);
constexpr TColor clWhite = TColor(0xFFFFFF);

// Character set number of a font. Stored by name when it has one ("DEFAULT_CHARSET").
enum class TFontCharset : int32_t {};
constexpr TFontCharset kDefaultCharset = TFontCharset(1);

enum class TFontPitch : int32_t { fpDefault = 0, fpVariable = 1, fpFixed = 2 };

struct TFontStyles {
  Q_GADGET
  Q_PROPERTY(bool fsBold MEMBER fsBold)
  Q_PROPERTY(bool fsItalic MEMBER fsItalic)
  Q_PROPERTY(bool fsUnderline MEMBER fsUnderline)
  Q_PROPERTY(bool fsStrikeOut MEMBER fsStrikeOut)
public:
  bool fsBold = false;
  bool fsItalic = false;
  bool fsUnderline = false;
  bool fsStrikeOut = false;
  bool operator==(const TFontStyles &) const = default;
};

struct TFontDesc {
  Q_GADGET
  Q_PROPERTY(TFontCharset Charset MEMBER Charset)
  Q_PROPERTY(TColor Color MEMBER Color)
  Q_PROPERTY(int Height READ Height WRITE setHeight)
  Q_PROPERTY(QString Name MEMBER Name)
  Q_PROPERTY(TFontPitch Pitch MEMBER Pitch)
  Q_PROPERTY(int Size READ pointSize WRITE setPointSize)
  Q_PROPERTY(TFontStyles Style MEMBER Style)
public:
  // Largest size a stored font takes, in points. Sizes read from settings and project files
  // are kept within 0..kMaxSize, so that the pixel heights computed from them stay far from
  // overflowing and a height read back gives the same size.
  static constexpr int kMaxSize = 1638;

  TFontCharset Charset = kDefaultCharset;
  TColor Color = clBlack;
  QString Name;
  TFontPitch Pitch = TFontPitch::fpDefault;
  int Size = 0; // points
  TFontStyles Style;

  int pointSize() const { return Size; }
  void setPointSize(int points) { Size = std::clamp(points, 0, kMaxSize); }
  // Height in pixels at 96 pixels per inch, negative as a character height; the size follows it.
  int Height() const { return int(-(int64_t(std::clamp(Size, 0, kMaxSize)) * 96 + 36) / 72); }
  void setHeight(int h) {
    setPointSize(int(std::min<int64_t>((std::abs(int64_t(h)) * 72 + 48) / 96, kMaxSize)));
  }

  bool operator==(const TFontDesc &) const = default;
};
