/*
 * Checks the zero fill, the copying, the release of old blocks and the sizes around the 16-bit
 * limit.
 */
#include "COMMON/genmem.h"

#include <gtest/gtest.h>

#include <string>

TEST(CreatePtr, SizeFormZeroFills) {
  char* block = create_ptr(static_cast<uint16_t>(10), nullptr);
  ASSERT_NE(nullptr, block);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(0, block[i]) << i;
  // Size 0 releases the block and gives null, so no delete[] follows.
  EXPECT_EQ(nullptr, create_ptr(static_cast<uint16_t>(0), block));
}

TEST(CreatePtr, TextFormCopiesAndReleases) {
  char* empty = create_ptr("", nullptr);
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ('\0', empty[0]);
  char* copy = create_ptr("hello", empty);
  EXPECT_STREQ("hello", copy);
  EXPECT_EQ(nullptr, create_ptr(static_cast<const char*>(nullptr), copy));
}

TEST(CreatePtr, ATextBeyondA16BitSizeIsCopiedWhole) {
  // Cut to 16 bits, the 70001 bytes needed would become 4465.
  std::string text(70000, 't');
  char* copy = create_ptr(text.c_str(), nullptr);
  EXPECT_EQ(text, copy);
  delete[] copy;
}

TEST(CreatePtr, WideBlockHoldsA16BitLengthAndItsNul) {
  // 65535 characters and a NUL need 65536 bytes, which 16 bits would wrap to 0.
  char* block = create_block(65536, nullptr);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0, block[65535]);
  delete[] block;
  EXPECT_EQ(0, get_coretotal());
  EXPECT_EQ(0, get_heapcheck());
  EXPECT_GT(get_coreleft(), 0u);
}
