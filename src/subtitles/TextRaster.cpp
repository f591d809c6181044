#include "subtitles/TextRaster.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QString>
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

// Walks a tagged line: tags change the stack, characters go to onChar.
template <typename F> void walkLine(const std::u32string &line, TSrtTagFactory &factory, F onChar) {
  size_t pos = 0;
  std::u32string rest;
  while (pos < line.size()) {
    if (line[pos] == U'<') {
      rest.assign(line, pos, std::u32string::npos);
      size_t before = rest.size();
      if (TSrtTag *tag = factory.Take(rest)) {
        tag->Apply(factory.Stack());
        pos += before - rest.size();
        continue;
      }
    }
    onChar(line[pos++]);
  }
}
} // namespace

TSubtitleMap8::TSubtitleMap8(int width, TDVDPalette *palette, int height)
    : TSubtitleMap(palette), m_width(std::max(2, width & ~1)), m_height(std::max(1, height)),
      m_pixels(size_t(m_width) * size_t(m_height), 0) {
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

void TSubtitleMap8::Draw() {
  std::fill(m_pixels.begin(), m_pixels.end(), 0);
  const int lineHeight = std::abs(m_font.PixelHeight()) + 4;
  const int n = int(m_wrapped.size());
  int y = int(std::lround(m_height * m_position / 100.0)) - n * lineHeight;
  m_firstLineY = y;

  if (m_rightToLeft) {
    // Whole lines, shaped and ordered by the text engine, in the main code.
    QImage canvas(m_width, m_height, QImage::Format_RGB32);
    canvas.fill(kCodeColours[0]);
    QPainter p(&canvas);
    QFont f = styledFont(m_font.Style);
    p.setFont(f);
    p.setPen(QColor(kCodeColours[2]));
    QFontMetrics fm(f);
    for (const auto &line : m_wrapped) {
      QString s = toQString(line);
      int x = std::max(0, (m_width - fm.horizontalAdvance(s)) / 2);
      p.drawText(x, y + fm.ascent(), s);
      y += lineHeight;
    }
    p.end();
    orCell(canvas, 0, 0);
  } else {
    TSrtTagFactory factory;
    const TSrtTagState base{m_font.Style, MainColour(), 0};
    auto reset = [&] {
      factory.Stack().Clear();
      factory.Stack().Push();
      factory.Stack().SetTop(base);
    };
    // First pass: line widths and the largest character cell.
    reset();
    int cellW = 1, cellH = 1;
    std::vector<int> widths;
    for (const auto &line : m_lines) {
      int w = 0;
      walkLine(line, factory, [&](char32_t c) {
        QFontMetrics fm(styledFont(factory.Stack().Top().Style));
        QString s = toQString(std::u32string(1, c));
        int cw = fm.horizontalAdvance(s);
        cellW = std::max(cellW, cw);
        cellH = std::max(cellH, fm.height());
        w += cw;
      });
      widths.push_back(w);
    }
    QImage cell(2 * cellW, 2 * cellH, QImage::Format_RGB32);
    // Second pass: every character through the scratch cell.
    reset();
    for (size_t i = 0; i < m_lines.size(); ++i) {
      int x = std::max(0, (m_width - widths[i]) / 2);
      walkLine(m_lines[i], factory, [&](char32_t c) {
        const TSrtTagState state = factory.Stack().Top();
        QFont f = styledFont(state.Style);
        QFontMetrics fm(f);
        QString s = toQString(std::u32string(1, c));
        cell.fill(kCodeColours[0]);
        {
          QPainter p(&cell);
          p.setFont(f);
          p.setPen(QColor(kCodeColours[codeOf(state.Colour)]));
          p.drawText(0, fm.ascent(), s);
        }
        orCell(cell, x, y);
        x += fm.horizontalAdvance(s);
      });
      y += lineHeight;
    }
  }
  if (m_colourCount <= 2)
    drawOutline();
  makePreview();
}

void TSubtitleMap8::drawOutline() {
  const bool two = m_colourCount == 2;
  auto text = [two](uint8_t v) { return v == 2 || (two && v == 1); };
  auto at = [this](int x, int y) -> uint8_t & { return m_pixels[size_t(y) * size_t(m_width) + size_t(x)]; };
  for (int y = 0; y < m_height; ++y) {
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
  map.SetRightToLeft(IsRightToLeftCodePage(file.code_page));
  map.SetLines(frame.Lines);
  map.Render();
  bitmap = map.Bitmap();
  return true;
}
