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
// printf to the host's standard output ("\n" stays "\n"), of any length; the
// text also fills the emulated screen from the cursor, inside the window, as
// the PC's standard output does: "\n" starts a new line, TAB goes to the next
// multiple of eight, each cell keeps its attribute. Returns the characters
// written, or -1 when the format is refused.
int32_t out_printf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
int32_t out_vprintf(const char* format, va_list args);
void out_flush();
// Flushes standard output; true once any write to it has failed (a closed
// pipe, a full disk), so that a program can say so once at its end.
bool pout_failed();

// ---- Keys ---------------------------------------------------------------
// getch's value once input has ended (closed pipe, end of file).
constexpr int KEY_END_OF_INPUT = -1;

// One key without echo, 0..255. From a terminal the key is read raw; keys
// that send escape sequences arrive as 0 and then their code byte on the
// next call (Up 72, Down 80, Left 75, Right 77, Home 71, End 79, PgUp 73,
// PgDn 81, Ins 82, Del 83, F1..F10 59..68, F11 133, F12 134); a lone Esc is
// 27, Enter 13 and Backspace 8, as on the PC, and Ctrl+@ (a NUL byte) is 0
// then 3. Ctrl+C still interrupts. From a pipe or file every byte is one
// key, untranslated. At the end of input every call returns
// KEY_END_OF_INPUT, at once. Standard output is flushed before the wait.
int getch();

// 'A'..'Z' folded to 'a'..'z'; every other byte unchanged.
char tolower(char ch);

// The terminal's escape sequences, apart from the host so that they can be
// decoded from any byte source.
struct PKEY_BYTES_TYPE {
  virtual ~PKEY_BYTES_TYPE() = default;
  // The next input byte, 0..255; -1 when none arrives within wait_ms or the
  // input has ended.
  virtual int16_t next_byte(int16_t wait_ms) = 0;
};

// What an Esc from a terminal turned out to be.
constexpr int16_t ESCAPE_NO_KEY = -1;
struct PESCAPE_TYPE {
  // 27 for a lone Esc; a plain key (keypad Enter and digits in application
  // mode); 0 for a cursor or function key, whose code byte is `code`;
  // ESCAPE_NO_KEY for a sequence that is no key we know, swallowed whole.
  int16_t key;
  int16_t code;
  // A byte read past the sequence that begins the next key, or -1.
  int16_t left_over;
};

// Reads the rest of a key whose first byte, Esc, has been read. A modifier
// (Shift, Ctrl, Alt) on a cursor or function key is dropped: Ctrl+Up is Up.
// Esc followed by any other byte (Alt and a key) is swallowed, so no key
// ever reaches a caller as a bare Esc and letters.
PESCAPE_TYPE decode_escape(PKEY_BYTES_TYPE& bytes);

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
int16_t cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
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
// Keys come from this text instead of the host, one byte each; after its
// last byte input has ended. Null restores the host's keys. Every call also
// forgets a pending code byte and an end of the host's input seen before, so
// that a test may swap standard input.
void set_console_keys(const std::string* keys);
// What would go to the host's standard output, were it a pipe, goes into this
// text instead: standard output unchanged and the plain text of cprintf.
// Nothing is drawn on the host's terminal meanwhile. Null restores the host.
void set_console_capture(std::string* sink);
// Resets the emulated screen to its start: 80x25, blank, attribute 0x07.
void reset_console_screen();

#endif
