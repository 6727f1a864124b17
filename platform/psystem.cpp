#include "platform/psystem.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/sysinfo.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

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

// The host's error texts, gathered once: the table runs up to the first
// number the host has no text for.
const std::vector<std::string>& error_table() {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> texts;
    constexpr int host_error_limit = 4096;
    for (int n = 0; n < host_error_limit; ++n) {
      const char* text = strerrordesc_np(n);
      if (text == nullptr) break;
      texts.emplace_back(text);
    }
    return texts;
  }();
  return table;
}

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

void set_psys_clock(const PCLOCK_TYPE* clock) { fixed_clock = clock; }

uint32_t psys_free_memory() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  unsigned long long bytes =
      static_cast<unsigned long long>(info.freeram) * info.mem_unit;
  constexpr unsigned long long limit = std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(bytes > limit ? limit : bytes);
}

void psys_at_exit(void (*handler)()) { std::atexit(handler); }

void psys_exit(int status) { std::exit(status); }

int psys_errno() { return errno; }

void psys_set_errno(int value) { errno = value; }

int16_t psys_error_count() {
  return static_cast<int16_t>(error_table().size());
}

const char* psys_error_text(int16_t n) {
  const auto& table = error_table();
  if (n < 0 || static_cast<std::size_t>(n) >= table.size()) return "";
  return table[static_cast<std::size_t>(n)].c_str();
}
