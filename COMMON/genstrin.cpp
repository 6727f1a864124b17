/*
 * Edits, trims, searches and measures strings and byte buffers that belong to the caller. The two
 * buffer searches share search_buffer and differ only in the fold they pass, exact_byte or
 * upper_byte; strnicmp folds with upper_byte too. Lengths and positions are counted wide, and
 * wrap16 narrows them only on return.
 */
#include "COMMON/genstrin.h"

#include <cstring>

#include "COMMON/genutil.h"

namespace {

constexpr char blank = ' ';
constexpr char tab = '\t';
constexpr char newline = '\n';

bool is_blank_or_tab(char ch) {
  return ch == blank || ch == tab;
}

// Folds on the unsigned code, so that byte 255 stays above every other byte
// instead of turning negative.
uint8_t upper_byte(char ch) {
  uint8_t code = static_cast<uint8_t>(ch);
  return (code >= 'a' && code <= 'z') ? static_cast<uint8_t>(code - 'a' + 'A')
                                      : code;
}

uint8_t exact_byte(char ch) {
  return static_cast<uint8_t>(ch);
}

// Tries every start position in turn, so a match that begins inside a failed
// partial match is still found.
template <typename FOLD>
int32_t search_buffer(const char* buffer, const char* pattern,
                      uint16_t buffer_length, uint16_t pattern_length,
                      uint16_t start, FOLD fold) {
  if (pattern_length == 0 || start >= buffer_length) return -1;
  // The check above has put start inside the buffer, so the difference is at least 1. A pattern of
  // 5 bytes cannot fit from position 6 of 10, as only 4 are left.
  if (pattern_length > buffer_length - start) return -1;
  // With 10 bytes and a pattern of 3 this is 7, so the last byte read is 7 + 2 = 9 and the scan
  // stays inside the buffer.
  int32_t last_start = buffer_length - pattern_length;
  for (int32_t pos = start; pos <= last_start; ++pos) {
    // Starts again from 0 at each position: "aab" in "aaab" fails after two bytes at 0 and is
    // found at 1.
    int32_t matched = 0;
    while (matched < pattern_length &&
           fold(buffer[pos + matched]) == fold(pattern[matched])) {
      ++matched;
    }
    if (matched == pattern_length) return pos;
  }
  return -1;
}

}  // namespace

void chradd(char* str, const int16_t pos, const char ch) {
  std::size_t length = std::strlen(str);
  if (pos < 0 || static_cast<std::size_t>(pos) > length) return;
  // The ranges overlap, which memmove allows. The + 1 takes the NUL along: for "abc" and pos 1,
  // the three bytes of "bc" and its NUL move up.
  std::memmove(str + pos + 1, str + pos,
               length - static_cast<std::size_t>(pos) + 1);
  str[pos] = ch;
}

void chrcat(char* str, const char ch) {
  // Without this return, a second NUL would be written one byte beyond the string's own, where the
  // buffer may have no room.
  if (ch == '\0') return;
  std::size_t length = std::strlen(str);
  str[length] = ch;
  str[length + 1] = '\0';
}

void chrdel(char* str, const int16_t pos) {
  std::size_t length = std::strlen(str);
  // Unlike in chradd, pos equal to the length is refused: there is no character there, only the
  // NUL.
  if (pos < 0 || static_cast<std::size_t>(pos) >= length) return;
  std::memmove(str + pos, str + pos + 1,
               length - static_cast<std::size_t>(pos));
}

void chrdellast(char* str) {
  std::size_t length = std::strlen(str);
  if (length > 0) str[length - 1] = '\0';
}

int16_t chr_rpunc(const char* str) {
  if (str == nullptr) return -1;
  int32_t last = -1;
  for (int32_t pos = 0; str[pos] != '\0'; ++pos) {
    // The cast keeps bytes above 127 from being passed as negative values where char is signed.
    if (ispunctuation(static_cast<unsigned char>(str[pos]))) last = pos;
  }
  return wrap16(last);
}

char* lstrip(char* str) {
  if (str == nullptr) return nullptr;
  while (is_blank_or_tab(*str)) ++str;
  return str;
}

char* rstrip(char* str) {
  if (str == nullptr) return nullptr;
  // A string of nothing but blanks shrinks to length 0, where the loop stops before it could look
  // at the byte in front of str.
  std::size_t length = std::strlen(str);
  while (length > 0 && is_blank_or_tab(str[length - 1])) --length;
  str[length] = '\0';
  return str;
}

char* strprop(char* str) {
  if (str == nullptr) return nullptr;
  bool word_start = true;
  for (char* p = str; *p != '\0'; ++p) {
    if (*p == blank) {
      word_start = true;
    } else {
      // "new  game" becomes "New  Game". A tab counts as a character of the word, so the letter
      // after it stays as it is.
      if (word_start) *p = static_cast<char>(upper_byte(*p));
      word_start = false;
    }
  }
  return str;
}

char* strcpy_b(char* dest, const char* src, const int16_t count) {
  // First to last, byte by byte, so that an overlapping copy still has one
  // defined result, which memcpy would not give.
  for (int32_t i = 0; i < count; ++i) dest[i] = src[i];
  return dest;
}

int32_t strstr_b(const char* buffer, const char* pattern,
                 uint16_t buffer_length, uint16_t pattern_length,
                 uint16_t start) {
  return search_buffer(buffer, pattern, buffer_length, pattern_length, start,
                       exact_byte);
}

int32_t strstr_bi(const char* buffer, const char* pattern,
                  uint16_t buffer_length, uint16_t pattern_length,
                  uint16_t start) {
  return search_buffer(buffer, pattern, buffer_length, pattern_length, start,
                       upper_byte);
}

int16_t strnicmp(const char* first, const char* second, uint16_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    // Both codes are 0 to 255, so the difference always fits 16 bits: 'A' against 'b' gives 65 -
    // 66 = -1.
    int32_t difference = upper_byte(first[i]) - upper_byte(second[i]);
    if (difference != 0) return wrap16(difference);
    // Stops at the shared NUL so that nothing behind the strings is read, however large count is.
    if (first[i] == '\0') break;  // both ended together
  }
  return 0;
}

int16_t m_strlen(const char* str) {
  if (str == nullptr) return 0;
  int32_t length = 0;
  while (str[length] != '\0' && str[length] != newline) ++length;
  return wrap16(length);
}

int16_t w_strlen(const char* str) {
  if (str == nullptr) return 0;
  int32_t widest = 0;
  int32_t line = 0;
  for (const char* p = str; *p != '\0'; ++p) {
    // A newline only resets the running count: "ab\ncdef\ng" counts 2, 4 and 1 and gives 4.
    if (*p == newline) {
      line = 0;
    } else if (++line > widest) {
      widest = line;
    }
  }
  return wrap16(widest);
}

int16_t w_strhgt(const char* str) {
  if (str == nullptr || *str == '\0') return 0;
  // Starts at 1 for the line that no newline ends: "a\nb\n" gives 3.
  int32_t lines = 1;
  for (const char* p = str; *p != '\0'; ++p) {
    if (*p == newline) ++lines;
  }
  return wrap16(lines);
}
