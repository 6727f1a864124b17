/*
 * Checks the DOS directory services by listing small trees built for the purpose and comparing
 * names, attributes, order, ids and result codes with exact expectations. Pattern matching is
 * tested alone from a table; listings go through the list helper, which drives find first and find
 * next to the end and keeps what a comparison needs. The failing cases call pdir_find_first
 * directly, because the helper drops the result code. The current directory is shared by the whole
 * process, so tests that move it work from a saved absolute path or paths relative to where they
 * stand. The last test repeats the main cases on an in-memory disk.
 */
#include "platform/pdir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

// The part of a find record that can be written down in advance; size and id are checked on their
// own. attrib is an int because a uint8_t would be streamed as a character. The defaulted
// comparison lets whole vectors be compared at once.
struct LISTED_TYPE {
  std::string name;
  int attrib;
  bool through_link;
  bool operator==(const LISTED_TYPE&) const = default;
};

// GoogleTest prints entries through this when a comparison fails, for example {dirlink, 0x10,
// link}. The stream is set back to decimal because the hex setting would otherwise stay on for
// later numbers.
std::ostream& operator<<(std::ostream& out, const LISTED_TYPE& entry) {
  return out << '{' << entry.name << ", 0x" << std::hex << entry.attrib
             << std::dec << (entry.through_link ? ", link}" : "}");
}

// Every entry that a listing gives, in its order; empty when find first fails.
std::vector<LISTED_TYPE> list(const char* pattern, uint8_t attrib) {
  std::vector<LISTED_TYPE> listed;
  PFIND_TYPE find;
  // Any result but PDIR_FOUND ends the loop, so an error and a listing without matches both come
  // back as an empty vector. A test that must tell them apart asks pdir_find_first itself.
  for (int16_t result = pdir_find_first(pattern, attrib, &find);
       result == PDIR_FOUND; result = pdir_find_next(&find)) {
    listed.push_back({find.name, find.attrib, find.through_link});
  }
  return listed;
}

}  // namespace

TEST(PdirMatch, DosWildcardRules) {
  struct {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.*", "readme.txt", true},
      {"*.*", "makefile", true},  // no extension still matches "*.*"
      {"*.*", ".", true},
      {"*.*", "..", true},
      {"*.*", ".profile", true},
      {"*", "makefile", true},
      {"*", "readme.txt", false},  // no dot asks for an empty extension
      {"*.", "makefile", true},
      {"*.", "a.b", false},
      {"*.TXT", "readme.txt", true},  // case does not matter
      {"readme.txt", "README.TXT", true},
      {"readme.txt", "readme.txt2", false},
      {"readme.txt", "readme.tx", false},
      {"READ?E.*", "readme.c", true},
      {"?.txt", "ab.txt", false},
      {"??.txt", "a.txt", false},    // "?" is exactly one character
      {"a*z.txt", "abc.txt", true},  // "*" ends its part: "z" is ignored
      {"*.t*", "x.tar", true},
      {"*.t*", "x.", false},
      {"*.gz", "a.tar.gz", true},  // split at the last dot
      {"a.tar.*", "a.tar.gz", true},
      {"a.*", "a.tar.gz", false},
      {"*.profile", ".profile", false},  // a leading dot is no extension
      {".*", ".profile", true},
      {"..", "..", true},
      {".", "..", false},
      {"", "a", false},
      {"[ab].c", "a.c", false},  // brackets are plain characters
      {"[ab].c", "[AB].C", true},
  };
  for (const auto& c : cases) {
    // All rows share this one expectation, so the message must name the pattern and the name to
    // show which row failed.
    EXPECT_EQ(c.matches, pdir_match(c.pattern, c.name))
        << '"' << c.pattern << "\" vs \"" << c.name << '"';
  }
}

TEST(PdirFind, FilterAndOrder) {
  TEMP_DIR_TYPE temp;
  write_host_file("b.txt", "bb");
  write_host_file("A.TXT", "a");
  write_host_file("c", "");
  write_host_file(".hidden", "");
  ASSERT_TRUE(make_host_dir("Sub"));
  ASSERT_TRUE(make_host_dir(".git"));

  // Without the directory bit Sub and the dot entries are left out, and without the hidden bit
  // .hidden and .git are too.
  std::vector<LISTED_TYPE> plain = {
      {"A.TXT", 0x20, false}, {"b.txt", 0x20, false}, {"c", 0x20, false}};
  EXPECT_EQ(plain, list("*.*", 0));

  // Sub comes last because case is ignored in sorting; by plain byte order its capital S would put
  // it before b.txt.
  std::vector<LISTED_TYPE> with_dirs = {
      {".", 0x10, false},     {"..", 0x10, false}, {"A.TXT", 0x20, false},
      {"b.txt", 0x20, false}, {"c", 0x20, false},  {"Sub", 0x10, false}};
  EXPECT_EQ(with_dirs, list("*.*", PDIR_DIRECTORY));

  // The bits add up: .git is a directory and hidden, 0x10 + 0x02 = 0x12, and .hidden is a file and
  // hidden, 0x20 + 0x02 = 0x22. The entries "." and ".." stay at 0x10, since their leading dot
  // does not count as hidden.
  std::vector<LISTED_TYPE> everything = {
      {".", 0x10, false},       {"..", 0x10, false},    {".git", 0x12, false},
      {".hidden", 0x22, false}, {"A.TXT", 0x20, false}, {"b.txt", 0x20, false},
      {"c", 0x20, false},       {"Sub", 0x10, false}};
  EXPECT_EQ(everything,
            list("*.*", PDIR_DIRECTORY | PDIR_HIDDEN | PDIR_SYSTEM));

  std::vector<LISTED_TYPE> texts = {{"A.TXT", 0x20, false},
                                    {"b.txt", 0x20, false}};
  // Directories are asked for, yet "." and ".." are missing: their extension is empty and the
  // pattern wants txt.
  EXPECT_EQ(texts, list("*.txt", PDIR_DIRECTORY));

  PFIND_TYPE find;
  ASSERT_EQ(PDIR_FOUND, pdir_find_first("B.TXT", 0, &find));
  // The record carries the host's spelling, not the one in the pattern.
  EXPECT_EQ("b.txt", find.name);
  EXPECT_EQ(2, find.size);
  EXPECT_EQ(PDIR_NO_MORE, pdir_find_next(&find));
  // Asking again after the end is allowed and gives the same answer.
  EXPECT_EQ(PDIR_NO_MORE, pdir_find_next(&find));
  // With all attribute bits set the filter holds nothing back, so the empty result comes from the
  // name alone.
  EXPECT_EQ(PDIR_NO_MORE, pdir_find_first("missing.txt", 0xFF, &find));
}

TEST(PdirFind, HostKindsAndLinks) {
  TEMP_DIR_TYPE temp;
  write_host_file("locked.dat", "x");
  // Mode 0444 clears the owner write bit, which adds 0x01 to the 0x20 of a regular file and gives
  // 0x21.
  ASSERT_EQ(0, chmod("locked.dat", 0444));
  write_host_file("plain.dat", "x");
  ASSERT_EQ(0, mkfifo("pipe", 0644));
  ASSERT_TRUE(make_host_dir("real"));
  ASSERT_EQ(0, symlink("real", "dirlink"));
  ASSERT_EQ(0, symlink("plain.dat", "filelink"));
  ASSERT_EQ(0, symlink("nowhere", "dangling"));
  // A link's target is read from the directory that holds the link, so real/loop leads back to
  // real itself.
  ASSERT_EQ(0, symlink(".", "real/loop"));

  std::vector<LISTED_TYPE> expected = {
      {".", 0x10, false},       {"..", 0x10, false},
      {"dangling", 0x04, true}, {"dirlink", 0x10, true},
      {"filelink", 0x20, true}, {"locked.dat", 0x21, false},
      {"pipe", 0x04, false},    {"plain.dat", 0x20, false},
      {"real", 0x10, false}};
  EXPECT_EQ(expected, list("*.*", PDIR_DIRECTORY | PDIR_SYSTEM));

  // Plain files only: no system entry, however it is named.
  std::vector<LISTED_TYPE> files = {{"filelink", 0x20, true},
                                    {"locked.dat", 0x21, false},
                                    {"plain.dat", 0x20, false}};
  // dirlink is dropped because it takes the directory attribute of its target, while filelink
  // stays because its target is a regular file.
  EXPECT_EQ(files, list("*.*", 0));

  // A link and its target carry one id, so a loop can be seen.
  PFIND_TYPE real;
  PFIND_TYPE link;
  PFIND_TYPE loop;
  ASSERT_EQ(PDIR_FOUND, pdir_find_first("real", PDIR_DIRECTORY, &real));
  ASSERT_EQ(PDIR_FOUND, pdir_find_first("dirlink", PDIR_DIRECTORY, &link));
  ASSERT_EQ(PDIR_FOUND, pdir_find_first("real\\loop", PDIR_DIRECTORY, &loop));
  EXPECT_EQ(real.id, link.id);
  EXPECT_EQ(real.id, loop.id);
  EXPECT_TRUE(loop.through_link);
  PFIND_TYPE dot;
  // Asking for "." by name inside a directory gives the id of that directory, here the same as
  // that of the entry real seen from its parent.
  ASSERT_EQ(PDIR_FOUND, pdir_find_first("real\\.", PDIR_DIRECTORY, &dot));
  EXPECT_EQ(real.id, dot.id);
}

TEST(PdirFind, PathsAndDrives) {
  TEMP_DIR_TYPE temp;
  write_host_file("Data/Level/File.Txt", "x");

  std::vector<LISTED_TYPE> inside = {{"File.Txt", 0x20, false}};
  EXPECT_EQ(inside, list("data\\LEVEL\\*.txt", 0));
  // There is no separator after "C:", so the path stays relative to the current directory. Its
  // directory components are matched without regard to case, like the file name.
  EXPECT_EQ(inside, list("C:data/level/file.txt", 0));
  EXPECT_EQ(inside, list((temp.path() + "/Data/Level/*.*").c_str(), 0));

  PFIND_TYPE find;
  EXPECT_EQ(PDIR_NO_PATH, pdir_find_first("nodir\\*.*", 0, &find));
  // The path exists but a file stands where a directory is needed, which counts as a missing path.
  EXPECT_EQ(PDIR_NO_PATH, pdir_find_first("data\\level\\file.txt\\*.*",
                                          PDIR_DIRECTORY, &find));
  EXPECT_EQ(PDIR_NO_DRIVE, pdir_find_first("A:\\*.*", PDIR_DIRECTORY, &find));
  EXPECT_EQ(PDIR_NO_DRIVE, pdir_find_first("d:*.*", PDIR_DIRECTORY, &find));
  // Nothing follows the last separator, so the pattern is empty and matches no name even though
  // the directory exists. A null pattern gives the same result.
  EXPECT_EQ(PDIR_NO_MORE, pdir_find_first("data\\", PDIR_DIRECTORY, &find));
  EXPECT_EQ(PDIR_NO_MORE, pdir_find_first(nullptr, PDIR_DIRECTORY, &find));

  // The root has no "." and "..", whichever way it is named.
  for (const char* root : {"\\*.*", "/*.*", "C:\\*.*", "c:/*.*"}) {
    std::vector<LISTED_TYPE> listed = list(root, PDIR_DIRECTORY);
    // An empty listing would let the loop below pass without checking a single name.
    EXPECT_FALSE(listed.empty()) << root;
    for (const auto& entry : listed) {
      EXPECT_NE(".", entry.name) << root;
      EXPECT_NE("..", entry.name) << root;
    }
  }
}

TEST(PdirFind, UnreadableDirectoryIsDenied) {
  // Permission bits do not stop the superuser, so the denial could not be provoked.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  TEMP_DIR_TYPE temp;
  ASSERT_TRUE(make_host_dir("closed"));
  ASSERT_EQ(0, chmod("closed", 0));
  PFIND_TYPE find;
  EXPECT_EQ(PDIR_DENIED, pdir_find_first("closed\\*.*", PDIR_DIRECTORY, &find));
  // The check above is an EXPECT, so this line runs even when it fails and the directory is opened
  // up again.
  chmod("closed", 0755);
}

TEST(PdirFind, RemovedDirectoryIsMissing) {
  TEMP_DIR_TYPE temp;
  // The absolute path is built first, since the current directory can no longer be told once it
  // has been removed.
  std::string gone = pdir_current_dir() + "/gone";
  ASSERT_TRUE(make_host_dir(gone)) << gone;
  ASSERT_EQ(0, pdir_chdir_host(gone.c_str()));
  ASSERT_EQ(0, rmdir(gone.c_str()));
  PFIND_TYPE find;
  EXPECT_EQ(PDIR_NO_PATH, pdir_find_first("*.*", PDIR_DIRECTORY, &find));
  EXPECT_EQ("", pdir_current_dir());
}

TEST(PdirFind, InjectedFailuresRunOut) {
  TEMP_DIR_TYPE temp;
  write_host_file("a.txt", "");
  PFIND_TYPE find;
  set_pdir_fail_next(PDIR_TRY_AGAIN, 2);
  EXPECT_EQ(PDIR_TRY_AGAIN, pdir_find_first("*.*", 0, &find));
  EXPECT_EQ(PDIR_TRY_AGAIN, pdir_find_first("*.*", 0, &find));
  EXPECT_EQ(PDIR_FOUND, pdir_find_first("*.*", 0, &find));
  // Arms one failure and then withdraws it with times 0, so the next call must really list. The
  // setting outlives the call that makes it, and a leftover count would reach later listings.
  set_pdir_fail_next(PDIR_DENIED, 1);
  set_pdir_fail_next(PDIR_DENIED, 0);
  EXPECT_EQ(PDIR_FOUND, pdir_find_first("*.*", 0, &find));
}

TEST(PdirChdir, ChangesAndTellsTheCurrentDirectory) {
  TEMP_DIR_TYPE temp;
  ASSERT_TRUE(make_host_dir("Outer/Inner"));
  std::string start = pdir_current_dir();
  ASSERT_FALSE(start.empty());

  ASSERT_EQ(0, pdir_chdir("outer\\INNER"));
  // The path is told in the host's spelling, although the request differed in case.
  EXPECT_EQ(start + "/Outer/Inner", pdir_current_dir());
  ASSERT_EQ(0, pdir_chdir(".."));
  EXPECT_EQ(start + "/Outer", pdir_current_dir());
  PDIR_ID_TYPE here;
  ASSERT_EQ(0, pdir_current_id(&here));
  PFIND_TYPE find;
  // From Outer this goes up and names the same directory again, so the id found by listing must
  // equal the id of the current directory.
  ASSERT_EQ(PDIR_FOUND, pdir_find_first("..\\outer", PDIR_DIRECTORY, &find));
  EXPECT_EQ(find.id, here);

  EXPECT_EQ(-1, pdir_chdir("missing"));
  EXPECT_EQ(-1, pdir_chdir(""));
  EXPECT_EQ(-1, pdir_chdir("A:\\"));
  EXPECT_EQ(-1, pdir_chdir(nullptr));
  // None of the four failed changes moved the current directory.
  EXPECT_EQ(start + "/Outer", pdir_current_dir());

  ASSERT_EQ(0, pdir_chdir("C:\\"));
  EXPECT_EQ("/", pdir_current_dir());
  ASSERT_EQ(0, pdir_chdir(start.c_str()));
  EXPECT_EQ(start, pdir_current_dir());
}

TEST(PdirChdir, HostNamesAreTakenAsTheyAre) {
  TEMP_DIR_TYPE temp;
  std::string start = pdir_current_dir();
  // On the host this is one directory whose name contains a backslash; the next line makes b
  // inside a. The two calls below, given the same string, must reach different directories.
  ASSERT_TRUE(make_host_dir("a\\b"));
  ASSERT_TRUE(make_host_dir("a/b"));
  ASSERT_TRUE(make_host_dir("CASE"));
  ASSERT_TRUE(make_host_dir("case"));

  ASSERT_EQ(0, pdir_chdir_host("a\\b"));
  EXPECT_EQ(start + "/a\\b", pdir_current_dir());
  ASSERT_EQ(0, pdir_chdir_host(".."));
  ASSERT_EQ(0, pdir_chdir("a\\b"));  // the DOS form reads the backslash
  EXPECT_EQ(start + "/a/b", pdir_current_dir());
  ASSERT_EQ(0, pdir_chdir_host(start.c_str()));
  // Both CASE and case exist, so the exact spelling has to decide.
  ASSERT_EQ(0, pdir_chdir_host("case"));
  EXPECT_EQ(start + "/case", pdir_current_dir());
  EXPECT_EQ(-1, pdir_chdir_host(""));
  EXPECT_EQ(-1, pdir_chdir_host(nullptr));
}

TEST(PdirDrive, OnlyTheHostDriveExists) {
  EXPECT_EQ(PDIR_HOST_DRIVE, pdir_get_drive());
  // The range runs from one below A: (0) to one past Z: (25), so both edges are covered. The
  // current drive is read again after each attempt, as a refused change must leave it alone.
  for (int16_t drive = -1; drive <= 26; ++drive) {
    bool host = drive == PDIR_HOST_DRIVE;
    EXPECT_EQ(host, pdir_drive_exists(drive)) << drive;
    EXPECT_EQ(host ? 0 : -1, pdir_set_drive(drive)) << drive;
    EXPECT_EQ(PDIR_HOST_DRIVE, pdir_get_drive()) << drive;
  }
}

// The listing, the current directory and the ids come through the file
// interface, so the in-memory disk serves them as the host does.
TEST(PdirOnFakeDisk, ListsChangesDirectoryAndTellsIds) {
  FAKE_DISK_TYPE disk;
  disk.put_file("Work/b.txt", "bb");
  disk.put_file("Work/A.TXT", "a");
  disk.put_file("Work/.hidden", "");
  disk.put_file("Work/locked.dat", "x", 0444);
  disk.put_dir("Work/Sub");
  disk.put_special("Work/pipe");
  disk.put_link("Work/dirlink", "Sub");
  disk.put_link("Work/filelink", "b.txt");
  disk.put_link("Work/dangling", "nowhere");
  // Declared after disk, so it is destroyed first and the disk outlives the swap that was given
  // its address.
  OPS_SWAP_TYPE swap(&disk);

  ASSERT_EQ(0, pdir_chdir("C:\\WORK"));
  EXPECT_EQ("/Work", pdir_current_dir());
  std::vector<LISTED_TYPE> everything = {
      {".", 0x10, false},          {"..", 0x10, false},
      {".hidden", 0x22, false},    {"A.TXT", 0x20, false},
      {"b.txt", 0x20, false},      {"dangling", 0x04, true},
      {"dirlink", 0x10, true},     {"filelink", 0x20, true},
      {"locked.dat", 0x21, false}, {"pipe", 0x04, false},
      {"Sub", 0x10, false}};
  EXPECT_EQ(everything,
            list("*.*", PDIR_DIRECTORY | PDIR_HIDDEN | PDIR_SYSTEM));

  PFIND_TYPE sub;
  PFIND_TYPE link;
  ASSERT_EQ(PDIR_FOUND, pdir_find_first("sub", PDIR_DIRECTORY, &sub));
  ASSERT_EQ(PDIR_FOUND, pdir_find_first("DIRLINK", PDIR_DIRECTORY, &link));
  EXPECT_EQ(sub.id, link.id);
  PFIND_TYPE file;
  ASSERT_EQ(PDIR_FOUND, pdir_find_first("B.TXT", 0, &file));
  EXPECT_EQ(2, file.size);

  ASSERT_EQ(0, pdir_chdir("dirlink"));
  EXPECT_EQ("/Work/Sub", pdir_current_dir()) << "the path the link leads to";
  PDIR_ID_TYPE here;
  ASSERT_EQ(0, pdir_current_id(&here));
  EXPECT_EQ(sub.id, here);
  // Seen from /Work/Sub this is /Work/b.txt, which exists, so the failure is due to its kind and
  // not to a missing name.
  EXPECT_EQ(-1, pdir_chdir("..\\b.txt")) << "a file is no directory";
  ASSERT_EQ(0, pdir_chdir("\\"));
  EXPECT_EQ("/", pdir_current_dir());
  for (const auto& entry : list("*.*", PDIR_DIRECTORY)) {
    EXPECT_NE(".", entry.name) << "the root has no dot entries";
  }
  EXPECT_EQ(PDIR_NO_PATH, pdir_find_first("nodir\\*.*", 0, &file));
}
