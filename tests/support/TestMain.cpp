// main() of a test program with generated clips: "--make-clips" makes them all (the setup
// step of the program's ctest fixture); anything else runs the tests.

#include "support/GeneratedClips.h"

#include <gtest/gtest.h>

#include <cstring>

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--make-clips") == 0)
    return testclips::makeAllClips() ? 0 : 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
