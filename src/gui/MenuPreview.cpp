#include "gui/MenuPreview.h"

#include "gui/AppSession.h"

#include "engine/ConversionJob.h"
#include "engine/MenuPages.h"
#include "shell/MenuChoices.h"

#include <algorithm>

namespace gui {

QImage drawMenuPage(AppSession &session, int page, int *pageCount) {
  if (pageCount)
    *pageCount = 0;
  const TVideo_segments_collection &segments = session.segments();
  if (segments.Count() == 0)
    return {};
  // The menu's problems (a background that cannot be read, a missing font, a title that
  // cannot be opened) go to the log, in the user's language.
  TLoggingObject log;
  log.OnLog = TranslatedLog(session.texts().TsEngine, session.log().Handler());
  // An engine given the titles as a build gives them takes the menu decisions; nothing is
  // converted.
  AvConverter engine;
  engine.OnLog = log.OnLog;
  engine.SetVideoStandard(session.settings().TvFmt_Video_Standard());
  engine.SetTvScreen(session.settings().TvFmt_TV_Screen());
  engine.IfoOptions().MenuPresent = true;
  engine.SetMenu(MenuSettingsOf(session.menu(), session.settings(), log, &session.texts().TsEngine));
  for (int i = 0; i < segments.Count(); ++i) {
    const TVideoSegmentstorage &segment = *segments.Segments(i);
    if (!engine.AddTitle(segment.friendly_name.toStdString(), segment.ToTitleSource()))
      return {};
  }
  const TMenuPlan plan = engine.PlanMenu();
  std::unique_ptr<TMenuPictureSource> pages =
      MakeMenuPages(plan.menu, plan.pal, plan.wide, plan.entries, log);
  if (!pages || pages->PageCount() == 0)
    return {};
  if (pageCount)
    *pageCount = pages->PageCount();
  return DrawMenuPreview(*pages, std::clamp(page, 0, pages->PageCount() - 1));
}

} // namespace gui
