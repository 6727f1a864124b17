#include "game/COMMON/rsclock.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/testsupport.h"

namespace {

TEST(RscLock, EachOutcomeSaysWhatTheStreamIs) {
  {
    FAKE_DISK_TYPE disk("text.rsc", "abc");
    OPS_SWAP_TYPE swap(&disk);
    RSC_LOCK_TYPE lock;
    EXPECT_EQ(RSC_LOCKED, lock.acquire("text.rsc", true));
    ASSERT_NE(nullptr, lock.stream());
    EXPECT_EQ('a', pstream_getc(lock.stream()));
    EXPECT_EQ(RSC_NOT_OPENED, lock.acquire("none.rsc", false));
    EXPECT_EQ(nullptr, lock.stream());
    EXPECT_EQ(0, disk.open_handles()) << "the first file is let go";
  }
  FAKE_DISK_TYPE disk("text.rsc", "abc");
  disk.refuse_locks();
  OPS_SWAP_TYPE swap(&disk);
  RSC_LOCK_TYPE lock;
  EXPECT_EQ(RSC_OPEN_UNLOCKED, lock.acquire("text.rsc", false));
  ASSERT_NE(nullptr, lock.stream()) << "the run goes on unlocked";
  EXPECT_EQ('a', pstream_getc(lock.stream()));
  lock.release();
  EXPECT_EQ(0, disk.open_handles());
}

// The caller is told once, and only when the lock is longer in coming than
// the patience; without a notice the run just waits.
TEST(RscLock, AWaitLongerThanThePatienceIsToldOnce) {
  struct {
    int busy_tries;
    int told;
  } cases[] = {{0, 0}, {3, 0}, {1000, 1}};
  for (const auto& c : cases) {
    FAKE_DISK_TYPE disk("text.rsc", "abc");
    disk.busy_locks(c.busy_tries);
    OPS_SWAP_TYPE swap(&disk);
    RSC_LOCK_TYPE lock;
    int told = 0;
    std::string named;
    EXPECT_EQ(RSC_LOCKED,
              lock.acquire("text.rsc", true, [&](const char* file_name) {
                ++told;
                named = file_name;
              }));
    EXPECT_EQ(c.told, told) << c.busy_tries << " busy tries";
    EXPECT_EQ(c.told > 0 ? "text.rsc" : "", named);
  }
}

// A caller with a wait limit gets the lock when it comes in time, and
// otherwise gives up with nothing open; the next acquire starts afresh.
TEST(RscLock, AWaitLimitGivesUpWithNothingOpen) {
  struct {
    int busy_tries;
    RSC_LOCK_RESULT_TYPE result;
  } cases[] = {{0, RSC_LOCKED}, {2, RSC_LOCKED}, {1000, RSC_NOT_OPENED}};
  for (const auto& c : cases) {
    FAKE_DISK_TYPE disk("text.rsc", "abc");
    disk.busy_locks(c.busy_tries);
    OPS_SWAP_TYPE swap(&disk);
    RSC_LOCK_TYPE lock;
    lock.set_wait_limit_ms(50);
    EXPECT_EQ(c.result, lock.acquire("text.rsc", true)) << c.busy_tries;
    bool gave_up = c.result != RSC_LOCKED;
    EXPECT_EQ(gave_up, lock.gave_up()) << c.busy_tries;
    EXPECT_EQ(gave_up ? 0 : 1, disk.open_handles()) << c.busy_tries;
    if (gave_up) {
      disk.busy_locks(0);
      EXPECT_EQ(RSC_LOCKED, lock.acquire("text.rsc", true));
      EXPECT_FALSE(lock.gave_up());
    }
  }
}

}  // namespace
