/*
 * Checks the string class and its free functions with GoogleTest, largely through tables whose
 * rows pair an operation or operands with the expected text or number. Where a row holds its
 * operation as a function pointer, the lambda cannot capture, so shared operands come in as
 * parameters or static objects, and the loop gives each row a fresh target. text_of and
 * expect_terminated make a string comparable and check its closing NUL, keeping a string without
 * text apart from an empty one. Block sizes can be seen only in an address sanitizer build, so the
 * last test is skipped elsewhere.
 */
#include "COMMON/cmstring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test is nested because a compiler without __has_feature could not parse the inner
// condition.
#define CMSTRING_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// A compiler that satisfies both checks defines the macro twice with the same value, which the
// language allows.
#define CMSTRING_TEST_ASAN 1
#endif

#if defined(CMSTRING_TEST_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The text as the string holds it, by its length (so a stored NUL shows),
// or "<none>" for a string without text.
std::string text_of(const string& s) {
  if (s.value() == nullptr) return "<none>";
  return std::string(s.value(), s.get_length());
}

// Every string must keep a NUL right after its length.
void expect_terminated(const string& s, const char* label) {
  if (s.value() == nullptr) {
    // Without a buffer there is no NUL to look at, so the length alone must show that nothing is
    // held.
    EXPECT_EQ(0, s.get_length()) << label;
    return;
  }
  EXPECT_EQ('\0', s.value()[s.get_length()]) << label;
}

string without_text() {
  string s;
  s.destroy();
  // Whether the return copies s or builds it in place, the result has no text, because copy_from
  // answers a null source with destroy().
  return s;
}

// True when the block at text is exactly size bytes long: all of them
// usable and the next byte in the allocator's red zone. Only the address
// sanitizer build can see this.
bool block_is_exactly(const char* text, size_t size) {
#if defined(CMSTRING_TEST_ASAN)
  for (size_t i = 0; i < size; ++i) {
    if (__asan_address_is_poisoned(text + i)) return false;
  }
  // The byte just past the block must be poisoned; a block one byte too large would leave it
  // usable. For "abc" the size is 4, so offsets 0 to 3 must be readable and offset 4 must not.
  return __asan_address_is_poisoned(text + size) != 0;
#else
  (void)text;
  (void)size;
  // False, not true, so a caller that forgets to skip fails instead of passing without a check.
  return false;
#endif
}

}  // namespace

TEST(StringLife, EmptyConstructorHasABuffer) {
  string s;
  ASSERT_NE(nullptr, s.value());
  EXPECT_STREQ("", s.value());
  EXPECT_EQ(0, s.get_length());
}

TEST(StringLife, TextConstructorCopiesAndNullGivesNoText) {
  char source[] = "abc";
  string s(source);
  EXPECT_NE(source, s.value());
  // Changing the source after construction shows that the string does not merely point at it.
  source[0] = 'x';
  EXPECT_EQ("abc", text_of(s));
  EXPECT_EQ(3, s.get_length());

  string none(static_cast<const char*>(nullptr));
  EXPECT_EQ(nullptr, none.value());
  EXPECT_EQ(0, none.get_length());
}

TEST(StringLife, DestroyLeavesNoTextAndIsRepeatable) {
  string s("abc");
  s.destroy();
  EXPECT_EQ(nullptr, s.value());
  EXPECT_EQ(0, s.get_length());
  // The second call deletes a null pointer, which does nothing, since the first call reset the
  // field.
  s.destroy();
  EXPECT_EQ(nullptr, s.value());
}

TEST(StringLife, CopyOwnsItsOwnBuffer) {
  string a("abc");
  string b(a);
  ASSERT_NE(a.value(), b.value());
  // Each string is folded a different way, so a shared buffer would show up as the same text in
  // both.
  lcase(&a);
  ucase(&b);
  EXPECT_EQ("abc", text_of(a));
  EXPECT_EQ("ABC", text_of(b));

  string none = without_text();
  string copy(none);
  EXPECT_EQ(nullptr, copy.value());
  EXPECT_EQ(0, copy.get_length());
}

TEST(StringLife, ClearGivesAFreshEmptyBuffer) {
  string none = without_text();
  // clear() goes through replace_with, which allocates even for zero characters, so a string
  // without text gets a buffer back.
  none.clear();
  ASSERT_NE(nullptr, none.value());
  EXPECT_EQ("", text_of(none));

  string s("abc");
  EXPECT_EQ(&s, &s.clear());
  EXPECT_EQ("", text_of(s));
  EXPECT_EQ(0, s.get_length());
}

TEST(StringLife, LivesBesideStdString) {
  std::string standard = "std";
  string own("own");
  // value() is a plain C string, which is what lets the two classes exchange text without a
  // conversion between them.
  standard += own.value();
  own += standard.c_str();
  EXPECT_EQ("stdown", standard);
  EXPECT_EQ("ownstdown", text_of(own));
}

TEST(StringAssign, EachFormCopiesOrClears) {
  string source("xyz");
  string none = without_text();
  struct {
    const char* label;
    void (*assign)(string& target, const string& source, const string& none);
    // A std::string rather than a C string, so that the NUL char row can expect one stored '\0'
    // and not an empty text.
    std::string expected;
  } cases[] = {
      {"string", [](string& t, const string& s, const string&) { t = s; },
       "xyz"},
      {"string without text",
       [](string& t, const string&, const string& n) { t = n; }, "<none>"},
      {"text", [](string& t, const string&, const string&) { t = "pq"; }, "pq"},
      {"null text",
       [](string& t, const string&, const string&) {
         t = static_cast<const char*>(nullptr);
       },
       "<none>"},
      {"empty text", [](string& t, const string&, const string&) { t = ""; },
       ""},
      {"char", [](string& t, const string&, const string&) { t = 'Q'; }, "Q"},
      {"NUL char", [](string& t, const string&, const string&) { t = '\0'; },
       std::string(1, '\0')},
      {"change",
       [](string& t, const string&, const string&) { t.change("ch"); }, "ch"},
      {"change to null",
       [](string& t, const string&, const string&) { t.change(nullptr); },
       "<none>"},
  };
  for (const auto& c : cases) {
    // Starting from a non-empty text makes leftovers visible: an assignment that kept any of the
    // old characters would fail its row.
    string target("old text");
    c.assign(target, source, none);
    EXPECT_EQ(c.expected, text_of(target)) << c.label;
    expect_terminated(target, c.label);
    // Results without text are left out here because they have no address to compare. For the
    // rest, a buffer equal to source's would mean two owners and a double delete.
    if (target.value() != nullptr) {
      EXPECT_NE(source.value(), target.value()) << c.label;
    }
  }
  EXPECT_EQ("xyz", text_of(source));
}

TEST(StringAssign, SelfAssignmentKeepsTheText) {
  string s("abc");
  string& same = s;
  s = same;
  EXPECT_EQ("abc", text_of(s));

  // The text handed in lies inside the buffer being replaced.
  s = s.value();
  EXPECT_EQ("abc", text_of(s));
  // The source starts at offset 1 of the buffer being replaced, so two characters are copied out
  // before that buffer is freed.
  s = s.value() + 1;
  EXPECT_EQ("bc", text_of(s));
  s.change(s.value());
  EXPECT_EQ("bc", text_of(s));

  string none = without_text();
  string& none_again = none;
  // copy_from sees the null text and calls destroy(), which is harmless on a string that is
  // already without text.
  none = none_again;
  EXPECT_EQ(nullptr, none.value());
}

// The trimming operations on abcdef, by count.
TEST(StringTrim, RemoveByCount) {
  // A literal such as 0 or 2 is an int, so += picks the count overload by exact match and drops
  // from the front; it is not taken as a char or a null text. For -= the same literals convert to
  // int16_t, which is why its extreme rows stop at 32767 and -32768.
  struct {
    const char* label;
    string& (*trim)(string& s);
    const char* expected;
  } cases[] = {
      {"-= 0", [](string& s) -> string& { return s -= 0; }, "abcdef"},
      {"-= 2", [](string& s) -> string& { return s -= 2; }, "abcd"},
      {"-= 5", [](string& s) -> string& { return s -= 5; }, "a"},
      {"-= 6", [](string& s) -> string& { return s -= 6; }, ""},
      {"-= 7", [](string& s) -> string& { return s -= 7; }, ""},
      {"-= 32767", [](string& s) -> string& { return s -= 32767; }, ""},
      {"-= -1", [](string& s) -> string& { return s -= -1; }, "abcdef"},
      {"-= -32768",
       [](string& s) -> string& { return s -= static_cast<int16_t>(-32768); },
       "abcdef"},
      {"+= count 2", [](string& s) -> string& { return s += 2; }, "cdef"},
      {"+= count 0", [](string& s) -> string& { return s += 0; }, "abcdef"},
      {"+= count -3", [](string& s) -> string& { return s += -3; }, "abcdef"},
      {"+= count 5", [](string& s) -> string& { return s += 5; }, "f"},
      {"+= count 6", [](string& s) -> string& { return s += 6; }, ""},
      {"+= count 70000", [](string& s) -> string& { return s += 70000; }, ""},
      {"--", [](string& s) -> string& { return --s; }, "abcde"},
  };
  for (const auto& c : cases) {
    string s("abcdef");
    // The address check shows that the operator returns the string itself and not a copy.
    EXPECT_EQ(&s, &c.trim(s)) << c.label;
    EXPECT_EQ(c.expected, text_of(s)) << c.label;
    EXPECT_EQ(std::strlen(c.expected), s.get_length()) << c.label;
    expect_terminated(s, c.label);
  }
}

TEST(StringTrim, ShorteningInPlaceOnlyForMinusEquals) {
  // Both blocks are alive while the new one is filled, so a new buffer
  // always has another address.
  string s("abcdef");
  // The text goes "abcdef", "abcd" after -=, "abc" after -- and "bc" after the count. Only the
  // first step may keep this address.
  const char* before = s.value();
  s -= 2;
  EXPECT_EQ(before, s.value());
  --s;
  EXPECT_NE(before, s.value());
  // Taken again because operator-- has freed the block that the earlier pointer named.
  before = s.value();
  s += 1;
  EXPECT_NE(before, s.value());
  EXPECT_EQ("bc", text_of(s));
}

TEST(StringTrim, EmptyAndTextlessStringsStayAsTheyAre) {
  string empty;
  const char* buffer = empty.value();
  // Both operators stop at length 0 before touching the buffer, so even the address must stay the
  // same.
  empty -= 3;
  --empty;
  EXPECT_EQ(buffer, empty.value());
  EXPECT_EQ("", text_of(empty));

  string none = without_text();
  none -= 3;
  // Had operator-- gone on to replace_with, the string would now own an empty buffer instead of
  // having no text.
  --none;
  EXPECT_EQ(nullptr, none.value());
  EXPECT_EQ(0, none.get_length());
}

TEST(StringTrim, AppendAfterShorteningUsesTheNewLength) {
  string s("abcdef");
  // The length is now 2 while the block still has room for six characters. The append must start
  // at offset 2, giving "abXY", and not where the old text ended.
  s -= 4;
  s += "XY";
  EXPECT_EQ("abXY", text_of(s));
  s -= 1;
  // Head and tail both come from the shortened text "abX", so the dropped 'Y' must not reappear in
  // either half.
  s += s;
  EXPECT_EQ("abXabX", text_of(s));
}

TEST(StringAppend, EachFormAppends) {
  string tail("de");
  string empty;
  string none = without_text();
  // The operands are passed to each lambda since a function pointer can carry no captures.
  struct {
    const char* label;
    const char* start;  // null: a string without text
    void (*append)(string& s, const string& tail, const string& empty,
                   const string& none);
    const char* expected;
  } cases[] = {
      {"string", "abc",
       [](string& s, const string& t, const string&, const string&) { s += t; },
       "abcde"},
      {"empty string", "abc",
       [](string& s, const string&, const string& e, const string&) { s += e; },
       "abc"},
      {"string without text", "abc",
       [](string& s, const string&, const string&, const string& n) { s += n; },
       "abc"},
      {"text", "abc",
       [](string& s, const string&, const string&, const string&) {
         s += "xyz";
       },
       "abcxyz"},
      {"empty text", "abc",
       [](string& s, const string&, const string&, const string&) { s += ""; },
       "abc"},
      {"null text", "abc",
       [](string& s, const string&, const string&, const string&) {
         // The null check comes before replace_with, so the target keeps its buffer as well as its
         // text.
         s += static_cast<const char*>(nullptr);
       },
       "abc"},
      {"char", "abc",
       [](string& s, const string&, const string&, const string&) { s += 'Z'; },
       "abcZ"},
      {"string onto no text", nullptr,
       [](string& s, const string& t, const string&, const string&) { s += t; },
       "de"},
      {"text onto no text", nullptr,
       [](string& s, const string&, const string&, const string&) {
         s += "xyz";
       },
       "xyz"},
      {"char onto no text", nullptr,
       [](string& s, const string&, const string&, const string&) { s += 'Z'; },
       "Z"},
      {"null text onto no text", nullptr,
       [](string& s, const string&, const string&, const string&) {
         // The early return leaves the string without text. The next row differs: appending a
         // string without text does reach replace_with, which builds an empty buffer, so "" is
         // expected there.
         s += static_cast<const char*>(nullptr);
       },
       "<none>"},
      {"no text onto no text", nullptr,
       [](string& s, const string&, const string&, const string& n) { s += n; },
       ""},
  };
  for (const auto& c : cases) {
    // A null start selects the constructor path that gives no text, which is how the "onto no
    // text" rows are set up.
    string s(c.start);
    c.append(s, tail, empty, none);
    EXPECT_EQ(c.expected, text_of(s)) << c.label;
    expect_terminated(s, c.label);
  }
  EXPECT_EQ("de", text_of(tail));
}

TEST(StringAppend, AppendingItselfDoubles) {
  string s("abc");
  // Both parts point into the old block, and the new one gets 3 + 3 characters.
  s += s;
  EXPECT_EQ("abcabc", text_of(s));
  EXPECT_EQ(6, s.get_length());
  s += s.value();
  EXPECT_EQ("abcabcabcabc", text_of(s));
  // The text has 12 characters here, so offset 10 names its last two, "bc", and the result has 14.
  s += s.value() + 10;
  EXPECT_EQ("abcabcabcabcbc", text_of(s));
}

TEST(StringAppend, ReturnsItself) {
  string s("a");
  string other("b");
  // Returning the string itself is what allows chained calls. Each overload needs its own check,
  // as each has its own return statement.
  EXPECT_EQ(&s, &(s += other));
  EXPECT_EQ(&s, &(s += "c"));
  EXPECT_EQ(&s, &(s += 'd'));
  EXPECT_EQ(&s, &(s = other));
  EXPECT_EQ(&s, &(s = "e"));
  EXPECT_EQ(&s, &(s = 'f'));
  EXPECT_EQ(&s, &s.change("g"));
}

TEST(StringAppend, BuildsACommandLine) {
  string command;
  // This literal is a text, not a string, so it goes through the const char* assignment without
  // building a temporary string.
  command = "copy ";
  command += "arena2\\text.rsc";
  command += " ";
  command += "arena2\\text.bak";
  command += " > nul";
  EXPECT_STREQ("copy arena2\\text.rsc arena2\\text.bak > nul", command.value());
  // The redirection " > nul" is six characters long including both spaces, so exactly that part is
  // removed.
  command -= 6;
  EXPECT_STREQ("copy arena2\\text.rsc arena2\\text.bak", command.value());
}

TEST(StringConcat, EachFormGivesANewString) {
  const string a("abc");
  const string b("de");
  const string none = without_text();
  struct {
    const char* label;
    string result;
    const char* expected;
  } cases[] = {
      {"a + b", a + b, "abcde"},
      {"a + empty", a + string(), "abc"},
      {"a + no text", a + none, "abc"},
      {"no text + no text", none + none, ""},
      {"a + a", a + a, "abcabc"},
      {"a + char", a + 'x', "abcx"},
      {"char + a", 'x' + a, "xabc"},
      {"char + no text", 'x' + none, "x"},
      {"a + text", a + "xyz", "abcxyz"},
      {"text + a", "xyz" + a, "xyzabc"},
      {"a + empty text", a + "", "abc"},
      {"a + null text", a + static_cast<const char*>(nullptr), "abc"},
      {"null text + a", static_cast<const char*>(nullptr) + a, "abc"},
      {"no text + null text", none + static_cast<const char*>(nullptr),
       "<none>"},
      {"no text + text", none + "xyz", "xyz"},
      {"a + count 1", a + 1, "bc"},
      {"a + count 0", a + 0, "abc"},
      {"a + count -1", a + -1, "abc"},
      {"a + count 3", a + 3, ""},
      {"a + count 4", a + 4, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, text_of(c.result)) << c.label;
    expect_terminated(c.result, c.label);
    // Even where the text is unchanged, as with a null text or a count of 0, the result must own a
    // separate block. Otherwise both destructors would free the same one.
    EXPECT_NE(a.value(), c.result.value()) << c.label;
  }
  // The operators take their operands by const reference and must leave them as they were.
  EXPECT_EQ("abc", text_of(a));
  EXPECT_EQ("de", text_of(b));
}

TEST(StringCompare, EqualityComparesLengthsThenBytes) {
  const string none = without_text();
  struct {
    string left, right;
    // The rows with none hold copies of it, so they also rely on copying to keep a string without
    // text as it is.
    boolean equal;
  } cases[] = {
      {"abc", "abc", TRUE},   {"abc", "abd", FALSE}, {"abc", "abcd", FALSE},
      {"abcd", "abc", FALSE}, {"", "", TRUE},        {"ABC", "abc", FALSE},
      {none, "", TRUE},       {none, none, TRUE},    {none, "a", FALSE},
  };
  for (const auto& c : cases) {
    // A string without text and "" both have length 0, so they are equal here, although strcmp
    // reports them as not comparable.
    EXPECT_EQ(c.equal, c.left == c.right)
        << text_of(c.left) << " == " << text_of(c.right);
  }
  // Equal up to the shorter text's NUL, but not the same length.
  string with_nul("ab");
  // The lengths are now 3 and 2, which settles the result before any byte is read. strcmp would
  // stop at the stored NUL and give 0 for the same pair.
  with_nul += '\0';
  EXPECT_EQ(FALSE, with_nul == string("ab"));
}

TEST(StringCompare, OrderIsUnsignedBytes) {
  struct {
    const char* left;
    const char* right;
    // Byte 0x80 counts as 128 here, so "a" sorts before it. strcmp reads the same byte as -128 and
    // orders the pair the other way round.
    boolean less, less_or_equal;
  } cases[] = {
      {"abc", "abd", TRUE, TRUE},     {"abd", "abc", FALSE, FALSE},
      {"abc", "abc", FALSE, TRUE},    {"ab", "abc", TRUE, TRUE},
      {"abc", "ab", FALSE, FALSE},    {"", "a", TRUE, TRUE},
      {"", "", FALSE, TRUE},          {"a", "\x80", TRUE, TRUE},
      {"\xff", "\x7f", FALSE, FALSE}, {"B", "a", TRUE, TRUE},
  };
  for (const auto& c : cases) {
    string left(c.left), right(c.right);
    EXPECT_EQ(c.less, left < right) << '"' << c.left << "\" < \"" << c.right;
    EXPECT_EQ(c.less_or_equal, left <= right)
        << '"' << c.left << "\" <= \"" << c.right;
  }
  const string none = without_text();
  // With no common bytes to compare, only the lengths decide: 0 < 1 is true, while 0 < 0 in the
  // last check is false.
  EXPECT_EQ(TRUE, none < string("a"));
  EXPECT_EQ(TRUE, none <= string(""));
  EXPECT_EQ(FALSE, string("") < none);
}

TEST(StringCompare, StrcmpWithSignedBytes) {
  struct {
    const char* left;
    const char* right;
    // The exact difference is expected, not just its sign. The extremes are -128 - 127 = -255 and
    // 127 + 128 = 255, which is why string_no_compare can lie outside them.
    int16_t result;
  } cases[] = {
      {"abc", "abc", 0},
      {"abc", "abd", 'c' - 'd'},
      {"abd", "abc", 'd' - 'c'},
      {"ABC", "abc", 'A' - 'a'},
      {"ab", "abc", -'c'},
      {"abc", "ab", 'c'},
      {"", "", 0},
      {"", "a", -'a'},
      {"\x80", "a", -128 - 'a'},  // 0x80 counts as -128
      {"a", "\xff", 'a' + 1},
      {"\xff", "", -1},
      {"\x80", "\x7f", -255},
      {"\x7f", "\x80", 255},
  };
  for (const auto& c : cases) {
    string left(c.left), right(c.right);
    EXPECT_EQ(c.result, strcmp(&left, &right))
        << '"' << c.left << "\" vs \"" << c.right << '"';
    // The text overload must agree with the string overload on every row, because both hand over
    // to compare_texts.
    EXPECT_EQ(c.result, strcmp(&left, c.right))
        << '"' << c.left << "\" vs text \"" << c.right << '"';
  }
}

TEST(StringCompare, StricmpFoldsOnlyAsciiLetters) {
  struct {
    const char* left;
    const char* right;
    // '[' is 91 and 'a' is 97, so both '[' rows give -6; without folding, '[' against 'A' would
    // give 91 - 65 = 26 and reverse the order. Bytes 0xc4 and 0xe4 are 32 apart, like a capital
    // and its small letter, but are not ASCII letters, so they stay different: -60 + 28 = -32.
    int16_t result;
  } cases[] = {
      {"ABC", "abc", 0},
      {"abc", "ABC", 0},
      {"aBc", "AbC", 0},
      {"abc", "ABD", 'c' - 'd'},
      {"ABD", "abc", 'd' - 'c'},
      // Where one text ends the unfolded bytes count.
      {"abc", "ABCD", -'D'},
      {"ABCD", "abc", 'D'},
      {"", "A", -'A'},
      // '[' lies between the capitals and the small letters.
      {"[", "a", '[' - 'a'},
      {"[", "A", '[' - 'a'},
      {"\xc4", "\xe4", static_cast<int16_t>(-60 - -28)},
      {"\x80", "a", -128 - 'a'},
  };
  for (const auto& c : cases) {
    string left(c.left), right(c.right);
    EXPECT_EQ(c.result, stricmp(&left, &right))
        << '"' << c.left << "\" vs \"" << c.right << '"';
  }
  string upper("ABC"), lower("abc");
  // The same pair that stricmp calls equal differs here by 'A' - 'a' = -32.
  EXPECT_LT(strcmp(&upper, &lower), 0);
}

TEST(StringCompare, NoTextNeverCompares) {
  string text("abc");
  string none = without_text();
  EXPECT_EQ(-1024, string_no_compare);
  // Even a string compared with itself gives this value when it has no text, so a caller must not
  // take identity to mean a result of 0.
  EXPECT_EQ(-1024, strcmp(&none, &none));
  EXPECT_EQ(-1024, strcmp(&none, &text));
  EXPECT_EQ(-1024, strcmp(&text, &none));
  EXPECT_EQ(-1024, strcmp(static_cast<const string*>(nullptr), &text));
  // The cast is needed: a bare nullptr would fit the string overload and the text overload equally
  // well. stricmp is declared in one form only, so its calls below can pass nullptr directly.
  EXPECT_EQ(-1024, strcmp(&text, static_cast<const string*>(nullptr)));
  EXPECT_EQ(-1024, strcmp(&none, "abc"));
  EXPECT_EQ(-1024, strcmp(&text, static_cast<const char*>(nullptr)));
  EXPECT_EQ(-1024, strcmp(static_cast<const string*>(nullptr), "abc"));
  EXPECT_EQ(-1024, stricmp(&none, &none));
  EXPECT_EQ(-1024, stricmp(&none, &text));
  EXPECT_EQ(-1024, stricmp(&text, &none));
  EXPECT_EQ(-1024, stricmp(nullptr, &text));
  EXPECT_EQ(-1024, stricmp(&text, nullptr));
  // The same result seen as an unsigned 16-bit value: 65536 - 1024 = 64512 = 0xFC00.
  EXPECT_EQ(static_cast<uint16_t>(0xFC00),
            static_cast<uint16_t>(strcmp(&none, &none)));
}

TEST(StringCase, FoldsOnlyAsciiLetters) {
  // '@' and '[' sit just outside 'A'..'Z', and '`' and '{' just outside 'a'..'z', so a range that
  // is off by one changes one of them. The bytes from 0x80 up must pass through unchanged.
  const char mixed[] = "aZ09[`{@\x80\xc4\xe4\xff-mQ";
  string lower(mixed), upper(mixed);
  EXPECT_EQ(&lower, lcase(&lower));
  EXPECT_EQ(&upper, ucase(&upper));
  EXPECT_EQ("az09[`{@\x80\xc4\xe4\xff-mq", text_of(lower));
  EXPECT_EQ("AZ09[`{@\x80\xc4\xe4\xff-MQ", text_of(upper));

  string empty;
  // An empty string still has a text, so it comes back itself; null is returned only for no string
  // or no text.
  EXPECT_EQ(&empty, lcase(&empty));
  string none = without_text();
  EXPECT_EQ(nullptr, lcase(&none));
  EXPECT_EQ(nullptr, ucase(&none));
  EXPECT_EQ(nullptr, lcase(nullptr));
  EXPECT_EQ(nullptr, ucase(nullptr));
}

TEST(StringLimits, LongestTextFits) {
  std::string longest(string::max_text_length, 'x');
  string s(longest.c_str());
  // 65534 characters and the NUL make 65535 bytes, the largest size a 16-bit count can hold. One
  // more character would wrap the size to 0.
  EXPECT_EQ(65534, s.get_length());
  EXPECT_EQ(longest, text_of(s));
  expect_terminated(s, "longest");
}

// No 16-bit size may wrap into a small block: growth past the longest text
// keeps its leading part and stays terminated.
TEST(StringLimits, GrowthPastTheLimitIsCut) {
  std::string longest(string::max_text_length, 'x');
  std::string near(string::max_text_length - 1, 'y');
  const std::string too_long(70000, 'z');
  // The limit keeps the front of the joined text. near has 65533 characters, so += "ab" has room
  // for only the 'a', and 'a' + longest keeps 65533 of the x's behind the new first character.
  struct {
    const char* label;
    string result;
    std::string expected;
  } cases[] = {
      {"text of 70000", string(too_long.c_str()), too_long.substr(0, 65534)},
      {"longest += char",
       [&] {
         string s(longest.c_str());
         s += 'a';
         return s;
       }(),
       longest},
      {"near += text",
       [&] {
         string s(near.c_str());
         s += "ab";
         return s;
       }(),
       near + "a"},
      {"near += itself",
       [&] {
         string s(near.c_str());
         // Both halves come from the same block, and the second is cut to its first character, so
         // one 'y' is added.
         s += s;
         return s;
       }(),
       near + "y"},
      {"longest + longest", string(longest.c_str()) + string(longest.c_str()),
       longest},
      {"char + longest", 'a' + string(longest.c_str()),
       longest.substr(0, 65533).insert(0, 1, 'a')},
      {"longest + text", string(longest.c_str()) + "abc", longest},
      {"assign 70000",
       [&] {
         string s;
         // Assignment measures the text by itself, apart from the constructor, so the wrap of
         // 70000 to 4464 has to be ruled out here as well.
         s = too_long.c_str();
         return s;
       }(),
       too_long.substr(0, 65534)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(65534, c.result.get_length()) << c.label;
    // A plain true or false check keeps a failure message from printing two texts of 65534
    // characters.
    EXPECT_TRUE(c.expected == text_of(c.result)) << c.label;
    expect_terminated(c.result, c.label);
  }
}

TEST(StringBuffer, EveryNewBufferIsExactlyLengthPlusOne) {
#if !defined(CMSTRING_TEST_ASAN)
  // Without the sanitizer block_is_exactly returns false for any block, so running on would fail
  // each row.
  GTEST_SKIP() << "block sizes are visible in the address sanitizer build";
#endif
  // Static, so that the captureless lambdas in the table can use it.
  static const string ab("ab");
  static const std::string longest(string::max_text_length, 'x');
  // Each operation works on s itself, so no copy hides its own block.
  struct {
    const char* label;
    const char* start;
    void (*operation)(string& s);
  } cases[] = {
      {"text", "abcdef", [](string&) {}},
      {"= string", "abcdef", [](string& s) { s = ab; }},
      {"= text", "abcdef", [](string& s) { s = "xyz"; }},
      {"= char", "abcdef", [](string& s) { s = 'x'; }},
      {"clear", "abcdef", [](string& s) { s.clear(); }},
      {"+= text", "abc", [](string& s) { s += "de"; }},
      {"+= string", "abc", [](string& s) { s += ab; }},
      {"+= itself", "abc", [](string& s) { s += s; }},
      {"+= char", "abc", [](string& s) { s += 'd'; }},
      {"+= count", "abcdef", [](string& s) { s += 2; }},
      {"--", "abcdef", [](string& s) { --s; }},
      {"+= past the limit", longest.c_str(), [](string& s) { s += "more"; }},
  };
  for (const auto& c : cases) {
    string s(c.start);
    // The first row does nothing here, so it measures the block made by the constructor.
    c.operation(s);
    // Stops before a null pointer is handed to the sanitizer query, which would make the size
    // check meaningless.
    ASSERT_NE(nullptr, s.value()) << c.label;
    EXPECT_TRUE(block_is_exactly(s.value(), s.get_length() + 1u))
        << c.label << ", length " << s.get_length();
  }
  // Initialised straight from the returned value: no copy is made.
  struct {
    const char* label;
    string s;
  } made[] = {
      {"empty", string()},    {"+ string", ab + ab}, {"+ char", ab + 'c'},
      {"+ text", "xyz" + ab}, {"+ count", ab + 1},
  };
  // These blocks come from the default constructor and the joining constructor, which the loop
  // above does not measure as results of their own.
  for (const auto& m : made) {
    EXPECT_TRUE(block_is_exactly(m.s.value(), m.s.get_length() + 1u))
        << m.label << ", length " << m.s.get_length();
  }
  string shortened("abcdef");
  shortened -= 2;
  // The text is four characters long by now, but the block still has the 6 + 1 bytes it was
  // created with. Code that works out the block size from get_length() would therefore be wrong
  // after -=.
  EXPECT_TRUE(block_is_exactly(shortened.value(), 7)) << "-= keeps the block";
}
