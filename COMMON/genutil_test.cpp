/*
 * Exercises number printing, byte packing, small arithmetic, character classes, the command
 * parser, prompts, centred output and the bug report. Scoped helper objects redirect the console:
 * CAPTURE_TYPE collects standard output and KEYS_TYPE supplies keystrokes, and both detach in
 * their destructors so that one test cannot feed the next. Screen tests reset an emulated 80x25
 * screen and read its cells back, while parser tests record handler calls in a shared list that is
 * cleared before each test. The bug report ends the process, so its tests run it in a child and
 * examine the exit status and the files it leaves.
 */
#include "COMMON/genutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "COMMON/genmem.h"
#include "platform/pconsole.h"
#include "platform/psystem.h"
#include "testsupport/pchild.h"
#include "testsupport/testsupport.h"

namespace {

// Standard output captured for one test, restored even when it fails.
class CAPTURE_TYPE {
 public:
  // The console receives the address of text_, so this object must stay in place while output is
  // captured. Captures do not nest: the destructor sets null and does not restore an earlier
  // capture.
  CAPTURE_TYPE() { set_console_capture(&text_); }
  ~CAPTURE_TYPE() { set_console_capture(nullptr); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Keys fed to getch for one test; after the last one input has ended.
class KEYS_TYPE {
 public:
  // Keeps its own string because the console is given its address; the argument may therefore be a
  // temporary.
  explicit KEYS_TYPE(std::string keys) : keys_(std::move(keys)) {
    set_console_keys(&keys_);
  }
  // Detaches before keys_ is destroyed, since a destructor's body runs ahead of its members'
  // destruction.
  ~KEYS_TYPE() { set_console_keys(nullptr); }

 private:
  std::string keys_;
};

// The returned string is copied out of the capture before the capture's destructor runs.
std::string printed_number(uint32_t number) {
  CAPTURE_TYPE capture;
  print_number(number);
  return capture.text();
}

}  // namespace

// ---- Numbers ------------------------------------------------------------

TEST(PrintNumber, GroupsThousandsWithCommas) {
  struct {
    uint32_t number;
    const char* expected;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {1001, "1,001"},
      {54321, "54,321"},
      {999999, "999,999"},
      {1000000, "1,000,000"},
      {1000999, "1,000,999"},
      {12003004, "12,003,004"},
      {999999999, "999,999,999"},
      {1000000000, "1,000,000,000"},
      {2000123456, "2,000,123,456"},
      {4294967295u, "4,294,967,295"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, printed_number(c.number)) << c.number;
  }
}

// The result holds raw bytes, not hexadecimal digits.
TEST(BytePacking, StoresValueBytesLowestFirst) {
  char two[3] = {'x', 'x', 'x'};
  // The low byte 'B' is stored first, so the text reads "BA".
  int_to_hex(('A' << 8) | 'B', two);
  EXPECT_STREQ("BA", two);

  // The low byte is 0, so the result reads as an empty string although 'A' follows. Comparing byte
  // by byte is the only way to see it.
  int_to_hex(0x4100, two);
  EXPECT_EQ(0, two[0]);
  EXPECT_EQ('A', two[1]);
  EXPECT_EQ(0, two[2]);

  char four[5] = {'x', 'x', 'x', 'x', 'x'};
  long_to_hex(0x44434241u, four);
  EXPECT_STREQ("ABCD", four);
  long_to_hex(0x80FF0102u, four);
  // Five bytes are compared so that the terminator after the four value bytes is checked too.
  EXPECT_EQ(0, std::memcmp(four, "\x02\x01\xff\x80\0", 5));
}

// At 15 and 31 the top bit of each width is set; one step further gives 0. Shifting a 32-bit value
// by 32 or more is undefined in C++, so powl2 has to test n before it shifts.
TEST(Powers, SingleBitOrOneOrZeroBeyondWidth) {
  struct {
    int16_t n;
    uint16_t pow2;
    uint32_t powl2;
  } cases[] = {
      {-32768, 1, 1}, {-3, 1, 1},           {0, 1, 1},
      {1, 2, 2},      {14, 0x4000, 0x4000}, {15, 0x8000, 32768},
      {16, 0, 65536}, {31, 0, 0x80000000u}, {32, 0, 0},
      {32767, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.pow2, pow2(c.n)) << c.n;
    EXPECT_EQ(c.powl2, powl2(c.n)) << c.n;
  }
}

// Both ends are computed first and then compared. For spread -2 around 10 the low end is 12 and
// the high end 8, so not even the centre lies inside.
TEST(Range, IncludesBothEndsIn16BitArithmetic) {
  struct {
    int16_t centre, spread, value;
    int expected;
  } cases[] = {
      {10, 2, 8, 1},
      {10, 2, 12, 1},
      {10, 2, 13, 0},
      {10, 2, 7, 0},
      {10, 0, 10, 1},
      {-5, 3, -8, 1},
      {10, -2, 10, 0},  // a negative spread is an empty range
      // 32767 + 1 wraps to -32768, so the range is empty.
      {32767, 1, 32767, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, range(c.centre, c.spread, c.value))
        << c.centre << " +- " << c.spread << " for " << c.value;
  }
}

TEST(SmallIntegers, SignSwapMaximum) {
  EXPECT_EQ(1, sign(5));
  EXPECT_EQ(1, sign(32767));
  EXPECT_EQ(0, sign(0));
  EXPECT_EQ(-1, sign(-1));
  EXPECT_EQ(-1, sign(-32768));

  int16_t a = 3, b = -7;
  swap(a, b);
  EXPECT_EQ(-7, a);
  EXPECT_EQ(3, b);
  // Both references name the same variable here; the copy kept inside swap preserves the value.
  swap(a, a);
  EXPECT_EQ(-7, a);

  // Read as a signed 16-bit number, 65535 would be -1 and lose to 1. Both orders are tried so that
  // the argument position cannot decide.
  EXPECT_EQ(65535, maximum(65535, 1));
  EXPECT_EQ(65535, maximum(1, 65535));
  EXPECT_EQ(4, maximum(4, 4));
}

// The rectangle is half open: left 5 with width 10 covers columns 5 to 14, so 15 is outside. In
// the last row 32760 + 100 wraps to -32676, a far edge below the left one.
TEST(Iscontained, IncludesLeftTopExcludesFarEdges) {
  struct {
    int16_t x, y, left, top, width, height;
    int expected;
  } cases[] = {
      {5, 5, 5, 5, 1, 1, 1},
      {6, 5, 5, 5, 1, 1, 0},
      {5, 6, 5, 5, 1, 1, 0},
      {4, 5, 5, 5, 1, 1, 0},
      {14, 24, 5, 5, 10, 20, 1},
      {15, 24, 5, 5, 10, 20, 0},
      {5, 5, 5, 5, 0, 1, 0},
      {5, 5, 5, 5, 1, 0, 0},
      {5, 5, 5, 5, -3, 4, 0},
      {-2, -2, -3, -3, 2, 2, 1},
      // left + width wraps past 32767: nothing is contained.
      {32767, 0, 32760, 0, 100, 1, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected,
              iscontained(c.x, c.y, c.left, c.top, c.width, c.height))
        << "(" << c.x << "," << c.y << ") in " << c.left << "," << c.top << " "
        << c.width << "x" << c.height;
  }
}

// ---- Character classes --------------------------------------------------

TEST(CharacterClasses, ExactSetsOverAllBytes) {
  const std::string comment = ";#";
  const std::string punctuation = " -/\\";
  const std::string extended = " !\"'(),-.:;?[]`\xfc\xfd\xfe\xff";
  for (int code = 0; code < 256; ++code) {
    char ch = static_cast<char>(code);
    // std::string searches by its length, so code 0 belongs to none of the sets. strchr would
    // match code 0 with the terminator, which is why isextpunct excludes it beforehand.
    auto in = [ch](const std::string& set) {
      return set.find(ch) != std::string::npos ? 1 : 0;
    };
    EXPECT_EQ(in(comment), iscomment(ch)) << code;
    EXPECT_EQ(code >= 32 && code <= 126 ? 1 : 0, isprintable(ch)) << code;
    EXPECT_EQ(in(punctuation), ispunctuation(static_cast<unsigned char>(code)))
        << code;
    EXPECT_EQ(in(extended), isextpunct(static_cast<unsigned char>(code)))
        << code;
  }
}

// ---- Public tables ------------------------------------------------------

TEST(PublicTables, HoldTheirInitialValues) {
  // These are writable globals, so the test relies on nothing having changed them earlier in the
  // same process.
  EXPECT_EQ(0, err_code);
  EXPECT_EQ(0, ext_err_code);
  EXPECT_EQ(101, max_string_length);
  const char* abbreviations[12] = {"Jan",  "Feb", "Mar",  "Apr", "May", "June",
                                   "July", "Aug", "Sept", "Oct", "Nov", "Dec"};
  const char* names[12] = {"January",   "February", "March",    "April",
                           "May",       "June",     "July",     "August",
                           "September", "October",  "November", "December"};
  for (int i = 0; i < 12; ++i) {
    EXPECT_STREQ(abbreviations[i], month_abr[i]) << i;
    EXPECT_STREQ(names[i], months[i]) << i;
  }
  EXPECT_STREQ("Read past End of File", err_desc[0]);
  EXPECT_STREQ("Invalid File Type", err_desc[1]);
  EXPECT_STREQ("Not Enough Data To Read", err_desc[2]);
  EXPECT_STREQ("Overflow error (array, pointer, or numerical)", err_desc[3]);
  EXPECT_STREQ("", err_desc[4]);
}

// ---- Command parser -----------------------------------------------------

namespace {

// One handler call as it was seen. has_argument tells a null argument from an empty one, since
// both are stored as "".
struct HANDLER_CALL_TYPE {
  std::string handler;
  bool has_argument;
  std::string argument;
};
// Global because a COMMAND_TYPE handler is a plain function pointer with no place for context.
std::vector<HANDLER_CALL_TYPE> handler_calls;

// Copies the argument, which points into the parsed line and would change when the fixture reuses
// its buffer.
void record_call(const char* handler, char* argument) {
  handler_calls.push_back(
      {handler, argument != nullptr, argument != nullptr ? argument : ""});
}
void on_add(char* argument) {
  record_call("add", argument);
}
void on_del(char* argument) {
  record_call("del", argument);
}
void on_address(char* argument) {
  record_call("address", argument);
}
void on_any(char* argument) {
  record_call("any", argument);
}

const COMMAND_TYPE add_del_table[] = {
    {"add", on_add}, {"del", on_del}, {nullptr, nullptr}};

class ParseCommand : public ::testing::Test {
 protected:
  void SetUp() override { handler_calls.clear(); }

  // Parses a copy of line; line_after gets the caller's line afterwards.
  int16_t parse(const char* line, const COMMAND_TYPE* table) {
    // The last byte is never written and stays 0 from the initialiser, so a line of 127 characters
    // or more is cut but still terminated. strncpy fills the rest with NULs, wiping a longer
    // earlier line.
    std::strncpy(line_buffer_, line, sizeof line_buffer_ - 1);
    int16_t result = parse_command(line_buffer_, table);
    line_after = line_buffer_;
    return result;
  }

  CAPTURE_TYPE capture;
  std::string line_after;

 private:
  char line_buffer_[128] = {};
};

}  // namespace

// In "  ADD   5  " both ends are trimmed, the first space after "ADD" starts the argument, and the
// further blanks are skipped, leaving "5". "d" fails against "add" but begins "del", so the second
// row runs. "addx" matches because "add" begins it, and having no space it passes null.
TEST_F(ParseCommand, MatchesAndPassesArgument) {
  struct {
    const char* line;
    const char* handler;
    bool has_argument;
    const char* argument;
  } cases[] = {
      {"  ADD   5  ", "add", true, "5"},
      {"add", "add", false, ""},
      {"add\t5", "add", false, ""},  // only a space starts the argument
      {"add  a b", "add", true, "a b"},
      {"add \t x\ty", "add", true, "x\ty"},
      {"Del", "del", false, ""},
      {"ad", "add", false, ""},  // abbreviation
      {"d", "del", false, ""},
      {"addx", "add", false, ""},  // no word boundary
      {"\t del  it", "del", true, "it"},
      {"delete me", "del", true, "me"},
  };
  for (const auto& c : cases) {
    // SetUp runs once per test, not once per row, so the list is cleared again here.
    handler_calls.clear();
    EXPECT_EQ(1, parse(c.line, add_del_table)) << '"' << c.line << '"';
    // Stops the test before handler_calls[0] is read from an empty list.
    ASSERT_EQ(1u, handler_calls.size()) << '"' << c.line << '"';
    EXPECT_EQ(c.handler, handler_calls[0].handler) << '"' << c.line << '"';
    EXPECT_EQ(c.has_argument, handler_calls[0].has_argument)
        << '"' << c.line << '"';
    EXPECT_EQ(c.argument, handler_calls[0].argument) << '"' << c.line << '"';
  }
  EXPECT_EQ("", capture.text());
}

// Only the tail is cut from the caller's line. The leading blanks stay, because lstrip returns a
// pointer past them and moves nothing.
TEST_F(ParseCommand, CutsTrailingBlanksOfCallersLine) {
  EXPECT_EQ(1, parse("  ADD   5  \t", add_del_table));
  EXPECT_EQ("  ADD   5", line_after);
}

TEST_F(ParseCommand, EarlierRowWinsAndAbbreviationNeedsWholeLine) {
  const COMMAND_TYPE table[] = {
      {"add", on_add}, {"address", on_address}, {nullptr, nullptr}};
  // "add" begins "address", so the first row wins and the second is out of reach for this word.
  // Where one command begins another, the longer one must stand first in the table.
  EXPECT_EQ(1, parse("address", table));
  ASSERT_EQ(1u, handler_calls.size());
  EXPECT_EQ("add", handler_calls[0].handler);

  handler_calls.clear();
  // An abbreviation is compared as the whole line, argument included: "ad 5" and "add" differ at
  // the third character, so neither begins the other.
  EXPECT_EQ(0, parse("ad 5", add_del_table));
  EXPECT_TRUE(handler_calls.empty());
}

TEST_F(ParseCommand, UnknownLineListsCommands) {
  EXPECT_EQ(0, parse("xyz", add_del_table));
  EXPECT_TRUE(handler_calls.empty());
  EXPECT_EQ("\n   Possible commands are...\n      add\n      del",
            capture.text());
}

TEST_F(ParseCommand, BlankNullOrEmptyLineIsSilent) {
  EXPECT_EQ(0, parse(" \t  \t", add_del_table));
  EXPECT_EQ("", line_after);
  EXPECT_EQ(0, parse("", add_del_table));
  // Called directly because parse would hand the null pointer to strncpy.
  EXPECT_EQ(0, parse_command(nullptr, add_del_table));
  EXPECT_TRUE(handler_calls.empty());
  EXPECT_EQ("", capture.text());
}

// A row with either field null ends the table, even when valid rows follow. The first table
// therefore lists nothing under its heading, and the second never reaches its last "add".
TEST_F(ParseCommand, TableEndsAtFirstNullField) {
  const COMMAND_TYPE empty_table[] = {{nullptr, nullptr}, {"add", on_add}};
  EXPECT_EQ(0, parse("add", empty_table));
  EXPECT_EQ("\n   Possible commands are...", capture.text());

  const COMMAND_TYPE null_handler[] = {
      {"del", on_del}, {"add", nullptr}, {"add", on_add}};
  EXPECT_EQ(0, parse("add", null_handler));
  EXPECT_TRUE(handler_calls.empty());
}

// A prefix of length 0 compares as equal, so such a row can serve as a catch-all at the end of a
// table. The argument still begins after the first space of the line.
TEST_F(ParseCommand, EmptyCommandWordMatchesEveryLine) {
  const COMMAND_TYPE table[] = {{"", on_any}, {nullptr, nullptr}};
  EXPECT_EQ(1, parse("anything goes", table));
  ASSERT_EQ(1u, handler_calls.size());
  EXPECT_EQ("goes", handler_calls[0].argument);
}

// ---- Prompts ------------------------------------------------------------

TEST(GetYesno, AnswersFromFirstMeaningfulKey) {
  struct {
    std::string keys;
    int16_t yesno;
    int16_t yesnoall;
  } cases[] = {
      {"y", 0, 0},
      {"Y", 0, 0},
      {"n", 1, 1},
      {"N", 1, 1},
      {"\x1b", 2, 2},
      {"a", 2, 3},  // 'a' ignored by get_yesno, which then meets the end
      {"Ay", 0, 3},
      {"xq1 \r\ny", 0, 0},
      {std::string("\0y", 2) + "n", 1, 1},  // a two-byte key is one key
      {std::string("\0a", 2) + "y", 0, 0},
      {"", 2, 2},  // end of input is Esc
      {std::string("\0", 1), 2, 2},
      {"zzz", 2, 2},
  };
  for (const auto& c : cases) {
    {
      // Each prompt gets a fresh set of keys in its own scope, since the first prompt has already
      // read some of them.
      KEYS_TYPE keys(c.keys);
      EXPECT_EQ(c.yesno, get_yesno()) << '"' << c.keys << '"';
    }
    {
      KEYS_TYPE keys(c.keys);
      EXPECT_EQ(c.yesnoall, get_yesnoall()) << '"' << c.keys << '"';
    }
  }
}

TEST(GetYesno, PrintsNothing) {
  CAPTURE_TYPE capture;
  KEYS_TYPE keys("xyz");
  EXPECT_EQ(0, get_yesno());
  EXPECT_EQ("", capture.text());
}

// "abcdefg" with limit 5 returns at the 'e' and leaves the last two keys unread. With limit 0 a
// typed 'z' still needs two bytes, the character and its NUL, which is why a buffer must hold at
// least two.
TEST(GetLine, EditsAndEndsAsKeysSay) {
  struct {
    std::string keys;
    uint16_t max_length;
    int16_t result;
    const char* text;
  } cases[] = {
      {"abc\r", 10, 1, "abc"},
      {"ab\bc\r", 10, 1, "ac"},
      {"\b\bx\r", 10, 1, "x"},  // backspace on empty changes nothing
      {"ab\x1b", 10, 0, "ab"},  // Esc keeps the text
      {"abcdefg", 5, 0, "abcde"},
      {"z", 0, 0, "z"},  // stored, then the limit ends it
      {"\r", 0, 0, ""},  // the limit is tested before Enter
      {"a\t\x7f\x01\xe9\r", 10, 1, "a"},
      {std::string("a\0Kb\r", 5), 10, 1, "ab"},  // cursor key discarded
      {"abc", 10, 0, "abc"},                     // end of input
      {std::string("ab\0", 3), 10, 0, "ab"},
  };
  for (const auto& c : cases) {
    CAPTURE_TYPE capture;
    KEYS_TYPE keys(c.keys);
    char buffer[16];
    // Filled with x so that a missing terminator shows up as extra text.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(c.result, get_line(buffer, c.max_length)) << '"' << c.keys << '"';
    EXPECT_STREQ(c.text, buffer) << '"' << c.keys << '"';
    // Enter is not echoed as a newline; moving to the next line is left to the caller.
    EXPECT_EQ(std::string::npos, capture.text().find('\n'));
  }
}

TEST(GetLine, RedrawsTextAndBlankAfterEachKey) {
  CAPTURE_TYPE capture;
  KEYS_TYPE keys("ab\b\r");
  char buffer[8];
  EXPECT_EQ(1, get_line(buffer, 7));
  // The text and one blank are printed before each key is read: " ", then "a ", "ab " and, after
  // the backspace, "a ". Enter returns without another redraw.
  EXPECT_EQ(" a ab a ", capture.text());
}

// ---- Centred output -----------------------------------------------------

TEST(CentreColumn, OddCellGoesRightAndTooWideHasNone) {
  std::string wide80(80, 'w');
  std::string wide81(81, 'w');
  struct {
    std::string text;
    int16_t width;
    int16_t expected;
  } cases[] = {
      {"", 80, 41},
      {"a", 80, 40},
      {"ab", 80, 40},
      {"abc", 80, 39},
      {"hello world", 80, 35},
      {wide80, 80, 1},
      {wide81, 80, 0},
      {"ab", 1, 0},
      {"ab", 40, 20},
      {"abc", 255, 127},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, centre_column(c.text.c_str(), c.width))
        << c.text.size() << " on " << c.width;
  }
}

// Heights 24, 25 and 26 all give row 13: the first two are 12 plus the extra row for short
// screens, the last is 26 / 2 with nothing added.
TEST(CentreRow, MiddleRowIsLowerOnShortScreens) {
  struct {
    int16_t height, d, expected;
  } cases[] = {
      {25, 0, 13}, {25, -3, 10}, {24, 0, 13},  {26, 0, 13},
      {50, 0, 25}, {50, 2, 27},  {43, -1, 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, centre_row(c.height, c.d))
        << c.height << " rows, d " << c.d;
  }
}

// ---- On the emulated screen ---------------------------------------------

namespace {

// A fresh 80x25 screen for each test, and the standard output captured so
// that nothing reaches the terminal running the tests.
class OnScreen : public ::testing::Test {
 protected:
  // Reset before and after, so that neither an earlier test's cursor, window or colours nor this
  // test's own carry over.
  void SetUp() override { reset_console_screen(); }
  void TearDown() override { reset_console_screen(); }

  // The characters of row y, columns left..right, absolute.
  static std::string row_text(int16_t y, int16_t left, int16_t right) {
    // gettext fills two bytes per cell, the character and then its attribute, hence the doubled
    // size and the step of 2 below.
    std::vector<char> cells(2 * static_cast<std::size_t>(right - left + 1));
    EXPECT_EQ(1, gettext(left, y, right, y, cells.data()));
    std::string text;
    for (std::size_t i = 0; i < cells.size(); i += 2) text += cells[i];
    return text;
  }
  // Row y with its trailing blanks cut, to find where printing stopped.
  static std::string row_trimmed(int16_t y) {
    std::string text = row_text(y, 1, 80);
    // On a blank row the search returns npos, and npos + 1 wraps to 0, so the whole text is erased
    // and "" is returned.
    return text.erase(text.find_last_not_of(' ') + 1);
  }

  CAPTURE_TYPE capture;
};

}  // namespace

TEST_F(OnScreen, GetLineShowsAllButTheCharacterThatFills) {
  gotoxy(10, 5);
  KEYS_TYPE keys("abcde");
  char buffer[6];
  EXPECT_EQ(0, get_line(buffer, 5));
  EXPECT_STREQ("abcde", buffer);
  EXPECT_EQ("abcd  ", row_text(5, 10, 15));
  // The last redraw showed "abcd" and put the cursor at 10 + 4. The 'e' was stored, but the limit
  // ended the call before another redraw.
  EXPECT_EQ(14, wherex());  // where the last echo left it
  EXPECT_EQ(5, wherey());
}

// Each redraw is only one character shorter than the one before, so the single blank printed after
// the text is enough to cover the removed character.
TEST_F(OnScreen, GetLineBlankErasesBackspacedCharacter) {
  gotoxy(1, 3);
  KEYS_TYPE keys("abc\b\b\r");
  char buffer[10];
  EXPECT_EQ(1, get_line(buffer, 9));
  EXPECT_STREQ("a", buffer);
  EXPECT_EQ("a", row_trimmed(3));
  EXPECT_EQ(2, wherex());
  EXPECT_EQ(3, wherey());
}

// On 25 rows the same d = 0 gives row 13 from cprintf_centxy, which adds one on short screens, and
// row 12 from cprintf_cent, which does not. "hello world" leaves 69 spare cells and starts in
// column 35, behind 34 blanks.
TEST_F(OnScreen, CentredRowsOn25Rows) {
  cprintf_centxy(0, "%s %s", "hello", "world");
  EXPECT_EQ(std::string(34, ' ') + "hello world", row_trimmed(13));
  cprintf_cent(0, "%d", 12345);
  EXPECT_EQ(std::string(37, ' ') + "12345", row_trimmed(12));
  cprintf_centxy(-3, "up");
  EXPECT_EQ(std::string(39, ' ') + "up", row_trimmed(10));
  cprintf_centx(2, "abc");
  EXPECT_EQ(std::string(38, ' ') + "abc", row_trimmed(2));
}

TEST_F(OnScreen, CentredTextAsWideAsScreenStartsAtColumnOne) {
  std::string wide(80, 'w');
  cprintf_centx(4, "%s", wide.c_str());
  EXPECT_EQ(wide, row_text(4, 1, 80));
}

// 81 characters give column 0, which gotoxy does not accept, so the cursor stays at column 5 of
// row 20 and 76 characters fit on that row. Row 26 is refused in the same way on a screen of 25
// rows.
TEST_F(OnScreen, TooWideOrOffWindowIsPrintedAtCursor) {
  gotoxy(5, 20);
  std::string wide(81, 'w');
  cprintf_centx(4, "%s", wide.c_str());
  EXPECT_EQ("", row_trimmed(4));
  EXPECT_EQ(std::string(4, ' ') + std::string(76, 'w'), row_text(20, 1, 80));

  reset_console_screen();
  gotoxy(3, 2);
  cprintf_centx(26, "off");
  EXPECT_EQ("  off", row_trimmed(2));
}

// The cut to 101 characters still leaves more than the screen's width, so printing starts at the
// cursor: 80 characters on row 1 and the other 21 on row 2.
TEST_F(OnScreen, CentredTextIsCutAt101Characters) {
  std::string long_text(150, 'z');
  gotoxy(1, 1);
  cprintf_centx(1, "%s", long_text.c_str());
  EXPECT_EQ(std::string(80, 'z'), row_text(1, 1, 80));
  EXPECT_EQ(std::string(21, 'z'), row_trimmed(2));
}

// Only the cursor's row matters, not its column 70. The text covers columns 35 to 45 and leaves
// the cursor at 46.
TEST_F(OnScreen, PrintfCentxUsesCursorRowAnd80Columns) {
  gotoxy(70, 7);
  printf_centx("%s", "hello world");
  EXPECT_EQ("hello world", capture.text());
  EXPECT_EQ(std::string(34, ' ') + "hello world", row_trimmed(7));
  EXPECT_EQ(46, wherex());
  EXPECT_EQ(7, wherey());
}

TEST_F(OnScreen, ColourQueriesSplitTheAttribute) {
  EXPECT_EQ(80, get_screenwidth());
  EXPECT_EQ(25, get_screenheight());
  textattr(0x9E);
  // 0x9E splits into the low half 0xE, colour 14, and the high half 9.
  EXPECT_EQ(0x9E, get_textattr());
  EXPECT_EQ(14, get_text_color());
  EXPECT_EQ(9, get_back_color());

  // Cells are read in absolute coordinates, whatever the window.
  window(10, 5, 40, 15);
  // gotoxy counts from the window's corner, so the x lands on screen cell (10, 5).
  gotoxy(1, 1);
  cprintf("x");
  // Changed after the x is written, which shows that the cell queries read the stored cell and not
  // the current attribute.
  textattr(0x07);
  EXPECT_EQ(14, get_char_textcolor(10, 5));
  EXPECT_EQ(9, get_char_backcolor(10, 5));
  EXPECT_EQ(7, get_char_textcolor(1, 1));
  EXPECT_EQ(0, get_char_backcolor(1, 1));
}

namespace {

// Unlike get_yesno, get_yn does not treat a 0 byte as the start of a two-byte key: in "\0y" the 0
// is ignored and the 'y' answers. Esc is ignored as well, so "\x1bxY" gives 'y'.
TEST(YesNoAnswer, OnlyYOrNAnswerAndTheEndOfInputIsNo) {
  struct CASE_TYPE {
    std::string keys;
    char answer;
  } cases[] = {
      {"y", 'y'}, {"N", 'n'},        {"\x1bxY", 'y'},
      {"", 'n'},  {"\x1b\x1b", 'n'}, {std::string("\0y", 2), 'y'},
  };
  for (const CASE_TYPE& c : cases) {
    std::string keys = c.keys + "n";  // a key the answer must not reach
    set_console_keys(&keys);
    // The empty row drops the added key, so that the end of input and not a typed 'n' gives the
    // answer.
    if (c.keys.empty()) keys.clear();
    EXPECT_EQ(c.answer, get_yn()) << c.keys;
    set_console_keys(nullptr);
  }
}

}  // namespace

namespace {

// The report as it reaches a real standard output that is a file, not a
// terminal: the library must take the error number as the caller left it.
TEST(BugReport, ShowsTheErrorNumberAsItWasBeforeTheReport) {
  // bug does not return, so it runs in a child process while the parent reads the report. Number 0
  // still prints its line, whereas psys_error_count() is the first number past the table and
  // prints none.
  TEMP_DIR_TYPE dir;
  struct CASE_TYPE {
    int error;
    const char* line;  // null: no line at all
  } cases[] = {
      {2, "System Error Code = No such file or directory (2)\n"},
      {0, "System Error Code = Success (0)\n"},
      {psys_error_count(), nullptr},
  };
  for (const CASE_TYPE& c : cases) {
    SCOPED_TRACE(c.error);
    CHILD_END_TYPE end = run_in_child([&] {
      if (!redirect_stdout_to("report.txt")) return 2;
      // Set last, because the redirection before it may change errno.
      errno = c.error;
      bug("reported", nullptr);
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(0, end.status);
    std::string report = read_host_file("report.txt");
    EXPECT_NE(std::string::npos, report.find("BUG: reported\n")) << report;
    if (c.line != nullptr) {
      EXPECT_NE(std::string::npos, report.find(c.line)) << report;
    } else {
      EXPECT_EQ(std::string::npos, report.find("System Error Code")) << report;
    }
  }
}

// Bytes still in a stream's buffer reach the file by every way out.
TEST(BugReport, EveryWayOutFlushesTheOpenStreams) {
  TEMP_DIR_TYPE dir;
  const std::function<void()> ways_out[] = {
      [] { bug("ending", nullptr); },
      [] { psys_exit(3); },
      [] { std::exit(4); },
  };
  int way = 0;
  for (const auto& end_program : ways_out) {
    SCOPED_TRACE(way++);
    CHILD_END_TYPE end = run_in_child([&] {
      if (!redirect_stdout_to("report.txt")) return 2;
      PSTREAM_TYPE* pending = openfile("pending.txt", "wt", FALSE);
      if (pending == nullptr) return 3;
      pstream_printf(pending, "abc\n");
      end_program();
      // Reached only if a way out returns. The exit status is not compared, because it differs
      // from one way to the next.
      return 5;
    });
    EXPECT_TRUE(end.exited);
    // The "wt" text mode writes the newline as carriage return and line feed.
    EXPECT_EQ("abc\r\n", read_host_file("pending.txt"));
  }
}

// With the heap used up, a failed allocation still shows the report, closes
// the log and ends with status 0.
TEST(BugReport, IsShownWhenMemoryIsExhausted) {
  if (!memory_can_be_exhausted) {
    GTEST_SKIP() << "the sanitizers need more address space than the limit "
                    "leaves";
  }
  TEMP_DIR_TYPE dir;
  CHILD_END_TYPE end = run_in_child([] {
    if (!redirect_stdout_to("report.txt")) return 2;
    open_log_file("memory.log");
    // The redirection and the log come first, while memory is still available. The codes 2, 3 and
    // 4 mark a step that did not go as planned, so status 0 shows that the program ended through
    // bug.
    if (!exhaust_memory()) return 3;
    create_ptr(static_cast<uint16_t>(16), nullptr);
    return 4;
  });
  // For a child that did not exit normally, the status field is reported as the signal that ended
  // it.
  EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
  EXPECT_EQ(0, end.status);
  EXPECT_NE(std::string::npos,
            read_host_file("report.txt")
                .find("BUG: Could not allocate memory for pointer!\n"
                      "    create_ptr() - *temp_ptr (16)"));
  EXPECT_NE(std::string::npos,
            read_host_file("memory.log").find("Closing log file..."));
}

}  // namespace
