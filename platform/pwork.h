#ifndef PLATFORM_PWORK_H
#define PLATFORM_PWORK_H

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Work shared among the host's processors, for the few steps that read far
// more than one processor reads in the time the disk takes to write the
// result.

// How many jobs pwork_run runs at once: the processors this process may run
// on (its affinity, and its control group's CPU quota), at most 16, at least
// 1, or the count a test set; 1 in a process whose address space or data is
// limited, where every thread's own stack and heap would use up the limit.
size_t pwork_threads();

// Into how many parts work on so many bytes is best cut: parts of at least
// 512 KiB (a smaller part costs more in starting its thread than it saves),
// and four for each thread, so that a thread whose parts go fast takes more
// of them and all end close together. 0 or 1: no parts worth a thread.
size_t pwork_parts(size_t bytes);

// Runs job(0), ..., job(count - 1), each exactly once, on up to
// pwork_threads() threads, the caller's among them, and returns when every
// one has ended: true when every job returned true. Where the host gives
// fewer threads, the caller runs the rest itself: the results are the same,
// only later. Jobs must not write what another job reads or writes, and
// report a failure by their result; a job that throws all the same (out of
// memory, above all) counts as failed: no exception leaves the call, and
// every other job still runs once; out_of_memory, when given, is set to
// whether a job failed by running out of memory, so that the caller can
// fail as it would where its own thread ran out.
[[nodiscard]] bool pwork_run(size_t count,
                             const std::function<bool(size_t)>& job,
                             bool* out_of_memory = nullptr);

// Tests only: at most this many threads (1: every job in the caller); 0
// restores the host's count.
void set_pwork_threads(size_t threads);

// ---- The count's rules, on the host's texts (pure; tested alone) ---------

// The processors a CPU quota grants, its runtime over its period rounded up;
// 0 for no quota (runtime "max" or -1) or a text that is none.
//   cgroup v2 cpu.max:  "150000 100000" gives 2
//   cgroup v1:          cpu.cfs_quota_us "-1" and cpu.cfs_period_us
size_t pwork_cpus_of_cpu_max(std::string_view cpu_max);
size_t pwork_cpus_of_cfs(std::string_view quota_us, std::string_view period_us);

// Where /proc/self/cgroup puts the process: the cgroup v2 path ("0::P"), and
// the cgroup v1 hierarchy that holds the cpu controller ("4:cpu,cpuacct:P":
// its controller list and P). Empty for what the text does not name.
struct PWORK_CGROUP_TYPE {
  std::string unified_path;
  std::string cpu_controllers;
  std::string cpu_path;
};
PWORK_CGROUP_TYPE pwork_parse_cgroup(std::string_view proc_self_cgroup);

// The thread count of the host's figures, each 0 where unknown: the
// affinity's processors, or else the host's; no more than the quota's; at
// most 16 and at least 1.
size_t pwork_count_of(size_t affinity, size_t quota, size_t host);

#endif
