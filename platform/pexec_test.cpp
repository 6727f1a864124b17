#include "platform/pexec.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/psystem.h"
#include "testsupport/pchild.h"

namespace {

// The tests run from the build directory, where the programs are built
// beside them.
TEST(ExecBeside, RunsTheSiblingAndReturnsOnlyOnFailure) {
  CHILD_END_TYPE ran = run_in_child([] {
    char name[] = "rsctool";
    char version[] = "--version";
    char* argv[] = {name, version, nullptr};
    pexec_beside("rsctool", argv);
    return 99;
  });
  EXPECT_TRUE(ran.exited);
  EXPECT_EQ(0, ran.status);

  char name[] = "no-such-program";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(-1, pexec_beside("no-such-program", argv));
  EXPECT_EQ(ENOENT, psys_errno());
}

}  // namespace
