#pragma once

// The drawing pieces of the menu pages, with Qt's painter on 32-bit pictures: the gradient
// background, a background picture made to cover the page, shadowed texts (the title line,
// the page counter), button captions with their soft drop shadow, and the fade-in's
// strength. Texts that do not fit their space are shortened with an ellipsis rather than
// drawn past it. Needs a QGuiApplication for the fonts (the offscreen platform serves).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <algorithm>

class QPainter;

namespace menupaint {

// Opacity of the background in frame `frame` of a page (from 0): it fades in over black
// and is whole from frame 127 on.
constexpr int FadeAlpha(int frame) {
  return std::clamp(2 * (frame + 1), 0, 255);
}
constexpr int kFadeFrames = 127;

// A left-to-right gradient from blue to white in 100 bands.
QImage Gradient(int width, int height);

// The picture scaled to cover width x height and cropped to its centre (the picture itself
// when it already has that size).
QImage CoverAndCrop(const QImage &picture, int width, int height);

// Box blur of the alpha channel of a layer of black (premultiplied ARGB), `passes` times.
void BoxBlurAlpha(QImage &layer, int radius, int passes);

// The text, shortened with "…" at its end when it is wider than `width` pixels.
QString Elided(const QString &text, const QFont &font, int width);

// Shadowed text centred at `centre`, at most `maxWidth` pixels wide (shortened when wider):
// the text over a blurred, darkened shadow offset to its lower right. Returns the rectangle
// of the text's own pixels.
QRect DrawShadowedText(QPainter &painter, const QFont &font, const QColor &colour, const QString &text,
                       QPoint centre, int maxWidth);

// A button's caption: left edge at x, vertically centred on y, ending before `right`
// (shortened when it would not), over its blurred black shadow. Returns the rectangle of the
// text's own pixels (empty when there is no room).
QRect DrawCaption(QPainter &painter, const QFont &font, const QColor &colour, const QString &text, int x,
                  int y, int right);

// A picture fitted into the box with its shape kept, centred on black; no picture: an
// empty grey frame.
void DrawThumbnail(QPainter &painter, const QImage &picture, const QRect &box);

} // namespace menupaint
