#ifndef PLATFORM_PCONSOLE_H
#define PLATFORM_PCONSOLE_H

#include <cstdarg>
#include <cstdint>
#include <string>

// The console services of the DOS run-time, on the host. The console is an
// emulated screen of 80x25 cells (a character byte and an attribute byte
// each) with a window, a cursor and a current attribute. Standard output and
// the direct console output share that screen, as on the PC; when the host's
// standard output is a terminal the direct output is drawn there as well.

// ---- Standard output ----------------------------------------------------
// printf to the host's standard output ("\n" stays "\n"); the text also moves
// the emulated cursor. Returns the characters written.
int32_t out_printf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
int32_t out_vprintf(const char* format, va_list args);
void out_flush();

// ---- Keys ---------------------------------------------------------------
// getch's value once input has ended (closed pipe, end of file).
constexpr int KEY_END_OF_INPUT = -1;

// One key without echo, 0..255. From a terminal the key is read raw; keys
// that send escape sequences arrive as 0 and then their code byte on the
// next call (Up 72, Down 80, Left 75, Right 77, Home 71, End 79, PgUp 73,
// PgDn 81, Ins 82, Del 83, F1..F10 59..68, F11 133, F12 134); a lone Esc is
// 27. From a pipe or file every byte is one key. At the end of input every
// call returns KEY_END_OF_INPUT, at once.
int getch();

// 'A'..'Z' folded to 'a'..'z'; every other byte unchanged.
char tolower(char ch);

// ---- Screen -------------------------------------------------------------
struct text_info {
  uint8_t winleft, wintop, winright, winbottom;  // window, absolute, 1-based
  uint8_t attribute;                              // current attribute
  uint8_t normattr;
  uint8_t currmode;
  uint8_t screenheight, screenwidth;
  uint8_t curx, cury;  // cursor, relative to the window
};

constexpr int16_t C80 = 3;  // 80-column colour text mode

// Sets 80x25 colour text mode: the full screen as the window, attribute 0x07.
void textmode(int16_t mode);
// Empties the window in the current attribute, cursor to its top left.
void clrscr();
void gettextinfo(text_info* info);
// Cursor column and row, 1-based, relative to the window.
int16_t wherex();
int16_t wherey();
// Moves the cursor inside the window; a position outside leaves it alone.
void gotoxy(int16_t x, int16_t y);
// Formats at the cursor in the current attribute, inside the window; returns
// the characters written.
int16_t cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Copies the cells of a rectangle in absolute coordinates to dest, a
// character byte and an attribute byte each; 1, or 0 when the rectangle is
// not on the screen.
int16_t gettext(int16_t left, int16_t top, int16_t right, int16_t bottom,
                void* dest);
// Sets the window (absolute, 1-based) and the current attribute.
void window(int16_t left, int16_t top, int16_t right, int16_t bottom);
void textattr(uint8_t attribute);

// ---- Test hooks ---------------------------------------------------------
// Keys come from this text instead of the host; after its last byte input
// has ended. Null restores the host's keys.
void set_console_keys(const std::string* keys);
// Standard output goes into this text instead of the host. Null restores it.
void set_console_capture(std::string* sink);
// Resets the emulated screen to its start: 80x25, blank, attribute 0x07.
void reset_console_screen();

#endif
