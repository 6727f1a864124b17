#include "COMMON/genmem.h"

#include <gtest/gtest.h>

TEST(CreatePtr, SizeFormZeroFills) {
  char* block = create_ptr(static_cast<uint16_t>(10), nullptr);
  ASSERT_NE(nullptr, block);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(0, block[i]) << i;
  EXPECT_EQ(nullptr, create_ptr(static_cast<uint16_t>(0), block));
}
