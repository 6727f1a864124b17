/*
 * Checks the printf parser on one text that packs several conversion shapes together, then the
 * yes-or-no c-format verdict on a table of short texts.
 */
#include "game/rsclib/rscprintf.h"

#include <gtest/gtest.h>

namespace {

TEST(ParsePrintf, TakesTheWholeConversionAndItsArgument) {
  PRINTF_TEXT_TYPE parsed = parse_printf("%-12s|%5.2f %3$*2$d %% %'ld 5%");
  // An assertion that stops the test, since the loop and the star check below index conversions up
  // to 4.
  ASSERT_EQ(5u, parsed.conversions.size());
  struct {
    const char* form;
    size_t offset;
    int32_t argument;
  } wanted[] = {{"%-12s", 0, 1},
                {"%5.2f", 6, 2},
                {"%*d", 12, 3},
                {"%%", 20, 0},
                {"%'ld", 23, 3}};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(wanted[i].form, parsed.conversions[i].form) << i;
    EXPECT_EQ(wanted[i].offset, parsed.conversions[i].offset) << i;
    // The numbered conversion does not advance the count: "%'ld" follows two unnumbered ones, so
    // it takes argument 3, not 4.
    EXPECT_EQ(wanted[i].argument, parsed.conversions[i].argument) << i;
  }
  EXPECT_EQ(std::vector<int32_t>{2}, parsed.conversions[2].star_arguments);
  EXPECT_EQ(std::vector<size_t>{29}, parsed.stray_percents);
  EXPECT_EQ(12u, parsed.mixed_at) << "numbered after unnumbered";
}

// A star counts in the mixing rule too: "%1$*2$d" passes, while "%1$*d" fails for its unnumbered
// width. "%pc" passes because "%p" is already complete and the "c" is plain text.
TEST(PrintfText, FlagsOnlyWhatGettextReadsAsMeant) {
  struct {
    const char* text;
    bool printf_text;
  } cases[] = {
      {"%s hits %s for %d", true},
      {"%d%% done", true},
      {"%1$s and %2$d", true},
      {"%*d", true},
      {"%pc arrives", true},
      {"no conversion", false},
      {"only %% here", false},
      {"100% sure", false},    // "% s": the space flag
      {"50% of %d", false},    // "% o" again
      {"%d and 20%", false},   // a "%" that begins none
      {"%1$s and %s", false},  // mixed
      {"%2$s alone", false},   // argument 1 skipped
      {"%{tab}d", false},      // a token inside
      {"%<PRIu64>", false},    // no C conversion
      {"%1$*2$d", true},
      {"%1$*d", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.printf_text, is_printf_text(c.text)) << c.text;
  }
}

}  // namespace
