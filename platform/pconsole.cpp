// Interim console: standard output and keys only, until the emulated screen
// lands. Replaced whole by the full console module.
#include "platform/pconsole.h"

#include <cstdio>
#include <vector>

namespace {
std::string* capture_sink = nullptr;
const std::string* key_text = nullptr;
std::size_t key_next = 0;
text_info screen{1, 1, 80, 25, 0x07, 0x07, 3, 25, 80, 1, 1};
}  // namespace

int32_t out_vprintf(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) return -1;
  std::vector<char> text(static_cast<std::size_t>(needed) + 1);
  std::vsnprintf(text.data(), text.size(), format, args);
  if (capture_sink != nullptr) {
    capture_sink->append(text.data(), static_cast<std::size_t>(needed));
  } else {
    std::fwrite(text.data(), 1, static_cast<std::size_t>(needed), stdout);
  }
  return needed;
}

int32_t out_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t written = out_vprintf(format, args);
  va_end(args);
  return written;
}

void out_flush() { std::fflush(stdout); }

int getch() {
  if (key_text != nullptr) {
    if (key_next >= key_text->size()) return KEY_END_OF_INPUT;
    return static_cast<unsigned char>((*key_text)[key_next++]);
  }
  std::fflush(stdout);
  int c = std::getchar();
  return c == EOF ? KEY_END_OF_INPUT : c;
}

char tolower(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

void textmode(int16_t) {}
void clrscr() {}
void gettextinfo(text_info* info) { *info = screen; }
int16_t wherex() { return screen.curx; }
int16_t wherey() { return screen.cury; }
void gotoxy(int16_t, int16_t) {}
int16_t cprintf(const char*, ...) { return 0; }
int16_t gettext(int16_t, int16_t, int16_t, int16_t, void*) { return 0; }
void window(int16_t, int16_t, int16_t, int16_t) {}
void textattr(uint8_t) {}

void set_console_keys(const std::string* keys) {
  key_text = keys;
  key_next = 0;
}
void set_console_capture(std::string* sink) { capture_sink = sink; }
void reset_console_screen() {}
