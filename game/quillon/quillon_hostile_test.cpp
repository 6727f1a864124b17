// The tool as a real process in hostile surroundings: other runs in the same
// directory, signals and closed pipes at the backup question, names that
// lead to FIFOs and devices, files larger than any 32-bit size, and a full
// file system under the resource file. Processes are ordered by the locks
// they hold, by pipes and by files, never by time.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "game/COMMON/mernfile1.h"
#include "platform/psystem.h"
#include "testsupport/pchild.h"
#include "testsupport/testrun.h"
#include "testsupport/testsupport.h"

namespace {

const std::vector<RSC_ENTRY_BYTES_TYPE> sample = {
    {100, "Hello\xFCWorld\xFE"},
    {300, "abc\xFE"},
    {9999, ""},
};

const std::vector<RSC_ENTRY_BYTES_TYPE> with_five = {
    {100, "Hello\xFCWorld\xFE"},
    {5, "five\xFE"},
    {300, "abc\xFE"},
    {9999, ""},
};

// Waits (at most 30 seconds) until a file holds a text.
const char* const wait_text_function =
    "wait_text() { wait_for grep -q -- \"$2\" \"$1\"; }\n";

std::string script_start() {
  return std::string(lock_wait_functions) + wait_text_function;
}

int run_script(const std::string& script) {
  write_host_file("script.sh", script);
  return run_shell("bash script.sh");
}

bool host_exists(const std::string& path) {
  return run_shell("test -e '" + path + "' -o -L '" + path + "'") == 0;
}

// Another run holding "text.ttt" (here a stand-in that only holds its
// lock): the tool waits for it instead of removing it as a leftover, and
// takes the name only once no live run holds it.
TEST(ToolHostile, ALiveRunsWorkFileIsWaitedForNeverTaken) {
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(sample));
  write_host_file("new.txt", "five");
  write_host_file("text.ttt", "a live run's work");
  std::string script = script_start() +
                       "mkfifo hold || exit 1\n"
                       "flock -x text.ttt cat hold > /dev/null &\n"
                       "exec 3> hold\n"
                       "wait_locked text.ttt || exit 1\n" +
                       quillon_program() +
                       " 5 new.txt /s /y > printed.txt 3>&- &\n"
                       "wait_lock_waiter text.ttt || exit 1\n"
                       "cp text.ttt during.ttt\n"
                       "exec 3>&-\n"
                       "wait\n";
  ASSERT_EQ(0, run_script(script));
  EXPECT_EQ("a live run's work", read_host_file("during.ttt"));
  EXPECT_EQ("   Added text index 5 with file 'new.txt'\n\n",
            read_host_file("printed.txt"));
  EXPECT_EQ(make_rsc_bytes(with_five), read_host_file("arena2/text.rsc"));
  EXPECT_FALSE(host_exists("text.ttt"));
}

// Two runs on different resource files in one directory: the companion
// waits at its backup question with its new file complete while the tool
// changes its own file; each commits its own file, neither the other's.
TEST(ToolHostile, TwoResourceFilesInOneDirectoryKeepTheirOwnWork) {
  TEMP_DIR_TYPE dir;
  const std::vector<RSC_ENTRY_BYTES_TYPE> other = {
      {1, "one\xFE"}, {2, "two\xFE"}, {9, ""}};
  write_host_file("arena2/text.rsc", make_rsc_bytes(sample));
  write_host_file("other/text.rsc", make_rsc_bytes(other));
  write_host_file("new.txt", "five");
  std::string rsctool = rsctool_program() + " --file 'other\\text.rsc'";
  ASSERT_EQ(0, run_shell("mkdir work && " + rsctool +
                         " export work --lossless > /dev/null"));
  write_host_file("work/00002.txt", "TWO\r\n");
  // A directory where its backup should go makes the companion ask.
  ASSERT_EQ(0, run_shell("mkdir other/text.bak"));
  std::string script = script_start() +
                       "mkfifo keys || exit 1\n"
                       "(" +
                       rsctool +
                       " import work --yes < keys > import.txt 2>&1;"
                       " echo $? > import.rc) &\n"
                       "exec 3> keys\n"
                       "wait_text import.txt 'Cannot keep' || exit 1\n" +
                       quillon_program() +
                       " 5 new.txt /s /y > printed.txt 3>&-\n"
                       "echo y >&3\n"
                       "exec 3>&-\n"
                       "wait\n";
  ASSERT_EQ(0, run_script(script));
  EXPECT_EQ("0\n", read_host_file("import.rc")) << read_host_file("import.txt");
  EXPECT_EQ(make_rsc_bytes({{1, "one\xFE"}, {2, "TWO\xFE"}, {9, ""}}),
            read_host_file("other/text.rsc"));
  EXPECT_EQ(make_rsc_bytes(with_five), read_host_file("arena2/text.rsc"));
  EXPECT_EQ(make_rsc_bytes(sample), read_host_file("arena2/text.bak"));
  EXPECT_FALSE(host_exists("text.ttt"));
  EXPECT_FALSE(host_exists("other/text.rsc.new"));
}

// Any signal that ends a run by default, while the run waits at its backup
// question with its new file complete: the run removes its own work and
// ends by the signal; the resource file stays as it was.
TEST(ToolHostile, ASignalDuringTheRebuildRemovesTheRunsWork) {
  struct {
    const char* name;
    int number;
  } signals[] = {{"INT", 2},   {"TERM", 15}, {"HUP", 1},   {"QUIT", 3},
                 {"USR1", 10}, {"ALRM", 14}, {"XCPU", 24}, {"ABRT", 6}};
  for (const auto& sig : signals) {
    TEMP_DIR_TYPE dir;
    write_host_file("arena2/text.rsc", make_rsc_bytes(sample));
    write_host_file("new.txt", "five");
    ASSERT_EQ(0, run_shell("mkdir arena2/text.bak"));
    // Job control, so that a background run does not start with SIGINT
    // ignored as a non-interactive shell's background jobs do.
    std::string script =
        script_start() +
        "set -m\n"
        "ulimit -c 0\n"
        "mkfifo keys || exit 1\n" +
        quillon_program() +
        " 5 new.txt /s /y < keys > printed.txt &\n"
        "run=$!\n"
        "exec 3> keys\n"
        "wait_text printed.txt \"Couldn't create backup\" || exit 1\n"
        "kill -" +
        sig.name +
        " $run\n"
        "wait $run 2> /dev/null\n"
        "echo $? > run.rc\n";
    ASSERT_EQ(0, run_script(script)) << sig.name;
    EXPECT_EQ(std::to_string(128 + sig.number) + "\n", read_host_file("run.rc"))
        << sig.name;
    EXPECT_EQ(make_rsc_bytes(sample), read_host_file("arena2/text.rsc"))
        << sig.name;
    EXPECT_FALSE(host_exists("text.ttt")) << sig.name;
    EXPECT_FALSE(host_exists("arena2/text.rsc.new")) << sig.name;
  }
}

// After a SIGKILL, which no program can answer, the next run that changes
// the file clears what the killed one left and commits its own change.
TEST(ToolHostile, TheRunAfterAKillClearsItsLeftovers) {
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(sample));
  write_host_file("new.txt", "five");
  ASSERT_EQ(0, run_shell("mkdir arena2/text.bak"));
  std::string script =
      script_start() + "mkfifo keys || exit 1\n" + quillon_program() +
      " 5 new.txt /s /y < keys > printed.txt &\n"
      "run=$!\n"
      "exec 3> keys\n"
      "wait_text printed.txt \"Couldn't create backup\" || exit 1\n"
      "kill -KILL $run\n"
      "wait $run 2> /dev/null\n"
      "exit 0\n";
  ASSERT_EQ(0, run_script(script));
  ASSERT_EQ(0, run_shell("rmdir arena2/text.bak"));
  EXPECT_EQ(1, run_shell(quillon_program() +
                         " 5 new.txt /s /y < /dev/null > printed.txt"));
  EXPECT_EQ("   Added text index 5 with file 'new.txt'\n\n",
            read_host_file("printed.txt"));
  EXPECT_EQ(make_rsc_bytes(with_five), read_host_file("arena2/text.rsc"));
  EXPECT_EQ(make_rsc_bytes(sample), read_host_file("arena2/text.bak"));
  EXPECT_FALSE(host_exists("text.ttt"));
  EXPECT_FALSE(host_exists("arena2/text.rsc.new"));
  EXPECT_FALSE(host_exists("arena2/text.bak.new"));
}

// A run killed between its backup and its last rename, which no signal
// handler can see: the resource file is as it was, the backup a second name
// of it, and the previous backup only aside as text.bak.old. The next run
// that takes the file's exclusive lock, even one that changes nothing, puts
// the previous backup back. The kill comes from strace at the commit's third
// rename (the work file moved beside the target, the backup moved over the
// old one, then the new file over the target); the same leftovers are also
// laid out by hand, so the mend is tested where strace cannot trace.
TEST(ToolHostile, TheRunAfterAKillBeforeTheLastRenamePutsTheBackupBack) {
  const std::string older = make_rsc_bytes({{1, "older\xFE"}, {9999, ""}});
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed by strace" : "laid out by hand");
    TEMP_DIR_TYPE dir;
    write_host_file("arena2/text.rsc", make_rsc_bytes(sample));
    write_host_file("arena2/text.bak", older);
    write_host_file("new.txt", "five");
    if (killed) {
      if (run_shell("strace -o /dev/null true 2> /dev/null") != 0) {
        GTEST_SKIP() << (run_shell("command -v strace > /dev/null") != 0
                             ? "missing tool: strace (the Debian package "
                               "strace)"
                             : "strace cannot trace here");
      }
      run_shell(
          "strace -o /dev/null -e trace=rename,renameat,renameat2"
          " -e inject=rename,renameat,renameat2:signal=KILL:when=3 " +
          quillon_program() + " 5 new.txt /s /y < /dev/null > printed.txt");
    } else {
      ASSERT_EQ(0, run_shell("mv arena2/text.bak arena2/text.bak.old && "
                             "ln arena2/text.rsc arena2/text.bak"));
    }
    ASSERT_EQ(0, run_shell("test arena2/text.bak -ef arena2/text.rsc"))
        << "the kill left no second name";
    ASSERT_EQ(older, read_host_file("arena2/text.bak.old"));
    EXPECT_EQ(0, run_shell(quillon_program() + " 5 /d < /dev/null > out.txt"));
    EXPECT_EQ("Error: No text entry with index of 5 was found!\n\n",
              read_host_file("out.txt"));
    EXPECT_EQ(make_rsc_bytes(sample), read_host_file("arena2/text.rsc"));
    EXPECT_EQ(older, read_host_file("arena2/text.bak"));
    EXPECT_FALSE(host_exists("arena2/text.bak.old"));
    EXPECT_TRUE(contains(read_host_file("quillon.log"),
                         "Put back the previous backup"));
  }
}

// Standard input closed and the log impossible to create: no file the run
// opens may become its keyboard, so the delete's question is answered by
// nothing and nothing is deleted.
TEST(ToolHostile, ClosedInputNeverReadsAFileAsKeys) {
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(sample));
  ASSERT_EQ(0, run_shell("mkdir quillon.log"));
  EXPECT_EQ(0, run_shell(quillon_program() + " 300 /d <&- > printed.txt"));
  EXPECT_EQ("Text Index of 300 found, Delete [Y/N]?\n",
            read_host_file("printed.txt"));
  EXPECT_EQ(make_rsc_bytes(sample), read_host_file("arena2/text.rsc"));
}

// Standard output a pipe whose reader is gone by the time the backup
// question is printed: the failed write ends nothing; closed input answers
// the question "n" and the run ends as a declined rebuild, with nothing
// left behind.
TEST(ToolHostile, AClosedOutputPipeEndsNoRunMidway) {
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(sample));
  write_host_file("new.txt", "five");
  ASSERT_EQ(0, run_shell("mkdir arena2/text.bak"));
  std::string script =
      "mkfifo out || exit 1\n"
      "exec 4<> out 5> out\n"
      "exec 4<&-\n" +
      quillon_program() +
      " 5 new.txt /s /y < /dev/null >&5\n"
      "echo $? > run.rc\n";
  ASSERT_EQ(0, run_script(script));
  EXPECT_EQ("0\n", read_host_file("run.rc"));
  EXPECT_EQ(make_rsc_bytes(sample), read_host_file("arena2/text.rsc"));
  EXPECT_FALSE(host_exists("text.ttt"));
  EXPECT_FALSE(host_exists("arena2/text.rsc.new"));
  std::string log = read_host_file("quillon.log");
  EXPECT_NE(std::string::npos, log.find("Closing log file...")) << log;
}

// A file-size limit below the new file's size: the write fails as a write
// (the limit's signal is ignored), nothing is committed, nothing remains.
TEST(ToolHostile, AFileSizeLimitFailsTheWriteAndChangesNothing) {
  TEMP_DIR_TYPE dir;
  std::string original =
      make_rsc_bytes({{100, std::string(300000, 'a') + "\xFE"},
                      {200, std::string(300000, 'b') + "\xFE"},
                      {9999, ""}});
  write_host_file("arena2/text.rsc", original);
  write_host_file("new.txt", "five");
  // ulimit -f counts blocks of 1,024 bytes.
  EXPECT_EQ(0, run_shell("ulimit -f 500; " + quillon_program() +
                         " 5 new.txt /s /y < /dev/null > printed.txt"));
  EXPECT_EQ(
      "Error: Failed to save RSC file 'arena2\\text.rsc'!\n"
      "       Failed writing data to file\n\n",
      read_host_file("printed.txt"));
  EXPECT_EQ(original, read_host_file("arena2/text.rsc"));
  EXPECT_FALSE(host_exists("text.ttt"));
  EXPECT_FALSE(host_exists("arena2/text.rsc.new"));
}

// Run by root on another user's file, the new file and the backup stay
// that user's.
TEST(ToolHostile, RootKeepsTheOwnerOfAnotherUsersFile) {
  if (run_shell("test \"$(id -u)\" = 0") != 0) {
    GTEST_SKIP() << "giving a file to another user needs root";
  }
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(sample));
  write_host_file("new.txt", "five");
  // Set-user and set-group bits too, which giving a file away clears.
  ASSERT_EQ(0, run_shell("chown 1234:4321 arena2/text.rsc && "
                         "chmod 6750 arena2/text.rsc"));
  EXPECT_EQ(1, run_shell(quillon_program() +
                         " 5 new.txt /s /y < /dev/null > /dev/null"));
  EXPECT_EQ(0, run_shell("test \"$(stat -c %u:%g:%a arena2/text.rsc)\" = "
                         "1234:4321:6750"));
  EXPECT_EQ(0, run_shell("test \"$(stat -c %u:%g arena2/text.bak)\" = "
                         "1234:4321"));
  EXPECT_EQ(make_rsc_bytes(with_five), read_host_file("arena2/text.rsc"));
}

// A FIFO or a device where the run expects a regular file: refused at once
// with the message of a file that cannot be opened, never waited on.
TEST(ToolHostile, FifosAndDevicesAreRefusedWithoutBlocking) {
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(sample));
  // A device is named through a link: a "/" would make the name a switch.
  ASSERT_EQ(0, run_shell("mkfifo pipe && ln -s /dev/zero zero && "
                         "ln -s /dev/null null"));
  struct {
    const char* args;
    int status;
    const char* printed;
    const char* logged;
  } cases[] = {
      {"5 pipe /s /y", 0,
       "Error: Failed to read text file 'pipe'!\n"
       "       File not open or was not found\n",
       "pipe is not a regular file"},
      {"5 zero /s /y", 0,
       "Error: Failed to read text file 'zero'!\n"
       "       File not open or was not found\n",
       "zero is not a regular file"},
      {"100 pipe /y", 0, "   Error: Failed to save file pipe!\n\n",
       "pipe is not a regular file"},
      {"100 null /y", 0, "   Error: Failed to save file null!\n\n",
       "null is not a regular file"},
  };
  for (const auto& c : cases) {
    run_shell("rm -f quillon.log");
    // timeout turns a run that blocks into status 124 instead of a hang.
    int status = run_shell("timeout 20 " + quillon_program() + " " + c.args +
                           " < /dev/null > printed.txt");
    EXPECT_EQ(c.status, status) << c.args;
    EXPECT_EQ(c.printed, read_host_file("printed.txt")) << c.args;
    EXPECT_NE(std::string::npos, read_host_file("quillon.log").find(c.logged))
        << c.args;
  }
  EXPECT_EQ(make_rsc_bytes(sample), read_host_file("arena2/text.rsc"));

  ASSERT_EQ(0,
            run_shell("mv arena2/text.rsc real.rsc && mkfifo arena2/text.rsc"));
  for (const char* args : {"100 out.txt", "5 new.txt /s /y", "100 /d /y"}) {
    int status = run_shell("timeout 20 " + quillon_program() + " " + args +
                           " < /dev/null > printed.txt");
    EXPECT_EQ(0, status) << args;
    EXPECT_EQ(
        "Error: Could not read RSC header from file 'arena2\\text.rsc'!\n"
        "       File not open or was not found\n\n",
        read_host_file("printed.txt"))
        << args;
    EXPECT_NE(std::string::npos,
              read_host_file("quillon.log")
                  .find("arena2\\text.rsc is not a regular file"))
        << args;
  }
}

// A text file of 4 GiB and 10 bytes is far too big, not one of 10 bytes.
TEST(ToolHostile, ATextFileBeyond32BitSizesIsTooBig) {
  TEMP_DIR_TYPE dir;
  write_host_file("arena2/text.rsc", make_rsc_bytes(sample));
  if (run_shell("truncate -s 4294967306 big.txt") != 0) {
    GTEST_SKIP() << "this file system holds no sparse file of 4 GiB";
  }
  EXPECT_EQ(0, run_shell(quillon_program() +
                         " 5 big.txt /s /y < /dev/null > printed.txt"));
  EXPECT_EQ(
      "Error: Failed to read text file 'big.txt'!\n"
      "       Input exceeded the maximum of 64kb\n",
      read_host_file("printed.txt"));
  EXPECT_EQ(make_rsc_bytes(sample), read_host_file("arena2/text.rsc"));
}

// arena2 on a small file system of its own that cannot take the new file
// beside the old: the commit fails as a failed write, and the previous
// backup and the resource file are kept.
class SmallFileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run_shell("test \"$(id -u)\" = 0") != 0) {
      GTEST_SKIP() << "mounting a small file system needs root";
    }
    if (run_shell("mkdir arena2 && mount -t tmpfs -o size=256k tmpfs arena2") !=
        0) {
      GTEST_SKIP() << "no tmpfs could be mounted here";
    }
    mounted = true;
  }
  void TearDown() override {
    if (mounted) run_shell("umount arena2");
  }
  TEMP_DIR_TYPE dir;
  bool mounted = false;
};

TEST_F(SmallFileSystemTest, NoRoomForTheNewFileKeepsThePreviousBackup) {
  std::string original =
      make_rsc_bytes({{100, std::string(60000, 'a') + "\xFE"},
                      {200, std::string(60000, 'b') + "\xFE"},
                      {300, std::string(60000, 'c') + "\xFE"},
                      {9999, ""}});
  std::string older = make_rsc_bytes({{1, "older\xFE"}, {9, ""}});
  write_host_file("arena2/text.rsc", original);
  write_host_file("arena2/text.bak", older);
  write_host_file("new.txt", "five");
  EXPECT_EQ(0, run_shell(quillon_program() +
                         " 5 new.txt /s /y < /dev/null > printed.txt"));
  EXPECT_EQ(
      "Error: Failed to save RSC file 'arena2\\text.rsc'!\n"
      "       Failed writing data to file\n\n",
      read_host_file("printed.txt"));
  EXPECT_EQ(original, read_host_file("arena2/text.rsc"));
  EXPECT_EQ(older, read_host_file("arena2/text.bak"));
  EXPECT_FALSE(host_exists("text.ttt"));
  EXPECT_FALSE(host_exists("arena2/text.rsc.new"));
}

// The host's own file operations, but a Ctrl+C arrives as the finished work
// file is renamed beside the target.
class INTERRUPTED_RENAME_OPS_TYPE final : public PFILE_OPS_TYPE {
 public:
  int32_t open(const char* p, int16_t f) override { return host->open(p, f); }
  int32_t read(int32_t h, void* d, int32_t n) override {
    return host->read(h, d, n);
  }
  int32_t read_at(int32_t h, int64_t o, void* d, int32_t n) override {
    return host->read_at(h, o, d, n);
  }
  int32_t write(int32_t h, const void* d, int32_t n) override {
    return host->write(h, d, n);
  }
  int32_t seek(int32_t h, int32_t p) override { return host->seek(h, p); }
  int64_t size(int32_t h) override { return host->size(h); }
  int64_t copy_range(int32_t f, int64_t o, int32_t t, int64_t n) override {
    return host->copy_range(f, o, t, n);
  }
  int16_t flush(int32_t h) override { return host->flush(h); }
  int16_t sync(int32_t h) override { return host->sync(h); }
  int16_t start_sync(int32_t h, int64_t o, int64_t n) override {
    return host->start_sync(h, o, n);
  }
  int16_t close(int32_t h) override { return host->close(h); }
  int16_t rename(const char* from, const char* to) override {
    if (std::string(from) == "text.ttt") std::raise(SIGINT);
    return host->rename(from, to);
  }
  int16_t link(const char* f, const char* t) override {
    return host->link(f, t);
  }
  int16_t remove(const char* p) override { return host->remove(p); }
  int16_t make_dir(const char* p) override { return host->make_dir(p); }
  int16_t sync_dir(const char* d) override { return host->sync_dir(d); }
  int16_t list_dir(const char* d, std::vector<std::string>& n) override {
    return host->list_dir(d, n);
  }
  int16_t status(const char* p, bool f, PFILE_STATUS_TYPE& s) override {
    return host->status(p, f, s);
  }
  int16_t change_dir(const char* p) override { return host->change_dir(p); }
  int16_t current_dir(std::string& p) override { return host->current_dir(p); }
  PATH_KIND_TYPE kind(const char* p) override { return host->kind(p); }
  int32_t get_mode(const char* p) override { return host->get_mode(p); }
  int16_t set_mode(int32_t h, int32_t m) override {
    return host->set_mode(h, m);
  }
  int16_t get_owner(const char* p, int64_t& o, int64_t& g) override {
    return host->get_owner(p, o, g);
  }
  int16_t set_owner(int32_t h, int64_t o, int64_t g) override {
    return host->set_owner(h, o, g);
  }
  int16_t lock(int32_t h, bool e) override { return host->lock(h, e); }
  int16_t try_lock(int32_t h, bool e) override { return host->try_lock(h, e); }
  int16_t same_file(int32_t h, const char* p) override {
    return host->same_file(h, p);
  }
  int16_t link_target(const char* p, std::string& t) override {
    return host->link_target(p, t);
  }
  int last_error() override { return host->last_error(); }
  bool last_open_not_regular() override {
    return host->last_open_not_regular();
  }

 private:
  PFILE_OPS_TYPE* host = pfile_host_ops();
};

// A Ctrl+C while the work file takes its name beside the target waits for
// the rename: the run ends by the signal with no work file under either
// name, and the resource file is the old one.
TEST(ToolHostile, AStopAsTheWorkFileIsStagedLeavesNoWorkFile) {
  TEMP_DIR_TYPE dir;
  std::string old_file = make_rsc_bytes(sample);
  write_host_file("arena2/text.rsc", old_file);
  CHILD_END_TYPE end = run_in_child([] {
    psys_protect_process();
    INTERRUPTED_RENAME_OPS_TYPE ops;
    OPS_SWAP_TYPE swap(&ops);
    RSC_TYPE rsc;
    if (!rsc.read_header("arena2\\text.rsc")) return 3;
    rsc.add_record("arena2\\text.rsc", 5, "five\xFE", TRUE);
    return 4;
  });
  EXPECT_FALSE(end.exited) << "exit status " << end.status;
  EXPECT_EQ(SIGINT, end.status);
  EXPECT_EQ(PATH_MISSING, pfile_ops()->kind("text.ttt"));
  EXPECT_EQ(PATH_MISSING, pfile_ops()->kind("arena2/text.rsc.new"));
  EXPECT_EQ(old_file, read_host_file("arena2/text.rsc"));
}
}  // namespace

// Output to a full device: the operation still does its work and keeps the
// status scripts read, and the failure is said once on standard error.
TEST(ToolHostile, FailedOutputIsSaidOnceAndKeepsTheStatus) {
  struct {
    const char* args;
    const char* status;
    const char* saved;  // what out.txt holds afterwards
  } cases[] = {
      {"100 out.txt", "1\n", "Hello\r\nWorld"},  // an extract that is done
      {"", "0\n", ""},                           // the usage text alone
  };
  for (const auto& c : cases) {
    TEMP_DIR_TYPE dir;
    write_host_file("arena2/text.rsc", make_rsc_bytes(sample));
    ASSERT_EQ(0, run_script(quillon_program() + " " + c.args +
                            " < /dev/null > /dev/full 2> err.txt\n"
                            "echo $? > run.rc\n"))
        << c.args;
    EXPECT_EQ(c.status, read_host_file("run.rc")) << c.args;
    EXPECT_EQ("quillon: standard output failed; the messages are incomplete\n",
              read_host_file("err.txt"))
        << c.args;
    EXPECT_EQ(c.saved, read_host_file("out.txt")) << c.args;
  }
}
