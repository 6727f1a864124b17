#ifndef PLATFORM_PFILE_H
#define PLATFORM_PFILE_H

#include <cstdint>
#include <string>
#include <vector>

// The host's file calls, unbuffered and on host paths. Everything above the
// platform reaches the file system only through the one object that
// pfile_ops() returns, so a test can put a fake disk in its place.
// Every call returns -1 on failure and leaves the host's error number for
// last_error().
//
// Every open is made without blocking and without taking a controlling
// terminal, and succeeds only for a regular file: a FIFO, a device, a socket
// or a directory is refused at once, and pfile_last_failure_not_regular()
// then tells that refusal from any other.

// Flags of open; combine OPEN_WRITE with the others.
enum : int16_t {
  OPEN_READ = 0,
  OPEN_WRITE = 1,      // write only; creates the file when it is missing
  OPEN_TRUNCATE = 2,   // empties an existing file
  OPEN_EXCLUSIVE = 4,  // fails when the name exists, even as a link
  OPEN_NO_FOLLOW = 8,  // fails when the name is a symbolic link
  OPEN_PRIVATE = 16,   // a file it creates is the owner's alone from the
                       // start (mode 0600 where the host has modes)
};

// What a name is, without following a final symbolic link.
enum PATH_KIND_TYPE : int16_t {
  PATH_MISSING = 0,
  PATH_FILE = 1,
  PATH_DIRECTORY = 2,
  PATH_LINK = 3,
  PATH_OTHER = 4,
};

// What the host tells of a name.
struct PFILE_STATUS_TYPE {
  PATH_KIND_TYPE kind = PATH_MISSING;  // PATH_LINK only when not following
  int64_t size = 0;
  int32_t mode = 0;  // permission bits
  // Equal pairs are the same file or directory, whatever the path.
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t links = 0;  // names of the entry; 0 once it has been removed
};

struct PFILE_OPS_TYPE {
  virtual ~PFILE_OPS_TYPE() = default;
  virtual int32_t open(const char* path, int16_t flags) = 0;
  virtual int32_t read(int32_t handle, void* data, int32_t size) = 0;
  // Reads up to size bytes at offset, leaving the handle's position alone,
  // so that several threads may read one handle at once. Returns the bytes
  // read (fewer only at the end of the file), or -1.
  virtual int32_t read_at(int32_t handle, int64_t offset, void* data,
                          int32_t size) = 0;
  virtual int32_t write(int32_t handle, const void* data, int32_t size) = 0;
  // Moves to an absolute position; returns it.
  virtual int32_t seek(int32_t handle, int32_t position) = 0;
  // The size from the status of the open file.
  virtual int64_t size(int32_t handle) = 0;
  // Moves size bytes of the file `from`, starting at from_offset, to the
  // file `to` at its position, which advances; the position of `from` stays.
  // Returns size; a smaller count >= 0 when `from` ended (or could not be
  // read) before size bytes; -1 when writing failed, with an unknown part
  // written.
  virtual int64_t copy_range(int32_t from, int64_t from_offset, int32_t to,
                             int64_t size) = 0;
  // Hands data written so far to the host; sync then puts it on the disk.
  virtual int16_t flush(int32_t handle) = 0;
  virtual int16_t sync(int32_t handle) = 0;
  // Starts writing size bytes of the file from offset to the disk and
  // returns at once, so that a later sync waits for less. Only sync makes
  // anything durable: this is a hint, and -1 (a host without it) changes
  // nothing but the time the sync takes.
  virtual int16_t start_sync(int32_t handle, int64_t offset, int64_t size) = 0;
  virtual int16_t close(int32_t handle) = 0;
  // Replaces `to` atomically when it exists.
  virtual int16_t rename(const char* from, const char* to) = 0;
  // A second name for the file named from; fails when to exists, and on a
  // file system without such names.
  virtual int16_t link(const char* from, const char* to) = 0;
  virtual int16_t remove(const char* path) = 0;
  // Creates a directory (permissions 0777 less the umask); fails when the
  // name exists, even as a link, or its parent does not.
  virtual int16_t make_dir(const char* path) = 0;
  // Puts the directory's entries (renames, creations) on the disk.
  virtual int16_t sync_dir(const char* dir) = 0;
  // The names in a directory, "." and ".." left out. A directory that has
  // been removed (while it is still someone's current one) fails as missing.
  virtual int16_t list_dir(const char* dir,
                           std::vector<std::string>& names) = 0;
  // The status of a name, or with follow of what its links lead to; 0, or
  // -1 when there is nothing (at the end of the links).
  virtual int16_t status(const char* path, bool follow,
                         PFILE_STATUS_TYPE& status) = 0;
  // The current directory: making another one current, and its path from
  // the root ("" and -1 when it no longer has one).
  virtual int16_t change_dir(const char* path) = 0;
  virtual int16_t current_dir(std::string& path) = 0;
  virtual PATH_KIND_TYPE kind(const char* path) = 0;
  // Permission bits of a named file, and setting them on an open one.
  virtual int32_t get_mode(const char* path) = 0;
  virtual int16_t set_mode(int32_t handle, int32_t mode) = 0;
  // Owner and group of a named file (following links), and setting both on
  // an open one; 0 or -1. Only a privileged process may give a file away,
  // so a refused change is the caller's to weigh.
  virtual int16_t get_owner(const char* path, int64_t& owner,
                            int64_t& group) = 0;
  virtual int16_t set_owner(int32_t handle, int64_t owner, int64_t group) = 0;
  // Waits until the open file can be locked shared or exclusively; the lock
  // goes with the handle's close.
  virtual int16_t lock(int32_t handle, bool exclusive) = 0;
  // The same without waiting: 0 when locked, 1 when another open file holds
  // a lock in the way (nothing is taken), -1 as lock fails.
  virtual int16_t try_lock(int32_t handle, bool exclusive) = 0;
  // 1 when the open file is the one the path names now, else 0.
  virtual int16_t same_file(int32_t handle, const char* path) = 0;
  // What a symbolic link holds, as written in it; -1 when path is no link.
  virtual int16_t link_target(const char* path, std::string& target) = 0;
  virtual int last_error() = 0;
  // True when the latest open was refused because its name is no regular
  // file; every open sets it anew, and no other call touches it.
  virtual bool last_open_not_regular() = 0;
};

PFILE_OPS_TYPE* pfile_ops();
// Tests only: selects the object that pfile_ops() returns; null restores the
// host's own.
void set_pfile_ops(PFILE_OPS_TYPE* ops);
// The host's own operations, each host's source its own.
PFILE_OPS_TYPE* pfile_host_ops();

// True when the latest open through pfile_ops() was refused because the name
// is not a regular file, whatever other calls came after it.
bool pfile_last_failure_not_regular();

// Reads the whole of standard input (a pipe, a file, a terminal up to its
// end) into bytes: 0 at its end, 1 when it holds more than limit bytes
// (bytes then holds what was read), -1 when a read failed. The input can be
// read so only once.
int16_t pfile_read_standard_input(std::string& bytes, int64_t limit);

#endif
