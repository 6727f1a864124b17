/*
 * Checks unified_line_diff by whole expected diffs for small texts and by search for a few telling
 * pieces in coloured or very long ones. The calls run through the splitting into lines, the edit
 * script, the grouping into hunks and the escaping together, so a failure here may come from any
 * of these steps. The tests share no state and can run in any order.
 */
#include "game/rsclib/rsclinediff.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(UnifiedLineDiff, ShowsEachChangeInAHunkWithItsContext) {
  // In "two hunks" the seven kept lines c to i part the changes; six would still have joined them.
  // Each hunk takes three lines of context, so f appears in neither. An empty side, as in "from
  // nothing", counts from 0 and not from 1, which gives "-0,0".
  struct {
    const char* label;
    std::string old_text;
    std::string new_text;
    std::string diff;
  } cases[] = {
      {"equal", "a\nb", "a\nb", ""},
      {"two hunks", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj",
       "a\nB\nc\nd\ne\nf\ng\nh\ni\nJ\nk",
       "--- old\n+++ new\n"
       "@@ -1,5 +1,5 @@\n a\n-b\n+B\n c\n d\n e\n"
       "@@ -7,4 +7,5 @@\n g\n h\n i\n-j\n+J\n+k\n"},
      {"near changes share a hunk", "a\nb\nc\nd\ne", "A\nb\nc\nd\nE",
       "--- old\n+++ new\n@@ -1,5 +1,5 @@\n-a\n+A\n b\n c\n d\n-e\n+E\n"},
      {"from nothing", "", "x\ny",
       "--- old\n+++ new\n@@ -0,0 +1,2 @@\n+x\n+y\n"},
      {"to nothing", "x", "", "--- old\n+++ new\n@@ -1,1 +0,0 @@\n-x\n"},
      {"a line inserted", "a\nc", "a\nb\nc",
       "--- old\n+++ new\n@@ -1,2 +1,3 @@\n a\n+b\n c\n"},
      {"lines both sides hold, among lines only one side has",
       "a\n\nb\nx\n\nc\n\nd", "A\n\nB\n\nx\nC\n\nd",
       "--- old\n+++ new\n@@ -1,8 +1,8 @@\n"
       "-a\n+A\n \n-b\n-x\n+B\n \n-c\n+x\n+C\n \n d\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.diff,
              unified_line_diff(c.old_text, c.new_text, "old", "new", false))
        << c.label;
  }
}

// The texts and labels come from files: a byte that would drive the
// terminal is shown escaped on every kind of line, and only the colours
// are sent as they are.
TEST(UnifiedLineDiff, ShowsTheBytesOfTextsAndLabelsEscaped) {
  std::string diff = unified_line_diff(
      "kept\x07\nold\x1B[2J\nsame\r", "kept\x07\nnew\x08\xFF\nsame\r",
      "text.rsc \x1B]0;x", "out/\xC2\x9B.txt", true);
  // The label lines are painted with an empty colour code, so they still end in the reset; kept
  // lines bypass the painting and carry none.
  EXPECT_EQ(
      "--- text.rsc \\x1B]0;x\033[0m\n+++ out/\\xC2\\x9B.txt\033[0m\n"
      "\033[36m@@ -1,3 +1,3 @@\033[0m\n kept\\x07\n"
      "\033[31m-old\\x1B[2J\033[0m\n\033[32m+new\\x08\\xFF\033[0m\n"
      " same\\x0D\n",
      diff);
}

TEST(UnifiedLineDiff, PaintsOnlyTheChangedLinesAndHeads) {
  std::string diff = unified_line_diff("a\nb", "a\nc", "old", "new", true);
  EXPECT_NE(std::string::npos, diff.find("\033[31m-b\033[0m\n")) << diff;
  EXPECT_NE(std::string::npos, diff.find("\033[32m+c\033[0m\n")) << diff;
  EXPECT_NE(std::string::npos, diff.find("\033[36m@@ -1,2 +1,2 @@\033[0m\n"));
  EXPECT_NE(std::string::npos, diff.find("\n a\n")) << diff;
}

TEST(UnifiedLineDiff, VeryLongTextsStillGiveEveryLine) {
  std::string old_text;
  std::string new_text;
  // The prefixes o and n keep the two sides from sharing any of these lines, so the differing
  // middle is removed whole and then added whole without a table.
  for (int i = 0; i < 3000; ++i) {
    old_text += "o" + std::to_string(i) + "\n";
    new_text += "n" + std::to_string(i) + "\n";
  }
  std::string diff = unified_line_diff("same\n" + old_text, "same\n" + new_text,
                                       "old", "new", false);
  // The count 3001 is the shared first line plus the 3000 changed ones, all in one hunk.
  EXPECT_EQ(0u,
            diff.find("--- old\n+++ new\n@@ -1,3001 +1,3001 @@\n same\n-o0\n"))
      << diff.substr(0, 80);
  EXPECT_NE(std::string::npos, diff.find("\n+n2999\n"));
}

}  // namespace
