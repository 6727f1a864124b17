#ifndef COMMON_CMSTRING_H
#define COMMON_CMSTRING_H

#include <cstdint>

#include "COMMON/gentypes.h"

// A heap-backed character string of exact size: the text lives in a block
// from create_ptr of exactly its length plus the NUL, and is owned by this
// string alone (copying a string copies its text). Every operation that
// makes the text longer, and operator--, builds a new block and frees the
// old one; there is no spare capacity. A string has no text (value() is
// null) only after destroy() or after it received a null text; wherever a
// string without text is read as a source, it counts as empty.
//
// A text holds at most max_text_length characters. A text given longer, or
// a result that would grow longer, is cut at that length: the leading part
// is kept and nothing is written past a block.
//
// Global-namespace class; it lives beside std::string without clashing as
// long as neither name is brought into the other's scope.
class string {
 public:
  // A block is at most 65,535 bytes, and the NUL takes one of them.
  static constexpr uint16_t max_text_length = 65534;

  string();                  // the empty text, with a buffer
  string(const char* text);  // a copy; null gives no text
  string(const string& other);
  ~string();

  // Frees the buffer; the string then has no text and length 0.
  void destroy();
  // Same as assigning text.
  string& change(const char* text);
  // A fresh buffer with the empty text.
  string& clear();
  // The text, or null when there is none. Stays owned by the string and is
  // valid until the next operation that changes it.
  const char* value() const { return text; }
  // The number of characters, without the NUL.
  uint16_t get_length() const { return length; }

  // Safe when other is this string, or when text points into this string's
  // own buffer: the copy is made before the old buffer goes.
  string& operator=(const string& other);
  string& operator=(const char* text);
  string& operator=(const char ch);  // length 1, even for a NUL

  // Lengths first, then every byte: 1 on a match, else 0.
  boolean operator==(const string& other) const;
  // Byte order with bytes as unsigned values; a text sorts before any
  // longer text that begins with it.
  boolean operator<(const string& other) const;
  boolean operator<=(const string& other) const;

  // Drops the last character into a new buffer; an empty string is left
  // alone.
  string& operator--();
  // Appends; appending a string, or its own value(), to itself doubles it.
  // A null text leaves the string unchanged.
  string& operator+=(const string& other);
  string& operator+=(const char* text);
  string& operator+=(const char ch);
  // Drops the last n characters in place (the buffer keeps its size); a
  // count of the length or more leaves the empty text. A negative count, or
  // a string without text, is left unchanged.
  string& operator-=(const int16_t n);
  // Drops the first n characters, keeping the rest in a new buffer: all of
  // them for n <= 0, none for n >= the length.
  string& operator+=(const int n);

  friend string operator+(const string& a, const string& b);
  friend string operator+(const string& a, const char ch);
  friend string operator+(const char ch, const string& a);
  friend string operator+(const string& a, const char* text);
  friend string operator+(const char* text, const string& a);
  friend string operator+(const string& a, const int n);
  friend string* lcase(string* s);
  friend string* ucase(string* s);

 private:
  // head followed by tail in one new buffer, cut at max_text_length.
  string(const char* head, uint32_t head_length, const char* tail,
         uint32_t tail_length);
  // Builds head followed by tail, then frees the old buffer: in that order,
  // so either part may lie inside it.
  void replace_with(const char* head, uint32_t head_length, const char* tail,
                    uint32_t tail_length);
  void copy_from(const string& other);

  char* text;
  uint16_t length;
};

// Concatenations; each returns a new string. A null text gives a copy of a.
string operator+(const string& a, const string& b);
string operator+(const string& a, const char ch);
string operator+(const char ch, const string& a);
string operator+(const string& a, const char* text);
string operator+(const char* text, const string& a);
// a's text without its first n characters, under the rule of operator+=(n).
string operator+(const string& a, const int n);

// The result of a comparison that could not be made: a null string, a
// string without text or a null text. It lies outside -255..255, the range
// of every real result, so it can never be mistaken for one.
constexpr int16_t string_no_compare = -1024;

// Compares byte by byte, each byte as a signed 8-bit value, up to the first
// difference or the end of either text, and returns a's byte minus the
// other's there: 0 when equal. string_no_compare when either side is null or
// has no text, so a string without text equals nothing, not even itself.
int16_t strcmp(const string* a, const string* b);
int16_t strcmp(const string* a, const char* text);
// Like strcmp with 'A'..'Z' folded to 'a'..'z' on both sides. Where one text
// ends first, the result is the difference of the unfolded bytes.
int16_t stricmp(const string* a, const string* b);

// Fold the 26 ASCII letters in place; every other byte is left alone.
// Return s, or null when s is null or has no text.
string* lcase(string* s);
string* ucase(string* s);

#endif
