/*
 * Checks the UTF-8 and ASCII helpers against tables of short byte strings. Each decoding case also
 * goes through utf8_length and is_valid_utf8, which must agree with decode_utf8, and accepted
 * characters are encoded again to match the input.
 */
#include "game/rsclib/rscchars.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8, DecodesOnlyWellFormedShortestCharacters) {
  struct {
    const char* bytes;
    size_t length;  // 0: refused
    uint32_t code_point;
  } cases[] = {
      {"a", 1, 0x61},
      {"\xC3\xA9", 2, 0xE9},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC0\x80", 0, 0},          // overlong NUL
      {"\xE0\x80\xAF", 0, 0},      // overlong slash
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\x80", 0, 0},              // a stray continuation byte
      {"\xC3", 0, 0},              // cut short
      {"\xC3\x41", 0, 0},          // no continuation
      {"\xF8\x88\x80\x80\x80", 0, 0},
  };
  for (const auto& c : cases) {
    // The length is found by the terminating NUL, so a case cannot contain a zero byte.
    std::string bytes = c.bytes;
    uint32_t code_point = 0;
    size_t length = decode_utf8(bytes, 0, bytes.size(), code_point);
    EXPECT_EQ(c.length, length) << bytes;
    EXPECT_EQ(c.length, utf8_length(bytes, 0, bytes.size())) << bytes;
    // Each accepted case is one whole character, so its length equals the string's; a refused one
    // gives 0, which never does.
    EXPECT_EQ(c.length == bytes.size(), is_valid_utf8(bytes)) << bytes;
    if (c.length > 0) {
      EXPECT_EQ(c.code_point, code_point) << bytes;
      std::string again;
      // The round trip shows that the encoder picks the same, shortest form that the decoder
      // demands.
      append_utf8(again, code_point);
      EXPECT_EQ(bytes, again) << bytes;
    }
  }
  // The end given, not the string's, bounds the character.
  EXPECT_EQ(0u, utf8_length("\xC3\xA9", 0, 1));
}

TEST(Utf8, StepsAndCountsAsTheLeadBytesSay) {
  struct {
    const char* text;
    size_t first_step;
    size_t characters;
  } cases[] = {
      {"ab", 1, 2},           {"\xC3\xA9x", 2, 2},
      {"\xE2\x82\xAC", 3, 1}, {"\xF0\x9F\x98\x80", 4, 1},
      {"\x80z", 2, 1},     // a stray continuation byte announces two
      {"\xE2\x82", 2, 1},  // no more than the bytes left
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.first_step, utf8_step(c.text, 0)) << c.text;
    EXPECT_EQ(c.characters, utf8_characters(c.text)) << c.text;
  }
  EXPECT_TRUE(has_utf8_mark("\xEF\xBB\xBFx"));
  // Two of the mark's three bytes are not enough.
  EXPECT_FALSE(has_utf8_mark("\xEF\xBB"));
}

TEST(Chars, ReadsHexDigitsAndLowersAsciiOnly) {
  // The refused characters sit right beside the accepted ranges: / and : around the digits, g and
  // G after f and F.
  struct {
    char digit;
    int value;
  } digits[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'F', 15},
                {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}};
  for (const auto& d : digits)
    EXPECT_EQ(d.value, hex_digit_value(d.digit)) << d.digit;
  // @ and [ are the neighbours of A and Z, and C3 89 is a capital E with an acute accent; all must
  // stay as they are.
  EXPECT_EQ("abc-xyz \xC3\x89@[", ascii_lower_case("AbC-XYZ \xC3\x89@["));
}

TEST(Utf8Length, MeasuresOnlySoundCharactersWithinTheEnd) {
  EXPECT_EQ(1u, utf8_length("a", 0, 1));
  EXPECT_EQ(2u, utf8_length("\xC3\xA9", 0, 2));
  // The same two bytes as above, but the end cuts the character after its lead byte.
  EXPECT_EQ(0u, utf8_length("\xC3\xA9", 0, 1));
  EXPECT_EQ(3u, utf8_length("\xE2\x82\xAC", 0, 3));
  EXPECT_EQ(4u, utf8_length("\xF0\x9F\x98\x80", 0, 4));
  EXPECT_EQ(0u, utf8_length("\xE0\x80\xAF", 0, 3));  // overlong
  // F8 matches no lead byte pattern, so even five available bytes do not help.
  EXPECT_EQ(0u, utf8_length("\xF8\x88\x80\x80\x80", 0, 5));
}

}  // namespace
