/*
 * Drives the add, delete and rebuild calls of RSC_TYPE against a fake disk and compares the
 * resulting resource file, backup and stray names byte for byte with images built by
 * make_rsc_bytes. The fixture swaps the fake disk in for the host's file operations, puts the
 * sample file on it and reads its index, because a rebuild starts from the index in memory. The
 * parameterized tests repeat a rebuild on fresh disks, moving one fault or power cut a step
 * further each round until it lies beyond the end of the run. They do so with and without hard
 * links, since the backup is made differently in each case. One last test runs on the real disk.
 */
#include "game/COMMON/rscbuild.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "platform/pconsole.h"
#include "testsupport/testsupport.h"

namespace {

// The callers' spelling of the name. The fake disk is asked for the same file by the host spelling
// below, so each comparison also relies on the mapping from DOS names to host paths.
const char* const rsc_name = "arena2\\text.rsc";
const char* const rsc_path = "arena2/text.rsc";
const char* const bak_path = "arena2/text.bak";
// The backup step writes this line to the log and then does its work through file operations, so
// tests look for it in the log to see whether a backup was attempted.
const std::string backup_command =
    "copy arena2\\text.rsc arena2\\text.bak > nul";

// The index takes 2 + 5 * 6 = 32 bytes, so the texts start at 32, 44, 44, 48 and 58, and the file
// is 58 bytes long. An empty text shares its offset with the entry after it. The tests below count
// on these positions.
const std::vector<RSC_ENTRY_BYTES_TYPE> sample = {
    {100, "Hello\xFCWorld\xFE"}, {200, ""},  {300, "abc\xFE"},
    {400, "last text\xFE"},      {9999, ""},
};

// Takes the list by value, so the shared sample stays as it is. The entry lands before the one now
// at position, which may be at most the list's size.
std::vector<RSC_ENTRY_BYTES_TYPE> with(std::vector<RSC_ENTRY_BYTES_TYPE> list,
                                       size_t position,
                                       const RSC_ENTRY_BYTES_TYPE& entry) {
  list.insert(list.begin() + static_cast<long>(position), entry);
  return list;
}

// The counterpart of with for deletions, also working on a copy; position must name an existing
// entry.
std::vector<RSC_ENTRY_BYTES_TYPE> without(
    std::vector<RSC_ENTRY_BYTES_TYPE> list, size_t position) {
  list.erase(list.begin() + static_cast<long>(position));
  return list;
}

// Holds one disk, one index and one console per test. Tests that need other disks nest a second
// swap inside their own scope and must read the header again there, as rsc would otherwise
// describe the file on this disk.
class RebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mern_err_code = MERN_OK;
    // The keys are empty unless a test fills them, which the backup question meets as closed input
    // and declines. A test that expects success therefore also shows that no question stood in the
    // way.
    set_console_keys(&keys);
    load(make_rsc_bytes(sample));
  }
  void TearDown() override {
    // The log goes first, while the fake disk it may have been opened on is still alive; the
    // members are destroyed after TearDown.
    close_log_file();
    set_console_keys(nullptr);
  }
  // Puts a file in place and reads its index, keeping the bytes in original for later comparison.
  // A failed ASSERT in here leaves just this helper, and the calling test runs on.
  void load(const std::string& bytes, int32_t mode = 0644) {
    original = bytes;
    disk.put_file(rsc_path, bytes, mode);
    ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
  }
  // The record passes as a C string and so ends at its first NUL byte; a record that contains one
  // has to go through rsc_rebuild with an explicit length.
  boolean add(int16_t text_index, const std::string& record,
              boolean backup = TRUE) {
    return rsc.add_record(rsc_name, text_index, record.c_str(), backup);
  }
  std::string log() { return disk.bytes("quillon.log"); }
  // Checks the resource file and the work file but not the backup, which callers check themselves
  // where it matters.
  void expect_untouched(const char* why) {
    EXPECT_EQ(original, disk.bytes(rsc_path)) << why;
    EXPECT_FALSE(disk.exists("text.ttt")) << why;
  }

  // Must stay ahead of swap, which takes its address: members are built in this order and
  // destroyed in reverse, so the swap ends before the disk does.
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
  RSC_TYPE rsc;
  std::string original;
  std::string keys;
  OUTPUT_CAPTURE_TYPE output;
};

// With 5 entries the new one goes to position 5 - 2 = 3, ahead of 400 and of the end marker 9999.
// The index grows by one 6-byte entry, which moves each old text 6 bytes back: the text of 400 was
// at 48, and the new text now starts at 54.
TEST_F(RebuildTest, NewEntryGoesTwoPlacesFromTheEnd) {
  open_log_file("quillon.log");
  ASSERT_EQ(TRUE, add(8751, "new\xFCtext\xFE"));
  EXPECT_EQ(MERN_OK, mern_err_code);
  EXPECT_EQ(make_rsc_bytes(with(sample, 3, {8751, "new\xFCtext\xFE"})),
            disk.bytes(rsc_path));
  EXPECT_EQ(original, disk.bytes(bak_path));
  EXPECT_FALSE(disk.exists("text.ttt"));
  EXPECT_FALSE(disk.exists("arena2/text.bak.new"));
  EXPECT_EQ(6, rsc.num_entries) << "the index in memory follows the file";
  EXPECT_EQ(3, rsc.find_type(8751));
  EXPECT_EQ(2 + 6 * 6, rsc.header_length);
  EXPECT_EQ(48 + 6, rsc.entries[3].offset)
      << "the old offset of its position, behind the grown index";
  EXPECT_NE(std::string::npos, log().find(backup_command + "\r\n"));
  EXPECT_EQ(std::string::npos, log().find("copy text.ttt"));
  EXPECT_EQ(1, disk.open_handles()) << "only the log stays open";
}

// Replacing a text moves those behind it by the difference in length; the 1-byte record for 100,
// for instance, pulls the later texts 11 bytes forward from where 12 bytes put them. The end
// marker can take a text too, which then runs to the end of the file.
TEST_F(RebuildTest, ReplacementsOfEverySize) {
  struct CASE_TYPE {
    int16_t text_index;
    size_t position;
    std::string record;
  } cases[] = {
      {300, 2, "xyz\xFE"},                         // same size
      {100, 0, "\xFE"},                            // shorter
      {200, 1, std::string(40000, 'L') + "\xFE"},  // longer, above 32,767
      {9999, 4, "behind the end\xFE"},             // the end marker's
  };
  for (const CASE_TYPE& c : cases) {
    // Each case starts from the sample again, since the case before has changed both the file and
    // the index in memory.
    load(make_rsc_bytes(sample));
    ASSERT_EQ(TRUE, add(c.text_index, c.record)) << c.text_index;
    std::vector<RSC_ENTRY_BYTES_TYPE> expected = sample;
    expected[c.position].text = c.record;
    EXPECT_EQ(make_rsc_bytes(expected), disk.bytes(rsc_path)) << c.text_index;
    EXPECT_EQ(5, rsc.num_entries);
  }
}

TEST_F(RebuildTest, ReplacingALongTextByAShortOneAndCopyingInPieces) {
  std::vector<RSC_ENTRY_BYTES_TYPE> big = {
      {1, std::string(65535, 'a')}, {2, std::string(64001, 'b')}, {3, ""}};
  load(make_rsc_bytes(big));
  ASSERT_EQ(TRUE, add(1, "\xFE"));
  big[0].text = "\xFE";
  EXPECT_EQ(make_rsc_bytes(big), disk.bytes(rsc_path));
  // There is no reload before this second addition, so it works from the index the first one left
  // in memory. With 3 entries the new one goes to position 3 - 2 = 1. A record of 65,535 bytes is
  // the longest the rebuild accepts.
  ASSERT_EQ(TRUE, add(5, std::string(65535, 'c')));
  big.insert(big.begin() + 1, {5, std::string(65535, 'c')});
  EXPECT_EQ(make_rsc_bytes(big), disk.bytes(rsc_path));
}

// Unlike an addition, a deletion leaves the index in memory as it was, so the header has to be
// read again before the next change; load does that in each round.
TEST_F(RebuildTest, DeletionsAnywhere) {
  for (size_t position = 0; position < sample.size(); ++position) {
    load(make_rsc_bytes(sample));
    ASSERT_EQ(TRUE, rsc.del_record(rsc_name, sample[position].text_index))
        << position;
    std::string expected = make_rsc_bytes(without(sample, position));
    if (position == sample.size() - 1) {
      // The entry before the end marker becomes the end marker, its text
      // still behind its offset.
      EXPECT_EQ(original.size() - 6, disk.bytes(rsc_path).size());
    }
    EXPECT_EQ(expected, disk.bytes(rsc_path)) << position;
    EXPECT_EQ(5, rsc.num_entries) << "the index in memory stays the old";
    EXPECT_EQ(original, disk.bytes(bak_path));
  }
}

TEST_F(RebuildTest, DeletingAnAbsentEntryOpensNothing) {
  // The open count is taken before the call and compared after it, which shows that the refusal
  // comes from the index in memory alone, before the disk is touched.
  int opens = disk.calls(FAKE_DISK_TYPE::OPEN);
  EXPECT_EQ(FALSE, rsc.del_record(rsc_name, 12345));
  EXPECT_EQ(MERN_BAD_POSITION, mern_err_code);
  EXPECT_EQ(opens, disk.calls(FAKE_DISK_TYPE::OPEN));
}

TEST_F(RebuildTest, WithoutBackupNothingIsCopiedOrLogged) {
  open_log_file("quillon.log");
  ASSERT_EQ(TRUE, add(300, "q\xFE", FALSE));
  EXPECT_FALSE(disk.exists(bak_path));
  EXPECT_EQ(std::string::npos, log().find("copy "));
}

// The two callers read keys differently. When deleting, Escape, q and a blank are passed over
// until y commits; when adding, x is passed over before Y. Input that ends without an answer
// counts as no, and a no leaves the resource file as it was, with MERN_NOT_OPEN.
TEST_F(RebuildTest, FailedBackupAsksAndTheAnswerDecides) {
  disk.put_dir(bak_path);  // a directory where the backup should go
  struct CASE_TYPE {
    bool deleting;
    std::string keys;
    boolean committed;
    std::string printed;
  } cases[] = {
      {false, "n", FALSE,
       "Warning: Couldn't create backup of file, Continue [Y/N]?\n"},
      {false, "\x1b", FALSE,
       "Warning: Couldn't create backup of file, Continue [Y/N]?\n"},
      {false, "", FALSE,
       "Warning: Couldn't create backup of file, Continue [Y/N]?\n"},
      {false, "xY", TRUE,
       "Warning: Couldn't create backup of file, Continue [Y/N]?\n"},
      {true, "\x1bN", FALSE,
       "Warning: Couldn't create backup of file, Continue [Y/N]?\n"},
      {true, "", FALSE,
       "Warning: Couldn't create backup of file, Continue [Y/N]?\n"},
      {true, "\x1bq y", TRUE,
       "Warning: Couldn't create backup of file, Continue [Y/N]?\n"},
  };
  for (const CASE_TYPE& c : cases) {
    load(make_rsc_bytes(sample));
    keys = c.keys;
    set_console_keys(&keys);
    output.clear();
    boolean ok = c.deleting ? rsc.del_record(rsc_name, 300) : add(300, "z\xFE");
    EXPECT_EQ(c.committed, ok) << c.keys;
    EXPECT_EQ(c.printed, output.text()) << c.keys;
    EXPECT_FALSE(disk.exists("text.ttt"));
    if (!ok) {
      EXPECT_EQ(MERN_NOT_OPEN, mern_err_code);
      EXPECT_EQ(original, disk.bytes(rsc_path)) << c.keys;
    } else {
      EXPECT_NE(original, disk.bytes(rsc_path)) << c.keys;
    }
  }
}

// The second case zeroes 4 bytes at 2 + 6 + 2 = 10, the offset field of entry 200 behind its
// 2-byte number, so the offsets fall from 32 to 0. The third keeps the 32-byte index but just 8
// bytes of text, while later offsets run up to 58. Each refusal comes before the backup step, so
// no backup appears.
TEST_F(RebuildTest, RefusalsChangeNothing) {
  struct CASE_TYPE {
    const char* why;
    std::string file;
    int16_t code;
  } cases[] = {
      {"one entry", make_rsc_bytes({{1, ""}}), MERN_BAD_POSITION},
      {"decreasing offsets",
       make_rsc_bytes(sample).replace(2 + 6 * 1 + 2, 4, std::string(4, '\0')),
       MERN_READ_PAST_END},
      {"texts past the end", make_rsc_bytes(sample).substr(0, 40),
       MERN_READ_PAST_END},
  };
  for (const CASE_TYPE& c : cases) {
    load(c.file);
    EXPECT_EQ(FALSE, add(777, "new\xFE")) << c.why;
    EXPECT_EQ(c.code, mern_err_code) << c.why;
    expect_untouched(c.why);
    EXPECT_FALSE(disk.exists(bak_path)) << c.why;
  }
  load(make_rsc_bytes(sample).substr(0, 40));
  EXPECT_EQ(FALSE, rsc.del_record(rsc_name, 100));
  EXPECT_EQ(MERN_READ_PAST_END, mern_err_code);
  expect_untouched("deleting from a damaged file");
}

TEST_F(RebuildTest, AFullIndexTakesNoNewEntry) {
  std::vector<RSC_ENTRY_BYTES_TYPE> full;
  // The numbers run from 0 to 1997, so -1 below is an insertion, while 5 and 7 name existing
  // entries.
  for (int i = 0; i < 1998; ++i) full.push_back({wrap16(i), "t\xFE"});
  load(make_rsc_bytes(full));
  EXPECT_EQ(FALSE, add(-1, "x\xFE"));
  EXPECT_EQ(MERN_TOO_MANY_RECORDS, mern_err_code);
  expect_untouched("full index");
  EXPECT_EQ(1998, rsc.num_entries);
  ASSERT_EQ(TRUE, add(5, "replaced\xFE")) << "a replacement still fits";
  // A change with null data is a removal. The limit applies to the finished list, 1998 + 1 - 1 =
  // 1998, and not to the additions alone.
  const RSC_CHANGE_TYPE swap_one[] = {{-1, "x\xFE", 2}, {7, nullptr, 0}};
  ASSERT_EQ(TRUE, rsc_rebuild(rsc, rsc_name, swap_one, 2, {}))
      << "an addition with a removal in the same list fits";
  EXPECT_EQ(1998, rsc.num_entries);
}

// Both ways to the backup: a second name for the old file, and the copy a
// file system without such names needs.
class RebuildFaultTest : public RebuildTest,
                         public ::testing::WithParamInterface<bool> {
 protected:
  // Has to run on each fresh disk before its rebuild. With links refused, the commit cannot give
  // the old file a second name and falls back to copying it, and it cannot keep the previous
  // backup under another name either.
  void prepare(FAKE_DISK_TYPE& fake) {
    if (!GetParam()) fake.refuse_links();
  }
};

// Texts long enough to move as ranges inside the kernel (longer than the
// work file's buffer), around a short one and one that moves through the
// buffer.
const std::vector<RSC_ENTRY_BYTES_TYPE> long_texts = {
    {100, std::string(rsc_work_buffer_bytes + 20000, 'l') + "\xFE"},
    {200, "short\xFE"},
    {300, std::string(70000, 'm') + "\xFE"},
    {400, std::string(rsc_work_buffer_bytes + 9000, 'n') + "\xFE"},
    {9999, ""},
};

INSTANTIATE_TEST_SUITE_P(BackupWays, RebuildFaultTest,
                         ::testing::Values(true, false), [](const auto& way) {
                           return way.param ? "Linked" : "Copied";
                         });

TEST_P(RebuildFaultTest, EveryFailedWriteFlushSyncOrCloseIsCode4) {
  for (const std::string& file :
       {make_rsc_bytes(sample), make_rsc_bytes(long_texts)}) {
    original = file;
    int copy_faults = 0;
    for (auto kind : {FAKE_DISK_TYPE::WRITE, FAKE_DISK_TYPE::FLUSH,
                      FAKE_DISK_TYPE::SYNC, FAKE_DISK_TYPE::CLOSE,
                      FAKE_DISK_TYPE::RENAME, FAKE_DISK_TYPE::COPY}) {
      // Fails the first call of this kind, then the second, and so on, each on a new disk. Once n
      // exceeds the number of such calls in a run the fault does not fire, the rebuild succeeds
      // and the loop ends.
      for (int n = 1;; ++n) {
        FAKE_DISK_TYPE faulty(rsc_path, original);
        prepare(faulty);
        OPS_SWAP_TYPE inner(&faulty);
        // The header is read before the fault is armed, so that the fault meets the rebuild and
        // not this preparation.
        ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
        faulty.fail_nth(kind, n, 28 /* ENOSPC */);
        output.clear();
        boolean ok = add(8751, std::string(4465, 'p') + "\xFE");
        if (!faulty.fault_fired()) {
          EXPECT_TRUE(ok);
          break;
        }
        // Each n that fires stands for one more range copy in the rebuild, so the total shows
        // below whether long texts really took that way. The count starts anew for each of the two
        // files.
        if (kind == FAKE_DISK_TYPE::COPY) ++copy_faults;
        EXPECT_FALSE(faulty.exists("text.ttt")) << kind << " " << n;
        EXPECT_EQ(0, faulty.open_handles()) << kind << " " << n;
        // A fault on the way to the backup only costs the backup: it is asked,
        // and closed input declines to go on without it.
        bool backup_failed =
            output.text().find("Couldn't create backup") != std::string::npos;
        // A fault may be absorbed. If the first rename fails, for example, the commit copies the
        // work file beside the target instead and still succeeds, with a proper backup and no
        // question asked.
        if (ok) {
          EXPECT_FALSE(backup_failed) << kind << " " << n;
          EXPECT_EQ(original, faulty.bytes(bak_path)) << kind << " " << n;
          continue;
        }
        EXPECT_EQ(original, faulty.bytes(rsc_path)) << kind << " " << n;
        // A rename that fails without costing the backup is the last one, over the resource file,
        // and is reported as MERN_NOT_OPEN. The other faults mean that the new file could not be
        // made whole.
        int16_t expected = backup_failed || kind == FAKE_DISK_TYPE::RENAME
                               ? MERN_NOT_OPEN
                               : MERN_WRITE_FAILED;
        EXPECT_EQ(expected, mern_err_code) << kind << " " << n;
      }
    }
    if (file == make_rsc_bytes(long_texts)) {
      // Both runs of long texts, and the backup where it is a copy.
      EXPECT_GE(copy_faults, GetParam() ? 2 : 3) << "long texts move as ranges";
    }
  }
}

// The previous backup is replaced only once the new file is whole beside
// the resource file: a failure at any earlier step leaves both as they were.
// Only the last step, the rename over the resource file, comes after the
// backup; when it fails, the previous backup is put back from its second
// name, and only a file system without second names leaves the backup
// holding the resource file as it still is.
TEST_P(RebuildFaultTest, APreviousBackupOutlivesEveryFailedRebuild) {
  const std::string older = make_rsc_bytes({{1, "older\xFE"}, {2, ""}});
  original = make_rsc_bytes(long_texts);
  for (auto kind :
       {FAKE_DISK_TYPE::WRITE, FAKE_DISK_TYPE::FLUSH, FAKE_DISK_TYPE::SYNC,
        FAKE_DISK_TYPE::CLOSE, FAKE_DISK_TYPE::RENAME, FAKE_DISK_TYPE::COPY}) {
    for (int n = 1;; ++n) {
      FAKE_DISK_TYPE faulty(rsc_path, original);
      faulty.put_file(bak_path, older);
      prepare(faulty);
      OPS_SWAP_TYPE inner(&faulty);
      ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
      faulty.fail_nth(kind, n, 28 /* ENOSPC */);
      boolean ok = add(8751, std::string(4465, 'p') + "\xFE");
      if (!faulty.fault_fired()) break;
      // The exact list of names rules out any stray: the work file, a staged ".new" file or a kept
      // ".old" backup would each show up here, whether or not the rebuild succeeded.
      std::vector<std::string> expected_names = {"arena2", "arena2/text.bak",
                                                 "arena2/text.rsc"};
      EXPECT_EQ(expected_names, faulty.names()) << kind << " " << n;
      if (ok) continue;
      EXPECT_EQ(original, faulty.bytes(rsc_path)) << kind << " " << n;
      // Without links, failing rename 2 stops the backup itself and failing rename 3 stops the
      // final step, and in both cases the failing call is the last rename made. The backup's
      // content tells them apart: it equals the resource file after the third, but must still be
      // the older one after the second.
      bool last_rename = !GetParam() && kind == FAKE_DISK_TYPE::RENAME &&
                         faulty.calls(FAKE_DISK_TYPE::RENAME) == n &&
                         faulty.bytes(bak_path) == original;
      if (!last_rename) {
        EXPECT_EQ(older, faulty.bytes(bak_path)) << kind << " " << n;
      }
    }
  }
}

// The resource file's directory on another file system without room: the
// copy beside it fails as a write, before the previous backup is touched.
TEST_P(RebuildFaultTest, NoRoomBesideTheFileKeepsThePreviousBackup) {
  const std::string older = make_rsc_bytes({{1, "older\xFE"}, {2, ""}});
  for (int n = 1;; ++n) {
    FAKE_DISK_TYPE faulty(rsc_path, original);
    faulty.put_file(bak_path, older);
    prepare(faulty);
    OPS_SWAP_TYPE inner(&faulty);
    ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
    // Failing the move beside the target with EXDEV forces the commit to copy the work file there,
    // which adds a second round of writes for the next fault to hit.
    faulty.fail_nth(FAKE_DISK_TYPE::RENAME, 1, 18 /* EXDEV */);
    faulty.fail_nth(FAKE_DISK_TYPE::WRITE, n, 28 /* ENOSPC */);
    output.clear();
    boolean ok = add(8751, std::string(30000, 'x') + "\xFE");
    // Two faults are armed and the rename is meant to fail in each round, so the end is told by
    // the write count instead: fewer than n writes means the write fault was never reached.
    if (faulty.calls(FAKE_DISK_TYPE::WRITE) < n) {
      EXPECT_TRUE(ok);
      EXPECT_EQ(original, faulty.bytes(bak_path));
      break;
    }
    EXPECT_FALSE(ok) << n;
    // A write that fails in the backup's own copy is the backup's failure,
    // asked about and declined by closed input.
    bool backup_failed =
        output.text().find("Couldn't create backup") != std::string::npos;
    EXPECT_EQ(backup_failed ? MERN_NOT_OPEN : MERN_WRITE_FAILED, mern_err_code)
        << n;
    EXPECT_EQ(original, faulty.bytes(rsc_path)) << n;
    EXPECT_EQ(older, faulty.bytes(bak_path)) << n;
    std::vector<std::string> expected_names = {"arena2", "arena2/text.bak",
                                               "arena2/text.rsc"};
    EXPECT_EQ(expected_names, faulty.names()) << n;
  }
}

// A root run on another user's file leaves it that user's; a run that may
// not give files away still commits, and the file is its own.
TEST_F(RebuildTest, TheReplacedFileKeepsItsOwnerWherePermitted) {
  int32_t handle = disk.open(rsc_path, OPEN_READ);
  ASSERT_EQ(0, disk.set_owner(handle, 1234, 567));
  disk.close(handle);
  ASSERT_EQ(TRUE, add(300, "o\xFE"));
  EXPECT_EQ(1234, disk.owner_of(rsc_path));
  EXPECT_EQ(567, disk.group_of(rsc_path));

  // The commit goes on when the owner cannot be set, so the new file belongs to the process that
  // made it, here user 0.
  disk.refuse_owner_changes();
  ASSERT_EQ(TRUE, add(300, "p\xFE"));
  EXPECT_EQ(0, disk.owner_of(rsc_path));
  EXPECT_NE(original, disk.bytes(rsc_path));
}

TEST_F(RebuildTest, AReadErrorIsLoggedWithItsPlace) {
  open_log_file("quillon.log");
  // The logged place 0x26 is 38, the length of the new six-entry index (2 + 6 * 6), and 12 is the
  // length of the first text. The entry being added is already counted in it.
  disk.fail_nth(FAKE_DISK_TYPE::READ, 2);
  EXPECT_EQ(FALSE, add(8751, "n\xFE"));
  EXPECT_EQ(MERN_READ_PAST_END, mern_err_code);
  EXPECT_NE(std::string::npos,
            log().find("   Read Error @0x00000026,  i = 0,  size=12\r\n"))
      << log();
  expect_untouched("read error");
  EXPECT_EQ(6, rsc.num_entries)
      << "the index in memory describes the file that was being written";
  EXPECT_EQ(3, rsc.find_type(8751));
}

TEST_P(RebuildFaultTest, PowerCutAtAnyMomentLeavesTheOldFileOrTheNewWhole) {
  for (const auto& entries : {sample, long_texts}) {
    original = make_rsc_bytes(entries);
    std::string updated = make_rsc_bytes(with(entries, 3, {8751, "new\xFE"}));
    // Cuts the power after 0, 1, 2 and more changes to the disk, until a run finishes before its
    // cut.
    for (int changes = 0;; ++changes) {
      FAKE_DISK_TYPE cut(rsc_path, original);
      prepare(cut);
      OPS_SWAP_TYPE inner(&cut);
      ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
      cut.power_cut_after(changes);
      // The result is ignored on purpose: a cut may fall on either side of the last rename, and
      // both outcomes are acceptable as long as the file is whole.
      add(8751, "new\xFE");
      // Noted before the crash, which is also played in the last round, so that a commit reported
      // as done is shown to outlast it.
      bool finished = !cut.power_was_cut();
      cut.crash();
      std::string after = cut.bytes(rsc_path);
      EXPECT_TRUE(after == original || after == updated)
          << "cut at " << changes;
      if (cut.exists(bak_path)) {
        EXPECT_EQ(original, cut.bytes(bak_path)) << "cut at " << changes;
      }
      if (finished) {
        EXPECT_EQ(updated, after);
        break;
      }
    }
  }
}

// A link under the work file's name is removed before the file is created, and the rename onto the
// backup's name replaces the link there without following it. The stale ".new" file is cleared
// before that name is used again.
TEST_F(RebuildTest, LeftoversAndLinksUnderOurNamesAreNeverWrittenThrough) {
  disk.put_file("victim", "keep me");
  disk.put_link("text.ttt", "victim");
  disk.put_link(bak_path, "../victim");
  disk.put_file("arena2/text.bak.new", "stale");
  ASSERT_EQ(TRUE, add(300, "s\xFE"));
  EXPECT_EQ("keep me", disk.bytes("victim"));
  EXPECT_EQ(original, disk.bytes(bak_path)) << "the link was replaced";
  EXPECT_FALSE(disk.exists("text.ttt"));
  EXPECT_FALSE(disk.exists("arena2/text.bak.new"));
}

// The commit resolves the link first, so the new file is staged and renamed in mods, with the mode
// 0640 of the file found there. The backup's name comes from the name the caller gave, so it lies
// beside the link.
TEST_F(RebuildTest, AResourceFileThatIsALinkIsReplacedWhereItPoints) {
  disk.put_file("mods/text.rsc", original, 0640);
  disk.remove(rsc_path);
  disk.put_link(rsc_path, "../mods/text.rsc");
  ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
  ASSERT_EQ(TRUE, add(300, "l\xFE"));
  EXPECT_EQ(PATH_LINK, disk.kind(rsc_path)) << "the user's link stays";
  EXPECT_NE(original, disk.bytes("mods/text.rsc"));
  EXPECT_EQ(0640, disk.mode_of("mods/text.rsc"));
  EXPECT_EQ(original, disk.bytes(bak_path));
}

// A resource file that is a link to its own backup's name: a backup there
// would be the new file itself, so it counts as failed and the question
// decides; a "no" changes nothing.
TEST_F(RebuildTest, ABackupNameThatIsTheFileItselfIsAFailedBackup) {
  FAKE_DISK_TYPE own_disk;
  OPS_SWAP_TYPE own_swap(&own_disk);
  own_disk.put_file(bak_path, original);
  // The link resolves to arena2/text.bak, which is also the backup's name, so the commit refuses
  // the backup before changing anything in that directory.
  own_disk.put_link(rsc_path, "text.bak");
  ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
  keys = "n";
  set_console_keys(&keys);
  output.clear();
  EXPECT_EQ(FALSE, add(300, "x\xFE"));
  EXPECT_EQ(MERN_NOT_OPEN, mern_err_code);
  EXPECT_EQ("Warning: Couldn't create backup of file, Continue [Y/N]?\n",
            output.text());
  EXPECT_EQ(original, own_disk.bytes(bak_path));
  EXPECT_FALSE(own_disk.exists("text.ttt"));
  EXPECT_FALSE(own_disk.exists("arena2/text.bak.new"));
  EXPECT_FALSE(own_disk.exists("arena2/text.bak.old"));
  // Closed here because own_disk is destroyed before TearDown runs.
  close_log_file();
}

// A backup that is a second name of the resource file, as a run stopped
// between the backup and the last rename leaves them (with its strays):
// the next run makes its backup and commits without asking anything.
TEST_F(RebuildTest, ABackupThatIsASecondNameOfTheFileIsReplacedAsUsual) {
  FAKE_DISK_TYPE own_disk;
  OPS_SWAP_TYPE own_swap(&own_disk);
  own_disk.put_file(rsc_path, original);
  // Renaming one name of a file onto another name of the same file does nothing and leaves both,
  // so the commit has to remove its ".new" name itself; the loop at the end checks that it did.
  own_disk.link(rsc_path, bak_path);
  own_disk.put_file("arena2/text.rsc.new", "stray new file");
  own_disk.put_file("arena2/text.bak.old", "stray previous backup");
  ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
  // With no keys, a question would be declined and the addition would fail, so success already
  // implies that nothing was asked.
  keys = "";
  set_console_keys(&keys);
  output.clear();
  ASSERT_EQ(TRUE, add(300, "x\xFE"));
  EXPECT_EQ("", output.text());
  EXPECT_NE(original, own_disk.bytes(rsc_path));
  EXPECT_EQ(original, own_disk.bytes(bak_path));
  for (const char* stray : {"text.ttt", "arena2/text.rsc.new",
                            "arena2/text.bak.new", "arena2/text.bak.old"}) {
    EXPECT_FALSE(own_disk.exists(stray)) << stray;
  }
  close_log_file();
}

// 0600 differs from the 0644 that load gives by default, so a file made with default bits would be
// noticed.
TEST_F(RebuildTest, TheReplacedFileKeepsItsPermissionBits) {
  load(make_rsc_bytes(sample), 0600);
  ASSERT_EQ(TRUE, add(300, "m\xFE"));
  EXPECT_EQ(0600, disk.mode_of(rsc_path));
  EXPECT_EQ(0600, disk.mode_of(bak_path));
}

// Removing 300 leaves 4 entries, so 555 goes to position 2; with 5 entries 556 then goes to
// position 3. Additions from one list thus keep their order ahead of 400 and the end marker.
TEST_F(RebuildTest, ManyChangesInOnePass) {
  open_log_file("quillon.log");
  // The length is given explicitly, as the string would otherwise end at the NUL byte in its
  // middle.
  std::string nul_record("z\0z", 3);
  RSC_CHANGE_TYPE list[4] = {{100, "one\xFE", 4},
                             {300, nullptr, 0},
                             {555, "five\xFE", 5},
                             {556, nul_record.data(), 3}};
  ASSERT_EQ(TRUE, rsc_rebuild(rsc, rsc_name, list, 4, {}));
  EXPECT_EQ(make_rsc_bytes({{100, "one\xFE"},
                            {200, ""},
                            {555, "five\xFE"},
                            {556, nul_record},
                            {400, "last text\xFE"},
                            {9999, ""}}),
            disk.bytes(rsc_path));
  std::string text = log();
  // Equal first and last positions mean that the command was not logged a second time.
  EXPECT_EQ(text.find(backup_command), text.rfind(backup_command))
      << "one backup for the whole list";
}

// Uses no fixture and no swap, so the calls reach the host's file system. The lower-case DOS name
// has to find the upper-case file, and the replacement must keep that spelling, while the newly
// made backup gets its lower-case name inside the existing directory.
TEST(RebuildHost, CaseInsensitiveNamesOnTheRealDisk) {
  TEMP_DIR_TYPE dir;
  std::string original = make_rsc_bytes(sample);
  write_host_file("ARENA2/TEXT.RSC", original);
  RSC_TYPE rsc;
  ASSERT_EQ(TRUE, rsc.read_header(rsc_name));
  ASSERT_EQ(TRUE, rsc.add_record(rsc_name, 300, "host\xFE", TRUE));
  std::vector<RSC_ENTRY_BYTES_TYPE> expected = sample;
  expected[2].text = "host\xFE";
  EXPECT_EQ(make_rsc_bytes(expected), read_host_file("ARENA2/TEXT.RSC"));
  EXPECT_EQ(original, read_host_file("ARENA2/text.bak"));
  EXPECT_EQ(PATH_MISSING, pfile_ops()->kind("text.ttt"));
}

}  // namespace
