#include "platform/pwork.h"

#include <sys/resource.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// More threads than this only crowd one another on the memory bus: the jobs
// read and write memory at its speed.
constexpr size_t max_threads = 16;
constexpr size_t bytes_per_part = 512 * 1024;
constexpr size_t parts_per_thread = 4;

std::atomic<size_t> threads_for_tests{0};

// Whether the process may map or use only so much memory. Each thread
// takes a stack and a heap of its own, reserved in large steps however
// little it uses, so that a few threads can use up a limit that one thread
// stays well inside.
bool memory_is_limited() {
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      return true;
    }
  }
  return false;
}

}  // namespace

size_t pwork_threads() {
  size_t set = threads_for_tests.load();
  if (set > 0) return set;
  if (memory_is_limited()) return 1;
  size_t host = std::thread::hardware_concurrency();
  if (host == 0) return 1;
  return host < max_threads ? host : max_threads;
}

size_t pwork_parts(size_t bytes) {
  size_t most = pwork_threads() * parts_per_thread;
  return bytes / bytes_per_part < most ? bytes / bytes_per_part : most;
}

void set_pwork_threads(size_t threads) {
  threads_for_tests.store(threads);
}

bool pwork_run(size_t count, const std::function<void(size_t)>& job) {
  // Each thread takes the next job not yet taken, so jobs of unequal length
  // still end close together, and a thread the host refuses leaves its share
  // to the others.
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (size_t k = next++; k < count; k = next++) {
      try {
        job(k);
      } catch (...) {
        failed.store(true);
      }
    }
  };
  size_t wanted = pwork_threads() < count ? pwork_threads() : count;
  std::vector<std::thread> helpers;
  helpers.reserve(wanted);
  for (size_t i = 1; i < wanted; ++i) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads (a process limit): fewer do it all
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  return !failed.load();
}
