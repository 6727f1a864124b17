/*
 * Reads elapsed time from the steady clock, or from a shared counter while a nonzero step is set;
 * exit and errno go to the C library.
 */
#include "platform/psystem.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>

// What every host's C run-time does alike.

namespace {

std::atomic<int64_t> elapsed_step{0};
std::atomic<int64_t> stepped_clock{0};

}  // namespace

int64_t psys_elapsed_microseconds() {
  int64_t step = elapsed_step.load(std::memory_order_relaxed);
  // fetch_add returns the old value, hence the second addition: step 5 reads 5, 10, 15.
  if (step != 0) return stepped_clock.fetch_add(step) + step;
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void set_psys_elapsed_step(int64_t step) {
  // Setting the same step again also restarts the count.
  stepped_clock.store(0);
  elapsed_step.store(step);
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
