/*
 * Checks the log, the fatal bug report, the helpers that read and write whole files, and the file
 * sizes. Most tests use a fake disk; a real symbolic link and a file beyond 4 GiB are tried in a
 * temporary directory on the host. The open log is state shared by the whole program, and openfile
 * writes to it too, so a test that opens it must see it closed again. The fatal paths end the
 * process and therefore run as death tests, whose children pass the captured report on through
 * standard error.
 */
#include "COMMON/fileutil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "COMMON/genmem.h"
#include "platform/pconsole.h"
#include "platform/pstream.h"
#include "platform/psystem.h"
#include "testsupport/testsupport.h"

namespace {

// 9:05:07.03 on 22 December 2026: the hour shows the space padding.
const PCLOCK_TYPE morning{{22, 12, 2026}, {9, 5, 7, 3}};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override { set_psys_clock(&morning); }
  void TearDown() override {
    // Runs while the fixed clock is still set, because the closing line is stamped as well.
    // Closing again after a test has closed the log itself does nothing.
    close_log_file();
    set_psys_clock(nullptr);
  }
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
};

TEST_F(LogTest, LinesCarryTheTimeAndEndInCrLf) {
  open_log_file("quillon.log");
  write_log_entry("Found %d texts in file", 42);
  // The percent sign sits in an argument, so it must come out as it is and not be taken for a
  // format.
  write_log_entry("%s", "100% sure");
  close_log_file();
  EXPECT_EQ(
      " 9:05:07.03 - Opened Log File quillon.log on 22/12/2026\r\n"
      " 9:05:07.03 - Found 42 texts in file\r\n"
      " 9:05:07.03 - 100% sure\r\n"
      " 9:05:07.03 - Closing log file...\r\n",
      disk.bytes("quillon.log"));
}

TEST_F(LogTest, EntriesWithoutAnOpenLogOrFormatAreDropped) {
  write_log_entry("before %d", 1);
  close_log_file();
  open_log_file("quillon.log");
  write_log_entry(nullptr);
  // Comparing the whole log shows that neither the entry written before the open nor the null
  // format left a trace.
  EXPECT_EQ(" 9:05:07.03 - Opened Log File quillon.log on 22/12/2026\r\n",
            disk.bytes("quillon.log"));
  close_log_file();
  write_log_entry("after");
  EXPECT_EQ(std::string::npos, disk.bytes("quillon.log").find("after"));
}

TEST_F(LogTest, SecondOpenClosesTheFirstLog) {
  open_log_file("first.log");
  open_log_file("second.log");
  // The first log still gets its closing line, so the second open ends it properly instead of just
  // dropping it.
  EXPECT_EQ(
      " 9:05:07.03 - Opened Log File first.log on 22/12/2026\r\n"
      " 9:05:07.03 - Closing log file...\r\n",
      disk.bytes("first.log"));
  EXPECT_EQ(" 9:05:07.03 - Opened Log File second.log on 22/12/2026\r\n",
            disk.bytes("second.log"));
}

// A link of the log's name, to a file or to nothing, is replaced: the file it
// led to is neither written nor created.
TEST_F(LogTest, ALinkOfTheLogsNameIsReplacedNotFollowed) {
  // One link leads to an existing file and the other to nothing. Following the first would
  // overwrite victim; following the second would create a file elsewhere.
  disk.put_file("victim", "precious");
  disk.put_link("quillon.log", "victim");
  disk.put_link("rsctool.log", "created-elsewhere");
  for (const char* name : {"quillon.log", "rsctool.log"}) {
    open_log_file(name);
    close_log_file();
    EXPECT_EQ(PATH_FILE, disk.kind(name)) << name;
    EXPECT_NE(std::string::npos, disk.bytes(name).find("Opened Log File"))
        << name;
  }
  EXPECT_EQ("precious", disk.bytes("victim"));
  EXPECT_FALSE(disk.exists("created-elsewhere"));
}

// Repeats the link test with a real symbolic link. No clock is fixed here, so the log is searched
// for a phrase instead of being compared whole.
TEST(LogOnHost, ALinkOfTheLogsNameIsReplacedNotFollowed) {
  TEMP_DIR_TYPE dir;
  write_host_file("victim", "precious");
  std::filesystem::create_symlink("victim", "quillon.log");
  open_log_file("quillon.log");
  close_log_file();
  EXPECT_EQ("precious", read_host_file("victim"));
  EXPECT_FALSE(std::filesystem::is_symlink("quillon.log"));
  EXPECT_NE(std::string::npos,
            read_host_file("quillon.log").find("Closing log file..."));
}

TEST_F(LogTest, LogThatCannotBeCreatedLeavesLoggingOff) {
  open_log_file("no-such-dir\\quillon.log");
  // A failed open leaves the flag at 0, which turns the later write and close into calls without
  // effect.
  EXPECT_EQ(0, log_file_open);
  write_log_entry("lost");
  close_log_file();
  EXPECT_EQ(0, log_file_open);
}

TEST_F(LogTest, FailedOpenLogsTheAttemptAndTheFailure) {
  open_log_file("quillon.log");
  // FALSE makes the failure non-fatal: the caller gets null. With TRUE the same failure ends the
  // program.
  EXPECT_EQ(nullptr, openfile("missing.txt", "rb", FALSE));
  std::string log = disk.bytes("quillon.log");
  std::string expected_tail =
      " 9:05:07.03 - Attempting to open file 'missing.txt' in mode 'rb'\r\n"
      " 9:05:07.03 -      Failed to open file missing.txt, Mem = " +
      std::to_string(get_coreleft());
  // The expected text holds the free memory as read after the failure, so it matches only if that
  // figure has not changed since the line was logged. The end of the line is checked separately.
  EXPECT_NE(std::string::npos, log.find(expected_tail)) << log;
  EXPECT_NE(std::string::npos, log.find(" (0)\r\n")) << log;
}

TEST_F(LogTest, SuccessfulOpenLogsOnlyTheAttempt) {
  disk.put_file("here.txt", "x");
  open_log_file("quillon.log");
  PSTREAM_TYPE* stream = openfile("here.txt", "rt", FALSE);
  ASSERT_NE(nullptr, stream);
  pstream_close(stream);
  std::string log = disk.bytes("quillon.log");
  EXPECT_NE(std::string::npos,
            log.find("Attempting to open file 'here.txt' in mode 'rt'"));
  EXPECT_EQ(std::string::npos, log.find("Failed"));
}

// The report goes to standard output; the child hands what it printed to
// standard error at exit, where the death test can read it.
std::string report_sink;
// Runs at exit, when locals of the test body are gone, so the text is kept at namespace scope.
void show_report() {
  std::fputs(report_sink.c_str(), stderr);
}
// Must be called first inside the EXPECT_EXIT block: it then acts in the child alone, and the exit
// function is in place before the report ends the process.
void capture_report() {
  set_console_capture(&report_sink);
  psys_at_exit(show_report);
}

TEST(FileBug, ReportHasTheHeaderAndCutsDetailsAt101Characters) {
  std::string long_name(150, 'x');
  // 150 characters go in; x{101} followed directly by a newline matches only if exactly 101 come
  // out.
  EXPECT_EXIT(
      {
        capture_report();
        file_bug("Bad filename or file does not exist", "%s",
                 long_name.c_str());
      },
      ::testing::ExitedWithCode(0),
      "^FILEUTIL v0\\.30 - March 1998, Keyle\n"
      "An error has occured\\.  You should record .*"
      "BUG: Bad filename or file does not exist\n    x{101}\n\n\n$");
}

TEST(FileBug, PercentInDetailsIsPrintedUnchanged) {
  EXPECT_EXIT(
      {
        capture_report();
        file_bug("m", "Filename = '%s'", "100%d.txt");
      },
      ::testing::ExitedWithCode(0), "Filename = '100%d\\.txt'\n\n\n$");
}

TEST(FileBug, FatalOpenEndsTheProgramWithTheNameAndMode) {
  EXPECT_EXIT(
      {
        capture_report();
        openfile("absent-file.txt", "rb", TRUE);
      },
      ::testing::ExitedWithCode(0),
      "BUG: Bad filename or file does not exist\n"
      "    Filename = 'absent-file\\.txt'\n   Mode = 'rb'\n\n\n$");
}

// Sets no clock, so the log's times are real here and a test can only compare the log with an
// earlier copy of itself.
class FileHelperTest : public ::testing::Test {
 protected:
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
};

TEST_F(FileHelperTest, ExistenceAndSizeAreNotLogged) {
  disk.put_file("five.bin", "12345");
  open_log_file("quillon.log");
  std::string log_before = disk.bytes("quillon.log");
  EXPECT_EQ(TRUE, fileexists("five.bin"));
  EXPECT_EQ(FALSE, fileexists("none.bin"));
  EXPECT_EQ(5, get_filesize("FIVE.BIN"));
  // A missing file gives -1, which keeps it apart from an empty file of size 0.
  EXPECT_EQ(-1, get_filesize("none.bin"));
  EXPECT_EQ(log_before, disk.bytes("quillon.log"));
  close_log_file();
  // Checked after the log is closed, since the open log would count as a handle.
  EXPECT_EQ(0, disk.open_handles());
}

TEST_F(FileHelperTest, ReadFileReturnsEveryByteAndANul) {
  // 65000 is the largest size the readers accept; 65001 ends the program in a test below.
  for (size_t size : {0u, 1000u, 2000u, 2500u, 65000u}) {
    std::string data(size, 'q');
    // A carriage return as the last byte shows that nothing is translated or trimmed. The guard
    // keeps size - 1 from wrapping for an empty file.
    if (size > 0) data[size - 1] = '\r';
    disk.put_file("f.bin", data);
    char* block = read_file("f.bin");
    ASSERT_NE(nullptr, block) << size;
    EXPECT_EQ(data, std::string(block, size)) << size;
    EXPECT_EQ('\0', block[size]) << size;
    delete[] block;
  }
  EXPECT_EQ(nullptr, read_file("none.bin"));
  EXPECT_EQ(0, disk.open_handles());
}

TEST_F(FileHelperTest, ReadTextfileUsesTextMode) {
  // Text mode turns CR LF into a newline and ends the text at byte 0x1A, so the c is never seen.
  // The literal is split because \x1Ac would be read as one hexadecimal escape.
  disk.put_file("t.txt",
                "a\r\nb\x1A"
                "c");
  char* block = read_textfile("t.txt");
  ASSERT_NE(nullptr, block);
  EXPECT_STREQ("a\nb", block);
  delete[] block;
}

TEST_F(FileHelperTest, OversizedFileEndsTheProgram) {
  disk.put_file("big.bin", std::string(65001, 'b'));
  EXPECT_EXIT(
      {
        capture_report();
        read_file("big.bin");
      },
      ::testing::ExitedWithCode(0),
      "BUG: ERROR: \\*read_file\\(\\) can only read files less than 65000b in "
      "size!\n    Filename = 'big\\.bin' \\(65001\\)\n\n\n$");
  // The text reader has the same limit and also reports the size it found.
  EXPECT_EXIT(
      {
        capture_report();
        read_textfile("big.bin");
      },
      ::testing::ExitedWithCode(0), "\\(65001\\)\n\n\n$");
}

TEST_F(FileHelperTest, WriteTextfileWritesCrLfLines) {
  EXPECT_EQ(TRUE, write_textfile("out.txt", "one\ntwo"));
  EXPECT_EQ("one\r\ntwo", disk.bytes("out.txt"));
  // out.txt still holds the first text, so an empty result proves that a null text empties the
  // file and does not leave it alone.
  EXPECT_EQ(TRUE, write_textfile("out.txt", nullptr));
  EXPECT_TRUE(disk.exists("out.txt"));
  EXPECT_EQ("", disk.bytes("out.txt"));
  EXPECT_EQ(TRUE, write_textfile("empty.txt", ""));
  EXPECT_EQ("", disk.bytes("empty.txt"));
  EXPECT_EQ(FALSE, write_textfile("no-dir\\x.txt", "x"));
}

TEST_F(FileHelperTest, WriteTextfileReportsAFullDisk) {
  // No log is open here, so the very first write is the file's own. Unlike the palette and shade
  // table saves, this one returns FALSE when the write fails.
  disk.fail_nth(FAKE_DISK_TYPE::WRITE, 1, 28 /* ENOSPC */);
  EXPECT_EQ(FALSE, write_textfile("out.txt", "text that never lands"));
  EXPECT_EQ(0, disk.open_handles());
}

}  // namespace

namespace {

TEST(FileSize, AFileBeyond31BitsIsTooBigInsteadOfWrapping) {
  TEMP_DIR_TYPE dir;
  write_host_file("big.txt", "");
  // 4 GiB and 10 bytes: its low 32 bits alone would read as 10.
  std::filesystem::resize_file("big.txt", (uintmax_t{1} << 32) + 10);
  // INT32_MAX is the ceiling that stands for any larger size. Both forms are checked, by name and
  // on an open stream.
  EXPECT_EQ(INT32_MAX, get_filesize("big.txt"));
  PSTREAM_TYPE* stream = pstream_open("big.txt", "rb");
  ASSERT_NE(nullptr, stream);
  EXPECT_EQ(INT32_MAX, get_filesize(stream));
  pstream_close(stream);
}

}  // namespace
