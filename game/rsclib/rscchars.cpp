/*
 * Decodes, measures and encodes UTF-8 and handles hex digits and ASCII case, without keeping any
 * state. decode_utf8 holds the validity rules, and utf8_length and is_valid_utf8 rest on it.
 * utf8_step and utf8_characters check nothing, so their results are meaningful only for text that
 * is already valid.
 */
#include "game/rsclib/rscchars.h"

#include <algorithm>

// substr stops at the end of a shorter input, which then compares unequal.
bool has_utf8_mark(std::string_view bytes) {
  return bytes.substr(0, utf8_mark.size()) == utf8_mark;
}

// Reads bytes[pos] before looking at end, so pos must be within bytes. On a 0 result code_point
// may hold a partial value.
size_t decode_utf8(std::string_view bytes, size_t pos, size_t end,
                   uint32_t& code_point) {
  auto lead = static_cast<unsigned char>(bytes[pos]);
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  }
  size_t length;
  uint32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code_point = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code_point = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code_point = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (pos + length > end) return 0;
  for (size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(bytes[pos + i]);
    if (!is_utf8_continuation(next)) return 0;
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    code_point = (code_point << 6) | (next & 0x3F);
  }
  // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80.
  bool valid = code_point >= minimum && code_point <= 0x10FFFF &&
               (code_point < 0xD800 || code_point > 0xDFFF);
  return valid ? length : 0;
}

size_t utf8_length(std::string_view bytes, size_t pos, size_t end) {
  uint32_t code_point;
  return decode_utf8(bytes, pos, end, code_point);
}

// Empty text is valid.
bool is_valid_utf8(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    size_t length = utf8_length(text, pos, text.size());
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

size_t utf8_step(std::string_view text, size_t pos) {
  auto lead = static_cast<unsigned char>(text[pos]);
  // At least 1 while pos is inside the text, so a stepping loop always advances.
  size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(length, text.size() - pos);
}

size_t utf8_characters(std::string_view text) {
  size_t count = 0;
  for (char ch : text)
    count += !is_utf8_continuation(static_cast<unsigned char>(ch));
  return count;
}

// Does not check its input: a surrogate would come out as three bytes that decode_utf8 refuses.
void append_utf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

int hex_digit_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

std::string ascii_lower_case(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}
