#include "platform/pexec.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "platform/psystem.h"
#include "testsupport/pchild.h"
#include "testsupport/testsupport.h"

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

// The opener is the one found on PATH, given the file's name as its one
// argument with no shell between, so a quote or a space reaches it as it
// is; the call returns without waiting for it. None on PATH is an error.
TEST(OpenInBrowser, StartsTheOpenerOnPathWithTheNameAlone) {
  TEMP_DIR_TYPE dir;
  std::string here = std::filesystem::current_path().string();
  std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  write_host_file("bin/xdg-open",
                  "#!/bin/sh\n"
                  "printf '%s|' \"$#\" \"$@\" > \"$0.tmp\"\n"
                  "/bin/mv \"$0.tmp\" \"$0.args\"\n");
  std::filesystem::permissions("bin/xdg-open",
                               std::filesystem::perms::owner_all);
  setenv("PATH", (here + "/none:" + here + "/bin").c_str(), 1);
  EXPECT_EQ(0, pexec_open_in_browser("it's a page.html"));
  for (int tries = 0;
       tries < 1000 && !std::filesystem::exists("bin/xdg-open.args"); ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ("1|it's a page.html|", read_host_file("bin/xdg-open.args"));

  setenv("PATH", (here + "/none").c_str(), 1);
  EXPECT_EQ(-1, pexec_open_in_browser("page.html"));
  EXPECT_EQ(ENOENT, psys_errno());
  setenv("PATH", saved_path.c_str(), 1);
}

// The browser is tried only with a display to open on, and the file handed
// to it is written where TMPDIR says, /tmp when it says nothing.
TEST(OpenInBrowser, DesktopAndFolderFollowTheEnvironment) {
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  };
  const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "TMPDIR"};
  std::optional<std::string> kept[] = {saved(names[0]), saved(names[1]),
                                       saved(names[2])};
  for (const char* name : names) unsetenv(name);
  EXPECT_FALSE(pexec_has_desktop());
  EXPECT_EQ("/tmp", pexec_browser_file_dir());
  setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  EXPECT_TRUE(pexec_has_desktop());
  unsetenv("WAYLAND_DISPLAY");
  setenv("DISPLAY", ":0", 1);
  EXPECT_TRUE(pexec_has_desktop());
  setenv("TMPDIR", "", 1);
  EXPECT_EQ("/tmp", pexec_browser_file_dir());
  setenv("TMPDIR", "/var/own tmp", 1);
  EXPECT_EQ("/var/own tmp", pexec_browser_file_dir());
  for (size_t n = 0; n < 3; ++n) {
    if (kept[n]) {
      setenv(names[n], kept[n]->c_str(), 1);
    } else {
      unsetenv(names[n]);
    }
  }
}

}  // namespace
