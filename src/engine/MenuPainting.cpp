/*
 * Draws the pieces of a menu page into premultiplied ARGB pictures: a banded gradient or a picture
 * cropped to cover the page, texts over soft black shadows, and thumbnails. Each text is drawn
 * into two transparent layers of its own: one in black, blurred by BoxBlurAlpha into the shadow,
 * and one in its colour. The caller's painter then composites both layers, and the returned
 * rectangle is the ink's bounds, found by scanning the text layer. Texts are elided first, so the
 * whole layer, shadow included, stays within the space given.
 */
#include "engine/MenuPainting.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace menupaint {

namespace {

// The shadowed text's look: shadow offset, blur and strength.
constexpr int kShadowXOffset = -4, kShadowYOffset = -3, kShadowRadius = 2, kShadowPasses = 4;
constexpr double kShadowStrength = 1.5;
// Captions: layers 16 pixels larger than the text, the shadow at (8, 8), the text at (4, 4).
constexpr int kCaptionPad = 16, kCaptionShadowAt = 8, kCaptionTextAt = 4, kCaptionPasses = 3;

// At least 1 x 1, so a text of zero width still gets a non-null layer to paint on.
QImage transparentLayer(int width, int height) {
  QImage layer(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  return layer;
}

// `top` is the top of the text line; the baseline lies one ascent below it.
void drawTextAt(QImage &layer, const QFont &font, const QColor &colour, const QString &text, int x, int top) {
  QPainter p(&layer);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setFont(font);
  p.setPen(colour);
  p.drawText(QPoint(x, top + QFontMetrics(font).ascent()), text);
}

// Scales each alpha by `factor`, capped at 255, and rewrites the pixel as black so it stays valid
// premultiplied; with 1.5, alpha 100 becomes 150 and 200 becomes 255.
void strengthen(QImage &layer, double factor) {
  for (int y = 0; y < layer.height(); ++y) {
    auto *row = reinterpret_cast<QRgb *>(layer.scanLine(y));
    for (int x = 0; x < layer.width(); ++x) {
      const int a = std::min(255, int(std::lround(qAlpha(row[x]) * factor)));
      row[x] = qRgba(0, 0, 0, a);
    }
  }
}

// The pixels of a layer that hold any ink, moved to where the layer is drawn.
QRect inkOf(const QImage &layer, QPoint at) {
  // The edges start inverted, so the first inked pixel sets all four; if `right` is still -1 after
  // the scan, there is no ink and the rectangle is empty.
  int left = layer.width(), right = -1, top = layer.height(), bottom = -1;
  for (int y = 0; y < layer.height(); ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
    for (int x = 0; x < layer.width(); ++x)
      if (qAlpha(row[x]) > 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  }
  if (right < 0)
    return {};
  return QRect(QPoint(left, top), QPoint(right, bottom)).translated(at);
}

} // namespace

QImage Gradient(int width, int height) {
  QImage picture(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
  QPainter p(&picture);
  // Band edges come from rounding c * width / 100, so the bands tile the width without gaps; at
  // 720 wide, band 1 spans columns 7 to 13. Red and green rise from 0 to 252 while blue stays 255.
  for (int c = 0; c < 100; ++c) {
    const int x0 = int(std::lround(double(c) * width / 100)),
              x1 = int(std::lround(double(c + 1) * width / 100));
    const int v = int(std::lround(255.0 * c / 100));
    p.fillRect(QRect(x0, 0, x1 - x0, height), QColor(v, v, 255));
  }
  return picture;
}

QImage CoverAndCrop(const QImage &picture, int width, int height) {
  if (picture.isNull())
    return {};
  const QImage source = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (source.width() == width && source.height() == height)
    return source;
  // b is the scale: first fit the width; if the scaled height then falls short, fit the height
  // instead, so the other side overflows and gets cropped.
  double b = double(width) / source.width();
  if (std::lround(source.height() * b) < height)
    b = double(height) / source.height();
  // Example: 1920 x 1080 to 720 x 576 gives 405 < 576, so b = 576 / 1080; the crop is 1350 x 1080
  // from x = 285. The crop already has the target's shape, so IgnoreAspectRatio does not distort
  // it.
  const int w = std::min(source.width(), int(std::lround(width / b)));
  const int h = std::min(source.height(), int(std::lround(height / b)));
  const QRect centre((source.width() - w) / 2, (source.height() - h) / 2, std::max(1, w), std::max(1, h));
  return source.copy(centre).scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void BoxBlurAlpha(QImage &layer, int radius, int passes) {
  const int w = layer.width(), h = layer.height();
  if (radius <= 0 || w == 0 || h == 0)
    return;
  std::vector<int> alpha(size_t(w) * size_t(h)), scratch(alpha.size());
  for (int y = 0; y < h; ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(layer.constScanLine(y));
    for (int x = 0; x < w; ++x)
      alpha[size_t(y) * size_t(w) + size_t(x)] = qAlpha(row[x]);
  }
  const int window = 2 * radius + 1;
  // One pass: the mean of the 2r + 1 neighbours along rows, then along columns (outside the
  // layer counts as transparent).
  const auto blurLine = [&](const int *in, int *out, int count, int step) {
    // The window sum is primed with indices 0..radius; each step writes the rounded mean, then
    // drops i - radius and adds i + radius + 1. It always divides by the full window, so ink near
    // the layer's edges fades.
    int sum = 0;
    for (int i = -radius; i <= radius; ++i)
      if (i >= 0 && i < count)
        sum += in[size_t(i) * size_t(step)];
    for (int i = 0; i < count; ++i) {
      out[size_t(i) * size_t(step)] = (sum + window / 2) / window;
      const int leaving = i - radius, entering = i + radius + 1;
      if (leaving >= 0)
        sum -= in[size_t(leaving) * size_t(step)];
      if (entering < count)
        sum += in[size_t(entering) * size_t(step)];
    }
  };
  // Rows go into scratch and columns go back into alpha, so each pass ends with its result in
  // alpha; radius 2 over 4 passes spreads ink up to 8 pixels.
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < h; ++y)
      blurLine(&alpha[size_t(y) * size_t(w)], &scratch[size_t(y) * size_t(w)], w, 1);
    for (int x = 0; x < w; ++x)
      blurLine(&scratch[size_t(x)], &alpha[size_t(x)], h, w);
  }
  for (int y = 0; y < h; ++y) {
    auto *row = reinterpret_cast<QRgb *>(layer.scanLine(y));
    for (int x = 0; x < w; ++x)
      row[x] = qRgba(0, 0, 0, alpha[size_t(y) * size_t(w) + size_t(x)]);
  }
}

QString Elided(const QString &text, const QFont &font, int width) {
  const QFontMetrics fm(font);
  // Text that fits is returned unchanged; elidedText can return an empty string when not even the
  // ellipsis fits, and the callers then draw nothing.
  if (fm.horizontalAdvance(text) <= width)
    return text;
  return fm.elidedText(text, Qt::ElideRight, std::max(0, width));
}

QRect DrawShadowedText(QPainter &painter, const QFont &font, const QColor &colour, const QString &text,
                       QPoint centre, int maxWidth) {
  // The pad is 4 + 2 * 4 = 12 pixels per side, room for the offset and the blur's spread; the
  // elide width subtracts both pads so the whole layer fits maxWidth.
  const int pad = std::abs(kShadowXOffset) + kShadowRadius * kShadowPasses;
  const QString shown = Elided(text, font, maxWidth - 2 * pad);
  if (shown.isEmpty())
    return {};
  const QFontMetrics fm(font);
  const int w = fm.horizontalAdvance(shown), h = fm.height();
  QImage shadow = transparentLayer(w + 2 * pad, h + 2 * pad);
  drawTextAt(shadow, font, Qt::black, shown, pad, pad);
  BoxBlurAlpha(shadow, kShadowRadius, kShadowPasses);
  strengthen(shadow, kShadowStrength);
  QImage ink = transparentLayer(w + 2 * pad, h + 2 * pad);
  // The ink sits 4 pixels left of and 3 above the shadow, so the shadow shows to its lower right;
  // the shadow is drawn first so the ink covers it.
  drawTextAt(ink, font, colour, shown, pad + kShadowXOffset, pad + kShadowYOffset);
  // Centres the layer, padding included, rather than the ink.
  const QPoint at(centre.x() - shadow.width() / 2, centre.y() - shadow.height() / 2);
  painter.drawImage(at, shadow);
  painter.drawImage(at, ink);
  return inkOf(ink, at);
}

QRect DrawCaption(QPainter &painter, const QFont &font, const QColor &colour, const QString &text, int x,
                  int y, int right) {
  const QString shown = Elided(text, font, right - x - kCaptionPad);
  if (shown.isEmpty())
    return {};
  const QFontMetrics fm(font);
  const int w = fm.horizontalAdvance(shown), h = fm.height();
  QImage shadow = transparentLayer(w + kCaptionPad, h + kCaptionPad);
  // The shadow at 8 and the text at 4 put the shadow 4 pixels right and down; 3 passes spread it 6
  // pixels, within the 8-pixel margin. Unlike the title line, it is not strengthened.
  drawTextAt(shadow, font, Qt::black, shown, kCaptionShadowAt, kCaptionShadowAt);
  BoxBlurAlpha(shadow, kShadowRadius, kCaptionPasses);
  QImage ink = transparentLayer(w + kCaptionPad, h + kCaptionPad);
  drawTextAt(ink, font, colour, shown, kCaptionTextAt, kCaptionTextAt);
  // Puts the layer's vertical middle on y.
  const QPoint at(x, y - (h + kCaptionPad) / 2);
  painter.drawImage(at, shadow);
  painter.drawImage(at, ink);
  return inkOf(ink, at);
}

void DrawThumbnail(QPainter &painter, const QImage &picture, const QRect &box) {
  // Grey stands in for a missing picture; black fills the bars left beside or above a fitted one.
  painter.fillRect(box, picture.isNull() ? QColor(48, 48, 48) : QColor(Qt::black));
  if (picture.isNull()) {
    painter.setPen(QPen(QColor(160, 160, 160), 2));
    // Inset by 1 so the 2-pixel pen stays inside the box.
    painter.drawRect(box.adjusted(1, 1, -1, -1));
    return;
  }
  const QImage fitted = picture.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  painter.drawImage(box.x() + (box.width() - fitted.width()) / 2,
                    box.y() + (box.height() - fitted.height()) / 2, fitted);
}

} // namespace menupaint
