#include "game/COMMON/rsclock.h"

#include <gtest/gtest.h>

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

}  // namespace
