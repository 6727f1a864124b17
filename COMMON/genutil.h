#ifndef COMMON_GENUTIL_H
#define COMMON_GENUTIL_H

#include <cstdint>

#include "COMMON/gentypes.h"
#include "platform/pprintf.h"

// ---- Bug report ---------------------------------------------------------
// Header of the bug report, a format with one "%s" filled by
// err_header_version; null means no header.
extern const char* err_header_string;
extern const char* err_header_version;

// Clears the screen, prints the bug report with message and, when format is
// not null, the formatted details, then ends the program with status 0
// through the normal exit path (exit handlers run, the log is closed).
[[noreturn]] void bug(const char* message, const char* format, ...)
    PPRINTF_FORMAT(2, 3);

// ---- Prompts and line input ----------------------------------------------
// None of these prints a question: the caller prints it first. Keys are read
// without echo and lower-cased; any other key is ignored. A two-byte key (0
// and a code byte) is discarded whole, so a cursor or function key never
// answers or types. At the end of input the answer is Esc.

// 0 for 'y', 1 for 'n', 2 for Esc.
int16_t get_yesno();
// 0 for 'y', 1 for 'n', 2 for Esc, 3 for 'a'.
int16_t get_yesnoall();
// The answer of a plain yes/no question: keys, each folded to lower case,
// until one is 'y' or 'n'; every other key (Esc too) is ignored, and the end
// of input answers 'n', so nothing goes on unasked. At least one key is read.
char get_yn();

// Edits a line at the cursor: keys 32..126 are typed, backspace (8) removes
// the last one, the text is redrawn through standard output after each key.
// buffer must hold max_length plus one bytes, and at least two. Returns 1 on
// Enter; 0 on Esc, at the end of input, or as soon as the text reaches
// max_length (that last character is stored but not shown). The text stays
// in buffer on every return.
int16_t get_line(char* buffer, const uint16_t max_length);

// ---- Centred output ------------------------------------------------------
// The formatted text is cut at centred_text_max characters. A text wider than
// the screen, or a row outside the window, is printed from the cursor.
constexpr int16_t centred_text_max = 101;

// Column that centres text on a screen width wide, the odd cell going to the
// right; 0 (no column) when text is wider than the screen.
int16_t centre_column(const char* text, int16_t width);

// Row of cprintf_centxy on a screen of height rows: d below the middle row,
// one lower on a screen of 25 rows or fewer (13 for d = 0 on 25 rows, 25 on
// 50 rows), in 16-bit arithmetic.
int16_t centre_row(int16_t height, int16_t d);

// On row centre_row(screen height, d), written directly to the console in the
// current attribute.
void cprintf_centxy(const int16_t d, const char* format, ...)
    PPRINTF_FORMAT(2, 3);
// On row d below half the screen height, directly to the console.
void cprintf_cent(const int16_t d, const char* format, ...)
    PPRINTF_FORMAT(2, 3);
// On row d itself, directly to the console.
void cprintf_centx(const int16_t d, const char* format, ...)
    PPRINTF_FORMAT(2, 3);
// On the cursor's row, centred on 80 columns, through standard output.
void printf_centx(const char* format, ...) PPRINTF_FORMAT(1, 2);

// ---- Screen and colours --------------------------------------------------
// Whole-screen size in cells and the current attribute, each 0..255.
int16_t get_screenwidth();
int16_t get_screenheight();
int16_t get_textattr();
// Bits 0-3 of the current attribute, and bits 4-7 (background with blink).
int16_t get_text_color();
int16_t get_back_color();
// The same two fields of the cell at column x, row y of the whole screen.
int16_t get_char_textcolor(const int16_t x, const int16_t y);
int16_t get_char_backcolor(const int16_t x, const int16_t y);

// ---- Command parser ------------------------------------------------------
// One row of a command table. A table ends at the first row whose command or
// function is null.
struct COMMAND_TYPE {
  const char* command;
  // Gets the argument text, a pointer into the parsed line, or null.
  void (*function)(char* argument);
};

// Trims line in place and runs the handler of the first row whose command
// word begins the line, or which the whole line abbreviates, ignoring case.
// The argument is what follows the first space, blanks and tabs skipped.
// Returns 1 when a handler ran. A line that names no command lists the table
// on standard output and returns 0; a null, empty or blank line returns 0 in
// silence.
int16_t parse_command(char* line, const COMMAND_TYPE* table);

// ---- Numbers -------------------------------------------------------------
// Prints number in decimal with a comma between groups of three digits
// (4,294,967,295), to standard output, with no newline.
void print_number(const uint32_t number);

// Stores the value's own bytes, lowest first, then a NUL: 2 + 1 bytes for
// int_to_hex, 4 + 1 for long_to_hex. A low byte of 0 reads as "".
void int_to_hex(const uint16_t value, char* out);
void long_to_hex(const uint32_t value, char* out);

// 2 to the power n; 1 for n of 0 or less, 0 for an n beyond the width (16 or
// more for pow2, 32 or more for powl2), whose bit does not exist.
uint16_t pow2(const int16_t n);
uint32_t powl2(const int16_t n);

// 1 when centre - spread <= value <= centre + spread, in 16-bit arithmetic.
boolean range(const int16_t centre, const int16_t spread, const int16_t value);
// 1, 0 or -1.
int16_t sign(const int16_t value);
// Exchanges the two values; swapping a value with itself keeps it.
void swap(int16_t& first, int16_t& second);
// The larger of the two, compared unsigned.
uint16_t maximum(uint16_t first, uint16_t second);
// 1 when left <= x < left + width and top <= y < top + height, in 16-bit
// arithmetic; an empty rectangle contains nothing.
boolean iscontained(int16_t x, int16_t y, int16_t left, int16_t top,
                    int16_t width, int16_t height);

// ---- Character classes ---------------------------------------------------
// ';' and '#'.
boolean iscomment(const char ch);
// Codes 32..126; 127 and bytes 128..255 are not printable.
boolean isprintable(const char ch);
// Blank, '-', '/' and backslash: where a path or a phrase may be broken.
boolean ispunctuation(const unsigned char ch);
// Blank and ! " ' ( ) , - . : ; ? [ ] `, and the text record control codes
// 252..255.
boolean isextpunct(const unsigned char ch);

// ---- Public tables -------------------------------------------------------
extern int16_t err_code;
extern int16_t ext_err_code;
extern int16_t max_string_length;  // 101
extern const char* month_abr[12];  // "Jan" .. "Dec", with "June", "Sept"
extern const char* months[12];     // "January" .. "December"
extern const char* err_desc[5];    // the last is ""

#endif
