#include "shell/MenuChoices.h"

#include "model/Project.h"
#include "shell/ShellTexts.h"
#include "shell/VidorraSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Every choice of the description reaches the engine; the entries per page stay within a
// page's 1 to 24 buttons.
TEST(MenuChoices, DescriptionBecomesTheEnginesChoices) {
  TVidorraSettings settings("/opt/vidorra");
  TLoggingObject log;
  TMenuStorage menu;
  menu.title = "Holidays";
  menu.setEntries_per_pages(9);
  menu.Title_Font.Size = 30;
  menu.Items_Font.Style.fsItalic = true;
  menu.buttons_normal_color = TColor(0x112233);
  menu.buttons_selected_color = TColor(0x445566);
  menu.buttons_action_color = TColor(0x778899);
  menu.chapter_menus = true;
  const struct {
    TMenuStorage::e_menu_aspect stored;
    TMenuAspect handed;
  } shapes[] = {{TMenuStorage::ma_automatic, TMenuAspect::automatic},
                {TMenuStorage::ma_forcefull, TMenuAspect::fourThree},
                {TMenuStorage::ma_forcewide, TMenuAspect::sixteenNine}};
  for (const auto &shape : shapes) {
    menu.menu_aspect = shape.stored;
    const TMenuSettings s = MenuSettingsOf(menu, settings, log);
    EXPECT_EQ(s.Title, "Holidays");
    EXPECT_EQ(s.EntriesPerPage, 9);
    EXPECT_EQ(s.TitleFont.Size, 30);
    EXPECT_TRUE(s.ItemFont.Style.fsItalic);
    EXPECT_EQ(s.ButtonsNormal, TColor(0x112233));
    EXPECT_EQ(s.ButtonsSelected, TColor(0x445566));
    EXPECT_EQ(s.ButtonsAction, TColor(0x778899));
    EXPECT_EQ(s.Aspect, shape.handed);
    EXPECT_TRUE(s.ChapterMenus);
  }
  for (auto [stored, handed] : {std::pair{0, 1}, std::pair{24, 24}, std::pair{200, 24}}) {
    menu.setEntries_per_pages(quint8(stored));
    EXPECT_EQ(MenuSettingsOf(menu, settings, log).EntriesPerPage, handed) << stored;
  }
}

// The settings' default picture ships with no installation here: when it is missing the
// menu gets the gradient quietly. Any other picture is handed on, missing or not, so that the
// menu pages warn about it.
TEST(MenuChoices, OnlyTheMissingDefaultBackgroundIsDroppedQuietly) {
  QTemporaryDir dir;
  TVidorraSettings settings(dir.path());
  TLoggingObject log;
  TMenuStorage menu;
  const QString fallbackDefault = settings.Menu_Default_Background();
  const QString other = dir.filePath("mine.png");
  menu.background = fallbackDefault;
  EXPECT_EQ(MenuSettingsOf(menu, settings, log).Background, "");
  menu.background = other;
  EXPECT_EQ(MenuSettingsOf(menu, settings, log).Background, other);
  menu.background.clear();
  EXPECT_EQ(MenuSettingsOf(menu, settings, log).Background, "");

  ASSERT_TRUE(QDir().mkpath(dir.filePath("background")));
  QFile picture(fallbackDefault);
  ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
  picture.write("not checked here");
  picture.close();
  menu.background = fallbackDefault;
  EXPECT_EQ(MenuSettingsOf(menu, settings, log).Background, fallbackDefault);
}

// The menu's own captions come from the engine's text store: English by default, the
// language file's words once one is applied.
TEST(MenuChoices, SceneCaptionsInTheProgramsLanguage) {
  TVidorraSettings settings("/opt/vidorra");
  TLoggingObject log;
  TMenuStorage menu;
  TShellTexts texts;
  TMenuSettings s = MenuSettingsOf(menu, settings, log, &texts.TsEngine);
  EXPECT_EQ(s.ScenesCaption, "Scenes");
  EXPECT_EQ(s.BackCaption, "Back");

  QStringList lines = texts.TsEngine.Source();
  const int scenes = int(lines.indexOf("Scenes")), back = int(lines.indexOf("Back"));
  ASSERT_GE(scenes, 0);
  ASSERT_GE(back, 0);
  lines[scenes] = "Szenen";
  lines[back] = QString::fromUtf8("Zurück");
  TLanguageRecord record;
  TLangEntry entry;
  entry.path = texts.TsEngine.Path();
  entry.items.flags = ltf_Translated;
  entry.items.text = lines.join("\r\n");
  record.Entries.push_back(entry);
  texts.TsEngine.ApplyLanguage(&record);
  s = MenuSettingsOf(menu, settings, log, &texts.TsEngine);
  EXPECT_EQ(s.ScenesCaption, "Szenen");
  EXPECT_EQ(s.BackCaption, QString::fromUtf8("Zurück"));
  // Without a store: English.
  EXPECT_EQ(MenuSettingsOf(menu, settings, log).ScenesCaption, "Scenes");
}
