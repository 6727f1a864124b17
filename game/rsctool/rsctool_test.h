#ifndef GAME_RSCTOOL_RSCTOOL_TEST_H
#define GAME_RSCTOOL_RSCTOOL_TEST_H

// What the tests of rsctool's commands share: the resource file's names, a
// small file of five texts, and a fixture that runs the commands on an
// in-memory disk with an empty export directory "out".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "testsupport/testsupport.h"

inline const char* const rsc_path = "arena2/text.rsc";
inline const char* const backup_path = "arena2/text.bak";
inline const char* const backup_command =
    "copy arena2\\text.rsc arena2\\text.bak > nul";

class Rsctool : public ::testing::Test {
 protected:
  void SetUp() override { disk.put_dir("out"); }
  void TearDown() override { close_log_file(); }

  void put_rsc(const std::vector<RSC_ENTRY_BYTES_TYPE>& entries) {
    disk.put_file(rsc_path, make_rsc_bytes(entries));
  }
  // Puts a line into the manifest before the end marker's.
  void add_manifest_line(const std::string& line) {
    std::string manifest = disk.bytes("out/manifest.txt");
    size_t end = manifest.rfind("end ");
    manifest.insert(end, line + "\r\n");
    disk.put_file("out/manifest.txt", manifest);
  }
  // Drops the manifest's line that starts with line (its checksums too).
  void drop_manifest_line(const std::string& line) {
    std::string manifest = disk.bytes("out/manifest.txt");
    size_t at = manifest.find("\n" + line + " ");
    ASSERT_NE(std::string::npos, at) << line;
    manifest.erase(at + 1, manifest.find('\n', at + 1) - at);
    disk.put_file("out/manifest.txt", manifest);
  }
  void expect_untouched(const std::string& original, const char* label) {
    EXPECT_EQ(original, disk.bytes(rsc_path)) << label;
    EXPECT_FALSE(disk.exists(backup_path)) << label;
    EXPECT_FALSE(disk.exists("text.ttt")) << label;
  }

  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
};

inline const std::vector<RSC_ENTRY_BYTES_TYPE> small = {
    {1, "one\xFE"},  {2, "two\xFE"},  {3, "three\xFE"},
    {4, "four\xFE"}, {5, "five\xFE"}, {9, ""},
};

#endif
