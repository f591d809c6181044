/*
 * Tests the command-line parsing for burning: the --burn switch of the build command, and the
 * separate burn command with its options, refusals and help flag.
 */
#include "cli/Burn.h"
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

using namespace cli;

TEST(BurnArguments, BuildBurnTakesAWriterOnlyWhenOneIsNamed) {
  // A writer comes either from --burn=VALUE or from the word after --burn; /dev/sr1 and stdio:
  // addresses are taken as the writer, while a.avi stays an input. An empty --burn= is refused.
  const struct {
    std::vector<std::string> args;
    std::string device;
    std::vector<std::string> inputs;
  } cases[] = {
      {{"--burn", "a.avi"}, "", {"a.avi"}},
      {{"a.avi", "--burn"}, "", {"a.avi"}},
      {{"--burn=stdio:/tmp/d.iso", "a.avi"}, "stdio:/tmp/d.iso", {"a.avi"}},
      {{"--burn", "/dev/sr1", "a.avi"}, "/dev/sr1", {"a.avi"}},
      {{"--burn", "stdio:d.iso", "a.avi", "b.avi"}, "stdio:d.iso", {"a.avi", "b.avi"}},
  };
  for (const auto &c : cases) {
    const ParseResult r = parseBuildArguments(c.args);
    ASSERT_TRUE(r.request) << r.error;
    EXPECT_TRUE(r.request->burn);
    EXPECT_EQ(r.request->burnDevice, c.device);
    ASSERT_EQ(r.request->inputs.size(), c.inputs.size());
    for (size_t i = 0; i < c.inputs.size(); ++i)
      EXPECT_EQ(r.request->inputs[i].path, c.inputs[i]);
  }
  EXPECT_FALSE(parseBuildArguments({"--burn=", "a.avi"}).request);
}

TEST(BurnArguments, BurnCommand) {
  std::string error;
  bool help = false;
  // Every option is given at once, in both spellings of a valued option, and the result must
  // equal, field by field, the request built below.
  auto r = parseBurnArguments({"disc", "--device", "stdio:x.iso", "--speed=8x", "--volume", "Holiday", "--no-eject",
                               "--dummy", "--delete-after-burn"},
                              error, help);
  ASSERT_TRUE(r) << error;
  BurnRequest expected;
  expected.folder = "disc";
  expected.device = "stdio:x.iso";
  expected.speed = "8x";
  expected.volume = "Holiday";
  expected.noEject = expected.dummy = expected.deleteAfterBurn = true;
  EXPECT_EQ(*r, expected);

  // --list-devices is accepted without a folder.
  r = parseBurnArguments({"--list-devices"}, error, help);
  ASSERT_TRUE(r) << error;
  EXPECT_TRUE(r->listDevices);

  const struct {
    std::vector<std::string> args;
    const char *error;
  } refused[] = {
      {{}, "burn needs the disc folder DIR"},
      {{"a", "b"}, "burn takes one folder"},
      {{"a", "--device"}, "--device needs a value"},
      {{"a", "--device="}, "--device needs a writer"},
      {{"a", "--fast"}, "unknown burn option \"--fast\""},
      {{"a", "--dummy=yes"}, "unknown burn option \"--dummy=yes\""},
  };
  for (const auto &c : refused) {
    // error is cleared so that a message left from a previous case cannot match the fragment.
    error.clear();
    EXPECT_FALSE(parseBurnArguments(c.args, error, help));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  // -h gives no request but sets help.
  EXPECT_FALSE(parseBurnArguments({"a", "-h"}, error, help));
  EXPECT_TRUE(help);
}
