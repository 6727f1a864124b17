#include "game/rsctool/rsccheckcmd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/rsctool/rsctool.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

TEST(CheckCommand, ReportsEachProblemWithTextIndexAndLine) {
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap(&disk);
  std::vector<RSC_ENTRY_BYTES_TYPE> source = {{1, "\xFDWelcome %pc\xFE"},
                                              {2, "Gold: %d\xFE"},
                                              {2, "second\xFE"},
                                              {3, "only here\xFE"},
                                              {9, ""}};
  std::vector<RSC_ENTRY_BYTES_TYPE> translated = {
      {1, "Willkommen %pc\xFE"},
      {2, "Gold: %d\xFE"},
      {2, "zweite Zeile, viel zu lang\xFE"},
      {4, "new\xFE"},
      {9, ""}};
  disk.put_file("arena2/text.rsc", make_rsc_bytes(translated));
  disk.put_file("orig.rsc", make_rsc_bytes(source));
  RSCTOOL_RUN_TYPE ran =
      run_rsctool({"check", "--source", "orig.rsc", "--width=20"});
  EXPECT_EQ(1, ran.status) << ran.err;
  EXPECT_EQ(
      "1:1: code {centre}: 1 in the source, 0 here\n"
      "2#2:1: 26 characters, more than 20\n"
      "1 text without a source text checked alone\n"
      "2 problems in 2 of 4 texts\n",
      ran.out);

  // The template's msgids serve as the source as well.
  ASSERT_EQ(
      0,
      run_rsctool({"--file", "orig.rsc", "po", "export", "game.pot"}).status);
  RSCTOOL_RUN_TYPE from_po = run_rsctool({"check", "--source", "game.pot"});
  EXPECT_EQ(1, from_po.status);
  EXPECT_EQ(0u, from_po.out.find("1:1: code {centre}: 1 in the source, 0 "
                                 "here\n"))
      << from_po.out;

  // A template as large as the largest files give, read in parts, serves
  // as well: it names the first text's source only once.
  std::string pot = disk.bytes("game.pot");
  for (int i = 0; pot.size() < (size_t{17} << 20); ++i) {
    pot += "#~ msgctxt \"" + std::to_string(i) + "\"\n#~ msgid \"" +
           std::string(4000, 'x') + "\"\n#~ msgstr \"\"\n\n";
  }
  disk.put_file("large.pot", pot);
  RSCTOOL_RUN_TYPE large = run_rsctool({"check", "--source", "large.pot"});
  EXPECT_EQ(from_po.out, large.out) << large.err;

  RSCTOOL_RUN_TYPE sound = run_rsctool({"check", "--lines", "1"});
  EXPECT_EQ(0, sound.status);
  EXPECT_EQ("4 texts checked: no problems\n", sound.out);

  struct {
    std::vector<std::string> args;
    const char* says;
  } usage[] = {
      {{"check"}, "check needs --source, --width or --lines"},
      {{"check", "--width", "0"}, "--width takes a number from 1 to 9999"},
      {{"check", "--lines", "x"}, "--lines takes a number from 1 to 9999"},
      {{"check", "--width", "5", "--placeholder", "(("}, "--placeholder:"},
  };
  for (const auto& c : usage) {
    RSCTOOL_RUN_TYPE refused = run_rsctool(c.args);
    EXPECT_EQ(2, refused.status) << c.says;
    EXPECT_NE(std::string::npos, refused.err.find(c.says)) << refused.err;
  }
}

}  // namespace
