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
// A terminal sends the whole of a sequence in one write, and nobody types
// Esc and a second key this fast, so a silence this long ends a lone Esc.
constexpr int16_t sequence_wait_ms = 50;
// Parameter bytes beyond this are no key a terminal sends.
constexpr int sequence_limit = 32;
// Parameters above this are no key either; the cap keeps the sum in range.
constexpr int parameter_limit = 9999;

// ---- Keys ---------------------------------------------------------------

const std::string* key_text = nullptr;
std::size_t key_next = 0;
int16_t pending_code = -1;  // code byte owed after a 0
int16_t lookahead = -1;     // a byte read but not yet taken as a key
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

int read_terminal_key() {
  RAW_TERMINAL_TYPE raw;
  for (;;) {
    int16_t byte = next_input_byte(-1);
    if (byte < 0) return KEY_END_OF_INPUT;
    if (byte == terminal_backspace) return key_backspace;
    if (byte == terminal_nul) {
      pending_code = code_ctrl_at;
      return 0;
    }
    if (byte != key_escape) return byte;
    TERMINAL_BYTES_TYPE rest;
    PESCAPE_TYPE decoded = decode_escape(rest);
    lookahead = decoded.left_over;
    if (decoded.key == 0) {
      pending_code = decoded.code;
      return 0;
    }
    if (decoded.key != ESCAPE_NO_KEY) return decoded.key;
  }
}

int read_plain_key() {
  int16_t byte = next_input_byte(-1);
  return byte < 0 ? KEY_END_OF_INPUT : byte;
}

// ---- Escape sequences ---------------------------------------------------

constexpr PESCAPE_TYPE lone_escape{key_escape, 0, -1};
constexpr PESCAPE_TYPE no_key{ESCAPE_NO_KEY, 0, -1};

constexpr int16_t code_up = 72, code_down = 80, code_left = 75, code_right = 77,
                  code_home = 71, code_end = 79, code_page_up = 73,
                  code_page_down = 81, code_insert = 82, code_delete = 83,
                  code_f1 = 59, code_f11 = 133, code_f12 = 134;

PESCAPE_TYPE two_byte(int16_t code) {
  return code == 0 ? no_key : PESCAPE_TYPE{0, code, -1};
}

// The key of a sequence ending in a letter, the same after CSI and SS3.
int16_t code_for_letter(int final_byte) {
  switch (final_byte) {
    case 'A':
      return code_up;
    case 'B':
      return code_down;
    case 'C':
      return code_right;
    case 'D':
      return code_left;
    case 'H':
      return code_home;
    case 'F':
      return code_end;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return static_cast<int16_t>(code_f1 + (final_byte - 'P'));
    default:
      return 0;
  }
}

// The key of CSI n ~.
int16_t code_for_number(int number) {
  switch (number) {
    case 1:
    case 7:
      return code_home;
    case 2:
      return code_insert;
    case 3:
      return code_delete;
    case 4:
    case 8:
      return code_end;
    case 5:
      return code_page_up;
    case 6:
      return code_page_down;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      return static_cast<int16_t>(code_f1 + (number - 11));  // F1..F5
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      return static_cast<int16_t>(code_f1 + 5 + (number - 17));  // F6..F10
    case 23:
      return code_f11;
    case 24:
      return code_f12;
    default:
      return 0;
  }
}

struct SEQUENCE_TYPE {
  int number = 0;          // first parameter; 0 when there is none
  bool is_key = true;      // false for private or intermediate bytes
  int final_byte = -1;     // -1 when the sequence broke off
  int16_t left_over = -1;  // the byte that broke it off
};

// Reads parameter bytes up to the final byte of a sequence.
SEQUENCE_TYPE read_sequence(PKEY_BYTES_TYPE& bytes, int16_t first) {
  SEQUENCE_TYPE sequence;
  bool in_first_parameter = true;
  int16_t byte = first;
  for (int count = 0; count <= sequence_limit; ++count) {
    if (byte < 0) return sequence;
    if (byte >= 0x40 && byte <= 0x7E) {
      sequence.final_byte = byte;
      return sequence;
    }
    if (byte >= '0' && byte <= '9') {
      if (in_first_parameter && sequence.number <= parameter_limit)
        sequence.number = sequence.number * 10 + (byte - '0');
    } else if (byte == ';' || byte == ':') {
      in_first_parameter = false;
    } else if (byte >= 0x20 && byte <= 0x3F) {
      sequence.is_key = false;  // private marker or intermediate byte
    } else {
      sequence.left_over = byte;
      return sequence;
    }
    byte = bytes.next_byte(sequence_wait_ms);
  }
  sequence.is_key = false;
  return sequence;
}

PESCAPE_TYPE decode_csi(PKEY_BYTES_TYPE& bytes) {
  int16_t first = bytes.next_byte(sequence_wait_ms);
  if (first == '[') {  // the Linux console's F1..F5: CSI [ A .. CSI [ E
    int16_t letter = bytes.next_byte(sequence_wait_ms);
    if (letter >= 'A' && letter <= 'E')
      return two_byte(static_cast<int16_t>(code_f1 + (letter - 'A')));
    return no_key;
  }
  SEQUENCE_TYPE sequence = read_sequence(bytes, first);
  PESCAPE_TYPE result = no_key;
  if (sequence.is_key && sequence.final_byte == '~') {
    result = two_byte(code_for_number(sequence.number));
  } else if (sequence.is_key && sequence.final_byte >= 0) {
    result = two_byte(code_for_letter(sequence.final_byte));
  }
  result.left_over = sequence.left_over;
  return result;
}

// The keypad in application mode sends SS3 and a letter for its keys.
int16_t keypad_key(int final_byte) {
  static constexpr char keypad[] = "*+,-./0123456789";  // SS3 j .. SS3 y
  if (final_byte == 'M') return '\r';
  if (final_byte >= 'j' && final_byte <= 'y') return keypad[final_byte - 'j'];
  return 0;
}

PESCAPE_TYPE decode_ss3(PKEY_BYTES_TYPE& bytes) {
  SEQUENCE_TYPE sequence =
      read_sequence(bytes, bytes.next_byte(sequence_wait_ms));
  PESCAPE_TYPE result = no_key;
  if (sequence.is_key && sequence.final_byte >= 0) {
    int16_t plain = keypad_key(sequence.final_byte);
    result = plain != 0 ? PESCAPE_TYPE{plain, 0, -1}
                        : two_byte(code_for_letter(sequence.final_byte));
  }
  result.left_over = sequence.left_over;
  return result;
}

}  // namespace

// ---- Keys ---------------------------------------------------------------

int getch() {
  if (pending_code >= 0) {
    int code = pending_code;
    pending_code = -1;
    return code;
  }
  if (key_text != nullptr) {
    if (key_next >= key_text->size()) return KEY_END_OF_INPUT;
    return static_cast<unsigned char>((*key_text)[key_next++]);
  }
  if (input_ended && lookahead < 0) return KEY_END_OF_INPUT;
  // A prompt printed just before must be seen before the wait.
  std::fflush(stdout);
  if (isatty(STDIN_FILENO) == 1) return read_terminal_key();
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

char tolower(char ch) {
  return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

PESCAPE_TYPE decode_escape(PKEY_BYTES_TYPE& bytes) {
  int16_t next = bytes.next_byte(sequence_wait_ms);
  if (next < 0) return lone_escape;
  if (next == key_escape) return {key_escape, 0, key_escape};
  if (next == '[') return decode_csi(bytes);
  if (next == 'O') return decode_ss3(bytes);
  return no_key;
}

// ---- Test hooks ---------------------------------------------------------

void set_console_keys(const std::string* keys) {
  key_text = keys;
  key_next = 0;
  pending_code = -1;
  lookahead = -1;
  input_ended = false;
}
