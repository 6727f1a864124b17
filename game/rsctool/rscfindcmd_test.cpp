/*
 * Runs the tool's command line against files on a fake disk and checks exit status, output and
 * error text, mostly of find. The RsctoolFind tests start from a small resource file that the
 * fixture writes before each of them, and some put another in its place. The PatternBudget tests
 * build their own disks and also run check and replace, since the limits on patterns hold for
 * those commands too.
 */
#include "game/rsctool/rscfindcmd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "COMMON/fileutil.h"
#include "game/rsctool/rsctool.h"
#include "platform/psystem.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

class RsctoolFind : public ::testing::Test {
 protected:
  void SetUp() override {
    // In the texts \xFC and \xFD each come out as a line break, \xFE closes a text and \x81 comes
    // out as ü; index 99 with no bytes is the end marker.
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

  // Declared before swap, which is given its address, and so destroyed after it.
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
  // Text 11 has a match on each of its two lines, hence 4 in 3 texts. Its escape byte is printed
  // as the characters \x1B, so it cannot drive the terminal.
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
  RSCTOOL_RUN_TYPE found = run({"find", "--json", "--regex", "gr.n|Where|o"});
  ASSERT_EQ(0, found.status) << found.err;
  // Parsed without exceptions: bad JSON gives a discarded value, which fails the next check and
  // prints the output.
  nlohmann::json lines = nlohmann::json::parse(found.out, nullptr, false);
  ASSERT_TRUE(lines.is_array()) << found.out;
  ASSERT_EQ(3u, lines.size()) << found.out;
  EXPECT_EQ(0, lines[0]["position"]);
  EXPECT_EQ(10, lines[0]["text_index"]);
  ASSERT_EQ(1u, lines[0]["matches"].size());
  EXPECT_EQ(1, lines[0]["matches"][0]["column"]);
  EXPECT_EQ(5, lines[0]["matches"][0]["length"]);
  EXPECT_EQ(11, lines[1]["text_index"]);
  EXPECT_EQ(1u, lines[1]["matches"].size());
  EXPECT_EQ(12, lines[2]["text_index"]);
  EXPECT_EQ("The Seal of gr\xC3\xBCn", lines[2]["line_text"]);
  ASSERT_EQ(2u, lines[2]["matches"].size());
  EXPECT_EQ(10, lines[2]["matches"][0]["column"]);
  EXPECT_EQ(13, lines[2]["matches"][1]["column"]);
  // Lengths count characters: gr\xC3\xBCn is 5 bytes but 4 characters.
  EXPECT_EQ(4, lines[2]["matches"][1]["length"]);
  EXPECT_FALSE(lines[2]["matches"][1]["continues"]);
  RSCTOOL_RUN_TYPE none = run({"find", "--json", "dragon"});
  EXPECT_EQ(1, none.status);
  EXPECT_EQ(nlohmann::json::array(), nlohmann::json::parse(none.out));
}

// A line full of matches is printed once with a caret under each, in
// output that grows with the text: one line and its carets for the whole
// 64 KiB, in the JSON one element holding every match.
TEST_F(RsctoolFind, ALineOfManyMatchesIsPrintedOnce) {
  std::string abab;
  for (int i = 0; i < 32 * 1024; ++i) abab += "ab";
  // The literal of text 3 is split after \x01 because the hex escape would otherwise take in the a
  // and b that follow.
  disk.put_file("arena2/text.rsc", make_rsc_bytes({{1, "x ab, ab\xFE"},
                                                   {2, abab + "\xFE"},
                                                   {3,
                                                    "ab\x01"
                                                    "ab\xFE"},
                                                   {99, ""}}));
  RSCTOOL_RUN_TYPE found = run({"find", "ab"});
  ASSERT_EQ(0, found.status) << found.err;
  std::string two = "1:1:3: x ab, ab\n         ^^  ^^\n";
  // The control byte is shown as four characters, so four spaces part the two pairs of carets.
  std::string control = "3:1:1: ab\\x01ab\n       ^^    ^^\n";
  std::string carets;
  for (int i = 0; i < 32 * 1024; ++i) carets += "^^";
  std::string expected = two + "2:1:1: " + abab + "\n       " + carets + "\n" +
                         control + "32772 matches in 3 texts\n";
  // Compared as a bool, so that a failure prints the size and the first 200 bytes instead of two
  // strings of over 128 KiB.
  EXPECT_TRUE(expected == found.out)
      << found.out.size() << " bytes: " << found.out.substr(0, 200);
  RSCTOOL_RUN_TYPE json = run({"find", "--json", "ab"});
  ASSERT_EQ(0, json.status) << json.err;
  // Allows 60 bytes for each match; repeating the line for each would take 32768 times 64 KiB, or
  // 2 GiB.
  EXPECT_LT(json.out.size(), abab.size() + 32 * 1024 * 60) << "linear";
  nlohmann::json lines = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_TRUE(lines.is_array());
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(abab, lines[1]["line_text"]);
  ASSERT_EQ(32u * 1024, lines[1]["matches"].size());
  EXPECT_EQ(65535, lines[1]["matches"].back()["column"]);
}

TEST_F(RsctoolFind, StatusTellsFoundNothingAndRefusedPhrase) {
  RSCTOOL_RUN_TYPE none = run({"find", "dragon"});
  // Status 1 means a full search without a match; 2, below, means that no answer could be given.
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
  EXPECT_EQ(2, damaged.status) << "a file it cannot read is no answer";
  EXPECT_FALSE(damaged.err.empty());
}

// A pattern that would outgrow the budget, whose run would take minutes on
// a file of a few megabytes, is refused before the file is read, with
// status 2; one just inside it is answered.
TEST(PatternBudget, APatternOverItIsRefusedAtOnce) {
  std::string alternatives;
  for (int i = 0; i < 2000; ++i) {
    if (i > 0) alternatives += "|";
    // 7919 and 100000 share no factor, so the 2000 numbers all differ: 13 gives 102947 % 100000 =
    // 2947.
    alternatives += "%" + std::to_string(i * 7919 % 100000) + "x";
  }
  std::vector<RSC_ENTRY_BYTES_TYPE> texts;
  std::string words;
  while (words.size() < 2000) words += "the seal of %name z\xFC";
  // Each text is 100 lines of 20 bytes and its end byte, so the 1997 texts come to about 4 MB.
  for (int16_t i = 0; i < 1998 - 1; ++i) texts.push_back({i, words + "\xFE"});
  texts.push_back({30000, ""});
  FAKE_DISK_TYPE disk("arena2/text.rsc", make_rsc_bytes(texts));
  // The same texts as in the main file, so that the last check below has no difference to report
  // and returns 0.
  disk.put_file("orig.rsc", make_rsc_bytes(texts));
  OPS_SWAP_TYPE swap(&disk);
  struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"find", "--regex", "(?s).{1000}.{1000}z"},
       "the regular expression is too large: it compiles to"},
      {{"find", std::string(6000, 'q')}, "the phrase cannot be searched"},
      {{"check", "--source", "orig.rsc", "--placeholder", alternatives},
       "--placeholder: the pattern is too large: it compiles to"},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    RSCTOOL_RUN_TYPE ran = run_rsctool(c.args);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(2, ran.status) << c.args[2];
    EXPECT_NE(std::string::npos, ran.err.find(c.says)) << ran.err;
    EXPECT_EQ("", ran.out) << c.args[2];
    EXPECT_LT(took, std::chrono::seconds(2)) << c.args[2];
  }
  // (?s) lets the dot cross line breaks. The lines are 19 characters long, so without it nothing
  // would match and the status would be 1.
  RSCTOOL_RUN_TYPE inside = run_rsctool({"find", "--regex", "(?s).{300}z"});
  EXPECT_EQ(0, inside.status) << inside.err;
  RSCTOOL_RUN_TYPE checked = run_rsctool(
      {"check", "--source", "orig.rsc", "--placeholder", "%[a-z]+|%1|%2"});
  EXPECT_EQ(0, checked.status) << checked.err;
}

// A pattern inside the budget whose run still takes too long (its matcher's
// states outgrow their room) is stopped once its time is spent, with status
// 2, and a replace then changes nothing. Each reading of the clock here
// moves it on 0.4 s, so that every match seems slow.
TEST(PatternBudget, ARunPastItsTimeIsStopped) {
  std::vector<RSC_ENTRY_BYTES_TYPE> texts;
  for (int16_t i = 0; i < 40; ++i) texts.push_back({i, "the seal $name\xFE"});
  texts.push_back({30000, ""});
  std::string original = make_rsc_bytes(texts);
  FAKE_DISK_TYPE disk("arena2/text.rsc", original);
  disk.put_file("orig.rsc", original);
  OPS_SWAP_TYPE swap(&disk);
  // The destructor sets the step back to 0, so that later tests get an unstepped clock even when
  // this one leaves early.
  struct CLOCK_STEP_TYPE {
    CLOCK_STEP_TYPE() { set_psys_elapsed_step(400000); }
    ~CLOCK_STEP_TYPE() { set_psys_elapsed_step(0); }
  } slow;
  struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"find", "--regex", "s[a-z]+"}, "the search was stopped: matching took"},
      {{"find", "--json", "seal"}, "the search was stopped: matching took"},
      {{"replace", "seal", "ring", "--yes"},
       "the replace was stopped: matching took"},
      {{"check", "--source", "orig.rsc", "--placeholder", "\\$[a-z]+"},
       "the check was stopped: matching took"},
  };
  for (const auto& c : cases) {
    RSCTOOL_RUN_TYPE ran = run_rsctool(c.args);
    EXPECT_EQ(2, ran.status) << c.args[0] << " " << ran.out;
    EXPECT_NE(std::string::npos, ran.err.find(c.says)) << ran.err;
    // A finished find would end in "40 matches in 40 texts"; the missing words show that the run
    // stopped part way.
    EXPECT_EQ(std::string::npos, ran.out.find(" in 40 texts")) << ran.out;
    // Holds for the replace too, though --yes lets it write without asking.
    EXPECT_EQ(original, disk.bytes("arena2/text.rsc")) << c.args[0];
  }
  // A stopped JSON search still closes its array, so that the lines printed before the stop can be
  // parsed.
  RSCTOOL_RUN_TYPE json = run_rsctool({"find", "--json", "seal"});
  EXPECT_EQ("]\n", json.out.substr(json.out.size() - 2)) << json.out;
}

}  // namespace
