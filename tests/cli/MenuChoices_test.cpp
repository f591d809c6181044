/*
 * Checks how menu options on a build command line are laid over a project's saved menu:
 * parseBuildArguments turns arguments into a BuildRequest, and applyMenuChoices copies into a
 * TMenuStorage only what that request names. Each run starts from an Assign copy of one project,
 * so the same saved values serve as the baseline.
 */
#include "cli/Build.h"
#include "cli/CommandLine.h"

#include "model/Project.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace cli;

namespace {

// Parses a full argument list; a failed parse is recorded as a test failure showing the parser's
// error, and a default BuildRequest is returned so the test can go on.
BuildRequest request(const std::vector<std::string> &args) {
  auto r = parseBuildArguments(args);
  EXPECT_TRUE(r.request) << r.error;
  return r.request.value_or(BuildRequest{});
}

} // namespace

// The menu options given replace the project's choices; the others keep the project's (a
// saved project built again without options keeps its menu).
TEST(MenuChoices, GivenOptionsOverrideTheProjectOthersStay) {
  TMenuStorage project;
  project.setPresent(false);
  project.loop_playback = false;
  project.title = "Saved title";
  project.Title_Font.Name = "Saved Family";
  project.Title_Font.Size = 31;
  project.Items_Font.Size = 17;
  project.menu_aspect = TMenuStorage::ma_forcewide;

  TMenuStorage untouched;
  untouched.Assign(project);
  applyMenuChoices(untouched, request({"a.avi"}));
  EXPECT_FALSE(untouched.present());
  EXPECT_FALSE(untouched.loop_playback);
  EXPECT_EQ(untouched.title, "Saved title");
  EXPECT_EQ(untouched.Title_Font.Size, 31);
  EXPECT_EQ(untouched.menu_aspect, TMenuStorage::ma_forcewide);

  TMenuStorage menu;
  menu.Assign(project);
  // An empty --menu-title still counts as given and clears the saved title, and a relative
  // background path is made absolute against the current folder.
  applyMenuChoices(menu, request({"a.avi", "--menu", "--menu-title", "", "--menu-background", "pics/b.png",
                                  "--entries-per-page", "9", "--title-font", "DejaVu Serif",
                                  "--item-font", "Liberation Sans,22", "--no-auto-play", "--no-sequential",
                                  "--loop", "--menu-aspect", "auto", "--chapter-menus"}));
  EXPECT_TRUE(menu.present());
  EXPECT_EQ(menu.title, "");
  EXPECT_EQ(menu.background, QDir::current().absoluteFilePath("pics/b.png"));
  EXPECT_EQ(menu.entries_per_pages(), 9);
  EXPECT_EQ(menu.Title_Font.Name, "DejaVu Serif");
  EXPECT_EQ(menu.Title_Font.Size, 31); // a family alone keeps the size
  EXPECT_EQ(menu.Items_Font.Name, "Liberation Sans");
  EXPECT_EQ(menu.Items_Font.Size, 22);
  EXPECT_TRUE(menu.Items_Font.Style.fsBold); // the style is the project's
  EXPECT_FALSE(menu.auto_play);
  EXPECT_FALSE(menu.sequential_play);
  EXPECT_TRUE(menu.loop_playback);
  EXPECT_EQ(menu.menu_aspect, TMenuStorage::ma_automatic);
  EXPECT_TRUE(menu.chapter_menus);

  // With only an empty --menu-background given, the empty value clears the background instead of
  // being taken as absent.
  applyMenuChoices(menu, request({"a.avi", "--menu-background", ""}));
  EXPECT_EQ(menu.background, "");
}
