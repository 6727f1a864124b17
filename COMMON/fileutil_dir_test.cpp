/*
 * Checks the directory helpers, the subdirectory search and the line and word readers against real
 * and in-memory files. The directory tests mostly work in a temporary host directory and share one
 * piece of process state, the current directory: a successful isdirectory or search_dirfile moves
 * it, so the steps inside a test depend on their order. The reader tests put an in-memory disk and
 * a fixed clock in place before opening the log, which lets them compare log lines byte for byte.
 * The last test repeats the depth-first search on the in-memory disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "COMMON/fileutil.h"
#include "platform/pdir.h"
#include "platform/psystem.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

// A relative target is resolved from the directory that holds the link, so ".." for "A/up" means
// the parent of A. The assertion returns from this helper only; the calling test records the
// failure and runs on.
void make_link(const std::string& target, const std::string& link) {
  std::error_code error;
  // A link to a directory or a file alike; the target need not exist.
  fs::create_symlink(target, link, error);
  ASSERT_FALSE(error) << link << ": " << error.message();
}

// The current directory relative to the temporary root ("" for the root).
std::string where(const TEMP_DIR_TYPE& temp) {
  // The root is resolved through any links first, since a temporary path that goes through a link
  // would otherwise not match the current directory's text.
  std::string root = fs::canonical(temp.path()).string();
  std::string here = pdir_current_dir();
  if (here == root) return "";
  // The added "/" keeps a sibling such as "/tmp/ab" from passing as inside "/tmp/a". Position 0
  // limits rfind to a prefix test.
  if (here.rfind(root + "/", 0) != 0) return "outside: " + here;
  return here.substr(root.size() + 1);
}

// ---- Directory and drive tests ------------------------------------------

TEST(IsDirectory, EntersTheDirectoryAndStaysThere) {
  TEMP_DIR_TYPE temp;
  ASSERT_TRUE(make_host_dir("Sub/Inner"));
  ASSERT_TRUE(make_host_dir("abcdefghijkl"));

  EXPECT_EQ(TRUE, isdirectory("sub"));
  EXPECT_EQ("Sub", where(temp));
  EXPECT_EQ(FALSE, isdirectory("sub"));  // relative to Sub now
  EXPECT_EQ("Sub", where(temp));
  // The name has 8 characters with its blanks, so nothing is lost to the limit of 12 and the trim
  // leaves "inner".
  EXPECT_EQ(TRUE, isdirectory("inner \t "));
  EXPECT_EQ("Sub/Inner", where(temp));
  EXPECT_EQ(TRUE, isdirectory("..\\.."));
  EXPECT_EQ("", where(temp));

  // Only the first twelve characters count.
  EXPECT_EQ(TRUE, isdirectory("abcdefghijklmnop"));
  EXPECT_EQ("abcdefghijkl", where(temp));
  EXPECT_EQ(TRUE, isdirectory(".."));
  // Cutting at twelve characters does not turn the match into a prefix match: eleven letters of a
  // twelve-letter name find nothing.
  EXPECT_EQ(FALSE, isdirectory("abcdefghijk"));

  for (const char* name : {"", "   ", "missing", "sub\\nothing"}) {
    EXPECT_EQ(FALSE, isdirectory(name)) << '"' << name << '"';
    EXPECT_EQ("", where(temp)) << '"' << name << '"';
  }
  EXPECT_EQ(FALSE, isdirectory(nullptr));
}

TEST(IsWildcard, FindsStarOrQuestionMark) {
  struct {
    const char* name;
    boolean wild;
  } cases[] = {
      {"", FALSE},         {"name.txt", FALSE}, {"*.*", TRUE},
      {"a?c", TRUE},       {"dir\\*", TRUE},    {"[ab]", FALSE},
      {"trailing?", TRUE}, {nullptr, FALSE},
  };
  for (const auto& c : cases) {
    // Streaming a null char pointer is undefined, so the null row needs a text of its own.
    EXPECT_EQ(c.wild, iswildcard(c.name)) << (c.name ? c.name : "(null)");
  }
}

// Injected listing failures outlive a single call. Clearing them in TearDown also covers a test
// that stops early at a failed assertion, so they cannot reach the next test.
class CheckDiskTest : public ::testing::Test {
 protected:
  void TearDown() override { set_pdir_fail_next(PDIR_FOUND, 0); }
};

TEST_F(CheckDiskTest, OnlyTheHostDriveCanBeRead) {
  EXPECT_EQ(1, check_disk(PDIR_HOST_DRIVE));
  EXPECT_EQ(PDIR_HOST_DRIVE, pdir_get_drive());
  // -1, 26 and 32767 fail the range test before a drive is touched. The others are letters without
  // a drive: they get as far as the listing, and the previous drive has to be put back.
  for (int16_t drive :
       std::initializer_list<int16_t>{-1, 0, 1, 3, 25, 26, 32767}) {
    EXPECT_EQ(0, check_disk(drive)) << drive;
    EXPECT_EQ(PDIR_HOST_DRIVE, pdir_get_drive()) << drive;
  }
}

// Each row arms a failure for a number of listings and states how many of them the check uses up.
// With a passing failure armed twice, attempts 1 and 2 repeat and attempt 3 reads the drive,
// giving 1. Armed ten times, all three attempts fail, giving 0 with 7 failures left over. The
// other codes settle the result at the first listing.
TEST_F(CheckDiskTest, HostFailures) {
  struct {
    const char* label;
    int16_t failure;
    int16_t times;
    int16_t result;
    int16_t consumed;  // injected failures the check ran into
  } cases[] = {
      {"passing failure, twice", PDIR_TRY_AGAIN, 2, 1, 2},
      {"passing failure, always", PDIR_TRY_AGAIN, 10, 0, DISK_CHECK_TRIES},
      {"unreadable", PDIR_DENIED, 10, 0, 1},
      {"missing directory", PDIR_NO_PATH, 10, 0, 1},
      {"missing drive", PDIR_NO_DRIVE, 10, 0, 1},
      {"nothing listed", PDIR_NO_MORE, 10, 1, 1},
  };
  for (const auto& c : cases) {
    set_pdir_fail_next(c.failure, c.times);
    EXPECT_EQ(c.result, check_disk(PDIR_HOST_DRIVE)) << c.label;
    EXPECT_EQ(PDIR_HOST_DRIVE, pdir_get_drive()) << c.label;
    // The injected failures left over tell how many listings were made.
    int16_t left = 0;
    PFIND_TYPE find;
    // The bound on left matters for a code that a genuine listing can also return, such as
    // PDIR_NO_MORE; without it the count could run past the armed number.
    while (left < c.times &&
           pdir_find_first("*.*", PDIR_DIRECTORY, &find) == c.failure) {
      ++left;
    }
    set_pdir_fail_next(PDIR_FOUND, 0);
    EXPECT_EQ(c.times - c.consumed, left) << c.label;
  }
}

TEST_F(CheckDiskTest, RemovedCurrentDirectoryCannotBeRead) {
  TEMP_DIR_TYPE temp;
  ASSERT_TRUE(make_host_dir("gone"));
  ASSERT_EQ(TRUE, isdirectory("gone"));
  // The directory is removed while it is still current, so the drive exists but its current
  // directory cannot be listed. That gives 0 and leaves the drive as it was.
  ASSERT_TRUE(fs::remove(fs::canonical(temp.path()) / "gone"));
  EXPECT_EQ(0, check_disk(PDIR_HOST_DRIVE));
  EXPECT_EQ(PDIR_HOST_DRIVE, pdir_get_drive());
}

// ---- Directory search ----------------------------------------------------

TEST(SearchFile, OnlyPlainFilesMatch) {
  TEMP_DIR_TYPE temp;
  write_host_file("Readme.TXT", "x");
  write_host_file(".secret", "x");
  write_host_file("Docs/inside.txt", "x");
  make_link("Readme.TXT", "alias.txt");
  make_link("Docs", "docs.lnk");

  struct {
    const char* name;
    boolean file;
    boolean dir;
  } cases[] = {
      {"readme.txt", TRUE, FALSE},
      {"*.txt", TRUE, FALSE},
      {"READ??.*", TRUE, FALSE},
      {"alias.txt", TRUE, FALSE},  // a link to a file is that file
      {".secret", FALSE, FALSE},   // hidden
      {"docs", FALSE, TRUE},
      {"docs.lnk", FALSE, TRUE},  // a link to a directory is one
      {"docs\\*.*", TRUE, TRUE},  // "." and ".." of a subdirectory count
      {"docs\\*.txt", TRUE, FALSE},
      {"missing.txt", FALSE, FALSE},
      {"nodir\\*.*", FALSE, FALSE},
  };
  // Both searches run on every name because the answers are independent: "docs\\*.*" matches
  // inside.txt as a file and "." as a directory.
  for (const auto& c : cases) {
    EXPECT_EQ(c.file, search_file(c.name)) << c.name;
    EXPECT_EQ(c.dir, search_dir(c.name)) << c.name;
  }
}

TEST(SearchDir, DirectoryWithOtherBitsDoesNotCount) {
  TEMP_DIR_TYPE temp;
  // The leading dot adds the hidden bit to the directory bit, and the attributes must equal the
  // directory bit exactly.
  ASSERT_TRUE(make_host_dir(".hidden"));
  EXPECT_EQ(FALSE, search_dir(".hidden"));
  EXPECT_EQ(FALSE, search_dir(".h*"));
}

class SearchDirfileTest : public ::testing::Test {
 protected:
  TEMP_DIR_TYPE temp;
  // Starting above zero shows that the search adds to the caller's count instead of resetting it.
  int16_t counter = 10;
};

TEST_F(SearchDirfileTest, EmptyDirectoryBeforeTheOneWithTheFile) {
  ASSERT_TRUE(make_host_dir("A"));
  write_host_file("B/target.dat", "x");
  EXPECT_EQ(TRUE, search_dirfile("TARGET.DAT", counter));
  EXPECT_EQ("B", where(temp));
  // 10 plus A and B. This holds only if the listing gives A before B.
  EXPECT_EQ(12, counter);
}

TEST_F(SearchDirfileTest, DepthFirstAndEachDirectoryBeforeItsOwn) {
  write_host_file("A/deep/er/target.dat", "x");
  write_host_file("B/target.dat", "x");
  EXPECT_EQ(TRUE, search_dirfile("target.dat", counter));
  EXPECT_EQ("A/deep/er", where(temp));
  EXPECT_EQ(13, counter);

  // A successful search leaves the file's directory current, so the relative path written next
  // would otherwise land below A/deep/er.
  ASSERT_EQ(0, pdir_chdir_host(temp.path().c_str()));
  write_host_file("A/target.dat", "x");
  counter = 0;
  EXPECT_EQ(TRUE, search_dirfile("*.dat", counter));
  EXPECT_EQ("A", where(temp));
  EXPECT_EQ(1, counter);
}

TEST_F(SearchDirfileTest, NothingFoundRestoresTheStart) {
  write_host_file("target.dat", "only in the start");
  ASSERT_TRUE(make_host_dir("A/A1"));
  ASSERT_TRUE(make_host_dir("B/B1/B2"));
  write_host_file("B/other.dat", "x");
  // The search for a file asks for no directory attribute, so this directory is entered and
  // counted but is no match.
  write_host_file("C/target.dat/inside", "a directory named like the file");
  EXPECT_EQ(FALSE, search_dirfile("target.dat", counter));
  EXPECT_EQ("", where(temp));
  // Every subdirectory entered: A, A1, B, B1, B2, C and C's target.dat.
  EXPECT_EQ(17, counter);

  // Starting from B tells a return to the starting directory from a return to the temporary root.
  // Only B1 and B2 are counted.
  ASSERT_EQ(TRUE, isdirectory("b"));
  counter = 0;
  EXPECT_EQ(FALSE, search_dirfile("absent", counter));
  EXPECT_EQ("B", where(temp));
  EXPECT_EQ(2, counter);
}

TEST_F(SearchDirfileTest, LinksAndHiddenDirectoriesAreNotEntered) {
  ASSERT_TRUE(make_host_dir("A"));
  make_link("..", "A/up");
  make_link(".", "A/self");
  make_link("../A", "A/again");
  write_host_file("elsewhere/target.dat", "reachable only through a link");
  // The leading dot hides the directory from the search, which leaves the link "jump" as the only
  // way to the file.
  ASSERT_EQ(0, rename("elsewhere", ".elsewhere"));
  make_link(".elsewhere", "jump");
  make_link(temp.path() + "/A", "B");
  EXPECT_EQ(FALSE, search_dirfile("target.dat", counter));
  EXPECT_EQ("", where(temp));
  EXPECT_EQ(11, counter);  // A alone
}

TEST_F(SearchDirfileTest, LinkedFileCountsOnceTheDirectoryIsEntered) {
  write_host_file(".store/target.dat", "x");
  ASSERT_TRUE(make_host_dir("A"));
  // The ban on links concerns entering directories. A link to a file still matches once its
  // directory has been entered by the ordinary way.
  make_link("../.store/target.dat", "A/target.dat");
  EXPECT_EQ(TRUE, search_dirfile("target.dat", counter));
  EXPECT_EQ("A", where(temp));
}

// ---- Line and word readers -----------------------------------------------

const PCLOCK_TYPE noon{{1, 3, 1998}, {12, 0, 0, 0}};

// Members are destroyed in reverse order and after TearDown, so the log closes while the in-memory
// disk is still in use, and swap ends before the disk it points to.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is set before the log opens, so every log line starts with "12:00:00.00 - ".
    set_psys_clock(&noon);
    open_log_file("read.log");
  }
  void TearDown() override {
    close_log_file();
    set_psys_clock(nullptr);
  }
  // The log's lines after its opening line, time stamps and all.
  std::string logged() {
    // Each entry is flushed as it is written, so the log can be read while it is open. These are
    // the raw bytes, in which text mode has ended the lines with "\r\n".
    std::string log = disk.bytes("read.log");
    return log.substr(log.find("\r\n") + 2);
  }
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap{&disk};
};

using READER_TYPE = int16_t (*)(PSTREAM_TYPE*, char*, const uint16_t);

struct READ_STEP_TYPE {
  int16_t result;
  const char* text;
};

// Each row lists successive reads from one stream. With a maximum of 3, "abcdef\n" gives "abc" and
// result 3, and the "d" that ended the read is lost; the next read gives "ef". In "abc\nxy" the
// newline is the lost character, so "xy" follows directly. With a maximum of 0, both "x" and the
// newline are lost, each with its own log line.
TEST_F(ReaderTest, ResultsTextsAndLostCharacters) {
  const std::string too_long_eol =
      "12:00:00.00 - Max string length exceeded, 3 - read_eol()\r\n";
  const std::string too_long_word =
      "12:00:00.00 - Max string length exceeded, 3 - read_word()\r\n";
  struct {
    const char* label;
    READER_TYPE reader;
    uint16_t max_length;
    std::string file;
    std::vector<READ_STEP_TYPE> steps;
    std::string log;
  } cases[] = {
      {"two lines", read_eol, 80, "abc\ndef", {{0, "abc"}, {1, "def"}}, ""},
      {"at the end", read_eol, 80, "", {{1, ""}, {1, ""}}, ""},
      {"text mode",
       read_eol,
       80,
       "ab\r\nc\rd\r\n\x1A"
       "after",
       {{0, "ab"}, {0, "cd"}, {1, ""}},
       ""},
      {"empty lines", read_eol, 80, "\n\nx", {{0, ""}, {0, ""}, {1, "x"}}, ""},
      {"blanks kept", read_eol, 80, " a\tb \n", {{0, " a\tb "}, {1, ""}}, ""},
      {"longer than max",
       read_eol,
       3,
       "abcdef\n",
       {{3, "abc"}, {0, "ef"}, {1, ""}},
       too_long_eol},
      {"exactly max, then newline",
       read_eol,
       3,
       "abc\nxy",
       {{3, "abc"}, {1, "xy"}},
       too_long_eol},
      {"exactly max at the end", read_eol, 3, "abc", {{1, "abc"}}, ""},
      {"max 0",
       read_eol,
       0,
       "x\n",
       {{3, ""}, {3, ""}, {1, ""}},
       "12:00:00.00 - Max string length exceeded, 0 - read_eol()\r\n"
       "12:00:00.00 - Max string length exceeded, 0 - read_eol()\r\n"},
      {"words",
       read_word,
       80,
       "one two\nthree",
       {{0, "one"}, {2, "two"}, {1, "three"}},
       ""},
      {"two blanks give an empty word",
       read_word,
       80,
       "a \tb\n",
       {{0, "a"}, {0, ""}, {2, "b"}, {1, ""}},
       ""},
      {"word text mode",
       read_word,
       80,
       "a\r\nb\x1A"
       "c",
       {{2, "a"}, {1, "b"}},
       ""},
      {"word longer than max",
       read_word,
       3,
       "abcd e",
       {{3, "abc"}, {0, ""}, {1, "e"}},
       too_long_word},
      {"word of max, then newline",
       read_word,
       3,
       "abc\nx",
       {{3, "abc"}, {1, "x"}},
       too_long_word},
      {"large max", read_word, 65535, "word", {{1, "word"}}, ""},
  };
  for (const auto& c : cases) {
    disk.put_file("in.txt", c.file);
    PSTREAM_TYPE* stream = pstream_open("in.txt", "rt");
    ASSERT_NE(nullptr, stream) << c.label;
    // The log grows from row to row, so its text up to here is cut off later to leave only this
    // row's lines.
    std::string before = logged();
    // The buffer is exactly max + 1 bytes: the address checker sees any
    // write past it.
    std::vector<char> buffer(c.max_length + 1u, '#');
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      EXPECT_EQ(c.steps[i].result,
                c.reader(stream, buffer.data(), c.max_length))
          << c.label << ", read " << i;
      // The buffer is reused between reads and starts without a NUL, so the comparison also proves
      // that the reader ended its text.
      EXPECT_STREQ(c.steps[i].text, buffer.data()) << c.label << ", read " << i;
    }
    pstream_close(stream);
    EXPECT_EQ(c.log, logged().substr(before.size())) << c.label;
  }
}

// Without a buffer nothing is counted, so the small maximums neither end a read nor log. The calls
// skip the first line, skip "second", store "line", skip "here" up to its newline (2), and then
// meet the end twice.
TEST_F(ReaderTest, NullBufferSkipsWithoutLogging) {
  disk.put_file("in.txt", "a long first line\nsecond line here\nlast");
  PSTREAM_TYPE* stream = pstream_open("in.txt", "rt");
  ASSERT_NE(nullptr, stream);
  std::string before = logged();
  EXPECT_EQ(0, read_eol(stream, nullptr, 3));
  EXPECT_EQ(0, read_word(stream, nullptr, 1));
  char buffer[6] = "#####";
  EXPECT_EQ(0, read_word(stream, buffer, 5));
  EXPECT_STREQ("line", buffer);
  EXPECT_EQ(2, read_word(stream, nullptr, 1));
  EXPECT_EQ(1, read_eol(stream, nullptr, 3));
  EXPECT_EQ(1, read_eol(stream, nullptr, 3));
  pstream_close(stream);
  EXPECT_EQ(before, logged());
}

TEST_F(ReaderTest, NullStreamReadsAsTheEnd) {
  char buffer[8] = "#######";
  // Even without a stream the buffer gets its NUL, so the old "#" text does not survive.
  EXPECT_EQ(1, read_eol(nullptr, buffer, 7));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(1, read_word(nullptr, nullptr, 7));
}

}  // namespace

namespace {

TEST(SearchDirfileOnFakeDisk, WalksTheInMemoryDiskDepthFirst) {
  FAKE_DISK_TYPE disk;
  disk.put_file("A/deep/er/target.dat", "x");
  disk.put_file("B/target.dat", "x");
  disk.put_dir("C");
  OPS_SWAP_TYPE swap(&disk);
  int16_t counter = 0;
  EXPECT_EQ(TRUE, search_dirfile("TARGET.DAT", counter));
  EXPECT_EQ("/A/deep/er", pdir_current_dir());
  EXPECT_EQ(3, counter);

  // The first search ended in /A/deep/er; the second must start at the root again to see all five
  // directories.
  ASSERT_EQ(0, pdir_chdir("\\"));
  counter = 0;
  EXPECT_EQ(FALSE, search_dirfile("absent", counter));
  EXPECT_EQ("/", pdir_current_dir()) << "the start is current again";
  EXPECT_EQ(5, counter) << "A, deep, er, B and C";
}

}  // namespace
