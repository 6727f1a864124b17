/*
 * Pins the results of the text checks word for word. Records are byte literals whose codes stand
 * as \x escapes; the problems found are joined into one string and compared with the expected
 * text, so wording, line numbers and order all count. A reworded message must be changed here too.
 * The checker object needs a successful prepare before its options and pattern take part in check,
 * while the printf comparison and the reading of PO entries are plain functions without state.
 */
#include "game/rsclib/rsccheck.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// One "LINE: message" row for each problem, in the order given, so no problems make an empty
// string. The offset is left out; the printf rows further down test it.
std::string describe(const std::vector<CHECK_PROBLEM_TYPE>& problems) {
  std::string out;
  for (const CHECK_PROBLEM_TYPE& problem : problems) {
    out += std::to_string(problem.line) + ": " + problem.message + "\n";
  }
  return out;
}

TEST(TextCheck, FindsLostCodesPlaceholdersAndOverlongLines) {
  CHECK_OPTIONS_TYPE options;
  options.width = 16;
  options.lines = 3;
  TEXT_CHECK_TYPE checker;
  std::string error;
  ASSERT_TRUE(checker.prepare(options, error)) << error;
  // Lines: "" (the centred break comes first), "Hello %pc", "you have
  // %dgold".
  const std::string source =
      "\xFD"
      "Hello %pc\xFCyou have %d\xFFgold\xFE";
  // A \x escape takes in every hex digit after it, so a literal must be split before a letter such
  // as the "f" or "d" that begins a word after \xFC.
  struct {
    const char* label;
    std::string text;
    const char* problems;
  } cases[] = {
      {"as the source", source, ""},
      {"codes moved, breaks changed",
       "\xFDGold\xFF: %pc\xFC"
       "f\x81r %d\xFE",
       ""},
      {"conversions swapped",
       "\xFD%d Gold\xFF\xFC"
       "f\x81r %pc\xFE",
       "2: placeholder %d (argument 1) is %p in the source\n"
       "3: placeholder %p (argument 2) is %d in the source\n"},
      {"a centred break lost",
       "Hallo %pc\xFC"
       "du hast %d\xFFGold\xFE",
       "1: code {centre}: 1 in the source, 0 here\n"},
      {"a variant twice", "\xFDHallo %pc\xFC%d\xFFGold\xFFSilber\xFE",
       "3: code {variant}: 1 in the source, 2 here\n"},
      {"a conversion changed", "\xFDHallo %name\xFC%d\xFFGold\xFE",
       "2: placeholder %n (argument 1) is %p in the source\n"},
      {"too wide and too long",
       "\xFDHallo %pc, sei gegr\x81\xE1t\xFC%d\xFC\xFFGold\xFC\xFE",
       "2: 22 characters, more than 16\n"
       "4: 5 lines, more than 3\n"},
  };
  for (const auto& c : cases) {
    // No entry limits are passed, so the options' width and lines hold and the source decides
    // whether printf rules apply.
    EXPECT_EQ(c.problems, describe(checker.check(c.text, &source))) << c.label;
  }
  EXPECT_EQ("", describe(checker.check("\xFF\xFE", nullptr)))
      << "without a source only the size counts";
  // A "%" of the game's own makes a source no printf format: its
  // placeholders are kept by the pattern, as many of each.
  const std::string own_codes = "%ra greets %pcn\xFE";
  EXPECT_EQ("1: placeholder %ra: 1 in the source, 0 here\n",
            describe(checker.check("%pcn gruesst\xFE", &own_codes)));

  // An unclosed group, which RE2 refuses. prepare has dropped the former pattern by then, so the
  // checker has none until the next prepare succeeds.
  options.placeholder = "(";
  EXPECT_FALSE(checker.prepare(options, error));
  EXPECT_NE(std::string::npos, error.find("--placeholder")) << error;
  options.placeholder = "\\{[a-z]+\\}";
  ASSERT_TRUE(checker.prepare(options, error));
  const std::string braced = "Hi {name}\xFE";
  // This message can come only from the pattern, so a source without a conversion must not count
  // as printf text.
  EXPECT_EQ("1: placeholder {name}: 1 in the source, 0 here\n",
            describe(checker.check("Hi\xFE", &braced)));
}

// Texts longer than a block of the comparison, alike at both ends, with
// codes there and in the part between that differs.
TEST(TextCheck, CountsTheCodesWhereLongTextsDiffer) {
  TEXT_CHECK_TYPE checker;
  std::string error;
  ASSERT_TRUE(checker.prepare(CHECK_OPTIONS_TYPE(), error)) << error;
  const std::string start = "\xFD" + std::string(150, 'a') + "\xFF";
  const std::string end = "\x01" + std::string(150, 'z') + "\xFE";
  // Only the differing middle is counted first: with the code moved, "one\xFF" against "\xFFone"
  // holds one variant each, and nothing is reported. Where the counts differ, the whole records
  // are walked for lines. In the text cut short, the common start uses up the shorter text, so the
  // common end must be held to 0 bytes or the two would overlap.
  const std::string source = start + "one\xFFtwo" + end;
  struct {
    const char* label;
    std::string text;
    const char* problems;
  } cases[] = {
      {"words changed between the codes", start + "uno\xFF" + "dos" + end, ""},
      {"the code moved", start + "\xFFonetwo" + end, ""},
      {"a variant for a centred break", start + "one\xFDtwo" + end,
       "2: code {centre}: 1 in the source, 2 here\n"
       "2: code {variant}: 2 in the source, 1 here\n"},
      {"an end code doubled at the end", source + "\xFE",
       "2: code {end}: 0 in the source, 1 here\n"},
      {"the text cut short", start + "\xFE",
       "1: code {01}: 1 in the source, 0 here\n"
       "2: code {variant}: 2 in the source, 1 here\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.problems, describe(checker.check(c.text, &source))) << c.label;
  }
}

}  // namespace

namespace {

// Each row: a source, a translation, and the problems as "LINE@OFFSET:
// message" (OFFSET "-" for none).
TEST(ComparePlaceholders, ReadsConversionsAsCsGrammarHasThem) {
  // Arguments are matched by number, not by place: in "%d ... %s ... %s" the second is %s on both
  // sides, so only 1 and 3 are reported. A "*" takes an argument before its conversion, so "%*d"
  // uses 1 and 2, and a plain "%d" leaves 2 missing. Mixed numbering ends the comparison at once,
  // hence its single problem.
  struct {
    const char* source;
    const char* text;
    const char* problems;
  } cases[] = {
      {"%s hits %s for %d", "%s trifft %s mit %d", ""},
      {"%s hits %s for %d", "%d ... %s ... %s",
       "1@0: placeholder %d (argument 1) is %s in the source\n"
       "1@14: placeholder %s (argument 3) is %d in the source\n"},
      {"%s hits %s for %d", "%3$d: %1$s trifft %2$s", ""},
      {"%1$s and %2$d", "%2$d und %1$s", ""},
      {"%1$s and %2$d", "%2$s und %1$s",
       "1@0: placeholder %s (argument 2) is %d in the source\n"},
      {"Day %02u of %3d", "Tag %2u von %3d",
       "1@4: placeholder %2u (argument 1) is %02u in the source\n"},
      {"%-12s|%5.2f", "%-12s|%5.2f", ""},
      {"%-12s|%5.2f", "%12s|%5.1f",
       "1@0: placeholder %12s (argument 1) is %-12s in the source\n"
       "1@5: placeholder %5.1f (argument 2) is %5.2f in the source\n"},
      {"%ld of %lu", "%d von %lu",
       "1@0: placeholder %d (argument 1) is %ld in the source\n"},
      {"%*d gold", "%*d Gold", ""},
      {"%*d gold", "%d Gold",
       "1@0: placeholder %d (argument 1) is a * of %*d in the source\n"
       "1@-: placeholder %*d (argument 2) of the source is missing\n"},
      {"%d%% done", "%d%% fertig", ""},
      {"%d%% done", "%d fertig",
       "1@-: placeholder %%: 1 in the source, 0 here\n"},
      {"%d done", "%d%% fertig",
       "1@2: placeholder %%: 0 in the source, 1 here\n"},
      {"%d done", "zu 100% %d",
       "1@6: \"%\" begins no conversion; write %% for a percent sign\n"},
      {"%d and %s", "%1$d und %s",
       "1@9: numbered and unnumbered conversions mixed, or an argument above "
       "99\n"},
      {"%d gold", "Gold",
       "1@-: placeholder %d (argument 1) of the source is "
       "missing\n"},
      {"%d gold", "%d Gold, %s",
       "1@9: placeholder %s takes argument 2, which the source has not\n"},
      {"%d\xFC%s", "%d\xFC%d",
       "2@3: placeholder %d (argument 2) is %s in the source\n"},
      // No printf text: prose with a percent sign is not compared.
      {"100% sure", "%s", ""},
      {"50% of %d", "%s", ""},
  };
  for (const auto& c : cases) {
    std::string out;
    for (const CHECK_PROBLEM_TYPE& problem :
         compare_placeholders(c.source, c.text)) {
      // A missing placeholder is at no byte, and its npos is written "-".
      out += std::to_string(problem.line) + "@" +
             (problem.offset == std::string::npos
                  ? std::string("-")
                  : std::to_string(problem.offset)) +
             ": " + problem.message + "\n";
    }
    EXPECT_EQ(c.problems, out) << c.source << " / " << c.text;
  }
}

// A comment without the "limit: " prefix is passed over, even if it speaks of lines. In the last
// row each limit fails for its own reason: an unknown unit, a leading zero, and a second part that
// cannot be read, which drops the good 40 columns with it.
TEST(PoEntryCheck, ReadsLimitsAndFormatFlags) {
  struct {
    std::vector<std::string> comments;
    std::vector<std::string> flags;
    int32_t width, lines;
    CHECK_PRINTF_TYPE rule;
  } cases[] = {
      {{"position 3, 10 bytes, 1 line", "limit: 40 columns, 6 lines"},
       {"c-format"},
       40,
       6,
       CHECK_PRINTF_ALWAYS},
      {{"limit: 1 column"}, {"no-c-format"}, 1, 0, CHECK_PRINTF_NEVER},
      {{"limit: 6 lines"}, {}, 0, 6, CHECK_PRINTF_BY_SOURCE},
      {{"limit: 40 cols", "limit: 07 lines", "limit: 40 columns, lots"},
       {"fuzzy"},
       0,
       0,
       CHECK_PRINTF_BY_SOURCE},
  };
  for (const auto& c : cases) {
    PO_ENTRY_TYPE entry;
    entry.extracted_comments = c.comments;
    entry.flags = c.flags;
    CHECK_TEXT_TYPE own = po_entry_check(entry);
    // The label is the row's last comment, so each row needs at least one: back() of an empty
    // vector is undefined.
    EXPECT_EQ(c.width, own.width) << c.comments.back();
    EXPECT_EQ(c.lines, own.lines) << c.comments.back();
    EXPECT_EQ(c.rule, own.printf_rule) << c.comments.back();
  }
  // Limits written by po_limit_comment must read back the same, with 0 for a part left out: {1, 0}
  // becomes "limit: 1 column". The first pair is spelled out because the bare braces after it give
  // the list no type.
  for (auto [width, lines] : {std::pair{40, 6}, {1, 0}, {0, 1}}) {
    PO_ENTRY_TYPE entry;
    entry.extracted_comments.push_back(po_limit_comment(width, lines));
    CHECK_TEXT_TYPE own = po_entry_check(entry);
    EXPECT_EQ(width, own.width) << entry.extracted_comments[0];
    EXPECT_EQ(lines, own.lines) << entry.extracted_comments[0];
  }
}

}  // namespace
