#include "shell/MenuChoices.h"

#include "components/TextStorage.h"
#include "model/Project.h"
#include "shell/VidorraSettings.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>

#include <algorithm>

namespace {

// Most title buttons on one page.
constexpr int kMaxEntriesPerPage = 24;

// The family the font engine draws for `family`: the family itself when installed; else a
// stand-in that the system's font configuration names for it (a font of the same measures,
// as Liberation Sans for Arial), or empty when it would only fall back to its general font.
QString installedFamily(const QString &family) {
  if (family.isEmpty() || QFontDatabase::hasFamily(family))
    return family;
  const QString standIn = QFontInfo(QFont(family)).family();
  // What a family that nobody knows becomes: the general fallback, not a stand-in.
  const QString general = QFontInfo(QFont(QStringLiteral("Vidorra No Such Family"))).family();
  return standIn.compare(general, Qt::CaseInsensitive) == 0 ? QString() : standIn;
}

TFontDesc withStandIn(TFontDesc font, const TLoggingObject &log) {
  if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
    return font; // no font engine: the menu pages decide
  const QString family = installedFamily(font.Name);
  if (!family.isEmpty() && family != font.Name) {
    log.LogFmt(EVT_INFO, "Menu font \"%s\" is drawn as \"%s\", which has the same measures",
               font.Name.toStdString(), family.toStdString());
    font.Name = family;
  }
  return font;
}

} // namespace

TMenuSettings MenuSettingsOf(const TMenuStorage &menu, const TVidorraSettings &settings,
                             const TLoggingObject &log, const TTextStorage *texts) {
  TMenuSettings s;
  s.Title = menu.title;
  s.Background = menu.background;
  if (!s.Background.isEmpty() && s.Background == settings.Menu_Default_Background() &&
      !QFileInfo::exists(s.Background))
    s.Background.clear();
  s.EntriesPerPage = std::clamp(int(menu.entries_per_pages()), 1, kMaxEntriesPerPage);
  s.TitleFont = withStandIn(menu.Title_Font, log);
  s.ItemFont = withStandIn(menu.Items_Font, log);
  s.ButtonsNormal = menu.buttons_normal_color;
  s.ButtonsSelected = menu.buttons_selected_color;
  s.ButtonsAction = menu.buttons_action_color;
  s.Aspect = menu.menu_aspect == TMenuStorage::ma_forcewide   ? TMenuAspect::sixteenNine
             : menu.menu_aspect == TMenuStorage::ma_forcefull ? TMenuAspect::fourThree
                                                              : TMenuAspect::automatic;
  s.ChapterMenus = menu.chapter_menus;
  if (texts) {
    s.ScenesCaption = texts->Lookup(s.ScenesCaption);
    s.BackCaption = texts->Lookup(s.BackCaption);
  }
  return s;
}
