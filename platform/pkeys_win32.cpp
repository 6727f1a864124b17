#include "platform/pkeys.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr int key_enter = 13;
constexpr int key_backspace = 8;
constexpr int key_escape = 27;
// The PC's largest single-byte key; a character beyond is no key here.
constexpr wchar_t last_byte_key = 0xFF;

bool input_ended = false;

// The PC's code byte of a key that types no character; 0 for a key that
// is none (Shift, Ctrl, Alt and the like, which are never an answer).
int16_t code_of_virtual_key(WORD key) {
  switch (key) {
    case VK_UP:
      return PKEY_UP;
    case VK_DOWN:
      return PKEY_DOWN;
    case VK_LEFT:
      return PKEY_LEFT;
    case VK_RIGHT:
      return PKEY_RIGHT;
    case VK_HOME:
      return PKEY_HOME;
    case VK_END:
      return PKEY_END;
    case VK_PRIOR:
      return PKEY_PAGE_UP;
    case VK_NEXT:
      return PKEY_PAGE_DOWN;
    case VK_INSERT:
      return PKEY_INSERT;
    case VK_DELETE:
      return PKEY_DELETE;
    case VK_F11:
      return PKEY_F11;
    case VK_F12:
      return PKEY_F12;
    default:
      if (key >= VK_F1 && key <= VK_F10) {
        return static_cast<int16_t>(PKEY_F1 + (key - VK_F1));
      }
      return 0;
  }
}

// One key from the console's own events: raw, without echo, a cursor or
// function key as 0 and its code byte. Ctrl+C stays with the console
// handler, which processed input gives it.
int read_console_key(HANDLE input, int16_t* code_after) {
  for (;;) {
    INPUT_RECORD record{};
    DWORD got = 0;
    if (!ReadConsoleInputW(input, &record, 1, &got) || got == 0) {
      input_ended = true;
      return KEY_END_OF_INPUT;
    }
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) {
      continue;
    }
    const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
    wchar_t typed = key.uChar.UnicodeChar;
    if (typed == L'\r') return key_enter;
    if (typed == L'\b') return key_backspace;
    if (typed == 0x1B) return key_escape;
    if (typed != 0) {
      if (typed > last_byte_key) continue;
      return static_cast<int>(typed);
    }
    int16_t code = code_of_virtual_key(key.wVirtualKeyCode);
    if (code != 0) {
      *code_after = code;
      return 0;
    }
  }
}

// From a pipe or file every byte is one key.
int read_plain_key(HANDLE input) {
  unsigned char byte = 0;
  DWORD got = 0;
  if (!ReadFile(input, &byte, 1, &got, nullptr) || got == 0) {
    input_ended = true;
    return KEY_END_OF_INPUT;
  }
  return byte;
}

}  // namespace

int pkeys_host_key(int16_t* code) {
  if (input_ended) return KEY_END_OF_INPUT;
  std::fflush(stdout);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(input, &mode)) return read_plain_key(input);
  // Raw for the length of one key: no line editing, no echo.
  SetConsoleMode(
      input, (mode | ENABLE_PROCESSED_INPUT) &
                 ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  int key = read_console_key(input, code);
  SetConsoleMode(input, mode);
  return key;
}

bool pin_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

bool pin_read_line(std::string& line) {
  line.clear();
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  for (;;) {
    char read_byte = 0;
    DWORD got = 0;
    if (!ReadFile(input, &read_byte, 1, &got, nullptr) || got == 0) {
      return !line.empty();
    }
    if (read_byte == '\n') return true;
    if (read_byte != '\r') line += read_byte;
  }
}

void pkeys_host_forget() {
  input_ended = false;
}
