#include "game/rsclib/rscstructure.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A file larger than any 32-bit size is described by its real size, so a
// report never names a wrapped or capped one.
TEST(CheckStructure, SizesBeyond32BitsAreReportedWhole) {
  RSC_RAW_INDEX_TYPE index;
  index.file_size = 4294967306LL;  // 4 GiB + 10
  index.has_header = true;
  index.header_length = 14;
  index.declared_entries = 2;
  index.entries = {{1, 14}, {9999, 20}};
  std::string all;
  for (const RSC_PROBLEM_TYPE& problem : check_structure(index)) {
    all += problem.message + "\n";
  }
  EXPECT_NE(std::string::npos,
            all.find("4294967286 bytes of data lie behind the end marker's "
                     "offset 20 (the file has 4294967306 bytes)"))
      << all;
}

}  // namespace
