/*
 * Checks text helpers that edit, strip, search, compare and measure C strings, mostly by running
 * tables of inputs against expected results. Insertion, deletion and appending run on an
 * EDIT_BUFFER_TYPE: the test builds the buffer with an exact amount of spare room, makes the call,
 * then compares both the text and the guard bytes behind it. The other tests use plain arrays or
 * literals and also pin returned pointers, offsets and differences. Many rows sit on a boundary:
 * position equal to length, empty text, embedded NULs, bytes above 127.
 */
#include "COMMON/genstrin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A writable copy of text with room to grow, guarded after its end so that a
// write past the room the contract allows is seen.
struct EDIT_BUFFER_TYPE {
  // guard_intact casts to unsigned char before comparing with this. A stray write of this same
  // value would go unnoticed.
  static constexpr std::size_t guard_byte = 0x5A;
  char bytes[64];
  // Bytes the tested function may use, the terminating NUL included: "abc" with extra 1 gives 3 +
  // 1 + 1 = 5, so bytes[5] is the first guarded one.
  std::size_t room;

  // The fill must come before the copy, or it would overwrite the text. strcpy checks nothing, so
  // text and its NUL must fit in 64 bytes.
  EDIT_BUFFER_TYPE(const char* text, std::size_t extra) {
    std::memset(bytes, guard_byte, sizeof bytes);
    std::strcpy(bytes, text);
    room = std::strlen(text) + 1 + extra;
  }
  bool guard_intact() const {
    for (std::size_t i = room; i < sizeof bytes; ++i) {
      if (static_cast<unsigned char>(bytes[i]) != guard_byte) return false;
    }
    return true;
  }
};

}  // namespace

// Position 3 of "abc" is its NUL, and inserting there appends. Positions 4 and -1 lie outside and
// must leave the text as it was.
TEST(Chradd, InsertsOnlyAtPositionsZeroToLength) {
  struct {
    const char* text;
    int16_t pos;
    const char* expected;
  } cases[] = {
      {"abc", 0, "Xabc"}, {"abc", 1, "aXbc"}, {"abc", 3, "abcX"},
      {"abc", 4, "abc"},  {"abc", -1, "abc"}, {"", 0, "X"},
      {"", 1, ""},
  };
  for (const auto& c : cases) {
    // One spare byte is all an insertion needs: "abc" takes 4 bytes and "Xabc" takes 5.
    EDIT_BUFFER_TYPE buffer(c.text, 1);
    chradd(buffer.bytes, c.pos, 'X');
    EXPECT_STREQ(c.expected, buffer.bytes) << c.text << " at " << c.pos;
    EXPECT_TRUE(buffer.guard_intact()) << c.text << " at " << c.pos;
  }
}

// Unlike insertion, the position equal to the length is refused here, because it holds the NUL and
// no character: deleting at 3 leaves "abc" whole.
TEST(Chrdel, RemovesOnlyInsideTheString) {
  struct {
    const char* text;
    int16_t pos;
    const char* expected;
  } cases[] = {
      {"abc", 0, "bc"},   {"abc", 2, "ab"}, {"abc", 3, "abc"},
      {"abc", -1, "abc"}, {"", 0, ""},
  };
  for (const auto& c : cases) {
    EDIT_BUFFER_TYPE buffer(c.text, 0);
    chrdel(buffer.bytes, c.pos);
    EXPECT_STREQ(c.expected, buffer.bytes) << c.text << " at " << c.pos;
    EXPECT_TRUE(buffer.guard_intact()) << c.text << " at " << c.pos;
  }
}

TEST(Chrcat, AppendsWithinLengthPlusTwo) {
  EDIT_BUFFER_TYPE buffer("ab", 1);
  chrcat(buffer.bytes, 'c');
  EXPECT_STREQ("abc", buffer.bytes);
  EXPECT_TRUE(buffer.guard_intact());

  // With no spare room, "ab" owns just 3 bytes. Appending a NUL must not put a second terminator
  // in bytes[3], which is guarded.
  EDIT_BUFFER_TYPE full("ab", 0);
  chrcat(full.bytes, '\0');
  EXPECT_STREQ("ab", full.bytes);
  EXPECT_TRUE(full.guard_intact());
}

TEST(Chrdellast, RemovesLastAndLeavesEmptyAlone) {
  char text[] = "ab";
  chrdellast(text);
  EXPECT_STREQ("a", text);
  chrdellast(text);
  EXPECT_STREQ("", text);
  chrdellast(text);
  EXPECT_STREQ("", text);
  // The first call put this NUL here; the calls on "a" and on the empty string must leave it
  // alone.
  EXPECT_EQ('\0', text[1]);
}

// The result is an index, so 0 is a match, as for "-", and -1 means none. In "dir/file-name" the
// '-' at 8 wins over the '/' at 3. A tab, '.', '_', '+' and '!' do not count as breaks.
TEST(ChrRpunc, FindsLastBreakCharacter) {
  struct {
    const char* text;
    int16_t expected;
  } cases[] = {
      {"dir/file-name", 8}, {"abc", -1},    {"", -1}, {"a\\b", 1},
      {"a b.c", 1},         {"a_b+c!", -1}, {"-", 0}, {"x\t", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, chr_rpunc(c.text)) << '"' << c.text << '"';
  }
  EXPECT_EQ(-1, chr_rpunc(nullptr));
}

TEST(Strip, SkipsAndCutsBlanksAndTabsOnly) {
  char leading[] = " \tx y ";
  EXPECT_EQ(leading + 2, lstrip(leading));
  EXPECT_STREQ(" \tx y ", leading);  // lstrip changes nothing

  char only_blanks[] = " \t \t";
  // Four blanks and tabs put the result on the NUL at offset 4. This must run before rstrip, which
  // empties the text and would make the offset 0.
  EXPECT_EQ(only_blanks + 4, lstrip(only_blanks));
  EXPECT_EQ(only_blanks, rstrip(only_blanks));
  EXPECT_STREQ("", only_blanks);

  char trailing[] = "x y\t \n";
  rstrip(trailing);
  EXPECT_STREQ("x y\t \n", trailing);  // a newline is not a blank
  char trailing2[] = " x\t ";
  EXPECT_EQ(trailing2, rstrip(trailing2));
  EXPECT_STREQ(" x", trailing2);

  EXPECT_EQ(nullptr, lstrip(nullptr));
  EXPECT_EQ(nullptr, rstrip(nullptr));
}

// Letters are raised but never lowered, so "mIXED" becomes "MIXED". The start of the text counts
// as following a blank, a tab does not, and the byte \xe9 stays as it is even after a blank.
TEST(Strprop, CapitalisesAfterBlanksOnly) {
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"the  quick brown", "The  Quick Brown"},
      {"a\tb", "A\tb"},
      {"  lead", "  Lead"},
      {"mIXED case", "MIXED Case"},
      {"1st \xe9t\xe9 z", "1st \xe9t\xe9 Z"},
      {"", ""},
  };
  for (const auto& c : cases) {
    char text[32];
    std::strcpy(text, c.text);
    EXPECT_EQ(text, strprop(text));
    EXPECT_STREQ(c.expected, text) << '"' << c.text << '"';
  }
  EXPECT_EQ(nullptr, strprop(nullptr));
}

// The count alone ends the copy, so the NUL in the middle is copied like other bytes. The two
// trailing x's show that no terminator is added.
TEST(StrcpyB, CopiesExactlyCountBytesIncludingNuls) {
  const char source[] = {'a', '\0', 'b', 'c'};
  char dest[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(dest, strcpy_b(dest, source, 4));
  EXPECT_EQ(0, std::memcmp(dest, "a\0bcxx", 6));

  char untouched[2] = {'x', 'x'};
  strcpy_b(untouched, source, 0);
  // A negative count copies nothing; converted to an unsigned size it would be enormous.
  strcpy_b(untouched, source, -5);
  EXPECT_EQ('x', untouched[0]);
  EXPECT_EQ('x', untouched[1]);
}

// The offset is measured from the buffer's beginning, not from start: "ab" in "abab" from 1 is
// found at 2. An empty pattern gives -1, unlike the standard strstr. Explicit lengths let both
// strings hold NULs.
TEST(StrstrB, FindsEveryMatch) {
  struct {
    std::string buffer;
    std::string pattern;
    uint16_t start;
    int32_t expected;
  } cases[] = {
      {"hello", "ll", 0, 2},
      {"hello", "ll", 3, -1},
      {"hello", "lo", 0, 3},  // begins inside a failed partial match
      {"aaab", "aab", 0, 1},
      {"hello", "h", 0, 0},
      {"hello", "o", 4, 4},
      {"hello", "hello", 0, 0},
      {"hello", "hellox", 0, -1},  // longer than the buffer
      {"hello", "o", 5, -1},       // start at the buffer's end
      {"hello", "o", 9, -1},
      {"hello", "", 0, -1},
      {"abab", "ab", 1, 2},
      {std::string("a\0b\0c", 5), std::string("\0c", 2), 0, 3},
      {"Hello", "h", 0, -1},  // exact bytes
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected,
              strstr_b(c.buffer.data(), c.pattern.data(),
                       static_cast<uint16_t>(c.buffer.size()),
                       static_cast<uint16_t>(c.pattern.size()), c.start))
        << '"' << c.pattern << "\" in \"" << c.buffer << "\" from " << c.start;
  }
}

TEST(StrstrB, ReadsNothingPastBufferLength) {
  // Only the first 4 bytes are the buffer; the match after them must not be
  // found.
  const char bytes[] = "abcdef";
  // "de" begins at offset 3, inside the 4 bytes, but ends outside them. "cd" ends exactly on the
  // last one and still matches.
  EXPECT_EQ(-1, strstr_b(bytes, "de", 4, 2, 0));
  EXPECT_EQ(2, strstr_b(bytes, "cd", 4, 2, 0));
}

// '[' and '{' differ by 32, just as a letter's two cases do, so folding must test for letters
// first. The same holds for \xe9 and \xc9, which match only themselves.
TEST(StrstrBi, IgnoresCaseOfLettersOnly) {
  struct {
    const char* buffer;
    const char* pattern;
    int32_t expected;
  } cases[] = {
      {"Hello World", "WORLD", 6},
      {"hELlo", "llO", 2},
      {"heLLlo", "LLO", 3},
      {"a[b", "{", -1},  // '[' and '{' are not a case pair
      {"\xe9t\xc9", "\xc9", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected,
              strstr_bi(c.buffer, c.pattern,
                        static_cast<uint16_t>(std::strlen(c.buffer)),
                        static_cast<uint16_t>(std::strlen(c.pattern)), 0))
        << '"' << c.pattern << "\" in \"" << c.buffer << '"';
  }
}

TEST(Strnicmp, ComparesUpperCasedUnsignedBytes) {
  struct {
    const char* first;
    const char* second;
    uint16_t count;
    int sign;
  } cases[] = {
      {"Add", "ADDRESS", 3, 0}, {"Add", "ADDRESS", 4, -1},  // NUL below 'R'
      {"ADDRESS", "add", 4, 1}, {"abc", "abd", 2, 0},
      {"abc", "abd", 3, -1},    {"x", "y", 0, 0},
      {"same", "SAME", 100, 0},  // both end before the count
      {"\xff", "a", 1, 1},       // 255 above every other byte
      {"a", "\xff", 1, -1},     {"\x80", "\x7f", 1, 1},
      {"[", "{", 1, -1},  // only letters fold
  };
  for (const auto& c : cases) {
    int16_t result = strnicmp(c.first, c.second, c.count);
    // Reduces the result to -1, 0 or 1, so the table fixes only the order: -2 gives 0 - 1 = -1.
    // The two checks after the loop fix the exact difference of the upper-cased bytes.
    int result_sign = (result > 0) - (result < 0);
    EXPECT_EQ(c.sign, result_sign)
        << '"' << c.first << "\" vs \"" << c.second << "\" over " << c.count
        << " gave " << result;
  }
  EXPECT_EQ('C' - 'E', strnicmp("abc", "abe", 3));
  EXPECT_EQ(0xFF - 'A', strnicmp("\xff", "a", 1));
}

// The first line ends at the first newline, the width is that of the longest line, and the height
// is the newlines plus one, except 0 for empty text. "a\n\nbcd\n" has the lines "a", "", "bcd" and
// "", giving 1, 3 and 4.
TEST(LineMeasures, SplitAtNewlines) {
  struct {
    const char* text;
    int16_t first_line;
    int16_t width;
    int16_t height;
  } cases[] = {
      {"ab\ncde", 2, 3, 2}, {"ab\n", 2, 2, 2},        {"", 0, 0, 0},
      {"\n", 0, 0, 2},      {"abcd\nx\nyz", 4, 4, 3}, {"a\n\nbcd\n", 1, 3, 4},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.first_line, m_strlen(c.text)) << '"' << c.text << '"';
    EXPECT_EQ(c.width, w_strlen(c.text)) << '"' << c.text << '"';
    EXPECT_EQ(c.height, w_strhgt(c.text)) << '"' << c.text << '"';
  }
  EXPECT_EQ(0, m_strlen(nullptr));
  EXPECT_EQ(0, w_strlen(nullptr));
  EXPECT_EQ(0, w_strhgt(nullptr));
}
