/*
 * Runs the phrase and regular expression search over small records written out byte by byte and
 * compares what it finds with the expected text. The matching tests go through places(), which
 * prepares a search, gathers the matches line by line and cross-checks the returned count and
 * contains(); describe() then joins the places into one string such as "1:5[two] 2:1[two] ". The
 * other tests drive the search directly, for refused patterns, an early stop and the caret line.
 * In the records 0xFC and 0xFD become line breaks, and the closing 0xFE adds nothing to the
 * decoded text.
 */
#include "game/rsclib/rscfind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A match reduced to what a test compares. Where it runs over a line break, marked holds the part
// on its first line and continues is set.
struct PLACE_TYPE {
  int32_t line;
  int32_t column;
  std::string marked;  // the marked bytes of the line
  bool continues;
};

// Checks with EXPECT, since ASSERT needs a function that returns nothing. After a failed prepare
// the search gives no lines, so the result is empty.
std::vector<PLACE_TYPE> places(const std::string& phrase,
                               const std::string& record,
                               FIND_OPTIONS_TYPE options = {}) {
  TEXT_SEARCH_TYPE search;
  std::string error;
  EXPECT_TRUE(search.prepare(phrase, options, error))
      << phrase << ": " << error;
  std::vector<PLACE_TYPE> out;
  size_t found = search.search_lines(record, [&](const FIND_LINE_TYPE& line) {
    for (const FIND_MARK_TYPE& mark : line.marks) {
      // begin and end count bytes of the UTF-8 line while column counts characters: in "\x84\x84
      // seal" the match has column 4 but begins at byte 5, as each of the two letters takes two
      // bytes.
      out.push_back({line.line, mark.column,
                     line.text.substr(mark.begin, mark.end - mark.begin),
                     mark.continues});
    }
    return true;
  });
  EXPECT_EQ(out.size(), found) << phrase;
  EXPECT_EQ(!out.empty(), search.contains(record)) << phrase;
  return out;
}

// Each place ends with a space, after a "+" if the match continues; no match at all gives the
// empty string, which is what the no-match cases expect.
std::string describe(const std::vector<PLACE_TYPE>& found) {
  std::string text;
  for (const PLACE_TYPE& place : found) {
    text += std::to_string(place.line) + ":" + std::to_string(place.column) +
            "[" + place.marked + "]" + (place.continues ? "+ " : " ");
  }
  return text;
}

TEST(FindPhrase, MatchesAsTheReaderSeesTheText) {
  struct {
    const char* label;
    std::string phrase;
    // A std::string, so that the NUL case can carry all 8 of its bytes. Literals are split where a
    // letter from a to f follows a hex escape, which would otherwise take it in as another digit.
    std::string record;
    bool ignore_case;
    const char* expected;
  } cases[] = {
      {"across a line break", "the seal", "Where is the\xFCseal?\xFE", false,
       "1:10[the]+ "},
      {"across a centred break", "the seal", "the\xFDseal\xFE", false,
       "1:1[the]+ "},
      {"blanks around the break", "the seal", "the  \xFC  seal\xFE", false,
       "1:1[the  ]+ "},
      {"a run in the phrase, one blank in the text", "the \t seal",
       "the seal\xFE", false, "1:1[the seal] "},
      {"blank in the phrase needs one in the text", "the seal", "theseal\xFE",
       false, ""},
      {"codes between letters are not there", "seal",
       "se\xFF"
       "al\xFE",
       false, "1:1[seal] "},
      {"a NUL ends the text", "def", std::string("abc\0def\xFE", 8), false, ""},
      {"every match, with its line and column", "two", "one two\xFCtwo two\xFE",
       false, "1:5[two] 2:1[two] 2:5[two] "},
      {"matches do not overlap", "aa", "aaaaa\xFE", false, "1:1[aa] 1:3[aa] "},
      {"punctuation is literal", "a.b(c)", "axb(c) a.b(c)\xFE", false,
       "1:8[a.b(c)] "},
      {"code page 437 letters", "gr\xC3\xBCn", "gr\x81n\xFE", false,
       "1:1[gr\xC3\xBCn] "},
      {"columns count characters", "seal", "\x84\x84 seal\xFE", false,
       "1:4[seal] "},
      {"case matters by default", "Seal", "seal\xFE", false, ""},
      {"ignoring case, ASCII", "SEAL", "the Seal\xFE", true, "1:5[Seal] "},
      {"ignoring case, code page 437", "GR\xC3\x9CN", "gr\x81n\xFE", true,
       "1:1[gr\xC3\xBCn] "},
  };
  for (const auto& c : cases) {
    FIND_OPTIONS_TYPE options;
    options.ignore_case = c.ignore_case;
    EXPECT_EQ(c.expected, describe(places(c.phrase, c.record, options)))
        << c.label;
  }
}

// Without (?m), ^ holds at the start of the whole text and not after a line break, so the two
// "^seal" cases differ. In "^.$" the dot takes one character, here two bytes of UTF-8.
TEST(FindRegex, SeesTheDecodedTextWithItsLineBreaks) {
  FIND_OPTIONS_TYPE regex;
  regex.regex = true;
  FIND_OPTIONS_TYPE regex_any_case = regex;
  regex_any_case.ignore_case = true;
  struct {
    const char* pattern;
    std::string record;
    FIND_OPTIONS_TYPE options;
    const char* expected;
  } cases[] = {
      {"s[ae]al", "seal sail saal\xFE", regex, "1:1[seal] 1:11[saal] "},
      {"the\\nseal", "the\xFCseal\xFE", regex, "1:1[the]+ "},
      {"the seal", "the\xFCseal\xFE", regex, ""},
      {"^seal", "the\xFCseal\xFE", regex, ""},
      {"(?m)^seal", "the\xFCseal\xFE", regex, "2:1[seal] "},
      // A pattern that can match nothing finds only its real matches.
      {"x*", "abc\xFE", regex, ""},
      {"b*", "abbc\xFE", regex, "1:2[bb] "},
      {"SEAL", "seal\xFE", regex_any_case, "1:1[seal] "},
      {"^.$", "\x81\xFE", regex, "1:1[\xC3\xBC] "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, describe(places(c.pattern, c.record, c.options)))
        << c.pattern;
  }
}

TEST(FindRegex, LongTextsAreSearchedWithoutBlowingUp) {
  // A backtracking matcher overflows its stack or takes minutes here.
  std::string record(65534, 'a');
  // Brings the record to 65,535 bytes, the longest a text can be.
  record += '\xFE';
  FIND_OPTIONS_TYPE regex;
  regex.regex = true;
  EXPECT_EQ("", describe(places("(a|b)*c", record, regex)));
  // The one match takes all 65,534 letters; the empty match still possible at the end is passed
  // over.
  EXPECT_EQ(1u, places("(a*)*$", record, regex).size());
}

TEST(FindPrepare, RefusesWhatCannotBeSearched) {
  FIND_OPTIONS_TYPE phrase;
  FIND_OPTIONS_TYPE regex;
  regex.regex = true;
  struct {
    std::string text;
    FIND_OPTIONS_TYPE options;
    const char* message_part;
  } cases[] = {
      {"", phrase, "empty"},        {" \t\n", phrase, "empty"},
      {"", regex, "empty"},         {"a(", regex, "does not parse"},
      {"gr\xFFn", phrase, "UTF-8"},
  };
  for (const auto& c : cases) {
    TEXT_SEARCH_TYPE search;
    std::string error;
    EXPECT_FALSE(search.prepare(c.text, c.options, error)) << c.text;
    EXPECT_NE(std::string::npos, error.find(c.message_part))
        << c.text << ": " << error;
    // The record holds "a(" literally, so a refused pattern that was still searched as a plain
    // phrase would show up here.
    EXPECT_EQ(0u, search.search_lines("a(\xFE", [](const FIND_LINE_TYPE&) {
      return true;
    })) << c.text;
  }
}

// Each line once, with all its matches, until the caller says stop; the
// count is of the matches on the lines given.
TEST(FindSearch, GivesEachLineOnceUntilTheCallerStops) {
  TEXT_SEARCH_TYPE search;
  std::string error;
  ASSERT_TRUE(search.prepare("a", {}, error));
  const std::string record =
      "aa\xFC"
      "b\xFC"
      "aaa\xFE";
  std::vector<int32_t> lines;
  // Builds a callback that notes the line number and gives a fixed answer. Both runs write to the
  // same vector, hence the clear between them.
  auto keep = [&lines](bool go_on) {
    return [&lines, go_on](const FIND_LINE_TYPE& line) {
      lines.push_back(line.line);
      return go_on;
    };
  };
  EXPECT_EQ(5u, search.search_lines(record, keep(true)));
  EXPECT_EQ((std::vector<int32_t>{1, 3}), lines);
  lines.clear();
  // The line on which the callback says stop still counts, with both its matches.
  EXPECT_EQ(2u, search.search_lines(record, keep(false)));
  EXPECT_EQ((std::vector<int32_t>{1}), lines);
}

// The carets follow the shown form, not the bytes: 0x1B is shown as four characters, so with "[2J"
// and "the " the carets start after 11 spaces, while a two-byte letter takes one. Three dots after
// the carets mark a match that runs on to the next line.
TEST(FindMark, ShowsControlBytesAndPutsTheCaretsUnderTheMatch) {
  struct {
    std::string phrase;
    std::string record;
    const char* shown;
    const char* carets;
  } cases[] = {
      {"seal", "the seal\xFE", "the seal", "    ^^^^"},
      {"seal", "\x1B[2Jthe seal\xFE", "\\x1B[2Jthe seal", "           ^^^^"},
      {"seal", "\x84 seal\xFE", "\xC3\xA4 seal", "  ^^^^"},
      {"the seal", "a the\xFCseal\xFE", "a the", "  ^^^..."},
  };
  for (const auto& c : cases) {
    TEXT_SEARCH_TYPE search;
    std::string error;
    ASSERT_TRUE(search.prepare(c.phrase, {}, error));
    std::vector<FIND_LINE_TYPE> lines;
    // Must be an ASSERT: lines[0] is read below and would not exist if no line was given.
    ASSERT_EQ(1u, search.search_lines(c.record,
                                      [&](const FIND_LINE_TYPE& line) {
                                        lines.push_back(line);
                                        return true;
                                      }))
        << c.shown;
    std::string shown;
    std::string carets;
    mark_line(lines[0], shown, carets);
    EXPECT_EQ(c.shown, shown);
    EXPECT_EQ(c.carets, carets) << c.shown;
  }
}

}  // namespace
