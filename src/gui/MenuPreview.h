#pragma once

// A page of the project's title menu as the TV shows it: the engine takes the same menu
// decisions as for a build (shape of the pictures from the titles, titles per page, the
// scene-selection pages when chapter menus are on) and the page is drawn with the build's
// page layout, as `vidorra-cli menu-preview` draws it.

#include <QImage>

namespace gui {

class AppSession;

// Page `page` (from 0, clamped to the pages there are: title pages, then scene-selection
// pages) of the menu of the project's titles; `pageCount` receives the number of pages. A null
// image when no page can be made (no title, a title that cannot be opened: said in the log).
QImage drawMenuPage(AppSession &session, int page, int *pageCount);

} // namespace gui
