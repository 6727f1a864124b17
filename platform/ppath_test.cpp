#include "platform/ppath.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

// A path is looked at as a whole first and component by component only when
// that fails; every mix of exact and other-case components must still map
// as each component alone would.
TEST(DosPath, DeepPathsMapComponentByComponent) {
  FAKE_DISK_TYPE disk("Top/mid/Leaf", "x");
  disk.put_file("Top/mid/LEAF", "another spelling");
  disk.put_file("Top/mid/deeper/File", "y");
  OPS_SWAP_TYPE swap(&disk);
  struct CASE_TYPE {
    const char* dos_path;
    const char* host_path;
  } cases[] = {
      {"Top\\mid\\Leaf", "Top/mid/Leaf"},  // exact
      {"Top\\mid\\leaf", "Top/mid/LEAF"},  // the last differs: first in order
      {"top\\MID\\Leaf", "Top/mid/Leaf"},  // the exact last wins
      {"TOP\\mid\\DEEPER\\file", "Top/mid/deeper/File"},
      {"top\\mid\\new.txt", "Top/mid/new.txt"},  // missing, in a found dir
      {"Top\\mid\\new.txt", "Top/mid/new.txt"},  // missing, in an exact dir
      {"Top\\gone\\Leaf", "Top/gone/Leaf"},      // a directory is missing
      {"Top\\.\\mid\\..\\mid\\Leaf", "Top/./mid/../mid/Leaf"},
  };
  for (const CASE_TYPE& c : cases) {
    EXPECT_EQ(c.host_path, map_dos_path(c.dos_path)) << c.dos_path;
  }
}

#ifdef _WIN32
// A host with drives keeps the drive a path names, and its root.
TEST(DosPath, DriveLetterStaysOnAHostWithDrives) {
  FAKE_DISK_TYPE disk;
  OPS_SWAP_TYPE swap(&disk);
  EXPECT_EQ("D:/games/text.rsc", map_dos_path("D:\\games\\text.rsc"));
  EXPECT_EQ("c:text.rsc", map_dos_path("c:text.rsc"));
  EXPECT_EQ("D:/", host_dir_of("D:/text.rsc"));
  EXPECT_EQ("D:/games", host_dir_of("D:/games/text.rsc"));
}
#endif

TEST(DosPathPin, HoldsItsMappingUntilItEnds) {
  FAKE_DISK_TYPE disk;
  disk.put_dir("ARENA2");
  OPS_SWAP_TYPE swap(&disk);
  {
    PPATH_PIN_TYPE pin("arena2\\new.txt");
    EXPECT_EQ("ARENA2/new.txt", pin.host_path());
    disk.put_file("ARENA2/NEW.TXT", "another spelling, made meanwhile");
    disk.put_file("ARENA2/OTHER", "");
    EXPECT_EQ("ARENA2/new.txt", map_dos_path("arena2\\new.txt"))
        << "the pinned file, not the one that appeared";
    EXPECT_EQ("ARENA2/NEW.TXT", map_dos_path("ARENA2\\new.txt"))
        << "only the very same DOS path is pinned";
    EXPECT_EQ("ARENA2/OTHER", map_dos_path("arena2\\other"));
    {
      PPATH_PIN_TYPE inner("arena2\\other");
      EXPECT_EQ("ARENA2/OTHER", map_dos_path("arena2\\other"));
      EXPECT_EQ("ARENA2/new.txt", map_dos_path("arena2\\new.txt"))
          << "an inner pin leaves the outer one standing";
    }
  }
  EXPECT_EQ("ARENA2/NEW.TXT", map_dos_path("arena2\\new.txt"))
      << "looked up afresh once the pin has ended";
}

// A directory's one listing maps each name in it as the disk would then:
// the exact name, else the first of other case in byte order, else as
// given; a name made afterwards as given, where it was made.
TEST(DosPathDirPin, MapsNamesInItsDirectoryAsTheDiskWould) {
  FAKE_DISK_TYPE disk("Top/mid/Leaf", "x");
  disk.put_file("Top/mid/LEAF", "another spelling");
  disk.put_file("Top/mid/deeper/File", "y");
  OPS_SWAP_TYPE swap(&disk);
  const char* paths[] = {"top\\mid\\Leaf",   "top\\mid\\leaf",
                         "top/mid/LEAF",     "top\\mid\\new.txt",
                         "top\\mid\\DEEPER", "top\\mid\\deeper\\file",
                         "Top\\mid",         "top\\middle\\Leaf"};
  std::vector<std::string> unpinned;
  for (const char* path : paths) unpinned.push_back(map_dos_path(path));
  {
    PPATH_DIR_PIN_TYPE listing("top\\mid");
    for (size_t i = 0; i < std::size(paths); ++i) {
      EXPECT_EQ(unpinned[i], map_dos_path(paths[i])) << paths[i];
    }
    disk.put_file("Top/mid/made.txt", "");
    EXPECT_EQ("Top/mid/made.txt", map_dos_path("top\\mid\\made.txt"));
  }
  PPATH_DIR_PIN_TYPE missing("top\\gone");
  EXPECT_EQ("Top/gone/x", map_dos_path("top\\gone\\x"));
}

}  // namespace
