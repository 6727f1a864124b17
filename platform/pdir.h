#ifndef PLATFORM_PDIR_H
#define PLATFORM_PDIR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The DOS directory services on the host: the wildcard listing (find first,
// find next) with an attribute filter, the current directory and the current
// drive. DOS paths go through map_dos_path (platform/ppath.h).
//
// Drives. The host's whole file system is one drive, C: (number 2, counting
// from 0 for A:), and it is always the current drive. Every other drive
// number does not exist: it cannot be made current, and a path or pattern
// with another drive letter fails. "C:" in front of a path is dropped, so
// "C:\dir" is "/dir" and "C:dir" is "dir".
//
// Patterns. Only the last component of a pattern may hold wildcards. Name and
// pattern are each split at their last dot (a dot at the very start of a name
// does not count, and "." and ".." have no extension) into a name part and an
// extension part, and the two parts are matched apart, without regard to case
// for A-Z: "?" matches exactly one character, "*" matches the rest of its
// part and whatever follows it in that part of the pattern is ignored, as on
// DOS. A pattern without a dot asks for an empty extension, so "*" and "*."
// match only names without a dot, while "*.*" matches every name, those
// without an extension included.
//
// Attributes, derived from the host (an entry reached through a symbolic link
// takes those of its target):
//   PDIR_DIRECTORY  a directory;
//   PDIR_READONLY   a regular file whose owner write bit is clear;
//   PDIR_HIDDEN     a name that starts with a dot, file or directory;
//   PDIR_SYSTEM     neither a regular file nor a directory (device, pipe,
//                   socket) or a link whose target is missing;
//   PDIR_ARCHIVE    every regular file, as DOS marks any file written.
// So a plain directory is exactly PDIR_DIRECTORY, and so are "." and "..".
//
// The filter: regular, read-only and archived entries are always listed;
// hidden, system and directory entries only when their bit is asked for.
// "." and ".." are listed in every directory but the root, as on DOS, when
// directories are asked for and the pattern matches them.
//
// Order. find first takes the whole listing at once, so nothing stays open
// when a caller stops early: "." and ".." come first, then the names in
// ascending order without regard to case (ties by their bytes).

// Attribute bits, as DOS keeps them.
enum : uint8_t {
  PDIR_READONLY = 0x01,
  PDIR_HIDDEN = 0x02,
  PDIR_SYSTEM = 0x04,
  PDIR_LABEL = 0x08,  // volume label: the host has none
  PDIR_DIRECTORY = 0x10,
  PDIR_ARCHIVE = 0x20,
};

// The drive of the whole host file system, counting from 0 for A:.
constexpr int16_t PDIR_HOST_DRIVE = 2;

// Results of pdir_find_first and pdir_find_next.
enum : int16_t {
  PDIR_FOUND = 0,
  PDIR_NO_MORE = -1,    // nothing (more) matches
  PDIR_NO_PATH = -2,    // the directory is missing or is not one
  PDIR_DENIED = -3,     // the directory exists but cannot be read
  PDIR_TRY_AGAIN = -4,  // the host failed for a passing reason (interrupted,
                        // out of handles, busy); asking again may succeed
  PDIR_NO_DRIVE = -5,   // the pattern names a drive that does not exist
};

// Where an entry lives on the host: equal ids are the same directory or
// file, whatever the path that reached it.
struct PDIR_ID_TYPE {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const PDIR_ID_TYPE&) const = default;
};

// The find record. find first fills it with the first match; find next
// moves it to the next. The listing itself is kept inside.
struct PFIND_TYPE {
  uint8_t attrib = 0;
  std::string name;           // the host name as it is
  int32_t size = 0;           // bytes of a file, at most 2^31 - 1; 0 else
  bool through_link = false;  // the entry is a symbolic link (followed)
  PDIR_ID_TYPE id;            // of the entry, of the target when a link

  struct ENTRY_TYPE {
    uint8_t attrib;
    std::string name;
    int32_t size;
    bool through_link;
    PDIR_ID_TYPE id;
  };
  std::vector<ENTRY_TYPE> entries;
  std::size_t next_entry = 0;
};

// Lists the directory of pattern (a DOS path whose last component may hold
// wildcards; an empty last component matches nothing) and fills find with
// the first entry that matches and passes the attribute filter. Returns
// PDIR_FOUND or one of the failures above.
int16_t pdir_find_first(const char* dos_pattern, uint8_t attrib,
                        PFIND_TYPE* find);
// Moves find to the next match of the same listing; PDIR_FOUND or
// PDIR_NO_MORE.
int16_t pdir_find_next(PFIND_TYPE* find);

// The DOS wildcard match of one name, as described above.
bool pdir_match(const char* pattern, const char* name);

// Makes the directory named by a DOS path current; 0 or -1.
int16_t pdir_chdir(const char* dos_path);
// The same for a host path taken as it is, such as a name from a listing
// (which may hold a backslash or differ from another only in case).
int16_t pdir_chdir_host(const char* host_path);
// The current directory as a host path; "" when the host cannot tell it
// (the directory was removed).
std::string pdir_current_dir();
// The id of the current directory; 0 or -1.
int16_t pdir_current_id(PDIR_ID_TYPE* id);

// The current drive: always PDIR_HOST_DRIVE.
int16_t pdir_get_drive();
// Makes drive current; 0 for PDIR_HOST_DRIVE, -1 for any other, which leaves
// the current drive as it was.
int16_t pdir_set_drive(int16_t drive);
bool pdir_drive_exists(int16_t drive);

// Tests only: the next `times` calls of pdir_find_first return `result`
// without listing anything; times 0 ends it.
void set_pdir_fail_next(int16_t result, int16_t times);

#endif
