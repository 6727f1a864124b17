#include "game/rsctool/rscfindcmd.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/rsctool/rsctool.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

class RsctoolFind : public ::testing::Test {
 protected:
  void SetUp() override {
    disk.put_file("arena2/text.rsc",
                  make_rsc_bytes({{10, "Where is the\xFCseal?\xFE"},
                                  {11,
                                   "No seal here, \x1B[2J\xFD"
                                   "seal\xFE"},
                                  {12, "The Seal of gr\x81n\xFE"},
                                  {99, ""}}));
  }
  void TearDown() override { close_log_file(); }

  RSCTOOL_RUN_TYPE run(std::vector<std::string> args) {
    return run_rsctool(std::move(args));
  }

  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
};

TEST_F(RsctoolFind, PrintsEveryPlaceWithTheMatchMarked) {
  RSCTOOL_RUN_TYPE found = run({"find", "the seal"});
  EXPECT_EQ(0, found.status) << found.err;
  EXPECT_EQ(
      "10:1:10: Where is the\n"
      "                  ^^^...\n"
      "1 match in 1 text\n",
      found.out);
  RSCTOOL_RUN_TYPE any_case = run({"find", "seal", "-i"});
  EXPECT_EQ(0, any_case.status) << any_case.err;
  EXPECT_EQ(
      "10:2:1: seal?\n"
      "        ^^^^\n"
      "11:1:4: No seal here, \\x1B[2J\n"
      "           ^^^^\n"
      "11:2:1: seal\n"
      "        ^^^^\n"
      "12:1:5: The Seal of gr\xC3\xBCn\n"
      "            ^^^^\n"
      "4 matches in 3 texts\n",
      any_case.out);
}

TEST_F(RsctoolFind, JsonGivesTheSamePlaces) {
  RSCTOOL_RUN_TYPE found = run({"find", "--json", "--regex", "gr.n|Where"});
  ASSERT_EQ(0, found.status) << found.err;
  nlohmann::json matches = nlohmann::json::parse(found.out, nullptr, false);
  ASSERT_TRUE(matches.is_array()) << found.out;
  ASSERT_EQ(2u, matches.size()) << found.out;
  EXPECT_EQ(0, matches[0]["position"]);
  EXPECT_EQ(10, matches[0]["text_index"]);
  EXPECT_EQ(1, matches[0]["column"]);
  EXPECT_EQ(5, matches[0]["length"]);
  EXPECT_EQ(12, matches[1]["text_index"]);
  EXPECT_EQ(13, matches[1]["column"]);
  EXPECT_EQ(4, matches[1]["length"]);
  EXPECT_EQ("The Seal of gr\xC3\xBCn", matches[1]["line_text"]);
  EXPECT_FALSE(matches[1]["continues"]);
}

TEST_F(RsctoolFind, StatusTellsFoundNothingAndRefusedPhrase) {
  RSCTOOL_RUN_TYPE none = run({"find", "dragon"});
  EXPECT_EQ(1, none.status);
  EXPECT_EQ("0 matches in 0 texts\n", none.out);
  RSCTOOL_RUN_TYPE bad = run({"find", "--regex", "a("});
  EXPECT_EQ(2, bad.status);
  EXPECT_NE(std::string::npos, bad.err.find("does not parse")) << bad.err;
  RSCTOOL_RUN_TYPE missing = run({"find"});
  EXPECT_EQ(2, missing.status);
  EXPECT_NE(std::string::npos, missing.err.find("find needs a phrase"))
      << missing.err;
  disk.put_file("arena2/text.rsc", "\x08\x00");
  RSCTOOL_RUN_TYPE damaged = run({"find", "seal"});
  EXPECT_EQ(1, damaged.status);
  EXPECT_FALSE(damaged.err.empty());
}

}  // namespace
