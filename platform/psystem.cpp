#include "platform/psystem.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>

// What every host's C run-time does alike.

namespace {

std::atomic<int64_t> cpu_clock_step{0};
std::atomic<int64_t> stepped_cpu_clock{0};

}  // namespace

int64_t psys_thread_cpu_microseconds() {
  int64_t step = cpu_clock_step.load(std::memory_order_relaxed);
  if (step != 0) return stepped_cpu_clock.fetch_add(step) + step;
  return psys_host_thread_cpu_microseconds();
}

void set_psys_cpu_clock_step(int64_t step) {
  stepped_cpu_clock.store(0);
  cpu_clock_step.store(step);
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
