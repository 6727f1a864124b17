#ifndef PLATFORM_PCONSOLE_H
#define PLATFORM_PCONSOLE_H

#include <cstdarg>
#include <cstdint>
#include <string>

#include "platform/pkeys.h"
#include "platform/pprintf.h"

// The console services of the DOS run-time, on the host: standard output and
// the screen. (The keys are in platform/pkeys.h, included here for the
// callers that ask a question and read its answer.) The console is an
// emulated screen of 80x25 cells (a character byte and an attribute byte
// each) with a window, a cursor and a current attribute. Standard output and
// the direct console output share that screen, as on the PC; when the host's
// standard output is a terminal the direct output is drawn there as well.

// ---- Standard output ----------------------------------------------------
// printf to the host's standard output ("\n" stays "\n"), of any length; the
// text also fills the emulated screen from the cursor, inside the window, as
// the PC's standard output does: "\n" starts a new line, TAB goes to the next
// multiple of eight, each cell keeps its attribute. Returns the characters
// written, or -1 when the format is refused.
int32_t out_printf(const char* format, ...) PPRINTF_FORMAT(1, 2);
int32_t out_vprintf(const char* format, va_list args);
void out_flush();
// Flushes standard output; true once any write to it has failed (a closed
// pipe, a full disk), so that a program can say so once at its end.
bool pout_failed();
// True when standard output failed only because its reader went away (a
// pipe closed early, as by `| head`: EPIPE, SIGPIPE being ignored), and no
// write ever failed for another reason (a full disk), so that a program that
// only reads may end quietly.
bool pout_reader_gone();
// Whether standard output is a terminal (never while it is captured), for
// output that a person reads there in colour.
bool pout_is_terminal();

// ---- Screen -------------------------------------------------------------
struct text_info {
  uint8_t winleft, wintop, winright, winbottom;  // window, absolute, 1-based
  uint8_t attribute;                             // current attribute
  uint8_t normattr;
  uint8_t currmode;
  uint8_t screenheight, screenwidth;
  uint8_t curx, cury;  // cursor, relative to the window
};

constexpr int16_t C80 = 3;  // 80-column colour text mode

// Sets 80x25 colour text mode, the only mode there is: the full screen as the
// window, attribute 0x07, the screen cleared.
void textmode(int16_t mode);
// Empties the window in the current attribute, cursor to its top left.
void clrscr();
void gettextinfo(text_info* info);
// Cursor column and row, 1-based, relative to the window.
int16_t wherex();
int16_t wherey();
// Moves the cursor inside the window; a position outside leaves it alone.
// Clearing and moving draw only on a terminal, never on a pipe or file.
void gotoxy(int16_t x, int16_t y);
// Formats at the cursor in the current attribute, inside the window: wraps at
// its right edge, scrolls it at its bottom. As on the PC, "\n" is a line feed
// only (same column, next line) and "\r" goes to column 1; "\b" moves left,
// "\a" takes no cell. On a terminal the cells are drawn; on a pipe or file
// the formatted text is written as it is. Returns the characters written (at
// most 32767), or -1 when the format is refused.
int16_t cprintf(const char* format, ...) PPRINTF_FORMAT(1, 2);
// Copies the cells of a rectangle in absolute coordinates to dest, a
// character byte and an attribute byte each; 1, or 0 when the rectangle is
// not on the screen.
int16_t gettext(int16_t left, int16_t top, int16_t right, int16_t bottom,
                void* dest);
// Sets the window (absolute, 1-based; ignored unless it lies on the screen)
// and puts the cursor at its top left. Sets the current attribute.
void window(int16_t left, int16_t top, int16_t right, int16_t bottom);
void textattr(uint8_t attribute);

// ---- Test hooks ---------------------------------------------------------
// What would go to the host's standard output, were it a pipe, goes into this
// text instead: standard output unchanged and the plain text of cprintf.
// Nothing is drawn on the host's terminal meanwhile. Null restores the host.
void set_console_capture(std::string* sink);
// Resets the emulated screen to its start: 80x25, blank, attribute 0x07.
void reset_console_screen();

#endif
