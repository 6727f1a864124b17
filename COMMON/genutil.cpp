#include "COMMON/genutil.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "COMMON/genmem.h"
#include "COMMON/genstrin.h"
#include "platform/pconsole.h"
#include "platform/psystem.h"

const char* err_header_string = nullptr;
const char* err_header_version = nullptr;

namespace {

// Where a bug report asks to be sent.
constexpr const char* bug_contact = "the maintainers of Quillon";
// The report's start: the first column of the report's second line is
// indented to stand under the address line of the original screen.
constexpr const char* contact_indent = "                 ";

}  // namespace

void bug(const char* message, const char* format, ...) {
  // Read before anything else: clearing the screen asks the host whether
  // the output is a terminal, which may change it.
  int error = psys_errno();
  textmode(C80);
  clrscr();
  if (err_header_string != nullptr) {
    out_printf(err_header_string, err_header_version);
    out_printf("\n");
  }
  out_printf(
      "An error has occured.  You should record this information along "
      "with\n");
  out_printf(
      "conditions before the crash (filenames, actions, etc...), system "
      "info\n");
  out_printf("(CPU type, OS, memory, etc...) and send a bug report to...\n");
  out_printf("%s%s\n\n", contact_indent, bug_contact);
  out_printf("farheapcheck() = %1d   farcoreleft = %lld\n", get_heapcheck(),
             static_cast<long long>(get_coreleft()));
  if (error >= 0 && error < psys_error_count()) {
    out_printf("System Error Code = %s (%d)\n\n",
               psys_error_text(static_cast<int16_t>(error)), error);
  }
  out_printf("BUG: %s\n", message);
  if (format != nullptr) {
    out_printf("    ");
    va_list args;
    va_start(args, format);
    out_vprintf(format, args);
    va_end(args);
  }
  out_printf("\n\n\n");
  out_flush();
  psys_exit(0);
}

// ---- Prompts and line input ----------------------------------------------

namespace {

constexpr int key_escape = 27;
constexpr int key_enter = 13;
constexpr int key_backspace = 8;
// First byte of a key without a character code; its code byte follows.
constexpr int key_extended = 0;
// Stands for a key that was read but means nothing to any prompt.
constexpr int key_discarded = 256;

// The next key, with a two-byte key swallowed whole and the end of input
// read as Esc, the safe refusal of every prompt.
int read_prompt_key() {
  int key = getch();
  if (key == key_extended)
    key = getch() == KEY_END_OF_INPUT ? key_escape : key_discarded;
  if (key == KEY_END_OF_INPUT) return key_escape;
  return key;
}

// Answer of a single-key prompt: 0 'y', 1 'n', 2 Esc, 3 'a' when accepted.
int16_t ask_single_key(bool accept_all) {
  for (;;) {
    int key = read_prompt_key();
    if (key == key_discarded) continue;
    char answer = tolower(static_cast<char>(key));
    if (answer == 'y') return 0;
    if (answer == 'n') return 1;
    if (answer == key_escape) return 2;
    if (accept_all && answer == 'a') return 3;
  }
}

}  // namespace

int16_t get_yesno() {
  return ask_single_key(false);
}

int16_t get_yesnoall() {
  return ask_single_key(true);
}

char get_yn() {
  char key = 0;
  while (key != 'y' && key != 'n') {
    int pressed = getch();
    key =
        pressed == KEY_END_OF_INPUT ? 'n' : tolower(static_cast<char>(pressed));
  }
  return key;
}

int16_t get_line(char* buffer, const uint16_t max_length) {
  int16_t x = wherex();
  int16_t y = wherey();
  buffer[0] = '\0';
  std::size_t length = 0;
  for (;;) {
    gotoxy(x, y);
    out_printf("%s ", buffer);
    gotoxy(wrap16(x + static_cast<int32_t>(length)), y);
    int key = read_prompt_key();
    if (key >= 32 && key <= 126) {
      buffer[length++] = static_cast<char>(key);
      buffer[length] = '\0';
    } else if (key == key_backspace && length > 0) {
      buffer[--length] = '\0';
    }
    // Checked before the echo, so the character that fills the line is
    // stored but never shown.
    if (length >= max_length || key == key_escape) return 0;
    if (key == key_enter) return 1;
  }
}

// ---- Centred output ------------------------------------------------------

namespace {

// The width that printf_centx centres on, whatever the screen is.
constexpr int16_t standard_width = 80;
// Screens of this height or less put the middle row one lower.
constexpr int16_t short_screen_rows = 25;

struct CENTRED_TEXT_TYPE {
  char text[centred_text_max + 1];
};

// vsnprintf cuts what does not fit, so a long text is shortened rather than
// written past the buffer.
void format_centred(CENTRED_TEXT_TYPE* out, const char* format, va_list args) {
  int written = std::vsnprintf(out->text, sizeof out->text, format, args);
  if (written < 0) out->text[0] = '\0';
}

void cprint_centred(const CENTRED_TEXT_TYPE& out, int16_t row) {
  gotoxy(centre_column(out.text, get_screenwidth()), row);
  cprintf("%s", out.text);
}

int16_t half_screen_height() {
  return static_cast<int16_t>(get_screenheight() / 2);
}

}  // namespace

int16_t centre_column(const char* text, int16_t width) {
  int32_t spare = width - static_cast<int32_t>(std::strlen(text));
  if (spare < 0) return 0;
  return static_cast<int16_t>(spare / 2 + 1);
}

int16_t centre_row(int16_t height, int16_t d) {
  int32_t row = height / 2 + d;
  if (height <= short_screen_rows) ++row;
  return wrap16(row);
}

void cprintf_centxy(const int16_t d, const char* format, ...) {
  CENTRED_TEXT_TYPE out;
  va_list args;
  va_start(args, format);
  format_centred(&out, format, args);
  va_end(args);
  cprint_centred(out, centre_row(get_screenheight(), d));
}

void cprintf_cent(const int16_t d, const char* format, ...) {
  CENTRED_TEXT_TYPE out;
  va_list args;
  va_start(args, format);
  format_centred(&out, format, args);
  va_end(args);
  cprint_centred(out, wrap16(half_screen_height() + d));
}

void cprintf_centx(const int16_t d, const char* format, ...) {
  CENTRED_TEXT_TYPE out;
  va_list args;
  va_start(args, format);
  format_centred(&out, format, args);
  va_end(args);
  cprint_centred(out, d);
}

void printf_centx(const char* format, ...) {
  CENTRED_TEXT_TYPE out;
  va_list args;
  va_start(args, format);
  format_centred(&out, format, args);
  va_end(args);
  gotoxy(centre_column(out.text, standard_width), wherey());
  out_printf("%s", out.text);
}

// ---- Screen and colours --------------------------------------------------

namespace {

constexpr uint8_t text_color_mask = 0x0F;
constexpr int back_color_shift = 4;

text_info screen_info() {
  text_info info;
  gettextinfo(&info);
  return info;
}

uint8_t cell_attribute(int16_t x, int16_t y) {
  uint8_t cell[2] = {0, 0};  // character, attribute
  gettext(x, y, x, y, cell);
  return cell[1];
}

}  // namespace

int16_t get_screenwidth() {
  return screen_info().screenwidth;
}

int16_t get_screenheight() {
  return screen_info().screenheight;
}

int16_t get_textattr() {
  return screen_info().attribute;
}

int16_t get_text_color() {
  return get_textattr() & text_color_mask;
}

int16_t get_back_color() {
  return static_cast<int16_t>(get_textattr() >> back_color_shift);
}

int16_t get_char_textcolor(const int16_t x, const int16_t y) {
  return cell_attribute(x, y) & text_color_mask;
}

int16_t get_char_backcolor(const int16_t x, const int16_t y) {
  return static_cast<int16_t>(cell_attribute(x, y) >> back_color_shift);
}

// ---- Command parser ------------------------------------------------------

namespace {

constexpr std::size_t max_count16 = 0xFFFF;

// strnicmp over the whole of prefix, whatever its length: a 16-bit count
// alone would compare only part of a longer prefix.
bool begins_with_nocase(const char* text, const char* prefix) {
  std::size_t length = std::strlen(prefix);
  while (length > max_count16) {
    if (strnicmp(text, prefix, static_cast<uint16_t>(max_count16)) != 0) {
      return false;
    }
    text += max_count16;
    prefix += max_count16;
    length -= max_count16;
  }
  return strnicmp(text, prefix, static_cast<uint16_t>(length)) == 0;
}

bool is_table_end(const COMMAND_TYPE& row) {
  return row.command == nullptr || row.function == nullptr;
}

// Only a space starts the argument; a tab does not.
char* find_argument(char* text) {
  char* space = std::strchr(text, ' ');
  return space == nullptr ? nullptr : lstrip(space + 1);
}

}  // namespace

int16_t parse_command(char* line, const COMMAND_TYPE* table) {
  if (line == nullptr || *line == '\0') return 0;
  char* text = lstrip(line);
  rstrip(line);
  if (*text == '\0') return 0;
  for (const COMMAND_TYPE* row = table; !is_table_end(*row); ++row) {
    if (begins_with_nocase(text, row->command) ||
        begins_with_nocase(row->command, text)) {
      row->function(find_argument(text));
      return 1;
    }
  }
  out_printf("\n   Possible commands are...");
  for (const COMMAND_TYPE* row = table; !is_table_end(*row); ++row) {
    out_printf("\n      %s", row->command);
  }
  return 0;
}

// ---- Numbers -------------------------------------------------------------

namespace {

constexpr uint32_t thousand = 1000;
constexpr uint32_t million = 1000000;
constexpr uint32_t billion = 1000000000;

int group_of(uint32_t number, uint32_t unit) {
  return static_cast<int>(number / unit % thousand);
}

}  // namespace

void print_number(const uint32_t number) {
  if (number >= billion) {
    out_printf("%d,", static_cast<int>(number / billion));
    out_printf("%03d,", group_of(number, million));
    out_printf("%03d,", group_of(number, thousand));
    out_printf("%03d", group_of(number, 1));
  } else if (number >= million) {
    out_printf("%d,", static_cast<int>(number / million));
    out_printf("%03d,", group_of(number, thousand));
    out_printf("%03d", group_of(number, 1));
  } else if (number >= thousand) {
    out_printf("%d,", static_cast<int>(number / thousand));
    out_printf("%03d", group_of(number, 1));
  } else {
    out_printf("%d", static_cast<int>(number));
  }
}

void int_to_hex(const uint16_t value, char* out) {
  out[0] = static_cast<char>(value & 0xFF);
  out[1] = static_cast<char>(value >> 8);
  out[2] = '\0';
}

void long_to_hex(const uint32_t value, char* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(value >> (8 * i));
  out[4] = '\0';
}

uint16_t pow2(const int16_t n) {
  if (n <= 0) return 1;
  if (n >= 16) return 0;
  return static_cast<uint16_t>(1u << n);
}

uint32_t powl2(const int16_t n) {
  if (n <= 0) return 1;
  if (n >= 32) return 0;
  return static_cast<uint32_t>(1) << n;
}

boolean range(const int16_t centre, const int16_t spread, const int16_t value) {
  int16_t low = wrap16(centre - spread);
  int16_t high = wrap16(centre + spread);
  return to_boolean(low <= value && value <= high);
}

int16_t sign(const int16_t value) {
  if (value > 0) return 1;
  return value < 0 ? -1 : 0;
}

void swap(int16_t& first, int16_t& second) {
  int16_t kept = first;
  first = second;
  second = kept;
}

uint16_t maximum(uint16_t first, uint16_t second) {
  return first > second ? first : second;
}

boolean iscontained(int16_t x, int16_t y, int16_t left, int16_t top,
                    int16_t width, int16_t height) {
  if (width <= 0 || height <= 0) return FALSE;
  return to_boolean(left <= x && x < wrap16(left + width) && top <= y &&
                    y < wrap16(top + height));
}

// ---- Character classes ---------------------------------------------------

boolean iscomment(const char ch) {
  return to_boolean(ch == ';' || ch == '#');
}

boolean isprintable(const char ch) {
  // Signed on purpose: bytes 128..255 are negative and so never printable.
  signed char code = static_cast<signed char>(ch);
  return to_boolean(code >= 32 && code <= 126);
}

boolean ispunctuation(const unsigned char ch) {
  return to_boolean(ch == ' ' || ch == '-' || ch == '/' || ch == '\\');
}

boolean isextpunct(const unsigned char ch) {
  // 252..255 are the control codes of a text record.
  if (ch >= 252) return TRUE;
  return to_boolean(ch != '\0' &&
                    std::strchr(" !\"'(),-.:;?[]`", ch) != nullptr);
}

// ---- Public tables -------------------------------------------------------

int16_t err_code = 0;
int16_t ext_err_code = 0;
int16_t max_string_length = 101;

const char* month_abr[12] = {"Jan",  "Feb", "Mar",  "Apr", "May", "June",
                             "July", "Aug", "Sept", "Oct", "Nov", "Dec"};

const char* months[12] = {"January",   "February", "March",    "April",
                          "May",       "June",     "July",     "August",
                          "September", "October",  "November", "December"};

const char* err_desc[5] = {"Read past End of File", "Invalid File Type",
                           "Not Enough Data To Read",
                           "Overflow error (array, pointer, or numerical)", ""};
