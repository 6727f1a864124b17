#include "platform/pwork.h"

#if __has_include(<sys/resource.h>)
#include <sched.h>
#include <sys/resource.h>
#endif

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// More threads than this only crowd one another on the memory bus: the jobs
// read and write memory at its speed.
constexpr size_t max_threads = 16;
constexpr size_t bytes_per_part = 512 * 1024;
constexpr size_t parts_per_thread = 4;
// Where the control groups are mounted.
constexpr const char* cgroup_root = "/sys/fs/cgroup";
// A quota's texts are a few words; more is no quota file.
constexpr size_t small_file_bytes = 256;

std::atomic<size_t> threads_for_tests{0};

// Whether the process may map or use only so much memory. Each thread
// takes a stack and a heap of its own, reserved in large steps however
// little it uses, so that a few threads can use up a limit that one thread
// stays well inside.
bool memory_is_limited() {
#if __has_include(<sys/resource.h>)
  for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
      return true;
    }
  }
#endif
  return false;
}

// A decimal number that fills text but for spaces and line ends around it;
// false for anything else.
bool read_number(std::string_view text, int64_t& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    value = value * 10 + (ch - '0');
  }
  if (negative) value = -value;
  return true;
}

size_t cpus_of(int64_t quota, int64_t period) {
  if (quota <= 0 || period <= 0) return 0;
  return static_cast<size_t>((quota + period - 1) / period);
}

std::string read_small_file(const std::string& name) {
  std::FILE* file = std::fopen(name.c_str(), "r");
  if (file == nullptr) return "";
  char bytes[small_file_bytes];
  size_t got = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  return std::string(bytes, got);
}

// The smallest quota on the way from the cgroup at path up to the root,
// each level read by read_level (0 where it has none); 0 for none at all.
template <typename READ_LEVEL_TYPE>
size_t smallest_quota(std::string path, const READ_LEVEL_TYPE& read_level) {
  size_t smallest = 0;
  for (;;) {
    size_t level = read_level(path);
    if (level > 0 && (smallest == 0 || level < smallest)) smallest = level;
    if (path.empty() || path == "/") break;
    size_t slash = path.rfind('/');
    path.erase(slash == std::string::npos ? 0 : slash);
  }
  return smallest;
}

// The control groups are Linux's own; elsewhere there is no quota.
size_t host_quota() {
#ifndef __linux__
  return 0;
#endif
  PWORK_CGROUP_TYPE cgroup =
      pwork_parse_cgroup(read_small_file("/proc/self/cgroup"));
  size_t quota = 0;
  if (!cgroup.unified_path.empty()) {
    quota = smallest_quota(cgroup.unified_path, [](const std::string& path) {
      return pwork_cpus_of_cpu_max(
          read_small_file(std::string(cgroup_root) + path + "/cpu.max"));
    });
  }
  if (quota == 0 && !cgroup.cpu_controllers.empty()) {
    std::string mount = std::string(cgroup_root) + "/" + cgroup.cpu_controllers;
    quota = smallest_quota(cgroup.cpu_path, [&mount](const std::string& path) {
      return pwork_cpus_of_cfs(
          read_small_file(mount + path + "/cpu.cfs_quota_us"),
          read_small_file(mount + path + "/cpu.cfs_period_us"));
    });
  }
  return quota;
}

size_t host_affinity() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<size_t>(CPU_COUNT(&set));
  }
#endif
  return 0;  // more processors than the set holds, or no such call
}

}  // namespace

size_t pwork_cpus_of_cpu_max(std::string_view cpu_max) {
  size_t space = cpu_max.find(' ');
  if (space == std::string_view::npos) return 0;
  int64_t quota = 0;
  int64_t period = 0;
  if (!read_number(cpu_max.substr(0, space), quota) ||
      !read_number(cpu_max.substr(space + 1), period)) {
    return 0;  // "max", or no quota file
  }
  return cpus_of(quota, period);
}

size_t pwork_cpus_of_cfs(std::string_view quota_us,
                         std::string_view period_us) {
  int64_t quota = 0;
  int64_t period = 0;
  if (!read_number(quota_us, quota) || !read_number(period_us, period)) {
    return 0;
  }
  return cpus_of(quota, period);
}

PWORK_CGROUP_TYPE pwork_parse_cgroup(std::string_view proc_self_cgroup) {
  PWORK_CGROUP_TYPE cgroup;
  std::string_view rest = proc_self_cgroup;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // hierarchy-ID:controller-list:path
    size_t first = line.find(':');
    size_t second = first == std::string_view::npos ? std::string_view::npos
                                                    : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    std::string_view id = line.substr(0, first);
    std::string_view controllers = line.substr(first + 1, second - first - 1);
    std::string_view path = line.substr(second + 1);
    if (id == "0" && controllers.empty()) {
      cgroup.unified_path = std::string(path);
      continue;
    }
    for (size_t at = 0; at <= controllers.size();) {
      size_t comma = controllers.find(',', at);
      if (comma == std::string_view::npos) comma = controllers.size();
      if (controllers.substr(at, comma - at) == "cpu") {
        cgroup.cpu_controllers = std::string(controllers);
        cgroup.cpu_path = std::string(path);
      }
      at = comma + 1;
    }
  }
  return cgroup;
}

size_t pwork_count_of(size_t affinity, size_t quota, size_t host) {
  size_t count = affinity > 0 ? affinity : host;
  if (quota > 0 && quota < count) count = quota;
  if (count > max_threads) count = max_threads;
  return count > 0 ? count : 1;
}

size_t pwork_threads() {
  size_t set = threads_for_tests.load();
  if (set > 0) return set;
  if (memory_is_limited()) return 1;
  // Read once: the figures hold for the process's life, and a large import
  // asks for them often.
  static const size_t host = pwork_count_of(
      host_affinity(), host_quota(), std::thread::hardware_concurrency());
  return host;
}

size_t pwork_parts(size_t bytes) {
  size_t most = pwork_threads() * parts_per_thread;
  return bytes / bytes_per_part < most ? bytes / bytes_per_part : most;
}

void set_pwork_threads(size_t threads) {
  threads_for_tests.store(threads);
}

bool pwork_run(size_t count, const std::function<bool(size_t)>& job,
               bool* out_of_memory) {
  // Each thread takes the next job not yet taken, so jobs of unequal length
  // still end close together, and a thread the host refuses leaves its share
  // to the others.
  std::atomic<size_t> next{0};
  std::atomic<bool> all_done{true};
  std::atomic<bool> no_memory{false};
  auto work = [&] {
    for (size_t k = next++; k < count; k = next++) {
      try {
        if (!job(k)) all_done.store(false);
      } catch (const std::bad_alloc&) {
        no_memory.store(true);
        all_done.store(false);
      } catch (...) {
        all_done.store(false);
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
  if (out_of_memory != nullptr) *out_of_memory = no_memory.load();
  return all_done.load();
}
