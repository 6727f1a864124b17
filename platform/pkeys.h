#ifndef PLATFORM_PKEYS_H
#define PLATFORM_PKEYS_H

#include <cstdint>
#include <string>

// The keyboard of the DOS run-time, on the host: keys one at a time, and the
// terminal's escape sequences decoded into the PC's two-byte keys.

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

// Whether standard input is a terminal, so that a question can be asked
// there and answered by a person.
bool pin_is_terminal();
// Reads one line of standard input, without its line end, waiting for it;
// false at the end of input (a last line without an end is still given).
bool pin_read_line(std::string& line);

// The code bytes of the PC's two-byte keys, which follow a 0.
enum : int16_t {
  PKEY_F1 = 59,  // F1..F10 are 59..68
  PKEY_HOME = 71,
  PKEY_UP = 72,
  PKEY_PAGE_UP = 73,
  PKEY_LEFT = 75,
  PKEY_RIGHT = 77,
  PKEY_END = 79,
  PKEY_DOWN = 80,
  PKEY_PAGE_DOWN = 81,
  PKEY_INSERT = 82,
  PKEY_DELETE = 83,
  PKEY_F11 = 133,
  PKEY_F12 = 134,
};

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

// ---- Test hooks ---------------------------------------------------------
// Keys come from this text instead of the host, one byte each; after its
// last byte input has ended. Null restores the host's keys. Every call also
// forgets a pending code byte and an end of the host's input seen before, so
// that a test may swap standard input.
void set_console_keys(const std::string* keys);

// ---- The host's part ----------------------------------------------------
// For pkeys.cpp alone, which keeps the test keys and the code byte a
// two-byte key owes, and asks the host (pkeys_posix.cpp, pkeys_win32.cpp)
// for the rest.
// One key from the host as getch reads it; for the 0 of a two-byte key,
// *code is set to its code byte.
int pkeys_host_key(int16_t* code);
// Forgets what the host has read ahead and an end of its input seen.
void pkeys_host_forget();

#endif
