#include "game/COMMON/rsccommit.h"

#include <gtest/gtest.h>

#include <string>

#include "game/COMMON/merngen.h"
#include "game/COMMON/rsclock.h"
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

// In place, a free name is written with no second name, and a failure at
// any step leaves it free or, where the usual way then succeeds, whole; a
// name taken after all, even by a link, goes the usual way and is never
// written through.
TEST(RscSideFile, InPlaceWritesAFreeNameAndReplacesATakenOne) {
  for (auto kind : {FAKE_DISK_TYPE::OPEN, FAKE_DISK_TYPE::WRITE,
                    FAKE_DISK_TYPE::FLUSH, FAKE_DISK_TYPE::CLOSE}) {
    for (int n = 1;; ++n) {
      FAKE_DISK_TYPE disk;
      disk.fail_nth(kind, n);
      OPS_SWAP_TYPE swap(&disk);
      int16_t code =
          rsc_write_side_file(side_name, new_bytes, false, false, true);
      std::string label =
          "kind " + std::to_string(kind) + ", call " + std::to_string(n);
      EXPECT_EQ(0, disk.open_handles()) << label;
      EXPECT_FALSE(disk.exists(temp_path)) << label;
      if (!disk.fault_fired()) {
        EXPECT_EQ(MERN_OK, code) << label;
        EXPECT_EQ(new_bytes, disk.bytes(side_name)) << label;
        EXPECT_EQ(0, disk.calls(FAKE_DISK_TYPE::RENAME)) << label;
        break;
      }
      // A refused open goes the usual way, which may then succeed.
      if (code == MERN_OK) {
        EXPECT_EQ(new_bytes, disk.bytes(side_name)) << label;
      } else {
        EXPECT_FALSE(disk.exists(side_name)) << label;
      }
    }
  }
  FAKE_DISK_TYPE disk;
  disk.put_file("victim", "keep me");
  disk.put_link(side_name, "victim");
  OPS_SWAP_TYPE swap(&disk);
  EXPECT_EQ(MERN_OK, rsc_write_side_file(side_name, "new", false, false, true));
  EXPECT_EQ("keep me", disk.bytes("victim"));
  EXPECT_EQ("new", disk.bytes(side_name));
  EXPECT_FALSE(disk.exists(temp_path));
}

const char* const rsc_name = "arena2\\text.rsc";
const char* const rsc_path = "arena2/text.rsc";
const char* const bak_path = "arena2/text.bak";
const char* const kept_path = "arena2/text.bak.old";

// One writer's commit, under its exclusive lock, of new_version; a power cut
// may stop it at any step.
void commit_under_lock(const std::string& new_version) {
  RSC_LOCK_TYPE lock;
  ASSERT_EQ(RSC_LOCKED, lock.acquire(rsc_name, true));
  RSC_COMMIT_TYPE commit;
  if (!commit.begin(lock.stream())) return;
  pstream_write(new_version.data(), static_cast<int32_t>(new_version.size()),
                commit.work());
  commit.finish(rsc_name, true, nullptr);
}

// A power cut at every step of a commit, and then the next run that takes
// the lock: the file and its backup are the old pair or the new pair. A cut
// between the backup and the last rename leaves the backup a second name of
// the file and the previous backup aside; the next run puts it back.
TEST(RscCommitRecovery, APowerCutBeforeTheLastRenameKeepsThePreviousBackup) {
  const std::string older = "the previous backup";
  const std::string original = "the file as it is";
  const std::string updated = "the file as it becomes";
  int recovered = 0;
  for (int changes = 0;; ++changes) {
    FAKE_DISK_TYPE disk(rsc_path, original);
    disk.put_file(bak_path, older);
    OPS_SWAP_TYPE swap(&disk);
    disk.power_cut_after(changes);
    commit_under_lock(updated);
    bool finished = !disk.power_was_cut();
    disk.crash();
    bool left_aside =
        disk.exists(kept_path) && disk.bytes(bak_path) == disk.bytes(rsc_path);
    {
      RSC_LOCK_TYPE next;
      ASSERT_EQ(RSC_LOCKED, next.acquire(rsc_name, true));
    }
    std::string label = "cut at " + std::to_string(changes);
    if (left_aside) ++recovered;
    if (disk.bytes(rsc_path) == original) {
      EXPECT_EQ(older, disk.bytes(bak_path)) << label;
      EXPECT_FALSE(disk.exists(kept_path)) << label;
    } else {
      EXPECT_EQ(updated, disk.bytes(rsc_path)) << label;
      EXPECT_EQ(original, disk.bytes(bak_path)) << label;
    }
    if (finished) break;
  }
  EXPECT_GT(recovered, 0) << "no cut left the previous backup aside";
}

// The leftovers are mended only where that loses no backup: every other mix
// of the three names stays as it is under an exclusive lock, and a shared
// one mends nothing.
TEST(RscCommitRecovery, OnlyABackupThatIsTheFileItselfIsReplaced) {
  struct {
    const char* label;
    bool backup_is_the_file;  // else a file of its own
    bool kept;                // text.bak.old present
    bool exclusive;
    bool mended;
  } cases[] = {
      {"stopped before the last rename", true, true, true, true},
      {"the same, under a shared lock", true, true, false, false},
      {"stopped after the last rename", false, true, true, false},
      {"a backup that is the file, nothing aside", true, false, true, false},
      {"a commit that finished", false, false, true, false},
  };
  for (const auto& c : cases) {
    FAKE_DISK_TYPE disk(rsc_path, "file");
    if (c.backup_is_the_file) {
      disk.link(rsc_path, bak_path);
    } else {
      disk.put_file(bak_path, "good backup");
    }
    if (c.kept) disk.put_file(kept_path, "previous backup");
    std::string backup_before = disk.bytes(bak_path);
    OPS_SWAP_TYPE swap(&disk);
    {
      RSC_LOCK_TYPE lock;
      ASSERT_EQ(RSC_LOCKED, lock.acquire(rsc_name, c.exclusive)) << c.label;
    }
    EXPECT_EQ("file", disk.bytes(rsc_path)) << c.label;
    EXPECT_EQ(c.mended ? "previous backup" : backup_before,
              disk.bytes(bak_path))
        << c.label;
    EXPECT_EQ(c.kept && !c.mended, disk.exists(kept_path)) << c.label;
  }
  // A resource file that is a link to its backup's name: the kept file
  // would replace the resource file itself.
  FAKE_DISK_TYPE disk(bak_path, "file");
  disk.put_link(rsc_path, "text.bak");
  disk.put_file(kept_path, "previous backup");
  OPS_SWAP_TYPE swap(&disk);
  RSC_LOCK_TYPE lock;
  ASSERT_EQ(RSC_LOCKED, lock.acquire(rsc_name, true));
  EXPECT_EQ("file", disk.bytes(bak_path));
  EXPECT_TRUE(disk.exists(kept_path));
}

}  // namespace
