/*
 * Paints the application icon with QPainter into a transparent, premultiplied ARGB square. The
 * picture is a rounded film strip with five perforations per side, a shaded disc with a dark hub,
 * and a play triangle on top, all laid out in 256-unit coordinates scaled to the requested size.
 * appIcon draws it at seven sizes from 16 to 256 and collects them in one QIcon, so Qt can pick
 * the nearest size.
 */
#include "gui/AppIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace gui {

QImage drawAppIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Drawn on a 256-unit square, like the SVG.
  p.scale(size / 256.0, size / 256.0);

  // Film strip with its perforations.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x27, 0x30, 0x3d));
  p.drawRoundedRect(QRectF(16, 40, 224, 176), 18, 18);
  p.setBrush(QColor(0xf1, 0xf1, 0xf1));
  // The perforations sit at y = 52, 84, …, 180 near both edges of the strip.
  for (int k = 0; k < 5; ++k) {
    p.drawRoundedRect(QRectF(28, 52 + 32 * k, 16, 12), 2, 2);
    p.drawRoundedRect(QRectF(212, 52 + 32 * k, 16, 12), 2, 2);
  }

  // The disc.
  QRadialGradient shine(QPointF(128 - 0.16 * 152, 128 - 0.24 * 152), 0.7 * 152);
  // The gradient centre lies up and left of the disc centre, offset by 0.16 and 0.24 of the disc's
  // 152-unit diameter, with a radius of 0.7 of it (106.4).
  shine.setColorAt(0, QColor(0xf4, 0xf7, 0xfb));
  shine.setColorAt(0.55, QColor(0xb9, 0xc7, 0xda));
  shine.setColorAt(1, QColor(0x6f, 0x86, 0xa6));
  p.setBrush(shine);
  p.setPen(QPen(QColor(0x3d, 0x4f, 0x68), 4));
  p.drawEllipse(QPointF(128, 128), 76, 76);
  // The pen is cleared so the hub and its centre dot have no outline.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x27, 0x30, 0x3d));
  p.drawEllipse(QPointF(128, 128), 20, 20);
  p.setBrush(QColor(0xf4, 0xf7, 0xfb));
  p.drawEllipse(QPointF(128, 128), 9, 9);

  // The play mark.
  QPainterPath play;
  play.moveTo(112, 84);
  play.lineTo(176, 128);
  play.lineTo(112, 172);
  play.closeSubpath();
  // Drawn last, so the white-edged triangle lies over the disc.
  p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(0xe8, 0x50, 0x2e));
  p.drawPath(play);
  return image;
}

QIcon appIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256})
    icon.addPixmap(QPixmap::fromImage(drawAppIcon(size)));
  return icon;
}

} // namespace gui
