/*
 * Tests DefaultVolumeName, which names a disc after the folder that holds VIDEO_TS, and
 * IsoVolumeIdentifier, which turns a name into an ISO volume identifier.
 */
#include "burning/VolumeName.h"

#include <gtest/gtest.h>

TEST(VolumeName, DefaultNameIsTheDiscFolder) {
  const struct {
    // Either separator works and a trailing one is ignored. A last component named VIDEO_TS is
    // skipped, a root gives an empty name, and names are cut to at most 32 bytes.
    const char *folder, *name;
  } cases[] = {
      {"/discs/Holiday/VIDEO_TS", "Holiday"},
      {"/discs/Holiday/VIDEO_TS/", "Holiday"},
      {"D:\\Movies\\Holiday\\VIDEO_TS", "Holiday"},
      {"/discs/Holiday", "Holiday"},
      {"/discs/VIDEO_TS/VIDEO_TS", "discs"},
      {"/VIDEO_TS", ""},
      {"D:\\", ""},
      {"/discs/A name longer than thirty-two characters", "A name longer than thirty-two ch"},
      // 31 ASCII bytes and a two-byte letter: the letter does not fit and is not split.
      {"/discs/0123456789012345678901234567890\xC3\xA9", "0123456789012345678901234567890"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(DefaultVolumeName(c.folder), c.name) << c.folder;
}

TEST(VolumeName, IsoIdentifierHoldsOnlyIsoCharacters) {
  const struct {
    // Letters are upper-cased, and any other character, counting each accented letter as one,
    // becomes an underscore. An empty name gives DVD_VIDEO, and the result holds at most 32
    // characters.
    const char *name, *id;
  } cases[] = {
      {"Holiday", "HOLIDAY"},
      {"Summer 2026 - Italy", "SUMMER_2026___ITALY"},
      {"Caf\xC3\xA9 cr\xC3\xA8me", "CAF__CR_ME"},
      {"", "DVD_VIDEO"},
      {"abcdefghijklmnopqrstuvwxyz0123456789", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(IsoVolumeIdentifier(c.name), c.id) << c.name;
}
