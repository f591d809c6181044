#include "subtitles/TextRaster.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "subtitles/SrtTagParser.h"

namespace {
// Drawing colours whose pixels become the codes 1, 2 and 3 (0 is black).
const QRgb kCodeColours[4] = {qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};

uint8_t codeOfPixel(QRgb p) {
  if (qRed(p) > 127)
    return 1;
  if (qGreen(p) > 127)
    return 2;
  if (qBlue(p) > 127)
    return 3;
  return 0;
}

QString toQString(const std::u32string &s) {
  return QString::fromUcs4(s.data(), qsizetype(s.size()));
}

QRgb toRgb(uint32_t c, bool transparent) {
  return qRgba(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF), transparent ? 0 : 255);
}

// Lines stay inside the central 90 % of the picture's width, the part every television shows.
int safeWidth(int width) {
  return width * 9 / 10;
}
} // namespace

TSubtitleMap8::TSubtitleMap8(int width, TDVDPalette *palette, int height)
    : TSubtitleMap(palette), m_width(std::max(2, width & ~1)), m_height(std::max(1, height)),
      m_pixels(size_t(m_width) * size_t(m_height), 0) {
  SetMaxLineWidth(safeWidth(m_width));
}

QFont TSubtitleMap8::styledFont(uint8_t style) const {
  QFont f(QString::fromStdString(m_font.Name));
  f.setPixelSize(std::max(1, m_font.PixelHeight()));
  f.setStyleStrategy(QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  f.setBold(style & kStyleBold);
  f.setItalic(style & kStyleItalic);
  f.setUnderline(style & kStyleUnderline);
  return f;
}

TSubtitleMap::TSize TSubtitleMap8::MeasureText(const std::u32string &text) {
  QFontMetrics fm(styledFont(m_font.Style));
  return {fm.horizontalAdvance(toQString(text)), fm.height()};
}

uint8_t TSubtitleMap8::codeOf(uint32_t colour) const {
  if (colour == Background())
    return 0;
  if (colour == MainColour())
    return 2;
  if (colour == SecondColour())
    return 1;
  if (colour == Outline())
    return 3;
  return 1;
}

void TSubtitleMap8::orCell(const QImage &cell, int x0, int y0) {
  for (int cy = 0; cy < cell.height(); ++cy) {
    const int y = y0 + cy;
    if (y < 0 || y >= m_height)
      continue;
    const QRgb *row = reinterpret_cast<const QRgb *>(cell.constScanLine(cy));
    for (int cx = 0; cx < cell.width(); ++cx) {
      const int x = x0 + cx;
      if (x < 0 || x >= m_width)
        continue;
      m_pixels[size_t(y) * size_t(m_width) + size_t(x)] |= codeOfPixel(row[cx]);
    }
  }
}

Qt::LayoutDirection TSubtitleMap8::directionOf(const TStyledLine &line) const {
  // The paragraph direction of the whole given line, so that its wrapped pieces agree: its
  // first strong letter decides. A file read in a right-to-left code page makes every line
  // with a right-to-left letter run right to left, even one that begins with a Latin word.
  const std::u32string &text = line.Source < m_sources.size() ? m_sources[line.Source].Text : line.Text;
  if (m_rightToLeft && std::any_of(text.begin(), text.end(), [](char32_t c) {
        const QChar::Direction d = QChar::direction(c);
        return d == QChar::DirR || d == QChar::DirAL;
      }))
    return Qt::RightToLeft;
  return toQString(text).isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
}

TSubtitleMap8::TDrawnLine TSubtitleMap8::drawLine(const TStyledLine &line) const {
  TDrawnLine d;
  if (line.Text.empty())
    return d;
  // The line with one format per run of equally styled characters.
  QString text;
  QList<QTextLayout::FormatRange> formats;
  for (size_t i = 0; i < line.Text.size();) {
    size_t j = i + 1;
    while (j < line.Text.size() && line.States[j] == line.States[i])
      ++j;
    QTextLayout::FormatRange range;
    range.start = int(text.size());
    text += toQString(line.Text.substr(i, j - i));
    range.length = int(text.size()) - range.start;
    range.format.setFont(styledFont(line.States[i].Style));
    range.format.setForeground(QColor(kCodeColours[codeOf(line.States[i].Colour)]));
    formats.push_back(range);
    i = j;
  }
  const QFont base = styledFont(m_font.Style);
  const QFontMetrics fm(base);
  QTextLayout layout(text, base);
  QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
  option.setWrapMode(QTextOption::NoWrap);
  option.setTextDirection(directionOf(line));
  layout.setTextOption(option);
  layout.setFormats(formats);
  layout.beginLayout();
  QTextLine textLine = layout.createLine();
  if (!textLine.isValid()) {
    layout.endLayout();
    return d;
  }
  textLine.setLineWidth(qreal(1 << 20));
  layout.endLayout();

  // A line many times the picture's width (only ever measured, to know into how many pieces
  // to cut it) is taken at its advance width rather than drawn.
  const int advance = int(std::ceil(textLine.naturalTextWidth()));
  if (advance > 8 * m_width) {
    d.Left = 0;
    d.Right = advance - 1;
    return d;
  }
  // A margin of one line height on every side takes overhangs and taller fallback glyphs;
  // the base font's baseline sits one ascent below the line's top.
  const int margin = fm.height();
  const int width = advance + 2 * margin;
  d.Image = QImage(width, fm.height() + 2 * margin, QImage::Format_RGB32);
  d.Image.fill(kCodeColours[0]);
  d.Top = margin;
  {
    QPainter p(&d.Image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    layout.draw(&p, QPointF(margin, std::round(margin + fm.ascent() - textLine.ascent())));
  }
  d.Left = d.Image.width();
  for (int y = 0; y < d.Image.height(); ++y) {
    const QRgb *row = reinterpret_cast<const QRgb *>(d.Image.constScanLine(y));
    for (int x = 0; x < d.Image.width(); ++x)
      if (codeOfPixel(row[x])) {
        d.Left = std::min(d.Left, x);
        d.Right = std::max(d.Right, x);
      }
  }
  return d;
}

int TSubtitleMap8::MeasureLine(const TStyledLine &line) {
  const TDrawnLine d = drawLine(line);
  return d.Right < d.Left ? 0 : d.Right - d.Left + 1 + 2;
}

void TSubtitleMap8::drawText() {
  std::fill(m_pixels.begin(), m_pixels.end(), 0);
  const int lineHeight = std::abs(m_font.PixelHeight()) + 4;
  const int n = int(m_styled.size());
  int y = int(std::lround(m_height * m_position / 100.0)) - n * lineHeight;
  // Lines that fit the picture are kept inside it, the last one's descenders and outline too.
  const int glyphHeight = QFontMetrics(styledFont(m_font.Style)).height() + 1;
  const int block = (n - 1) * lineHeight + std::max(lineHeight, glyphHeight);
  if (n > 0 && block <= m_height)
    y = std::clamp(y, 0, m_height - block);
  m_firstLineY = y;
  for (const TStyledLine &line : m_styled) {
    const TDrawnLine d = drawLine(line);
    if (d.Right >= d.Left && !d.Image.isNull())
      orCell(d.Image, (m_width - (d.Right - d.Left + 1)) / 2 - d.Left, y - d.Top);
    y += lineHeight;
  }
}

bool TSubtitleMap8::rowsFit() const {
  for (int y = 0; y < m_height; ++y)
    if (SpuLineBits(m_pixels.data() + size_t(y) * size_t(m_width), m_width) > kMaxSpuLineBits)
      return false;
  return true;
}

void TSubtitleMap8::Draw() {
  // The fullest outline whose rows all keep within the run-length limit of a sub-picture
  // line. Should even the bare text need more, the lines are wrapped narrower (more lines of
  // fewer glyphs each) until they do: text is never cut off.
  const int maxWidth = m_maxWidth;
  m_narrowed = false;
  for (;;) {
    drawText();
    const std::vector<uint8_t> text = m_pixels;
    bool fit = false;
    const bool outlined = m_colourCount <= 2;
    for (EOutline outline : {EOutline::Full, EOutline::Vertical, EOutline::None}) {
      if (!outlined && outline != EOutline::None)
        continue;
      m_pixels = text;
      m_outlineDrawn = outline;
      if (outline != EOutline::None)
        drawOutline(outline);
      if ((fit = rowsFit()))
        break;
    }
    if (fit || m_maxWidth < 64)
      break;
    m_maxWidth = m_maxWidth * 3 / 4;
    m_narrowed = true;
    Wrap();
  }
  m_maxWidth = maxWidth;
  makePreview();
}

void TSubtitleMap8::drawOutline(EOutline outline) {
  const bool two = m_colourCount == 2;
  auto text = [two](uint8_t v) { return v == 2 || (two && v == 1); };
  auto at = [this](int x, int y) -> uint8_t & { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; };
  for (int y = 0; y < m_height && outline == EOutline::Full; ++y) {
    for (int x = m_width - 1; x >= 1; --x)
      if (text(at(x - 1, y)) && at(x, y) != at(x - 1, y))
        at(x, y) = 3;
    for (int x = 0; x + 1 < m_width; ++x)
      if (text(at(x + 1, y)) && at(x, y) != at(x + 1, y))
        at(x, y) = 3;
  }
  for (int x = 0; x < m_width; ++x) {
    for (int y = m_height - 1; y >= 1; --y)
      if (text(at(x, y - 1)) && at(x, y) != at(x, y - 1))
        at(x, y) = 3;
    for (int y = 0; y + 1 < m_height; ++y)
      if (text(at(x, y + 1)) && at(x, y) != at(x, y + 1))
        at(x, y) = 3;
  }
}

void TSubtitleMap8::makePreview() {
  m_preview = QImage(m_width, m_height, QImage::Format_ARGB32);
  QRgb colours[4];
  for (int k = 0; k < 4; ++k)
    colours[k] = toRgb(m_colours[size_t(k)], k == 0 || (m_colours[size_t(k)] >> 24) == 0xFF);
  for (int y = 0; y < m_height; ++y) {
    QRgb *row = reinterpret_cast<QRgb *>(m_preview.scanLine(y));
    for (int x = 0; x < m_width; ++x)
      row[x] = colours[Pixel(x, y) & 3];
  }
}

TSubPictureBitmap TSubtitleMap8::Bitmap() const {
  TSubPictureBitmap b;
  b.X = 0;
  b.Y = 2;
  b.Width = m_width;
  b.Height = m_height;
  b.Colours = m_colours;
  b.Stride = m_width & ~1;
  b.Pixels = m_pixels;
  return b;
}

int LineBreakOfFont(const TSubtitleFont &font) {
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return 60;
  TSubtitleMap8 map(720, nullptr, 576);
  map.SetFont(font);
  map.SetMaxCharsPerLine(0);
  return map.EffectiveMaxChars();
}

bool RenderSubtitleFrame(const TSttFile &file, const TSttFrame &frame, bool isPal, TDVDPalette &palette,
                         TSubPictureBitmap &bitmap) {
  if (frame.Lines.empty())
    return false;
  TSubtitleMap8 map(720, &palette, isPal ? 572 : 476);
  map.SetBackground(0xFF000000);
  map.SetMainColour(file.Font.Color);
  map.SetOutline(file.outline_color);
  map.SetMaxCharsPerLine(file.line_break);
  map.SetFont(file.Font);
  map.SetPosition(file.Relative_position);
  // The code page chosen for the file, or the one its text was found to be in.
  map.SetRightToLeft(IsRightToLeftCodePage(file.code_page != kAutomaticCodePage ? file.code_page
                                                                                 : file.TextCodePage()));
  map.SetLines(frame.Lines);
  map.Render();
  bitmap = map.Bitmap();
  return true;
}
