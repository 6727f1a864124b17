#ifndef COMMON_GENSTRIN_H
#define COMMON_GENSTRIN_H

#include <cstdint>

// Small operations on NUL-terminated strings and on byte buffers of a given
// length. Strings belong to the caller and nothing here allocates: an
// operation that lengthens a string needs room for the longer text and its
// NUL in the caller's buffer. Positions are 0-based; a line ends at '\n' or
// at the end of the string. Case folding touches only A-Z and a-z.

// ---- Single characters ---------------------------------------------------
// Inserts ch before position pos (0 = front, the length = append). A position
// below 0 or beyond the length leaves the string alone.
void chradd(char* str, const int16_t pos, const char ch);

// Appends ch; the buffer needs the length plus two bytes. Appending NUL
// leaves the string as it was.
void chrcat(char* str, const char ch);

// Removes the character at pos; a position outside 0..length-1 changes
// nothing.
void chrdel(char* str, const int16_t pos);

// Removes the last character of a non-empty string.
void chrdellast(char* str);

// Position of the last blank, '-', '/' or backslash; -1 when there is none
// or str is null.
int16_t chr_rpunc(const char* str);

// ---- Trimming and case ---------------------------------------------------
// The first character that is neither a blank nor a tab (the NUL when there
// is nothing else); the string is not changed. Null gives null.
char* lstrip(char* str);

// Cuts trailing blanks and tabs in place and returns str. Null gives null.
char* rstrip(char* str);

// Upper-cases the first character and the first one after every run of
// blanks (a tab does not separate words); nothing is lower-cased. Returns
// str; null gives null.
char* strprop(char* str);

// ---- Byte buffers --------------------------------------------------------
// Copies exactly count bytes, first to last, NULs included, and adds no NUL.
// A count of 0 or less copies nothing. Returns dest.
char* strcpy_b(char* dest, const char* src, const int16_t count);

// Position, from the start of buffer, of the first match of the pattern at or
// after start, comparing bytes exactly; -1 when there is none, when start is
// not inside the buffer or when the pattern is empty. Every match is found,
// also one that begins inside a partial match.
int32_t strstr_b(const char* buffer, const char* pattern,
                 uint16_t buffer_length, uint16_t pattern_length,
                 uint16_t start);

// As strstr_b, with both bytes of each comparison upper-cased.
int32_t strstr_bi(const char* buffer, const char* pattern,
                  uint16_t buffer_length, uint16_t pattern_length,
                  uint16_t start);

// Compares at most count characters, both upper-cased: 0 when they agree
// (or both strings end together first), else the difference of the first
// pair that differs, first minus second, as unsigned byte codes. A shorter
// string sorts below a longer one that begins with it.
int16_t strnicmp(const char* first, const char* second, uint16_t count);

// ---- Texts of several lines ----------------------------------------------
// Length of the first line; 0 for null.
int16_t m_strlen(const char* str);
// Length of the longest line, newlines not counted; 0 for null.
int16_t w_strlen(const char* str);
// Number of lines: 0 for null or an empty string, else 1 plus the newlines
// (a text ending in a newline has an empty last line).
int16_t w_strhgt(const char* str);

#endif
