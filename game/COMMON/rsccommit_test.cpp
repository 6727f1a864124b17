#include "game/COMMON/rsccommit.h"

#include <gtest/gtest.h>

#include <string>

#include "game/COMMON/merngen.h"
#include "testsupport/testsupport.h"

namespace {

const char* const side_name = "side.po";
const char* const temp_path = "side.po.new";
const std::string old_bytes = "what was there\n";
// Larger than a stream's buffer, so that it takes several writes.
const std::string new_bytes(300 * 1024, 'n');

// Every fault of every step, with and without durability, fails the write
// and leaves the old file whole, no second name and no open handle.
TEST(RscSideFile, EveryNthFaultLeavesTheOldFileWhole) {
  for (bool durable : {true, false}) {
    for (auto kind : {FAKE_DISK_TYPE::OPEN, FAKE_DISK_TYPE::WRITE,
                      FAKE_DISK_TYPE::FLUSH, FAKE_DISK_TYPE::SYNC,
                      FAKE_DISK_TYPE::CLOSE, FAKE_DISK_TYPE::RENAME}) {
      int faults = 0;
      for (int n = 1;; ++n) {
        FAKE_DISK_TYPE disk(side_name, old_bytes);
        disk.fail_nth(kind, n);
        OPS_SWAP_TYPE swap(&disk);
        int16_t code = rsc_write_side_file(side_name, new_bytes, durable);
        std::string label = "kind " + std::to_string(kind) + ", call " +
                            std::to_string(n) +
                            (durable ? ", durable" : ", flushed");
        EXPECT_EQ(0, disk.open_handles()) << label;
        EXPECT_FALSE(disk.exists(temp_path)) << label;
        if (!disk.fault_fired()) {
          EXPECT_EQ(MERN_OK, code) << label;
          EXPECT_EQ(new_bytes, disk.bytes(side_name)) << label;
          break;
        }
        ++faults;
        EXPECT_NE(MERN_OK, code) << label;
        EXPECT_EQ(old_bytes, disk.bytes(side_name)) << label;
      }
      // A durable file is synced rather than flushed.
      bool unused = (kind == FAKE_DISK_TYPE::SYNC && !durable) ||
                    (kind == FAKE_DISK_TYPE::FLUSH && durable);
      if (!unused) {
        EXPECT_GT(faults, 0) << "kind " << kind << " durable " << durable;
      }
    }
  }
}

// A power cut at any step leaves the file old or new, never torn; once a
// durable write has returned, the new file survives the cut.
TEST(RscSideFile, APowerCutLeavesTheOldFileOrTheNew) {
  for (bool durable : {true, false}) {
    for (int changes = 0;; ++changes) {
      FAKE_DISK_TYPE disk(side_name, old_bytes);
      OPS_SWAP_TYPE swap(&disk);
      disk.power_cut_after(changes);
      int16_t code = rsc_write_side_file(side_name, new_bytes, durable);
      bool finished = !disk.power_was_cut();
      disk.crash();
      std::string after = disk.bytes(side_name);
      EXPECT_TRUE(after == old_bytes || after == new_bytes)
          << "cut at " << changes << " durable " << durable;
      if (finished) {
        EXPECT_EQ(MERN_OK, code);
        if (durable) {
          EXPECT_EQ(new_bytes, after);
        }
        break;
      }
    }
  }
}

// A link under the name or the second name is replaced or removed, never
// written through, and a leftover second name is cleared.
TEST(RscSideFile, LinksAndLeftoversAreNeverWrittenThrough) {
  struct {
    const char* label;
    const char* link;  // a link to the victim, or null
    bool leftover;     // a stale second name
  } cases[] = {
      {"a link under the name", side_name, false},
      {"a link under the second name", temp_path, false},
      {"a leftover second name", nullptr, true},
  };
  for (const auto& c : cases) {
    FAKE_DISK_TYPE disk(side_name, old_bytes);
    disk.put_file("victim", "keep me");
    if (c.link != nullptr) disk.put_link(c.link, "victim");
    if (c.leftover) disk.put_file(temp_path, "stale");
    OPS_SWAP_TYPE swap(&disk);
    EXPECT_EQ(MERN_OK, rsc_write_side_file(side_name, "new", true)) << c.label;
    EXPECT_EQ("keep me", disk.bytes("victim")) << c.label;
    EXPECT_EQ("new", disk.bytes(side_name)) << c.label;
    EXPECT_FALSE(disk.exists(temp_path)) << c.label;
  }
}

}  // namespace
