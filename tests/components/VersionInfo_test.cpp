#include "components/VersionInfo.h"

#include <gtest/gtest.h>

TEST(VersionInfo, ComparesNumberByNumber) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"2.1.0.12", "2.1.0.11", 1},
      {"2.1.0.11", "2.1.0.12", -1},
      {"2.1", "2.1.0.0", 0},                   // missing numbers count as 0
      {"2.10", "2.9", 1},                      // numbers, not text
      {"2-1_0x5", "2.1.0.5", 0},               // any other character separates
      {"v2.1", "2.1", 0},                      // leading text is only a separator
      {"2. 1 .0", "2.1.0", 0},                 // blanks around a number are ignored
      {"1.2 3", "1.0", 0},                     // ... inside one it is unreadable: 0
      {"1.99999999999999999999999", "1.0", 0}, // too large to read: 0
      {"", "0.0", 0},
      {"3", "2.99.99", 1},
  };
  for (const Case &c : cases) {
    const int r = CompareVersions(QString::fromLatin1(c.a), QString::fromLatin1(c.b));
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(VersionInfo, PackedVersions) {
  EXPECT_EQ(PackedVersionText(0x20100C0D), "32.16.3.13");
  EXPECT_EQ(PackVersion(32, 16, 3, 13), 0x20100C0Du);
  EXPECT_EQ(PackVersionText("2.1.0.0"), PackVersion(2, 1, 0, 0));
  EXPECT_EQ(PackedVersionText(PackVersionText("255.255.63.1023")), "255.255.63.1023");
  EXPECT_EQ(ProgramVersion(), "2.1.0.0");
}
