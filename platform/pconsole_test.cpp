/*
 * Checks the console layer at three levels: the screen model read back cell by cell, the plain
 * text handed to a capture string, and the bytes exchanged with real pipes and pseudo-terminals.
 * The fixture resets the shared console state around its tests, so screen, capture and key source
 * don't leak from one to the next. Descriptor tests turn the capture off, point standard input or
 * output at a pipe or terminal for one scope, and examine the other end after that scope has
 * restored the stream. A replay of the drawn bytes is compared with the screen model, and a forked
 * child shows what an interrupt does while a key is awaited.
 */
#include "platform/pconsole.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/pfile.h"
#include "platform/psystem.h"
#include "testsupport/testsupport.h"

namespace {

// Every test starts from the blank screen with standard output captured, so
// that nothing reaches the test runner's own output.
class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_console_screen();
    set_console_capture(&captured);
    set_console_keys(nullptr);
  }
  void TearDown() override {
    // The console writes through the pointer it was given, so it must let go before the fixture
    // and its string are destroyed.
    set_console_capture(nullptr);
    set_console_keys(nullptr);
    reset_console_screen();
  }

  // GoogleTest builds a new fixture object for each test, so this starts empty every time.
  std::string captured;
};

// The two strings run in parallel: index i in both is the same cell, row by row from the top left.
struct CELLS_TYPE {
  std::string chars;
  std::string attrs;
};

// Takes absolute screen coordinates, both corners included, whatever window is set. Each cell is
// two bytes, character then attribute, so cells(1, 2, 8, 2) reads 16 bytes and returns two strings
// of 8. A refused rectangle fails the test but still returns strings of full length.
CELLS_TYPE cells(int16_t left, int16_t top, int16_t right, int16_t bottom) {
  std::vector<uint8_t> raw(
      static_cast<std::size_t>(2 * (right - left + 1) * (bottom - top + 1)));
  EXPECT_EQ(1, gettext(left, top, right, bottom, raw.data()));
  CELLS_TYPE out;
  for (std::size_t i = 0; i < raw.size(); i += 2) {
    out.chars += static_cast<char>(raw[i]);
    out.attrs += static_cast<char>(raw[i + 1]);
  }
  return out;
}

// The result starts at column left, so with the default the character of column x is at index x -
// 1.
std::string row_text(int16_t y, int16_t left = 1, int16_t right = 80) {
  return cells(left, y, right, y).chars;
}

uint8_t attr_at(int16_t x, int16_t y) {
  return static_cast<uint8_t>(cells(x, y, x, y).attrs[0]);
}

// The text must not be longer than width, because the unsigned subtraction would wrap to a huge
// count.
std::string pad(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), ' ');
}

// Points a standard stream's descriptor elsewhere for a while.
class FD_SWAP_TYPE {
 public:
  // The duplicate is taken before dup2 replaces the descriptor; it is what keeps the original
  // stream reachable. Nesting swaps of one descriptor works as long as they are undone in reverse
  // order, which scopes ensure.
  FD_SWAP_TYPE(int fd, int replacement) : fd_(fd), saved_(dup(fd)) {
    // Text still in the stdio buffer belongs to the old destination, so it is pushed out before
    // the switch.
    std::fflush(stdout);
    dup2(replacement, fd_);
  }
  ~FD_SWAP_TYPE() { restore(); }
  void restore() {
    // A second call, or a dup that failed, leaves nothing to put back.
    if (saved_ < 0) return;
    // Flushes while the descriptor still points at the replacement, so buffered test output lands
    // there and not in the runner's output.
    std::fflush(stdout);
    dup2(saved_, fd_);
    close(saved_);
    saved_ = -1;
  }

 private:
  int fd_;
  int saved_;
};

// Everything the other end holds now, waiting a little for stragglers.
std::string drain(int fd) {
  std::string out;
  for (;;) {
    pollfd ready{fd, POLLIN, 0};
    // Stops after 100 ms of silence, on a poll error, or on a hangup with no data left. The read
    // below therefore has something to return and doesn't block.
    if (poll(&ready, 1, 100) <= 0 || (ready.revents & POLLIN) == 0) break;
    char buffer[512];
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    out.append(buffer, static_cast<std::size_t>(got));
  }
  return out;
}

struct PTY_TYPE {
  int master = -1;
  int slave = -1;
  PTY_TYPE() {
    // O_NOCTTY, here and on the slave side, keeps the pair from becoming the test process's
    // controlling terminal. An early return leaves slave at -1, which ok() reports.
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    const char* name = ptsname(master);
    if (name != nullptr) slave = open(name, O_RDWR | O_NOCTTY);
  }
  ~PTY_TYPE() {
    if (slave >= 0) close(slave);
    close_master();
  }
  void close_master() {
    if (master >= 0) close(master);
    // Tests close the master early to imitate a hangup; the -1 keeps the destructor from closing a
    // descriptor number that may since have been reused.
    master = -1;
  }
  bool ok() const { return master >= 0 && slave >= 0; }
};

}  // namespace

// ---- Screen -------------------------------------------------------------

TEST_F(ConsoleTest, CprintfWritesAtCursorInCurrentAttribute) {
  textattr(0x1E);
  gotoxy(3, 2);
  EXPECT_EQ(5, cprintf("Hi %d", 42));
  // Columns 1 to 8 take in two blanks before the five written cells and one after, so the
  // attribute is seen to change on the written cells alone.
  CELLS_TYPE row = cells(1, 2, 8, 2);
  EXPECT_EQ("  Hi 42 ", row.chars);
  EXPECT_EQ(std::string("\x07\x07\x1e\x1e\x1e\x1e\x1e\x07"), row.attrs);
  EXPECT_EQ(8, wherex());
  EXPECT_EQ(2, wherey());
}

TEST_F(ConsoleTest, CprintfWrapsAndScrollsInsideWindow) {
  for (int16_t y = 1; y <= 25; ++y) {
    gotoxy(1, y);
    // The last row gets 79 characters, because an 80th would fill the bottom right cell and scroll
    // the screen.
    cprintf("%s", std::string(y == 25 ? 79 : 80, '#').c_str());
  }
  window(10, 5, 14, 7);  // five columns, three rows
  EXPECT_EQ(1, wherex());
  EXPECT_EQ(1, wherey());
  textattr(0x2A);
  // Seventeen letters meet fifteen cells: "abcde", "fghij" and "klmno" fill the window, one scroll
  // drops "abcde", and "pq" starts the new last row.
  cprintf("abcdefghijklmnopq");
  // "klmno" filled the last row, its last cell wrapped and scrolled.
  EXPECT_EQ("fghij", row_text(5, 10, 14));
  EXPECT_EQ("klmno", row_text(6, 10, 14));
  EXPECT_EQ("pq   ", row_text(7, 10, 14));
  // Absolute (14,7) is the window's bottom right cell. No letter was written there after the
  // scroll, so its attribute comes from the scroll itself.
  EXPECT_EQ(0x2A, attr_at(14, 7)) << "scrolled-in row in current attribute";
  EXPECT_EQ(3, wherex());
  EXPECT_EQ(3, wherey());
  // Nothing outside the window moved.
  EXPECT_EQ(std::string(80, '#'), row_text(4));
  EXPECT_EQ(std::string(80, '#'), row_text(8));
  EXPECT_EQ(std::string(9, '#'), row_text(6, 1, 9));
  EXPECT_EQ(std::string(66, '#'), row_text(6, 15, 80));
}

TEST_F(ConsoleTest, LastCellOfScreenScrollsWholeScreen) {
  gotoxy(1, 1);
  cprintf("top");
  // The wrap happens as soon as the cell is filled, not when the next character arrives, so one
  // "z" is enough to scroll and ends up in row 24.
  gotoxy(80, 25);
  cprintf("z");
  EXPECT_EQ(1, wherex());
  EXPECT_EQ(25, wherey());
  EXPECT_EQ(pad("", 80), row_text(1)) << "'top' scrolled off";
  EXPECT_EQ('z', row_text(24)[79]);
  EXPECT_EQ(pad("", 80), row_text(25));
}

TEST_F(ConsoleTest, LineEndsOfDirectAndStandardOutput) {
  // Direct output: "\n" keeps the column, "\r" returns to it.
  gotoxy(3, 1);
  // "ab" takes columns 3 and 4, the line feed goes down to column 5, "cd" takes 5 and 6, and the
  // carriage return puts "!" in column 1.
  cprintf("ab\ncd\r!");
  EXPECT_EQ("  ab", row_text(1, 1, 4));
  EXPECT_EQ("!   cd", row_text(2, 1, 6));
  EXPECT_EQ(2, wherex());
  // Standard output: "\n" starts the next line; "\b" backs up, erasing
  // nothing.
  gotoxy(5, 4);
  // After "uv" the backspace returns to column 2, where "w" replaces "v", leaving the cursor in
  // column 3.
  out_printf("xy\nuv\bw");
  EXPECT_EQ("    xy", row_text(4, 1, 6));
  EXPECT_EQ("uw", row_text(5, 1, 2));
  EXPECT_EQ(3, wherex());
  EXPECT_EQ(5, wherey());
}

TEST_F(ConsoleTest, GotoxyOutsideWindowLeavesCursor) {
  window(21, 11, 30, 15);  // ten columns, five rows
  gotoxy(4, 2);
  struct {
    // Coordinates are relative to the window, so the valid range is 1 to 10 by 1 to 5. The cases
    // step just past each limit and go to the lowest int16_t value, where careless offset
    // arithmetic would overflow.
    int16_t x, y;
  } outside[] = {{0, 1}, {1, 0}, {11, 1}, {1, 6}, {-1, 3}, {3, -32768}};
  for (const auto& p : outside) {
    gotoxy(p.x, p.y);
    EXPECT_EQ(4, wherex()) << p.x << "," << p.y;
    EXPECT_EQ(2, wherey()) << p.x << "," << p.y;
  }
  gotoxy(10, 5);
  EXPECT_EQ(10, wherex());
  EXPECT_EQ(5, wherey());
  // Draws one column short of the corner, because a character in the window's last cell would
  // scroll itself up to row 14.
  gotoxy(9, 5);
  cprintf("!");
  EXPECT_EQ('!', row_text(15)[28]) << "relative (9,5) is absolute (29,15)";
}

TEST_F(ConsoleTest, ClrscrEmptiesWindowInCurrentAttribute) {
  for (int16_t y = 1; y <= 5; ++y) {
    gotoxy(1, y);
    cprintf("%s", std::string(20, '#').c_str());
  }
  window(3, 2, 6, 4);
  textattr(0x4F);
  // Moves away from the home position first, so the cursor checks below prove that clrscr itself
  // goes back to (1,1).
  gotoxy(2, 2);
  clrscr();
  EXPECT_EQ(1, wherex());
  EXPECT_EQ(1, wherey());
  for (int16_t y = 2; y <= 4; ++y) {
    CELLS_TYPE inside = cells(3, y, 6, y);
    EXPECT_EQ("    ", inside.chars) << y;
    EXPECT_EQ(std::string(4, '\x4f'), inside.attrs) << y;
    EXPECT_EQ("##", row_text(y, 1, 2)) << y;
    // Column 7 is the first one right of the window and must keep the attribute it was written
    // with.
    EXPECT_EQ(0x07, attr_at(7, y)) << y;
  }
  EXPECT_EQ(std::string(20, '#'), row_text(1, 1, 20));
  EXPECT_EQ(std::string(20, '#'), row_text(5, 1, 20));
}

TEST_F(ConsoleTest, GettextCopiesRectangleAndRefusesOffScreen) {
  textattr(0x1E);
  gotoxy(79, 24);
  // Fills columns 79 and 80 of row 24 and wraps to row 25 without scrolling. The single "c" later
  // leaves (80,25) untouched, which is why the last expected pair is a blank in 0x07.
  cprintf("ab");
  gotoxy(79, 25);
  textattr(0x70);
  cprintf("c");
  uint8_t corner[8];
  ASSERT_EQ(1, gettext(79, 24, 80, 25, corner));
  const uint8_t expected[8] = {'a', 0x1E, 'b', 0x1E, 'c', 0x70, ' ', 0x07};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(expected[i], corner[i]) << i;

  struct {
    // The cases cover coordinates below 1, a right edge past 80, a bottom past 25, and corners in
    // the wrong order.
    int16_t left, top, right, bottom;
  } refused[] = {{0, 1, 1, 1}, {1, 0, 1, 1}, {80, 1, 81, 1}, {1, 25, 1, 26},
                 {5, 1, 4, 1}, {1, 5, 1, 4}, {-3, -3, 2, 2}, {1, 1, 80, 32767}};
  for (const auto& r : refused) {
    uint8_t untouched[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(0, gettext(r.left, r.top, r.right, r.bottom, untouched))
        << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_EQ(0xAA, untouched[0]);
  }
}

TEST_F(ConsoleTest, GettextinfoReportsWindowCursorAndAttribute) {
  window(10, 5, 20, 10);
  textattr(0x9E);
  // The cursor is reported relative to the window: absolute (12,6) must come back as (3,2).
  gotoxy(3, 2);
  text_info info{};
  gettextinfo(&info);
  EXPECT_EQ(10, info.winleft);
  EXPECT_EQ(5, info.wintop);
  EXPECT_EQ(20, info.winright);
  EXPECT_EQ(10, info.winbottom);
  EXPECT_EQ(0x9E, info.attribute);
  EXPECT_EQ(80, info.screenwidth);
  EXPECT_EQ(25, info.screenheight);
  EXPECT_EQ(3, info.curx);
  EXPECT_EQ(2, info.cury);
  EXPECT_EQ(C80, info.currmode);
}

TEST_F(ConsoleTest, TextmodeResetsWindowAttributeAndScreen) {
  cprintf("old");
  window(5, 5, 10, 10);
  textattr(0x4F);
  textmode(C80);
  text_info info{};
  gettextinfo(&info);
  EXPECT_EQ(1, info.winleft);
  EXPECT_EQ(1, info.wintop);
  EXPECT_EQ(80, info.winright);
  EXPECT_EQ(25, info.winbottom);
  EXPECT_EQ(0x07, info.attribute);
  EXPECT_EQ(1, wherex());
  EXPECT_EQ(1, wherey());
  EXPECT_EQ(pad("", 80), row_text(1));
}

TEST_F(ConsoleTest, WindowOffScreenIsIgnored) {
  window(5, 5, 10, 10);
  // Each call breaks one rule: left edge 0, right edge 81, then left beyond right. The window set
  // first must survive all three.
  window(0, 1, 80, 25);
  window(1, 1, 81, 25);
  window(6, 1, 5, 25);
  text_info info{};
  gettextinfo(&info);
  EXPECT_EQ(5, info.winleft);
  EXPECT_EQ(10, info.winbottom);
}

// ---- Standard output ----------------------------------------------------

TEST_F(ConsoleTest, StandardOutputGoesToCaptureUnchangedAndMovesCursor) {
  // The return value counts the line feed too: 5 + 1 + 2.
  EXPECT_EQ(8, out_printf("Hello\nab"));
  EXPECT_EQ("Hello\nab", captured);
  EXPECT_EQ("Hello", row_text(1, 1, 5));
  EXPECT_EQ("ab", row_text(2, 1, 2));
  EXPECT_EQ(3, wherex());
  EXPECT_EQ(2, wherey());
}

TEST_F(ConsoleTest, StandardOutputOfAnyLengthIsWholeAndScrolls) {
  std::string long_text;
  for (int i = 0; i < 5000; ++i) long_text += static_cast<char>('a' + i % 26);
  EXPECT_EQ(5001, out_printf("%s!", long_text.c_str()));
  EXPECT_EQ(long_text + "!", captured);
  // 5001 cells: 62 full rows and 41 more, the last 25 rows on screen.
  EXPECT_EQ(42, wherex());
  EXPECT_EQ(25, wherey());
  // Row 63 of the text starts at offset 4960, leaving 40 letters and the "!".
  EXPECT_EQ(long_text.substr(62 * 80, 40) + "!", row_text(25, 1, 41));
  // With 63 rows written and 25 visible, 38 have scrolled away, so the top row starts at offset 38
  // * 80.
  EXPECT_EQ(long_text.substr(38 * 80, 80), row_text(1));
}

TEST_F(ConsoleTest, StandardOutputKeepsCellAttributeAndExpandsTab) {
  textattr(0x1E);
  clrscr();
  // The current attribute now differs from that of the cells, so the check can tell which of the
  // two standard output uses.
  textattr(0x70);
  // Tab stops are eight columns apart: from column 2 the tab goes to 9, and two tabs from column 1
  // go to 17.
  out_printf("a\tb\n\t\tc");
  EXPECT_EQ(pad("a", 8) + "b", row_text(1, 1, 9));
  EXPECT_EQ(pad("", 16) + "c", row_text(2, 1, 17));
  EXPECT_EQ(0x1E, attr_at(9, 1)) << "the cell keeps the attribute it had";
  EXPECT_EQ(captured, "a\tb\n\t\tc");
}

TEST_F(ConsoleTest, StandardOutputWrapsInsideWindow) {
  window(11, 3, 14, 4);
  // "abcd" and "efg" fill the two rows, the line feed at the bottom scrolls "abcd" away, and "xyz"
  // goes below "efg".
  out_printf("abcdefg\nxyz");
  EXPECT_EQ("efg ", row_text(3, 11, 14));
  EXPECT_EQ("xyz ", row_text(4, 11, 14));
  EXPECT_EQ(4, wherex());
}

TEST_F(ConsoleTest, CaptureGetsPlainTextOfDirectOutputOnly) {
  // The mode change, the clearing, the cursor move and the attribute must add nothing to the
  // captured text.
  textmode(C80);
  clrscr();
  gotoxy(10, 10);
  textattr(0x1E);
  cprintf("Hi\n");
  out_printf("x");
  EXPECT_EQ("Hi\nx", captured);
}

TEST_F(ConsoleTest, PipeGetsOnlyText) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  // Without a capture, output goes to the real descriptor, which the swap below points at the
  // pipe.
  set_console_capture(nullptr);
  {
    FD_SWAP_TYPE swap(STDOUT_FILENO, ends[1]);
    textmode(C80);
    clrscr();
    gotoxy(5, 5);
    textattr(0x4F);
    cprintf("Hi %s", "there\n");
    out_printf("line\n");
    out_flush();
  }
  // The swap has already restored standard output, so this closes the last write end and drain
  // sees a hangup instead of waiting out its timeout.
  close(ends[1]);
  EXPECT_EQ("Hi there\nline\n", drain(ends[0]));
  close(ends[0]);
}

TEST_F(ConsoleTest, TerminalIsClearedAndDrawnInColour) {
  PTY_TYPE pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal here";
  set_console_capture(nullptr);
  {
    FD_SWAP_TYPE swap(STDOUT_FILENO, pty.slave);
    textmode(C80);
    gotoxy(3, 2);
    textattr(0x1E);
    cprintf("Hi");
    textattr(0x07);
    cprintf("!");
    gotoxy(1, 1);
  }
  std::string drawn = drain(pty.master);
  std::size_t clear = drawn.find("\x1b[2J");
  // Attribute 0x1E is colour 14 on colour 1, bright yellow on blue, which ANSI terminals take as
  // 93 and 44.
  std::size_t coloured = drawn.find("\x1b[0;93;44mHi");
  // The search starts at the coloured text, so a reset sent earlier can't satisfy the check.
  std::size_t reset = drawn.find("\x1b[0m", coloured);
  std::size_t plain = drawn.find("!");
  EXPECT_NE(std::string::npos, clear) << drawn;
  EXPECT_NE(std::string::npos, coloured) << drawn;
  EXPECT_LT(clear, coloured);
  EXPECT_LT(reset, plain) << "the normal attribute draws in plain colours";
  EXPECT_NE(std::string::npos, drawn.find("\x1b[1A\x1b[1G", plain))
      << "back up one row to column 1";
  // The normal attribute 0x07 has the value of the BEL character, so an attribute byte sent as
  // text would show up here.
  EXPECT_EQ(std::string::npos, drawn.find('\x07')) << "no control byte drawn";
}

namespace {

// Plays what was drawn on a terminal of the screen's size: the cursor moves,
// line feeds, clearing and text that the console sends. Colours are skipped.
class TERMINAL_REPLAY_TYPE {
 public:
  TERMINAL_REPLAY_TYPE() : rows_(25, std::string(80, ' ')) {}

  void play(const std::string& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      char c = bytes[i];
      if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
        // A sequence is ESC, "[", parameters and one final letter. For "\x1b[0;93;44m" the
        // parameters are "0;93;44" and the letter is "m"; the index then jumps to that letter.
        std::size_t end = bytes.find_first_of("ABCDGHJKm", i + 2);
        ASSERT_NE(std::string::npos, end) << "unfinished sequence";
        control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end;
      } else if (c == '\r') {
        col_ = 1;
      } else if (c == '\n') {
        // A line feed keeps the column. On row 25 the picture moves up instead: the top row is
        // dropped and a blank one is added.
        if (row_ == 25) {
          rows_.erase(rows_.begin());
          rows_.emplace_back(80, ' ');
        } else {
          ++row_;
        }
      } else if (c == '\a') {
      } else {
        ASSERT_GE(static_cast<unsigned char>(c), 0x20) << "control byte";
        // After a character in column 80 col_ is 81, which is allowed until something more is
        // drawn. The console must therefore position the cursor itself before the next row.
        ASSERT_LE(col_, 80) << "drawn past the last column";
        rows_[static_cast<size_t>(row_ - 1)][static_cast<size_t>(col_ - 1)] = c;
        ++col_;
      }
    }
  }
  const std::string& row(int y) const {
    return rows_[static_cast<size_t>(y - 1)];
  }

 private:
  void control(const std::string& parameter, char final_byte) {
    // A missing parameter counts as 1, and atoi stops at the first semicolon. Final letters
    // without a branch below, such as "m", change nothing.
    int n = parameter.empty() ? 1 : std::atoi(parameter.c_str());
    if (final_byte == 'A') row_ = std::max(1, row_ - n);
    if (final_byte == 'G') col_ = n;
    if (final_byte == 'H') row_ = col_ = 1;
    if (final_byte == 'J')
      for (auto& r : rows_) r.assign(80, ' ');
  }

  // Holds 25 rows of 80 characters from index 0, while row_ and col_ count from 1 as the console
  // does.
  std::vector<std::string> rows_;
  int row_ = 1;
  int col_ = 1;
};

}  // namespace

TEST_F(ConsoleTest, TerminalShowsWhatTheScreenHolds) {
  PTY_TYPE pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal here";
  std::string drawn;
  // Read meanwhile: a full terminal would block the drawing.
  std::thread reader([&pty, &drawn] {
    char buffer[512];
    ssize_t got;
    // Ends when the last slave descriptor is closed, since read on the master then stops returning
    // data.
    while ((got = read(pty.master, buffer, sizeof buffer)) > 0)
      drawn.append(buffer, static_cast<std::size_t>(got));
  });
  set_console_capture(nullptr);
  {
    FD_SWAP_TYPE swap(STDOUT_FILENO, pty.slave);
    textmode(C80);
    for (int line = 1; line <= 12; ++line) out_printf("line %d\n", line);
    window(10, 5, 30, 8);
    textattr(0x1E);
    clrscr();
    for (int i = 0; i < 9; ++i) cprintf("word%d \a", i);
    cprintf("\n\rnext\nfeed");
    gotoxy(3, 1);
    cprintf("top\b!");
    window(1, 1, 80, 25);
    gotoxy(70, 25);
    cprintf("bottom\tend\nof screen");
    out_printf("\ntail");
    gotoxy(5, 3);
    // From column 5, 76 characters fit in row 3 and the other 24 wrap to row 4, so a wrap away
    // from the bottom is replayed too.
    cprintf("%s", std::string(100, '=').c_str());
  }
  // The reader stops only once the slave is closed, so this must come before the join. The -1
  // keeps the destructor from closing it again.
  close(pty.slave);
  pty.slave = -1;
  reader.join();
  TERMINAL_REPLAY_TYPE terminal;
  terminal.play(drawn);
  for (int16_t y = 1; y <= 25; ++y) {
    // A screen cell may hold a code below 0x20, which the replay rejects as a drawn byte, so a
    // space is expected in its place.
    std::string screen_row = row_text(y);
    for (char& c : screen_row)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    EXPECT_EQ(screen_row, terminal.row(y)) << "row " << y;
  }
}

// ---- Keys ---------------------------------------------------------------

TEST_F(ConsoleTest, KeysFromTextThenEndOfInputOnEveryCall) {
  // The explicit length keeps the zero byte and what follows it; a plain C string would end after
  // "y".
  const std::string keys("y\0H\x1b\xff", 5);
  set_console_keys(&keys);
  EXPECT_EQ('y', getch());
  EXPECT_EQ(0, getch());
  EXPECT_EQ('H', getch());
  EXPECT_EQ(27, getch());
  // The byte must come back unsigned, not sign-extended to -1.
  EXPECT_EQ(255, getch());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(KEY_END_OF_INPUT, getch()) << i;
}

TEST_F(ConsoleTest, PipedKeysAreBytesUntranslatedThenEnd) {
  int ends[2];
  ASSERT_EQ(0, pipe(ends));
  const std::string sent("a\x1b[A\r\0", 6);
  ASSERT_EQ(static_cast<ssize_t>(sent.size()),
            write(ends[1], sent.data(), sent.size()));
  // With the write end closed, the reader meets the end of input after six bytes instead of
  // waiting for more.
  close(ends[1]);
  std::vector<int> keys;
  {
    FD_SWAP_TYPE swap(STDIN_FILENO, ends[0]);
    set_console_keys(nullptr);
    // Nine calls take the six bytes and then ask three times past the end, which must be answered
    // the same way each time.
    for (int i = 0; i < 9; ++i) keys.push_back(getch());
  }
  close(ends[0]);
  set_console_keys(nullptr);
  const int end = KEY_END_OF_INPUT;
  EXPECT_EQ((std::vector<int>{'a', 27, '[', 'A', 13, 0, end, end, end}), keys);
}

TEST_F(ConsoleTest, TerminalKeysAreRawSilentAndTranslated) {
  PTY_TYPE pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal here";
  termios before{};
  ASSERT_EQ(0, tcgetattr(pty.slave, &before));
  // Each burst comes while getch waits, as a person types.
  std::thread typist([&pty] {
    const char* bursts[] = {"\x1b[A", "\r", "\x1b", "q", "\x1b[Z", "w"};
    for (const char* burst : bursts) {
      // The pause sets a lone Esc apart from the Esc that starts a sequence such as the Up key's.
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      ssize_t ignored = write(pty.master, burst, std::strlen(burst));
      (void)ignored;
    }
  });
  std::vector<int> keys;
  termios during{};
  {
    FD_SWAP_TYPE swap(STDIN_FILENO, pty.slave);
    set_console_keys(nullptr);
    // Six calls match the six bursts because Up yields two values, 0 and 72, while Shift+Tab
    // yields none.
    for (int i = 0; i < 6; ++i) keys.push_back(getch());
    typist.join();
    // Read after the last getch but before the slave is released, so it shows the mode the console
    // leaves behind between keys.
    tcgetattr(pty.slave, &during);
  }
  std::string echoed = drain(pty.master);
  EXPECT_EQ((std::vector<int>{0, 72, 13, 27, 'q', 'w'}), keys)
      << "Up, Enter as CR, lone Esc, q, Shift+Tab swallowed, w";
  EXPECT_EQ("", echoed) << "keys are not echoed";
  EXPECT_EQ(before.c_lflag, during.c_lflag) << "terminal mode restored";
  EXPECT_EQ(before.c_iflag, during.c_iflag) << "terminal mode restored";
}

// The bytes a terminal sends for Backspace and Ctrl+@ arrive as the PC's
// keys, so a line editor's backspace works and no key is taken for a code.
TEST_F(ConsoleTest, TerminalBackspaceAndNulAreThePcKeys) {
  PTY_TYPE pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal here";
  std::thread typist([&pty] {
    // These are std::string, not C strings, so that the burst made of one zero byte has a length
    // of 1.
    const std::string bursts[] = {"a", "\x7f", std::string(1, '\0'), "y", "\b"};
    for (const std::string& burst : bursts) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      ssize_t ignored = write(pty.master, burst.data(), burst.size());
      (void)ignored;
    }
    // Hanging up ends the input, so a key too few fails instead of waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pty.close_master();
  });
  std::vector<int> keys;
  {
    FD_SWAP_TYPE swap(STDIN_FILENO, pty.slave);
    set_console_keys(nullptr);
    for (int i = 0; i < 6; ++i) keys.push_back(getch());
    // The typist closes the master, and so does the destructor of pty, so the thread must be
    // finished before this test goes on.
    typist.join();
  }
  EXPECT_EQ((std::vector<int>{'a', 8, 0, 3, 'y', 8}), keys)
      << "DEL is Backspace, NUL is the two-byte Ctrl+@";
}

TEST_F(ConsoleTest, TerminalThatHangsUpEndsInputAtOnce) {
  PTY_TYPE pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal here";
  // The terminal is gone before the first key is asked for; getch must report the end at once and
  // not wait.
  pty.close_master();
  std::vector<int> keys;
  {
    FD_SWAP_TYPE swap(STDIN_FILENO, pty.slave);
    set_console_keys(nullptr);
    for (int i = 0; i < 3; ++i) keys.push_back(getch());
  }
  set_console_keys(nullptr);
  const int end = KEY_END_OF_INPUT;
  EXPECT_EQ((std::vector<int>{end, end, end}), keys);
}

// Ctrl+C at a question on a terminal puts the terminal back and still
// removes the run's work file before the program ends by the signal.
TEST(ConsoleSignal, InterruptAtAKeyRestoresTheTerminalAndRemovesTheWorkFile) {
  PTY_TYPE pty;
  if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal here";
  TEMP_DIR_TYPE dir;
  write_host_file("text.ttt", "work");
  termios before{};
  ASSERT_EQ(0, tcgetattr(pty.slave, &before));
  pid_t child = fork();
  if (child == 0) {
    dup2(pty.slave, STDIN_FILENO);
    psys_protect_process();
    psys_remove_on_signal("text.ttt");
    set_console_keys(nullptr);
    getch();
    // Reached only if getch returns. It ends the child without running the test runner's cleanup,
    // and the parent then sees a normal exit, which fails the signal check.
    _exit(0);
  }
  // The key is awaited once the terminal has been made raw.
  termios during{};
  // A signal sent before the child waits would prove nothing about restoring the mode. The loop
  // allows at least five seconds for canonical mode to go off.
  for (int tries = 0; tries < 5000; ++tries) {
    if (tcgetattr(pty.slave, &during) == 0 && !(during.c_lflag & ICANON)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(during.c_lflag & ICANON) << "the child never waited raw";
  // The pair is nobody's controlling terminal, so the signal is sent to the child directly instead
  // of typing Ctrl+C.
  kill(child, SIGINT);
  int status = 0;
  // Waiting for the child's end makes sure its cleanup is over before the file and the terminal
  // mode are checked.
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGINT, WTERMSIG(status));
  EXPECT_EQ(PATH_MISSING, pfile_ops()->kind("text.ttt"));
  termios after{};
  ASSERT_EQ(0, tcgetattr(pty.slave, &after));
  EXPECT_EQ(before.c_lflag, after.c_lflag) << "terminal mode restored";
}
