#include "platform/pwork.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/pchild_for_tests.h"

namespace {

struct THREADS_SET_TYPE {
  explicit THREADS_SET_TYPE(size_t threads) { set_pwork_threads(threads); }
  ~THREADS_SET_TYPE() { set_pwork_threads(0); }
};

TEST(Work, RunsEveryJobOnceOnAsManyThreadsAsAllowed) {
  for (size_t threads : std::initializer_list<size_t>{1, 3, 16}) {
    THREADS_SET_TYPE set(threads);
    for (size_t count : std::initializer_list<size_t>{0, 1, 2, 17, 200}) {
      std::vector<int> runs(count, 0);
      std::mutex lock;
      std::set<std::thread::id> seen;
      pwork_run(count, [&](size_t k) {
        ++runs[k];
        std::lock_guard<std::mutex> hold(lock);
        seen.insert(std::this_thread::get_id());
      });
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

TEST(Work, ThrowsAJobsExceptionInTheCallerOnceAllHaveEnded) {
  THREADS_SET_TYPE set(4);
  std::atomic<int> ended{0};
  EXPECT_THROW(pwork_run(40,
                         [&](size_t k) {
                           ++ended;
                           if (k % 10 == 3) throw std::runtime_error("job");
                         }),
               std::runtime_error);
  EXPECT_EQ(40, ended.load());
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
    pwork_run(runs.size(), [&](size_t k) {
      ++runs[k];
      std::lock_guard<std::mutex> hold(lock);
      seen.insert(std::this_thread::get_id());
    });
    if (runs != std::vector<int>(64, 1)) return 4;
    return seen.size() < asked ? 0 : 5;
  });
  EXPECT_TRUE(end.exited) << "ended by signal " << end.status;
  EXPECT_EQ(0, end.status);
}

}  // namespace
