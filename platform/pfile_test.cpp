/*
 * Runs the platform's file operations against the host's real file system and against a fake disk,
 * and expects the same answers from both. The tests reach the operations through pfile_ops(), so
 * an OPS_SWAP_TYPE has to be in place before a fake disk is used, and host steps run without one.
 * A refused open gives a negative handle, and pfile_last_failure_not_regular() then tells whether
 * the kind of node was the reason. Copies take an explicit source offset but write at the target's
 * current position, which is why the order of writes around them matters.
 */
#include "platform/pfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "testsupport/pchild.h"
#include "testsupport/testsupport.h"

namespace {

// Reads until size bytes have come, the end is reached or a read fails, since one read of a pipe
// may return less than was asked. The result is cut to what arrived, so size is only an upper
// bound.
std::string read_fd(int fd, size_t size) {
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    ssize_t step = ::read(fd, bytes.data() + got, size - got);
    if (step <= 0) break;
    got += static_cast<size_t>(step);
  }
  bytes.resize(got);
  return bytes;
}

std::string pattern_bytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    // The i / 251 term keeps the pattern from repeating every 256 bytes, so a copy shifted by a
    // whole page is noticed: byte 0 is 0, while byte 4096 is 16.
    bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  }
  return bytes;
}

// A FIFO without a writer blocks a plain read open, one without a reader a
// plain write open; a device or a directory is no file to edit either.
TEST(HostOpen, RefusesEverythingButARegularFileAtOnce) {
  TEMP_DIR_TYPE dir;
  ASSERT_EQ(0, ::mkfifo("fifo", 0600));
  ::mkdir("folder", 0700);
  write_host_file("plain", "x");
  struct CASE_TYPE {
    const char* path;
    int16_t flags;
    bool not_regular;
  } cases[] = {
      {"fifo", OPEN_READ, true},
      {"fifo", OPEN_WRITE | OPEN_TRUNCATE, true},
      {"fifo", OPEN_WRITE | OPEN_NO_FOLLOW, true},
      {"/dev/null", OPEN_READ, true},
      {"/dev/null", OPEN_WRITE | OPEN_TRUNCATE, true},
      {"folder", OPEN_READ, true},
      {"folder", OPEN_WRITE, true},
      {"missing", OPEN_READ, false},
      // An exclusive create fails because the name exists, whatever it is.
      {"fifo", OPEN_WRITE | OPEN_EXCLUSIVE, false},
  };
  for (const CASE_TYPE& c : cases) {
    // Each open runs in a child, so one that blocks fails its own case instead of hanging the
    // whole test. Status 1 means the open succeeded, 2 that it failed for the wrong reason.
    CHILD_END_TYPE end = run_in_child([&] {
      int32_t handle = pfile_ops()->open(c.path, c.flags);
      if (handle >= 0) return 1;
      // A failed call after the open does not change its answer.
      pfile_ops()->remove("no-such-name");
      return pfile_last_failure_not_regular() == c.not_regular ? 0 : 2;
    });
    EXPECT_TRUE(end.exited) << c.path << " " << c.flags << ": blocked";
    EXPECT_EQ(0, end.status) << c.path << " " << c.flags;
  }
  int32_t handle = pfile_ops()->open("plain", OPEN_WRITE);
  ASSERT_GE(handle, 0);
  EXPECT_FALSE(pfile_last_failure_not_regular());
  // The descriptor blocks again once it is known to be a file.
  EXPECT_EQ(0, ::fcntl(handle, F_GETFL) & O_NONBLOCK);
  pfile_ops()->close(handle);
}

TEST(FakeOpen, RefusesSpecialNodesAndDirectoriesAsNotRegular) {
  FAKE_DISK_TYPE disk("plain", "x");
  // Nothing creates "dev" by itself: the node's path alone has to make it a directory that an open
  // refuses.
  disk.put_special("dev/fifo");
  OPS_SWAP_TYPE swap(&disk);
  for (int16_t flags : {int16_t{OPEN_READ}, int16_t{OPEN_WRITE}}) {
    for (const char* path : {"dev/fifo", "dev"}) {
      EXPECT_LT(pfile_ops()->open(path, flags), 0) << path;
      pfile_ops()->remove("no-such-name");
      EXPECT_TRUE(pfile_last_failure_not_regular()) << path;
    }
    // A missing name must turn the answer back to false after the refusals above, so a stale true
    // is caught.
    EXPECT_LT(pfile_ops()->open("dev/none", OPEN_READ), 0);
    EXPECT_FALSE(pfile_last_failure_not_regular());
  }
  EXPECT_EQ(PATH_OTHER, pfile_ops()->kind("dev/fifo"));
}

// The same steps on the host and on the fake disk: a link is refused, and
// the file it leads to is neither written nor emptied.
void expect_no_follow_refuses_links(bool on_host) {
  SCOPED_TRACE(on_host ? "host" : "fake disk");
  if (on_host) {
    write_host_file("target", "keep");
    ASSERT_EQ(0, ::symlink("target", "link"));
  }
  // Fetched once for all the steps, so the caller must have swapped in its fake disk, already
  // holding "target" and "link", before this point.
  PFILE_OPS_TYPE* ops = pfile_ops();
  for (int16_t flags :
       {static_cast<int16_t>(OPEN_READ | OPEN_NO_FOLLOW),
        static_cast<int16_t>(OPEN_WRITE | OPEN_TRUNCATE | OPEN_NO_FOLLOW)}) {
    EXPECT_LT(ops->open("link", flags), 0) << flags;
    // The link leads to a regular file, so the refusal must not be blamed on the kind of node.
    EXPECT_FALSE(pfile_last_failure_not_regular()) << flags;
  }
  int32_t handle = ops->open("target", OPEN_WRITE | OPEN_NO_FOLLOW);
  ASSERT_GE(handle, 0);
  ops->close(handle);
  handle = ops->open("link", OPEN_READ);
  ASSERT_GE(handle, 0) << "without the flag a link is followed";
  // Eight zeroed bytes for a four-byte file leave a terminator after "keep", which the string
  // built below relies on.
  char bytes[8] = {};
  EXPECT_EQ(4, ops->read(handle, bytes, 8));
  EXPECT_EQ("keep", std::string(bytes));
  ops->close(handle);
}

TEST(OpenNoFollow, RefusesASymbolicLink) {
  {
    TEMP_DIR_TYPE dir;
    expect_no_follow_refuses_links(true);
  }
  FAKE_DISK_TYPE disk("target", "keep");
  disk.put_link("link", "target");
  OPS_SWAP_TYPE swap(&disk);
  expect_no_follow_refuses_links(false);
}

// Copies between two real files, inside the kernel where the offsets agree
// within a page and through a buffer (of several rounds for a long run)
// where they do not, and into a pipe, which the kernel refuses.
TEST(HostCopyRange, MovesTheRunToTheTargetPositionEitherWay) {
  TEMP_DIR_TYPE dir;
  const std::string source = pattern_bytes(1300000);
  write_host_file("source", source);
  PFILE_OPS_TYPE* ops = pfile_ops();
  int32_t from = ops->open("source", OPEN_READ);
  ASSERT_GE(from, 0);
  struct CASE_TYPE {
    int64_t offset;
    int64_t size;
    int64_t expected;
  } cases[] = {
      {0, 0, 0},
      {0, 1, 1},
      {5, 65536, 65536},
      {3, 150001, 150001},
      {1299990, 100, 10},
      {1400000, 10, 0},
      {4, 4100, 4100},
      {4100, 1200000, 1200000},
      {9, 1200000, 1200000},
      {100003, 1300000, 1199997},
  };
  for (const CASE_TYPE& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
    int32_t to = ops->open("target", OPEN_WRITE | OPEN_TRUNCATE);
    ASSERT_GE(to, 0);
    // Puts the target's position at 4, so source offsets 4 and 4100 agree with it within a
    // 4096-byte page and 9 does not. The "tail" written later lands right only if the copy moved
    // the position by exactly what it reported.
    ASSERT_EQ(4, ops->write(to, "head", 4));
    EXPECT_EQ(c.expected, ops->copy_range(from, c.offset, to, c.size));
    ASSERT_EQ(4, ops->write(to, "tail", 4));
    ops->close(to);
    // An offset past the source's end copies 0 bytes without failing, but substr would throw for
    // it, hence the separate empty string.
    std::string moved = c.expected > 0
                            ? source.substr(static_cast<size_t>(c.offset),
                                            static_cast<size_t>(c.expected))
                            : std::string();
    EXPECT_EQ("head" + moved + "tail", read_host_file("target"));
  }
  // The source's own position is not moved by a copy.
  char first[2] = {};
  EXPECT_EQ(2, ops->read(from, first, 2));
  EXPECT_EQ(source.substr(0, 2), std::string(first, 2));

  int ends[2];
  ASSERT_EQ(0, ::pipe(ends));
  constexpr int64_t through_pipe = 20000;  // fits the pipe's buffer
  EXPECT_EQ(through_pipe, ops->copy_range(from, 7, ends[1], through_pipe));
  ::close(ends[1]);
  // The write end has to be closed first: far more is asked for than the 20000 bytes sent, and
  // only the end of the pipe stops the read.
  EXPECT_EQ(source.substr(7, through_pipe), read_fd(ends[0], 1 << 20));
  ::close(ends[0]);

  int32_t read_only = ops->open("target", OPEN_READ);
  EXPECT_EQ(-1, ops->copy_range(from, 0, read_only, 100))
      << "a target that takes no writes";
  ops->close(read_only);
  ops->close(from);
}

TEST(FakeCopyRange, FailsOnItsTurnAndStaysUnsyncedUntilTheSync) {
  const std::string source = pattern_bytes(5000);
  FAKE_DISK_TYPE disk("source", source);
  disk.put_file("target", "old");
  OPS_SWAP_TYPE swap(&disk);
  PFILE_OPS_TYPE* ops = pfile_ops();
  int32_t from = ops->open("source", OPEN_READ);
  int32_t to = ops->open("target", OPEN_WRITE | OPEN_TRUNCATE);
  // Only the second copy fails. It must leave neither bytes nor a moved position behind, so the
  // third copy's 990 bytes (5000 - 4010) follow directly on the first 1000.
  disk.fail_nth(FAKE_DISK_TYPE::COPY, 2);
  EXPECT_EQ(1000, ops->copy_range(from, 10, to, 1000));
  EXPECT_EQ(-1, ops->copy_range(from, 10, to, 1000));
  EXPECT_TRUE(disk.fault_fired());
  EXPECT_EQ(990, ops->copy_range(from, 4010, to, 2000)) << "source ends";
  EXPECT_EQ(source.substr(10, 1000) + source.substr(4010),
            disk.bytes("target"));
  int changes = disk.changes_made();
  // Counted from the changes made so far, so the cut does not depend on how many the steps above
  // took.
  disk.power_cut_after(changes + 1);
  ASSERT_EQ(0, ops->sync(to));
  // The copy still reports its 3 bytes; their loss shows only after the crash.
  EXPECT_EQ(3, ops->copy_range(from, 0, to, 3));
  EXPECT_TRUE(disk.power_was_cut()) << "a copy is a change to the disk";
  disk.crash();
  EXPECT_EQ(source.substr(10, 1000) + source.substr(4010), disk.bytes("target"))
      << "synced bytes survive, the later copy does not";
}

TEST(Owner, IsReadAndSetOnTheHostAndTheFake) {
  {
    TEMP_DIR_TYPE dir;
    write_host_file("file", "x");
    int64_t owner = -1;
    int64_t group = -1;
    ASSERT_EQ(0, pfile_ops()->get_owner("file", owner, group));
    EXPECT_EQ(static_cast<int64_t>(::geteuid()), owner);
    EXPECT_EQ(static_cast<int64_t>(::getegid()), group);
    int32_t handle = pfile_ops()->open("file", OPEN_WRITE);
    // Giving a file the owner it already has needs no privilege, so this holds for any user
    // running the test.
    EXPECT_EQ(0, pfile_ops()->set_owner(handle, owner, group));
    // Root is left out because its change of owner would succeed.
    if (::geteuid() != 0) {
      EXPECT_EQ(-1, pfile_ops()->set_owner(handle, 0, 0))
          << "only a privileged process gives a file away";
    }
    pfile_ops()->close(handle);
    EXPECT_EQ(-1, pfile_ops()->get_owner("missing", owner, group));
  }
  FAKE_DISK_TYPE disk("file", "x");
  OPS_SWAP_TYPE swap(&disk);
  int32_t handle = pfile_ops()->open("file", OPEN_WRITE);
  EXPECT_EQ(0, pfile_ops()->set_owner(handle, 1000, 100));
  EXPECT_EQ(1000, disk.owner_of("file"));
  EXPECT_EQ(100, disk.group_of("file"));
  disk.refuse_owner_changes();
  EXPECT_EQ(-1, pfile_ops()->set_owner(handle, 0, 0));
  // A refused change must leave the earlier owner, 1000, rather than the 0 just asked for.
  EXPECT_EQ(1000, disk.owner_of("file"));
  pfile_ops()->close(handle);
}

}  // namespace
