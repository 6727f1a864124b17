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

// Flags of open; combine OPEN_WRITE with the others.
enum : int16_t {
  OPEN_READ = 0,
  OPEN_WRITE = 1,      // write only; creates the file when it is missing
  OPEN_TRUNCATE = 2,   // empties an existing file
  OPEN_EXCLUSIVE = 4,  // fails when the name exists, even as a link
};

// What a name is, without following a final symbolic link.
enum PATH_KIND_TYPE : int16_t {
  PATH_MISSING = 0,
  PATH_FILE = 1,
  PATH_DIRECTORY = 2,
  PATH_LINK = 3,
  PATH_OTHER = 4,
};

struct PFILE_OPS_TYPE {
  virtual ~PFILE_OPS_TYPE() = default;
  virtual int32_t open(const char* path, int16_t flags) = 0;
  virtual int32_t read(int32_t handle, void* data, int32_t size) = 0;
  virtual int32_t write(int32_t handle, const void* data, int32_t size) = 0;
  // Moves to an absolute position; returns it.
  virtual int32_t seek(int32_t handle, int32_t position) = 0;
  // The size from the status of the open file.
  virtual int32_t size(int32_t handle) = 0;
  // Hands data written so far to the host; sync then puts it on the disk.
  virtual int16_t flush(int32_t handle) = 0;
  virtual int16_t sync(int32_t handle) = 0;
  virtual int16_t close(int32_t handle) = 0;
  // Replaces `to` atomically when it exists.
  virtual int16_t rename(const char* from, const char* to) = 0;
  // A second name for the file named from; fails when to exists, and on a
  // file system without such names.
  virtual int16_t link(const char* from, const char* to) = 0;
  virtual int16_t remove(const char* path) = 0;
  // Puts the directory's entries (renames, creations) on the disk.
  virtual int16_t sync_dir(const char* dir) = 0;
  // The names in a directory, "." and ".." left out.
  virtual int16_t list_dir(const char* dir,
                           std::vector<std::string>& names) = 0;
  virtual PATH_KIND_TYPE kind(const char* path) = 0;
  // Permission bits of a named file, and setting them on an open one.
  virtual int32_t get_mode(const char* path) = 0;
  virtual int16_t set_mode(int32_t handle, int32_t mode) = 0;
  // Waits until the open file can be locked shared or exclusively; the lock
  // goes with the handle's close.
  virtual int16_t lock(int32_t handle, bool exclusive) = 0;
  // 1 when the open file is the one the path names now, else 0.
  virtual int16_t same_file(int32_t handle, const char* path) = 0;
  // What a symbolic link holds, as written in it; -1 when path is no link.
  virtual int16_t link_target(const char* path, std::string& target) = 0;
  virtual int last_error() = 0;
};

PFILE_OPS_TYPE* pfile_ops();
// Tests only: selects the object that pfile_ops() returns; null restores the
// host's own.
void set_pfile_ops(PFILE_OPS_TYPE* ops);

// The host's error number for a missing file, for callers that must tell a
// missing name from another failure without a host header.
bool pfile_error_is_missing(int error);

#endif
