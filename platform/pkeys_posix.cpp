#include "platform/pkeys.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

constexpr int key_escape = 27;
// A terminal's Backspace key sends DEL; the PC's sends backspace.
constexpr int16_t terminal_backspace = 0x7F;
constexpr int16_t key_backspace = 8;
// A terminal's Ctrl+@ (Ctrl+Space) sends a NUL byte, which the PC gives as
// the two-byte key 0, 3: a lone 0 would make its reader take the next key
// for a code byte.
constexpr int16_t terminal_nul = 0;
constexpr int16_t code_ctrl_at = 3;

// ---- Keys ---------------------------------------------------------------

int16_t lookahead = -1;  // a byte read but not yet taken as a key
bool input_ended = false;

void end_input() {
  input_ended = true;
}

// One byte from standard input, waiting at most wait_ms (-1: as long as it
// takes); -1 on silence or at the end of input.
int16_t read_input_byte(int wait_ms) {
  for (;;) {
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    int polled = poll(&ready, 1, wait_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return -1;
    unsigned char byte = 0;
    ssize_t got = read(STDIN_FILENO, &byte, 1);
    if (got == 1) return byte;
    if (got < 0 && errno == EINTR) continue;
    // Non-blocking input with nothing yet: poll again rather than spin.
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && polled > 0 &&
        (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0)
      continue;
    end_input();
    return -1;
  }
}

int16_t next_input_byte(int wait_ms) {
  if (lookahead >= 0) {
    int16_t byte = lookahead;
    lookahead = -1;
    return byte;
  }
  if (input_ended) return -1;
  return read_input_byte(wait_ms);
}

class TERMINAL_BYTES_TYPE : public PKEY_BYTES_TYPE {
 public:
  int16_t next_byte(int16_t wait_ms) override {
    return next_input_byte(wait_ms);
  }
};

// The terminal settings to put back, for the signal handler as well.
termios saved_terminal{};
termios raw_terminal{};
volatile sig_atomic_t terminal_is_raw = 0;

// Signals that end or stop the program while a key is awaited must not leave
// the terminal raw and silent behind.
constexpr int guarded_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int guarded_count =
    sizeof guarded_signals / sizeof guarded_signals[0];
struct sigaction previous_actions[guarded_count];
bool installed[guarded_count];

void on_guarded_signal(int signal_number);

void install_guard(int signal_number) {
  struct sigaction action {};
  action.sa_handler = on_guarded_signal;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

int guard_slot(int signal_number) {
  for (int i = 0; i < guarded_count; ++i) {
    if (guarded_signals[i] == signal_number) return i;
  }
  return 0;
}

// Puts the terminal back and lets the signal do what it would have done
// before the wait (the default, or the program's own handler); a stop comes
// back here on continue, and the key is still awaited raw.
void on_guarded_signal(int signal_number) {
  int saved_errno = errno;
  if (terminal_is_raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
  sigaction(signal_number, &previous_actions[guard_slot(signal_number)],
            nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  install_guard(signal_number);
  if (terminal_is_raw) tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal);
  errno = saved_errno;
}

// Raw without echo for the length of one key. Signals stay on, so Ctrl+C
// still ends the program; output processing stays on, so "\n" still starts a
// new line.
class RAW_TERMINAL_TYPE {
 public:
  RAW_TERMINAL_TYPE() {
    if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
    raw_terminal = saved_terminal;
    raw_terminal.c_lflag &=
        ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
    raw_terminal.c_iflag &=
        ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
    raw_terminal.c_cc[VMIN] = 1;
    raw_terminal.c_cc[VTIME] = 0;
    for (int i = 0; i < guarded_count; ++i) {
      installed[i] = false;
      if (sigaction(guarded_signals[i], nullptr, &previous_actions[i]) != 0)
        continue;
      if (previous_actions[i].sa_handler == SIG_IGN) continue;
      install_guard(guarded_signals[i]);
      installed[i] = true;
    }
    terminal_is_raw = 1;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw_terminal) != 0) restore();
  }
  ~RAW_TERMINAL_TYPE() { restore(); }
  RAW_TERMINAL_TYPE(const RAW_TERMINAL_TYPE&) = delete;
  RAW_TERMINAL_TYPE& operator=(const RAW_TERMINAL_TYPE&) = delete;

 private:
  void restore() {
    if (!terminal_is_raw) return;
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    terminal_is_raw = 0;
    for (int i = 0; i < guarded_count; ++i) {
      if (installed[i])
        sigaction(guarded_signals[i], &previous_actions[i], nullptr);
      installed[i] = false;
    }
  }
};

int read_terminal_key(int16_t* code) {
  RAW_TERMINAL_TYPE raw;
  for (;;) {
    int16_t byte = next_input_byte(-1);
    if (byte < 0) return KEY_END_OF_INPUT;
    if (byte == terminal_backspace) return key_backspace;
    if (byte == terminal_nul) {
      *code = code_ctrl_at;
      return 0;
    }
    if (byte != key_escape) return byte;
    TERMINAL_BYTES_TYPE rest;
    PESCAPE_TYPE decoded = decode_escape(rest);
    lookahead = decoded.left_over;
    if (decoded.key == 0) {
      *code = decoded.code;
      return 0;
    }
    if (decoded.key != ESCAPE_NO_KEY) return decoded.key;
  }
}

int read_plain_key() {
  int16_t byte = next_input_byte(-1);
  return byte < 0 ? KEY_END_OF_INPUT : byte;
}

}  // namespace

// ---- Keys ---------------------------------------------------------------

int pkeys_host_key(int16_t* code) {
  if (input_ended && lookahead < 0) return KEY_END_OF_INPUT;
  // A prompt printed just before must be seen before the wait.
  std::fflush(stdout);
  if (isatty(STDIN_FILENO) == 1) return read_terminal_key(code);
  return read_plain_key();
}

bool pin_is_terminal() {
  return isatty(STDIN_FILENO) == 1;
}

bool pin_read_line(std::string& line) {
  line.clear();
  for (;;) {
    char byte = 0;
    ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return !line.empty();
    if (byte == '\n') return true;
    line += byte;
  }
}

void pkeys_host_forget() {
  lookahead = -1;
  input_ended = false;
}
