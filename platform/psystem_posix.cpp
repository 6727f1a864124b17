#include "platform/psystem.h"

#include <fcntl.h>
#include <signal.h>
#ifdef __linux__
#include <sys/sysinfo.h>
#endif
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

const PCLOCK_TYPE* fixed_clock = nullptr;

std::tm local_now(int16_t* hundredths) {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm parts{};
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &parts);
  if (hundredths != nullptr) {
    *hundredths = static_cast<int16_t>(now.tv_usec / 10000);
  }
  return parts;
}

// The host's error texts, copied once into storage of their own: the bug
// report reads them when the heap may be exhausted. The table runs up to the
// first number the host has no text for, which strerror gives as its text
// for an unknown number.
constexpr int16_t max_error_texts = 512;
constexpr std::size_t error_text_size = 128;

struct ERROR_TABLE_TYPE {
  char texts[max_error_texts][error_text_size];
  int16_t count = 0;
};

// The text the host gives an unknown number n: a fixed text, or a fixed
// start followed by n itself.
// Copies text into a slot of error_text_size bytes, cut to fit.
void copy_text(char* slot, const char* text) {
  std::size_t length = std::strlen(text);
  if (length >= error_text_size) length = error_text_size - 1;
  std::memcpy(slot, text, length);
  slot[length] = '\0';
}

// The host's text for error n, written into the caller's buffer: strerror
// itself may allocate a buffer for a number it has no text for, which would
// stay reachable to the end. The call has two forms, an int result with the
// text in the buffer, or the text itself.
[[maybe_unused]] const char* error_text_of(int result, const char* buffer) {
  return result == 0 ? buffer : "";
}
[[maybe_unused]] const char* error_text_of(const char* result, const char*) {
  return result;
}

void copy_host_error_text(char* slot, int n) {
  char buffer[error_text_size] = {};
  copy_text(slot, error_text_of(strerror_r(n, buffer, sizeof buffer), buffer));
}

// True when text is start followed by the decimal digits of n >= 0.
bool is_numbered(const char* text, const char* start, int n) {
  std::size_t start_length = std::strlen(start);
  if (std::strncmp(text, start, start_length) != 0) return false;
  char digits[16];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  const char* rest = text + start_length;
  for (int i = count - 1; i >= 0; --i, ++rest) {
    if (*rest != digits[i]) return false;
  }
  return *rest == '\0';
}

// The text the host gives an unknown number n: a fixed text, or a fixed
// start followed by n itself.
class UNKNOWN_ERROR_TYPE {
 public:
  UNKNOWN_ERROR_TYPE() {
    constexpr int surely_unknown = 1000000;
    constexpr std::size_t its_digits = 7;
    copy_host_error_text(text_, surely_unknown);
    std::size_t length = std::strlen(text_);
    numbered_ = length >= its_digits &&
                is_numbered(text_ + length - its_digits, "", surely_unknown);
    if (numbered_) text_[length - its_digits] = '\0';
  }

  bool matches(int n, const char* text) const {
    if (!numbered_) return std::strcmp(text, text_) == 0;
    return is_numbered(text, text_, n);
  }

 private:
  char text_[error_text_size];
  bool numbered_ = false;
};

// Filled in place: the table is static storage, already zero.
ERROR_TABLE_TYPE error_texts;

bool fill_error_table() {
  UNKNOWN_ERROR_TYPE unknown;
  for (int n = 0; n < max_error_texts; ++n) {
    char* slot = error_texts.texts[n];
    copy_host_error_text(slot, n);
    if (unknown.matches(n, slot)) {
      slot[0] = '\0';
      break;
    }
    error_texts.count = static_cast<int16_t>(n + 1);
  }
  return true;
}

const ERROR_TABLE_TYPE& error_table() {
  static const bool filled = fill_error_table();
  (void)filled;
  return error_texts;
}

// Made before main, while memory is surely there.
const bool error_table_ready = (error_table(), true);

// The path the ending signals remove. The handler reads it only while
// removal_armed is set, and registration clears that flag first, so the
// handler never sees half a path.
constexpr std::size_t removal_path_size = 4096;
char removal_path[removal_path_size];
volatile sig_atomic_t removal_armed = 0;

// The requests to stop: the server waits for them.
constexpr int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Every signal whose default action ends the process, besides SIGKILL and
// SIGSTOP, which no handler sees, and SIGPIPE and SIGXFSZ, which are ignored,
// removes the work file first: those sent from outside the program (which a
// commit defers, with the real-time signals), and the faults a program
// raises on itself, which are never blocked, so a crash leaves no work file
// either.
constexpr int sent_signals[] = {
    SIGINT,    SIGTERM, SIGHUP,  SIGQUIT,   SIGUSR1,
    SIGUSR2,   SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int fault_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGILL,
                                 SIGFPE,  SIGTRAP, SIGSYS};

void handle_ending_signal(int signal_number);

// Runs with its own disposition already reset to the default (SA_RESETHAND)
// and the signal not blocked (SA_NODEFER), so the raise ends the program at
// once with the signal's own status.
void on_ending_signal(int signal_number) {
  if (removal_armed) unlink(removal_path);
  raise(signal_number);
}

// nohup and a shell's background jobs rely on an ignored signal staying
// ignored; a handler already in place (a sanitizer's) stays too.
void handle_ending_signal(int signal_number) {
  struct sigaction previous {};
  if (sigaction(signal_number, nullptr, &previous) != 0) return;
  if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = on_ending_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  sigaction(signal_number, &action, nullptr);
}

// Whether standard output was closed when the program started.
bool output_was_closed = false;

// True when the descriptor was closed, and is now open on the null device.
bool open_if_closed(int descriptor, int flags) {
  if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) return false;
  // The lowest free descriptor is the closed one, since the lower ones are
  // open by now.
  int opened = open("/dev/null", flags | O_NOCTTY);
  if (opened >= 0 && opened != descriptor) {
    dup2(opened, descriptor);
    close(opened);
  }
  return true;
}

}  // namespace

bool psys_output_was_closed() {
  return output_was_closed;
}

void psys_protect_process() {
  open_if_closed(STDIN_FILENO, O_RDONLY);
  output_was_closed = open_if_closed(STDOUT_FILENO, O_WRONLY);
  open_if_closed(STDERR_FILENO, O_WRONLY);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  for (int signal_number : sent_signals) handle_ending_signal(signal_number);
  for (int signal_number : fault_signals) handle_ending_signal(signal_number);
  // The real-time signals end a process by default too.
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX;
       ++signal_number) {
    handle_ending_signal(signal_number);
  }
}

// The arguments are the bytes the user gave, which are UTF-8 here.
void psys_utf8_arguments(int&, char**&) {}

namespace {

sigset_t stop_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : stop_signals) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

void psys_hold_stop_signals() {
  sigset_t set = stop_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int psys_wait_for_stop() {
  sigset_t set = stop_signal_set();
  int signal_number = 0;
  while (sigwait(&set, &signal_number) != 0) {
  }
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  return signal_number;
}

namespace {

// The calling thread's mask before the outermost deferral; the program has
// one thread that commits, so one saved mask and one depth suffice.
sigset_t mask_before_deferral;
int deferral_depth = 0;

// Every ending signal sent from outside, so that none stops the steps.
sigset_t deferred_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : sent_signals) sigaddset(&set, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX;
       ++signal_number) {
    sigaddset(&set, signal_number);
  }
  return set;
}

}  // namespace

void psys_defer_stop_signals() {
  if (deferral_depth++ > 0) return;
  sigset_t set = deferred_signal_set();
  pthread_sigmask(SIG_BLOCK, &set, &mask_before_deferral);
}

void psys_resume_stop_signals() {
  if (deferral_depth == 0 || --deferral_depth > 0) return;
  pthread_sigmask(SIG_SETMASK, &mask_before_deferral, nullptr);
}

void psys_remove_on_signal(const char* host_path) {
  removal_armed = 0;
  if (host_path == nullptr) return;
  std::size_t length = std::strlen(host_path);
  if (length == 0 || length >= removal_path_size) return;
  std::memcpy(removal_path, host_path, length + 1);
  // The whole path is in place before the handler may look at it.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  removal_armed = 1;
}

void psys_date(PDATE_TYPE* date) {
  if (fixed_clock != nullptr) {
    *date = fixed_clock->date;
    return;
  }
  std::tm parts = local_now(nullptr);
  date->day = static_cast<int16_t>(parts.tm_mday);
  date->month = static_cast<int16_t>(parts.tm_mon + 1);
  date->year = static_cast<int16_t>(parts.tm_year + 1900);
}

void psys_time(PTIME_TYPE* time) {
  if (fixed_clock != nullptr) {
    *time = fixed_clock->time;
    return;
  }
  int16_t hundredths = 0;
  std::tm parts = local_now(&hundredths);
  time->hour = static_cast<int16_t>(parts.tm_hour);
  time->minute = static_cast<int16_t>(parts.tm_min);
  time->second = static_cast<int16_t>(parts.tm_sec);
  time->hundredths = hundredths;
}

int32_t psys_utc_offset_minutes() {
  if (fixed_clock != nullptr) return 0;
  std::tm parts = local_now(nullptr);
  return static_cast<int32_t>(parts.tm_gmtoff / 60);
}

void set_psys_clock(const PCLOCK_TYPE* clock) {
  fixed_clock = clock;
}

uint32_t psys_free_memory() {
#ifdef __linux__
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  unsigned long long bytes =
      static_cast<unsigned long long>(info.freeram) * info.mem_unit;
  constexpr unsigned long long limit = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(bytes > limit ? limit : bytes);
#else
  return 0;  // no figure on this host
#endif
}

void psys_sleep_milliseconds(int32_t milliseconds) {
  if (milliseconds <= 0) return;
  timespec left{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // A signal that a handler answered cuts the sleep short; the rest is slept.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int16_t psys_error_count() {
  (void)error_table_ready;
  return error_table().count;
}

const char* psys_error_text(int16_t n) {
  const ERROR_TABLE_TYPE& table = error_table();
  if (n < 0 || n >= table.count) return "";
  return table.texts[n];
}
