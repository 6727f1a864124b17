#include "platform/psystem.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/sysinfo.h>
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
class UNKNOWN_ERROR_TYPE {
 public:
  UNKNOWN_ERROR_TYPE() {
    constexpr int surely_unknown = 1000000;
    std::snprintf(text_, sizeof text_, "%s", std::strerror(surely_unknown));
    char number[16];
    std::snprintf(number, sizeof number, "%d", surely_unknown);
    std::size_t length = std::strlen(text_);
    std::size_t digits = std::strlen(number);
    numbered_ =
        length >= digits && std::strcmp(text_ + length - digits, number) == 0;
    if (numbered_) text_[length - digits] = '\0';
  }

  bool matches(int n, const char* text) const {
    if (!numbered_) return std::strcmp(text, text_) == 0;
    char expected[sizeof text_ + 16];
    std::snprintf(expected, sizeof expected, "%s%d", text_, n);
    return std::strcmp(text, expected) == 0;
  }

 private:
  char text_[error_text_size];
  bool numbered_ = false;
};

const ERROR_TABLE_TYPE& error_table() {
  static const ERROR_TABLE_TYPE table = [] {
    ERROR_TABLE_TYPE texts{};
    UNKNOWN_ERROR_TYPE unknown;
    for (int n = 0; n < max_error_texts; ++n) {
      char* slot = texts.texts[n];
      std::snprintf(slot, error_text_size, "%s", std::strerror(n));
      if (unknown.matches(n, slot)) break;
      texts.count = static_cast<int16_t>(n + 1);
    }
    return texts;
  }();
  return table;
}

// Made before main, while memory is surely there.
const bool error_table_ready = (error_table(), true);

// The path the ending signals remove. The handler reads it only while
// removal_armed is set, and registration clears that flag first, so the
// handler never sees half a path.
constexpr std::size_t removal_path_size = 4096;
char removal_path[removal_path_size];
volatile sig_atomic_t removal_armed = 0;

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Runs with its own disposition already reset to the default (SA_RESETHAND)
// and the signal not blocked (SA_NODEFER), so the raise ends the program at
// once with the signal's own status.
void on_ending_signal(int signal_number) {
  if (removal_armed) unlink(removal_path);
  raise(signal_number);
}

void open_if_closed(int descriptor, int flags) {
  if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) return;
  // The lowest free descriptor is the closed one, since the lower ones are
  // open by now.
  int opened = open("/dev/null", flags | O_NOCTTY);
  if (opened >= 0 && opened != descriptor) {
    dup2(opened, descriptor);
    close(opened);
  }
}

}  // namespace

void psys_protect_process() {
  open_if_closed(STDIN_FILENO, O_RDONLY);
  open_if_closed(STDOUT_FILENO, O_WRONLY);
  open_if_closed(STDERR_FILENO, O_WRONLY);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  for (int signal_number : ending_signals) {
    struct sigaction previous {};
    if (sigaction(signal_number, nullptr, &previous) != 0) continue;
    // nohup and a shell's background jobs rely on an ignored signal staying
    // ignored.
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_ending_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(signal_number, &action, nullptr);
  }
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

void set_psys_clock(const PCLOCK_TYPE* clock) {
  fixed_clock = clock;
}

uint32_t psys_free_memory() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  unsigned long long bytes =
      static_cast<unsigned long long>(info.freeram) * info.mem_unit;
  constexpr unsigned long long limit = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(bytes > limit ? limit : bytes);
}

void psys_at_exit(void (*handler)()) {
  std::atexit(handler);
}

void psys_exit(int status) {
  std::exit(status);
}

int psys_errno() {
  return errno;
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
