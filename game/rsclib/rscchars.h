#ifndef GAME_RSCLIB_RSCCHARS_H
#define GAME_RSCLIB_RSCCHARS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Characters in the bytes the companion reads and writes: UTF-8, hex
// digits and ASCII case, each rule once.

// The byte order mark a UTF-8 file may begin with.
constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
bool has_utf8_mark(std::string_view bytes);

// A byte that continues a UTF-8 character rather than begins one.
inline bool is_utf8_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The valid UTF-8 character at pos, ending at or before end: its length
// (1 to 4) and code point; 0 for a malformed, overlong or surrogate
// sequence, or one that end cuts.
size_t decode_utf8(std::string_view bytes, size_t pos, size_t end,
                   uint32_t& code_point);
// The same without the code point.
size_t utf8_length(std::string_view bytes, size_t pos, size_t end);
bool is_valid_utf8(std::string_view text);

// The length that the byte at pos announces (a byte below 0xE0 and above
// 0x7F, a stray continuation byte among them, announces two), no more than
// the bytes left: a step through text already known to be UTF-8.
size_t utf8_step(std::string_view text, size_t pos);

// The bytes that are no continuation byte: the characters of valid UTF-8.
size_t utf8_characters(std::string_view text);

// A code point up to U+10FFFF in UTF-8.
void append_utf8(std::string& out, uint32_t code_point);

// The value of a hex digit of either case, or -1.
int hex_digit_value(char digit);

// Text with A to Z made a to z; every other byte as it is.
std::string ascii_lower_case(std::string text);

#endif
