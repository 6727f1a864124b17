#include "platform/pwork.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "testsupport/pchild.h"

namespace {

struct THREADS_SET_TYPE {
  explicit THREADS_SET_TYPE(size_t threads) { set_pwork_threads(threads); }
  ~THREADS_SET_TYPE() { set_pwork_threads(0); }
};

TEST(Work, RunsEveryJobOnceOnAsManyThreadsAsAllowed) {
  for (size_t threads : {size_t{1}, size_t{3}, size_t{16}}) {
    THREADS_SET_TYPE set(threads);
    for (size_t count :
         {size_t{0}, size_t{1}, size_t{2}, size_t{17}, size_t{200}}) {
      std::vector<int> runs(count, 0);
      std::mutex lock;
      std::set<std::thread::id> seen;
      EXPECT_TRUE(pwork_run(count, [&](size_t k) {
        ++runs[k];
        std::lock_guard<std::mutex> hold(lock);
        seen.insert(std::this_thread::get_id());
        return true;
      }));
      EXPECT_EQ(std::vector<int>(count, 1), runs) << threads << " " << count;
      EXPECT_LE(seen.size(), threads);
      if (threads == 1 && count > 0) {
        EXPECT_EQ(1u, seen.count(std::this_thread::get_id()));
      }
    }
  }
}

TEST(Work, CutsWorkIntoPartsOfHalfAMebibyteFourForEachThread) {
  THREADS_SET_TYPE set(3);
  constexpr size_t kib = 1024;
  struct {
    size_t bytes;
    size_t parts;
  } cases[] = {{0, 0},          {512 * kib - 1, 0},     {512 * kib, 1},
               {1024 * kib, 2}, {5 * 512 * kib + 1, 5}, {100 * 1024 * kib, 12}};
  for (const auto& c : cases)
    EXPECT_EQ(c.parts, pwork_parts(c.bytes)) << c.bytes;
}

TEST(Work, SaysWhetherEveryJobSucceededOnceAllHaveRun) {
  THREADS_SET_TYPE set(4);
  for (size_t failing : {size_t{3}, size_t{40}}) {
    std::atomic<int> ended{0};
    bool out_of_memory = true;
    bool done = pwork_run(
        40,
        [&](size_t k) {
          ++ended;
          return k % 10 != failing;
        },
        &out_of_memory);
    EXPECT_EQ(failing >= 10, done) << failing;
    EXPECT_FALSE(out_of_memory) << failing;
    EXPECT_EQ(40, ended.load()) << failing;
  }
}

TEST(Work, CountsTheProcessorsOfTheAffinityAndTheQuota) {
  struct {
    size_t affinity, quota, host, threads;
  } cases[] = {
      {2, 0, 15, 2},   // the affinity rules over the host's count
      {0, 0, 15, 15},  // no affinity known: the host's
      {8, 3, 15, 3},   // a quota below the affinity
      {2, 6, 15, 2},   // a quota above it
      {64, 0, 64, 16}, {0, 0, 0, 1}, {0, 0, 1, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.threads, pwork_count_of(c.affinity, c.quota, c.host))
        << c.affinity << " " << c.quota << " " << c.host;
  }
}

TEST(Work, ReadsTheQuotaOfEitherKindOfControlGroup) {
  struct {
    const char* quota;
    const char* period;  // null: a cgroup v2 cpu.max of the quota alone
    size_t cpus;
  } cases[] = {
      {"max 100000\n", nullptr, 0},  {"150000 100000\n", nullptr, 2},
      {"200000 100000", nullptr, 2}, {"50000 100000\n", nullptr, 1},
      {"100000", nullptr, 0},        {"", nullptr, 0},
      {"x 100000", nullptr, 0},      {"100000 0", nullptr, 0},
      {"-1\n", "100000\n", 0},       {"300000\n", "100000\n", 3},
      {"250000\n", "100000\n", 3},   {"100000\n", "", 0},
      {"1e5\n", "100000\n", 0},
  };
  for (const auto& c : cases) {
    size_t cpus = c.period == nullptr ? pwork_cpus_of_cpu_max(c.quota)
                                      : pwork_cpus_of_cfs(c.quota, c.period);
    EXPECT_EQ(c.cpus, cpus)
        << '"' << c.quota << "\" / " << (c.period ? c.period : "-");
  }
}

TEST(Work, FindsTheProcessesControlGroups) {
  PWORK_CGROUP_TYPE hybrid = pwork_parse_cgroup(
      "9:name=systemd:/\n4:memory:/a\n2:cpuacct:/b\n"
      "1:cpu,cpuacct:/box/job\n0::/unified\n");
  EXPECT_EQ("/unified", hybrid.unified_path);
  EXPECT_EQ("cpu,cpuacct", hybrid.cpu_controllers);
  EXPECT_EQ("/box/job", hybrid.cpu_path);
  PWORK_CGROUP_TYPE unified = pwork_parse_cgroup("0::/user.slice/x.scope");
  EXPECT_EQ("/user.slice/x.scope", unified.unified_path);
  EXPECT_EQ("", unified.cpu_controllers);
  PWORK_CGROUP_TYPE none = pwork_parse_cgroup("garbage\n3:cpuset:/\n");
  EXPECT_EQ("", none.unified_path);
  EXPECT_EQ("", none.cpu_path);
}

// A job that runs out of memory fails the call as a value, on whichever
// thread it ran, once every job has ended; a run where none fails is true.
TEST(Work, AJobThatRunsOutOfMemoryFailsTheCallOnceAllHaveEnded) {
  THREADS_SET_TYPE set(4);
  for (size_t failing : {size_t{3}, size_t{39}, size_t{40}}) {
    std::atomic<int> ended{0};
    bool out_of_memory = false;
    bool done = pwork_run(
        40,
        [&](size_t k) {
          ++ended;
          if (k % 40 == failing) throw std::bad_alloc();
          return true;
        },
        &out_of_memory);
    EXPECT_EQ(failing == 40, done) << failing;
    EXPECT_EQ(failing != 40, out_of_memory) << failing;
    EXPECT_EQ(40, ended.load()) << failing;
  }
}

// Where the host refuses threads (its address space used up, here), the
// caller and whatever threads did start do every job, each once. A thread
// may still start on a stack the host kept from an earlier test's threads,
// but not the 15 asked for beside the caller: less than one new stack fits.
TEST(Work, RunsEveryJobWhereTheHostRefusesThreads) {
  if (!memory_can_be_exhausted) {
    GTEST_SKIP() << "the sanitizers need more address space than the limit "
                    "leaves";
  }
  CHILD_END_TYPE end = run_in_child([] {
    constexpr size_t asked = 16;
    set_pwork_threads(asked);
    grow_stack();
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) return 2;
    std::fclose(statm);
    rlimit limit{};
    limit.rlim_cur = static_cast<rlim_t>(pages) * 4096 + (rlim_t{2} << 20);
    limit.rlim_max = limit.rlim_cur;
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    std::vector<int> runs(64, 0);
    std::mutex lock;
    std::set<std::thread::id> seen;
    bool done = pwork_run(runs.size(), [&](size_t k) {
      ++runs[k];
      std::lock_guard<std::mutex> hold(lock);
      seen.insert(std::this_thread::get_id());
      return true;
    });
    if (!done) return 6;
    if (runs != std::vector<int>(64, 1)) return 4;
    return seen.size() < asked ? 0 : 5;
  });
  EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
  EXPECT_EQ(0, end.status);
}

}  // namespace
