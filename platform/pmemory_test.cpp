/*
 * Fills, moves, reallocates and releases one buffer per size, on both sides of the 4 MiB switch
 * from heap to mapping.
 */
#include "platform/pmemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace {

TEST(LargeBuffer, HoldsEveryByteOfEverySizeAndMovesWhole) {
  constexpr size_t mib = 1024 * 1024;
  // 4 MiB - 1 still comes from the heap; 4 MiB + 1 maps 6 MiB, yet size() must report the bytes
  // asked for.
  for (size_t size :
       {size_t{0}, size_t{1}, 4 * mib - 1, 4 * mib, 4 * mib + 1, 9 * mib + 3}) {
    PLARGE_BUFFER_TYPE buffer;
    ASSERT_TRUE(buffer.allocate(size)) << size;
    ASSERT_EQ(size, buffer.size());
    ASSERT_NE(nullptr, buffer.data());
    std::memset(buffer.data(), 0x5A, size);
    PLARGE_BUFFER_TYPE moved(std::move(buffer));
    EXPECT_EQ(nullptr, buffer.data());
    EXPECT_EQ(0u, buffer.size());
    ASSERT_EQ(size, moved.size());
    if (size > 0) {
      EXPECT_EQ(0x5A, moved.data()[0]);
      EXPECT_EQ(0x5A, moved.data()[size - 1]);
    }
    // A second allocation replaces the first.
    ASSERT_TRUE(moved.allocate(size / 2 + 1));
    // From 4 MiB this goes from a mapping to a heap block of 2 MiB + 1; from 9 MiB + 3 it stays
    // mapped.
    EXPECT_EQ(size / 2 + 1, moved.size());
    moved.release();
    EXPECT_EQ(nullptr, moved.data());
  }
}

}  // namespace
