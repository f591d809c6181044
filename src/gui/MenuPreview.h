#pragma once

// A page of the project's title menu as the TV shows it, drawn with the same menu choices
// and page layout the build encodes.

#include <QImage>

namespace gui {

class AppSession;

// Page `page` (from 0, clamped to the pages there are) of the menu of the project's titles;
// `pageCount` receives the number of pages. A null image when no page can be made.
QImage drawMenuPage(AppSession &session, int page, int *pageCount);

} // namespace gui
