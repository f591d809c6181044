/*
 * Tests two pieces of logging and one of assertion. FormatLogText expands printf-style specifiers
 * from a TLogArgs list, and gives back the format string untouched when expansion fails.
 * TLoggingObject forwards each Log or LogFmt call to its OnLog hook as sender, severity, format
 * and arguments. VID_ASSERT throws EAssertionFailure naming the source file and line.
 */
#include "base/Assert.h"
#include "base/LoggingObject.h"

#include <gtest/gtest.h>

TEST(FormatLogText, FormatsTheSpecifiersItKnows) {
  struct Case {
    const char *fmt;
    TLogArgs args;
    const char *expected;
  } cases[] = {
      {"plain", {}, "plain"},
      {"100%% done", {}, "100% done"},
      {"file \"%s\"", MakeLogArgs("a.avi"), "file \"a.avi\""},
      {"%d frames", MakeLogArgs(-12), "-12 frames"},
      {"0x%.8x", MakeLogArgs(0xBEEFu), "0x0000beef"},
      {"%x", MakeLogArgs(-1), "ffffffff"},
      {"%1.4f s", MakeLogArgs(2.5), "2.5000 s"},
      {"%0.3f", MakeLogArgs(1.0 / 3), "0.333"},
      {"%5d|%-5d|", MakeLogArgs(42, 7), "   42|7    |"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FormatLogText(c.fmt, c.args), c.expected) << c.fmt;
}

// Each of these fails: a lone %, too few arguments, an unknown specifier, or an argument whose
// type does not match its specifier. The result is the format string itself, not partly expanded
// text.
TEST(FormatLogText, AFormatThatFailsIsReturnedUnchanged) {
  const char *bad[] = {"50% done", "%s and %s", "%q", "%d trailing %"};
  for (const char *f : bad)
    EXPECT_EQ(FormatLogText(f, MakeLogArgs("x")), f) << f;
  EXPECT_EQ(FormatLogText("%d", MakeLogArgs("text")), "%d");
  EXPECT_EQ(FormatLogText("%s", MakeLogArgs(3)), "%s");
}

TEST(TLoggingObject, PassesSenderSeverityFormatAndArguments) {
  TLoggingObject obj;
  // With OnLog unset, Log must do nothing and must not throw.
  obj.Log(EVT_INFO, "nobody listens"); // no hook: nothing happens
  std::vector<std::string> seen;
  obj.OnLog = [&](const void *sender, TSeverity sev, const std::string &fmt, const TLogArgs &args) {
    EXPECT_EQ(sender, &obj);
    seen.push_back(std::string(SeverityName(sev)) + ":" + FormatLogText(fmt, args));
  };
  // The hook receives the format and arguments unexpanded. Expanding them is left to the hook.
  obj.LogFmt(EVT_WARNING, "%d%% of %s", 50, "disc");
  // Log here passes no arguments, so the lone % fails to format and the text comes back as given.
  // The "%%" on the next line still becomes a single %. EVT_DEBUG is named "misc".
  obj.Log(EVT_ERROR, "lone % sign");
  obj.Log(EVT_DEBUG, "100%%");
  EXPECT_EQ(seen, (std::vector<std::string>{"warning:50% of disc", "error:lone % sign", "misc:100%"}));
}

TEST(Assertion, NamesFileAndLine) {
  try {
    // The condition is false, so the macro must throw. Its message carries the file's base name
    // and the line.
    VID_ASSERT(1 + 1 == 3);
    FAIL() << "no exception";
  } catch (const EAssertionFailure &e) {
    EXPECT_NE(std::string(e.what()).find("Assertion failure (LoggingObject_test.cpp, line"), std::string::npos)
        << e.what();
  }
}
