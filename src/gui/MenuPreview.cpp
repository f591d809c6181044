#include "gui/MenuPreview.h"

#include "gui/AppSession.h"

#include "engine/MenuPages.h"
#include "shell/MenuChoices.h"

#include <algorithm>

namespace gui {

namespace {

// The menu's problems (a background that cannot be read, a missing font) go to the log.
class MenuLog : public TLoggingObject {};

} // namespace

QImage drawMenuPage(AppSession &session, int page, int *pageCount) {
  if (pageCount)
    *pageCount = 0;
  const TVideo_segments_collection &segments = session.segments();
  if (segments.Count() == 0)
    return {};
  MenuLog log;
  log.OnLog = session.log().Handler();
  const TMenuSettings choices =
      MenuSettingsOf(session.menu(), session.settings(), log, &session.texts().TsEngine);
  std::vector<TMenuEntry> entries;
  for (int i = 0; i < segments.Count(); ++i) {
    TMenuEntry entry;
    entry.Name = segments.Segments(i)->friendly_name;
    entries.push_back(std::move(entry));
  }
  const bool pal = session.settings().TvFmt_Video_Standard() != vs_forcentsc;
  const bool wide = session.menu().menu_aspect == TMenuStorage::ma_forcewide;
  std::unique_ptr<TMenuPictureSource> pages = MakeMenuPages(choices, pal, wide, entries, log);
  if (!pages || pages->PageCount() == 0)
    return {};
  if (pageCount)
    *pageCount = pages->PageCount();
  return DrawMenuPreview(*pages, std::clamp(page, 0, pages->PageCount() - 1));
}

} // namespace gui
