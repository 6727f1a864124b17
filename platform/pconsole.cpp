#include "platform/pconsole.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>

namespace {

constexpr int16_t screen_width = 80;
constexpr int16_t screen_height = 25;
constexpr uint8_t normal_attribute = 0x07;
constexpr uint8_t blank = ' ';
// The console's standard output expands TAB to the next multiple of eight.
constexpr int16_t tab_stop = 8;

// ---- The emulated screen ------------------------------------------------

struct CELL_TYPE {
  uint8_t ch;
  uint8_t attr;
};

struct SCREEN_TYPE {
  CELL_TYPE cells[screen_height][screen_width];
  int16_t left, top, right, bottom;  // window, absolute, 1-based
  int16_t x, y;                      // cursor, absolute
  uint8_t attribute;
};

// What a write changed, so that a terminal can be brought up to date.
struct DAMAGE_TYPE {
  int16_t first[screen_height];  // changed columns of each row; 0 when none
  int16_t last[screen_height];
  bool scrolled;
  bool bell;
};

SCREEN_TYPE start_screen() {
  SCREEN_TYPE screen{};
  for (auto& row : screen.cells)
    for (auto& cell : row) cell = {blank, normal_attribute};
  screen.left = 1;
  screen.top = 1;
  screen.right = screen_width;
  screen.bottom = screen_height;
  screen.x = 1;
  screen.y = 1;
  screen.attribute = normal_attribute;
  return screen;
}

SCREEN_TYPE screen = start_screen();

CELL_TYPE& cell_at(int16_t x, int16_t y) {
  return screen.cells[y - 1][x - 1];
}

void mark(DAMAGE_TYPE& damage, int16_t x, int16_t y) {
  int16_t& first = damage.first[y - 1];
  int16_t& last = damage.last[y - 1];
  if (first == 0 || x < first) first = x;
  if (x > last) last = x;
}

void mark_window(DAMAGE_TYPE& damage) {
  for (int16_t y = screen.top; y <= screen.bottom; ++y) {
    mark(damage, screen.left, y);
    mark(damage, screen.right, y);
  }
}

void blank_row(int16_t y) {
  for (int16_t x = screen.left; x <= screen.right; ++x)
    cell_at(x, y) = {blank, screen.attribute};
}

// Each row of the window is moved as one block: a long output scrolls once
// a line, so a cell at a time would cost more than the output itself.
void scroll_window(DAMAGE_TYPE& damage) {
  auto width = static_cast<size_t>(screen.right - screen.left + 1);
  for (int16_t y = screen.top; y < screen.bottom; ++y) {
    std::memcpy(&cell_at(screen.left, y),
                &cell_at(screen.left, static_cast<int16_t>(y + 1)),
                width * sizeof(CELL_TYPE));
  }
  blank_row(screen.bottom);
  damage.scrolled = true;
}

void line_feed(DAMAGE_TYPE& damage) {
  if (screen.y < screen.bottom) {
    ++screen.y;
  } else {
    scroll_window(damage);
  }
}

// Standard output leaves a cell's attribute alone, as the PC's own character
// output does; direct output paints the current attribute.
void put_cell(uint8_t ch, bool keep_attribute, DAMAGE_TYPE& damage) {
  CELL_TYPE& cell = cell_at(screen.x, screen.y);
  cell.ch = ch;
  if (!keep_attribute) cell.attr = screen.attribute;
  mark(damage, screen.x, screen.y);
  if (++screen.x > screen.right) {
    screen.x = screen.left;
    line_feed(damage);
  }
}

enum class OUTPUT_KIND { direct, standard };

// Writes text at the cursor inside the window. Both kinds wrap at the
// window's right edge and scroll the window at its bottom. "\r" goes to the
// window's first column, "\b" one column left (erasing nothing) and "\a"
// rings without taking a cell. "\n" is a line feed in direct output (the
// column is kept, as the PC's direct output does) and a new line in standard
// output, whose text mode ends every line with CR LF; standard output also
// expands TAB.
void write_cells(std::string_view text, OUTPUT_KIND kind, DAMAGE_TYPE& damage) {
  bool standard = kind == OUTPUT_KIND::standard;
  for (char c : text) {
    auto ch = static_cast<uint8_t>(c);
    if (ch == '\a') {
      damage.bell = true;
    } else if (ch == '\b') {
      if (screen.x > screen.left) --screen.x;
    } else if (ch == '\r') {
      screen.x = screen.left;
    } else if (ch == '\n') {
      if (standard) screen.x = screen.left;
      line_feed(damage);
    } else if (ch == '\t' && standard) {
      do {
        put_cell(blank, true, damage);
      } while ((screen.x - screen.left) % tab_stop != 0);
    } else {
      put_cell(ch, standard, damage);
    }
  }
}

void clear_window() {
  for (int16_t y = screen.top; y <= screen.bottom; ++y) blank_row(y);
  screen.x = screen.left;
  screen.y = screen.top;
}

bool window_is_full_screen() {
  return screen.left == 1 && screen.top == 1 && screen.right == screen_width &&
         screen.bottom == screen_height;
}

// ---- Drawing on the host's terminal -------------------------------------

std::string* capture_sink = nullptr;

bool draws_on_terminal() {
  return capture_sink == nullptr && isatty(STDOUT_FILENO) == 1;
}

bool output_failed = false;
// Whether every failed write to standard output failed because its reader
// had gone (EPIPE), and nothing else ever went wrong.
bool only_reader_gone = true;

void note_output_failure() {
  output_failed = true;
  if (errno != EPIPE) only_reader_gone = false;
}

void write_host(std::string_view bytes) {
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
    note_output_failure();
  }
}

// Text for a pipe, a file or the capture: exactly what was formatted.
void write_plain(std::string_view text) {
  if (capture_sink != nullptr) {
    capture_sink->append(text);
  } else {
    write_host(text);
  }
}

// SGR for an attribute. The normal attribute is the terminal's own colours,
// so plain output looks as the user has set the terminal up.
// The SGR sequence for an attribute, into out (at least sgr_size bytes).
constexpr std::size_t sgr_size = 48;
void sgr_for(uint8_t attr, char* out) {
  if (attr == normal_attribute) {
    std::snprintf(out, sgr_size, "\x1b[0m");
    return;
  }
  // The PC numbers its colours blue, green, red from bit 0; ANSI red first.
  static constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  int text = attr & 0x0F;
  int back = (attr >> 4) & 0x07;
  std::snprintf(out, sgr_size, "\x1b[0;%d;%d%sm",
                (text & 0x08 ? 90 : 30) + ansi_colour[text & 0x07],
                40 + ansi_colour[back], attr & 0x80 ? ";5" : "");
}

// Rows are moved relative to the cursor, columns absolute: the terminal holds
// more than the screen's 25 lines and which of its rows is the screen's first
// is not known, only that its cursor stands on the row ours does (standard
// output moves both alike). Moves down are line feeds, so that a terminal at
// its last row scrolls as it does for standard output.
//
// The bytes gather in a fixed buffer, written out whenever it fills: drawing
// needs no heap, so a bug report still reaches the screen when memory is
// exhausted.
class TERMINAL_DRAW_TYPE {
 public:
  explicit TERMINAL_DRAW_TYPE(int16_t row) : row_(row) {}
  ~TERMINAL_DRAW_TYPE() { finish(); }
  TERMINAL_DRAW_TYPE(const TERMINAL_DRAW_TYPE&) = delete;
  TERMINAL_DRAW_TYPE& operator=(const TERMINAL_DRAW_TYPE&) = delete;

  void move_to(int16_t x, int16_t y) {
    if (y > row_) use_attribute(normal_attribute);  // new lines stay plain
    char sequence[sgr_size];
    if (y < row_) {
      std::snprintf(sequence, sizeof sequence, "\x1b[%dA", row_ - y);
      append(sequence);
    }
    for (; row_ < y; ++row_) append("\n");
    row_ = y;
    std::snprintf(sequence, sizeof sequence, "\x1b[%dG", x);
    append(sequence);
  }

  // Control bytes are drawn as blanks: sent raw they would move the
  // terminal's cursor away from ours.
  void put(const CELL_TYPE& cell) {
    use_attribute(cell.attr);
    bool control = cell.ch < 0x20 || cell.ch == 0x7F;
    char ch = static_cast<char>(control ? blank : cell.ch);
    append(std::string_view(&ch, 1));
  }

  void append(std::string_view bytes) {
    if (used_ + bytes.size() > sizeof out_) flush();
    if (bytes.size() > sizeof out_) {
      write_host(bytes);
      return;
    }
    std::memcpy(out_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
  }

  void use_attribute(uint8_t attr) {
    if (attr == drawn_attribute_) return;
    char sgr[sgr_size];
    sgr_for(attr, sgr);
    append(sgr);
    drawn_attribute_ = attr;
  }

  // Leaves the terminal in its plain attribute and writes what is left.
  void finish() {
    use_attribute(normal_attribute);
    flush();
  }

 private:
  void flush() {
    write_host(std::string_view(out_, used_));
    used_ = 0;
  }

  char out_[4096];
  std::size_t used_ = 0;
  int16_t row_;
  uint8_t drawn_attribute_ = normal_attribute;  // we leave it plain
};

// Brings the terminal up to date after a change; from_row is the row the
// cursor stood on before it.
void draw_damage(int16_t from_row, const DAMAGE_TYPE& damage) {
  TERMINAL_DRAW_TYPE draw(from_row);
  for (int16_t y = 1; y <= screen_height; ++y) {
    int16_t first = damage.first[y - 1];
    int16_t last = damage.last[y - 1];
    if (damage.scrolled && y >= screen.top && y <= screen.bottom) {
      first = screen.left;
      last = screen.right;
    }
    if (first == 0) continue;
    draw.move_to(first, y);
    for (int16_t x = first; x <= last; ++x) draw.put(cell_at(x, y));
  }
  draw.move_to(screen.x, screen.y);
  if (damage.bell) draw.append("\a");
  draw.finish();
}

void draw_cleared_screen() {
  TERMINAL_DRAW_TYPE draw(screen.y);
  draw.use_attribute(screen.attribute);
  draw.append("\x1b[2J\x1b[H");
  draw.finish();
}

// ---- Formatting ---------------------------------------------------------

// A formatted text of any length. Most texts fit the buffer inside, so that
// output needs no heap; a longer one takes a block of its own, or when none
// can be had is cut to what the buffer holds.
class FORMATTED_TYPE {
 public:
  FORMATTED_TYPE() = default;
  ~FORMATTED_TYPE() { delete[] long_text_; }
  FORMATTED_TYPE(const FORMATTED_TYPE&) = delete;
  FORMATTED_TYPE& operator=(const FORMATTED_TYPE&) = delete;

  // False when the format is refused.
  bool format(const char* format, va_list args) {
    if (format == nullptr) return false;
    va_list again;
    va_copy(again, args);
    int needed = std::vsnprintf(short_text_, sizeof short_text_, format, args);
    if (needed < 0) {
      va_end(again);
      return false;
    }
    size_ = static_cast<std::size_t>(needed);
    if (size_ >= sizeof short_text_) {
      long_text_ = new (std::nothrow) char[size_ + 1];
      if (long_text_ != nullptr) {
        std::vsnprintf(long_text_, size_ + 1, format, again);
      } else {
        size_ = sizeof short_text_ - 1;
      }
    }
    va_end(again);
    return true;
  }

  std::string_view text() const {
    return std::string_view(long_text_ != nullptr ? long_text_ : short_text_,
                            size_);
  }

 private:
  char short_text_[1024];
  char* long_text_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace

// ---- Standard output ----------------------------------------------------

int32_t out_vprintf(const char* format, va_list args) {
  FORMATTED_TYPE formatted;
  if (!formatted.format(format, args)) return -1;
  std::string_view text = formatted.text();
  DAMAGE_TYPE damage{};
  write_cells(text, OUTPUT_KIND::standard, damage);
  write_plain(text);
  return static_cast<int32_t>(text.size());
}

int32_t out_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t written = out_vprintf(format, args);
  va_end(args);
  return written;
}

void out_flush() {
  errno = 0;
  if (std::fflush(stdout) != 0) note_output_failure();
}

bool pout_failed() {
  out_flush();
  return output_failed || std::ferror(stdout) != 0;
}

bool pout_reader_gone() {
  return pout_failed() && output_failed && only_reader_gone;
}

bool pout_is_terminal() {
  return draws_on_terminal();
}

// ---- Screen -------------------------------------------------------------

void textmode(int16_t) {
  screen = start_screen();
  if (draws_on_terminal()) draw_cleared_screen();
}

void clrscr() {
  int16_t from_row = screen.y;
  clear_window();
  if (!draws_on_terminal()) return;
  if (window_is_full_screen()) {
    draw_cleared_screen();
    return;
  }
  DAMAGE_TYPE damage{};
  mark_window(damage);
  draw_damage(from_row, damage);
}

void gettextinfo(text_info* info) {
  info->winleft = static_cast<uint8_t>(screen.left);
  info->wintop = static_cast<uint8_t>(screen.top);
  info->winright = static_cast<uint8_t>(screen.right);
  info->winbottom = static_cast<uint8_t>(screen.bottom);
  info->attribute = screen.attribute;
  info->normattr = normal_attribute;
  info->currmode = static_cast<uint8_t>(C80);
  info->screenheight = static_cast<uint8_t>(screen_height);
  info->screenwidth = static_cast<uint8_t>(screen_width);
  info->curx = static_cast<uint8_t>(wherex());
  info->cury = static_cast<uint8_t>(wherey());
}

int16_t wherex() {
  return static_cast<int16_t>(screen.x - screen.left + 1);
}

int16_t wherey() {
  return static_cast<int16_t>(screen.y - screen.top + 1);
}

void gotoxy(int16_t x, int16_t y) {
  int32_t to_x = screen.left + x - 1;
  int32_t to_y = screen.top + y - 1;
  if (x < 1 || y < 1 || to_x > screen.right || to_y > screen.bottom) return;
  int16_t from_row = screen.y;
  screen.x = static_cast<int16_t>(to_x);
  screen.y = static_cast<int16_t>(to_y);
  if (draws_on_terminal()) draw_damage(from_row, DAMAGE_TYPE{});
}

int16_t cprintf(const char* format, ...) {
  FORMATTED_TYPE formatted;
  va_list args;
  va_start(args, format);
  bool ok = formatted.format(format, args);
  va_end(args);
  if (!ok) return -1;
  std::string_view text = formatted.text();
  int16_t from_row = screen.y;
  DAMAGE_TYPE damage{};
  write_cells(text, OUTPUT_KIND::direct, damage);
  if (draws_on_terminal()) {
    draw_damage(from_row, damage);
  } else {
    write_plain(text);
  }
  constexpr std::size_t most = std::numeric_limits<int16_t>::max();
  return static_cast<int16_t>(text.size() > most ? most : text.size());
}

int16_t gettext(int16_t left, int16_t top, int16_t right, int16_t bottom,
                void* dest) {
  if (dest == nullptr || left < 1 || top < 1 || right > screen_width ||
      bottom > screen_height || left > right || top > bottom)
    return 0;
  auto* out = static_cast<uint8_t*>(dest);
  for (int16_t y = top; y <= bottom; ++y) {
    for (int16_t x = left; x <= right; ++x) {
      const CELL_TYPE& cell = cell_at(x, y);
      *out++ = cell.ch;
      *out++ = cell.attr;
    }
  }
  return 1;
}

void window(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  if (left < 1 || top < 1 || right > screen_width || bottom > screen_height ||
      left > right || top > bottom)
    return;
  screen.left = left;
  screen.top = top;
  screen.right = right;
  screen.bottom = bottom;
  int16_t from_row = screen.y;
  screen.x = left;
  screen.y = top;
  if (draws_on_terminal()) draw_damage(from_row, DAMAGE_TYPE{});
}

void textattr(uint8_t attribute) {
  screen.attribute = attribute;
}

// ---- Test hooks ---------------------------------------------------------

void set_console_capture(std::string* sink) {
  capture_sink = sink;
}

void reset_console_screen() {
  screen = start_screen();
}
