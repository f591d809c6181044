#pragma once

// The title menu's pages as the menu encoder and the menu preview take them: laid out from
// the menu choices and the titles, drawn frame by frame (background fading in, shadowed
// title line, captions, page counter, scene-selection thumbnails), with each page's
// highlight sub-pictures and buttons.

#include "base/LoggingObject.h"
#include "engine/MenuSource.h"

#include <QImage>

#include <memory>
#include <vector>

// The pages of a build's menu: the disc's standard, the menu's shape (16:9 when `wide`) and
// one entry per title in title order. Problems that do not stop the menu (a background that
// can't be read, a font that isn't installed) are warned in `log`; null when no page can be
// made (no entry).
std::unique_ptr<TMenuPictureSource> MakeMenuPages(const TMenuSettings &menu, bool pal, bool wide,
                                                  const std::vector<TMenuEntry> &entries, TLoggingObject &log);

// Page `page` (from 0, clamped to the pages there are) as a TV shows it once its fade-in
// has ended: the picture the encoder codes, resampled to square pixels (720 x 540 for a 4:3
// menu, 720 x 406 for a 16:9 one), with the highlight's markers over it as they show before
// the remote is touched (the first button selected).
QImage DrawMenuPreview(TMenuPictureSource &pages, int page);
